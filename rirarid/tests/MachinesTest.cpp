/*
 * Runs the machine store against a temporary program folder. Saving writes
 * config/machines/<id>.config and, the first time, a backup in config/HistoryData; importing reads
 * the first file back and recovering reads the second. The tests look at the returned records and
 * also at the files left on disk. JigX serves as a marker: a different number per save tells which
 * file a record was filled from.
 */
#include "StoreTestSupport.h"
#include "zytest/DeepXml.h"
#include "machinestore/ZyMachineConfig.h"
#include "machinestore/ZyMachines.h"

#include <QDirIterator>
#include <QStringList>
#include <algorithm>

using ZyCNC::ZyMachineData;
using ZyCNC::ZyMachines;
using Record = std::shared_ptr<ZyMachineData>;

namespace {

Record machine(const char *mid, float jigX = 1.0f)
{
    auto r = std::make_shared<ZyMachineData>();
    r->MID = QString::fromLatin1(mid);
    r->JigX = jigX;
    return r;
}

} // namespace

class MachinesTest : public StoreFolderTest
{
protected:
    void SetUp() override
    {
        StoreFolderTest::SetUp();
        makeFolder("config/machines");
    }

    // Sorted relative paths, so a test can compare the whole folder tree with a literal list
    // whatever order the directory iterator delivers.
    QStringList allFiles() const
    {
        QStringList files;
        QDirIterator it(tmp.path(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << QDir(tmp.path()).relativeFilePath(it.next());
        files.sort();
        return files;
    }

    float jigXIn(const QString &relative) const
    {
        auto r = std::make_shared<ZyMachineData>();
        // A value no test saves, so a read that sets nothing shows up as -999 and cannot pass for
        // real data.
        r->JigX = -999.0f;
        ZyCNC::ZyMachineConfig(path(relative)).getMachines(r);
        return r->JigX;
    }
};

// The complete suffix is what follows the first dot: "a.b.config" gives "b.config" and
// "x.myconfig" gives "myconfig", which both match, while "x.config.bak" gives "config.bak" and
// does not. Case is ignored, as old.CONFIG shows.
TEST_F(MachinesTest, LoadTakesEveryEntryWhoseCompleteSuffixEndsInConfig)
{
    ASSERT_TRUE(ZyMachines().saveMachine(machine("M1")));
    // Shares its base name with M1.config but must neither add an entry nor disturb the values
    // read for M1.
    writeFile("config/machines/M1.bin", QByteArray(60, '\0'));
    writeFile("config/machines/old.CONFIG", "<ROOT><Machine><MID va=\"K7\"/></Machine></ROOT>");
    writeFile("config/machines/a.b.config", "<ROOT/>");
    writeFile("config/machines/x.myconfig", "not xml");
    writeFile("config/machines/x.config.bak", "<ROOT/>");
    // A folder with a matching name also yields an entry, holding the default identifier "0", just
    // like the file that is not XML.
    makeFolder("config/machines/sub.config");

    std::vector<Record> list;
    EXPECT_TRUE(ZyMachines().loadMachines(list));
    QStringList mids;
    for (const Record &r : list)
        mids << r->MID;
    // Sorted by name ignoring case: a.b, M1, old, sub, x.myconfig.
    EXPECT_EQ(mids, QStringList({"0", "M1", "K7", "0", "0"}));
    EXPECT_EQ(list[1]->JigX, 1.0f);

    // Loading appends to the list, so the second call makes 5 + 5 = 10. A caller that wants a
    // fresh list has to clear it first.
    ZyMachines().loadMachines(list);
    EXPECT_EQ(list.size(), 10u);

    // A machine found under another file name is saved under its own identifier.
    ASSERT_TRUE(ZyMachines().saveMachine(list[2]));
    EXPECT_TRUE(QFile::exists(path("config/machines/K7.config")));
}

TEST_F(MachinesTest, LoadWithoutConfigFolderFindsNothingAndMakesNothing)
{
    // A program folder with no config folder inside: loading succeeds with an empty list and must
    // not create the folder as a side effect.
    QTemporaryDir other;
    core::setProgramFolder(other.path());
    std::vector<Record> list;
    EXPECT_TRUE(ZyMachines().loadMachines(list));
    EXPECT_TRUE(list.empty());
    EXPECT_FALSE(QFileInfo::exists(QDir(other.path()).filePath("config")));
}

TEST_F(MachinesTest, FirstSaveAlsoMakesTheBackupLaterSavesLeaveIt)
{
    ASSERT_TRUE(ZyMachines().saveMachine(machine("M1", 5.0f)));
    EXPECT_EQ(allFiles(), QStringList({"config/HistoryData/M1.config", "config/machines/M1.config"}));
    const QByteArray firstBackup = readFile("config/HistoryData/M1.config");
    ASSERT_TRUE(ZyMachines().saveMachine(machine("M1", 6.0f)));
    EXPECT_EQ(jigXIn("config/machines/M1.config"), 6.0f);
    // The backup keeps the 5.0 of the first save. Replacing it takes an explicit backupMachine
    // call with overwrite set.
    EXPECT_EQ(readFile("config/HistoryData/M1.config"), firstBackup);

    bool overwrite = false;
    ZyMachines().backupMachine(machine("M1", 7.0f), overwrite);
    EXPECT_EQ(readFile("config/HistoryData/M1.config"), firstBackup);
    overwrite = true;
    ZyMachines().backupMachine(machine("M1", 7.0f), overwrite);
    // Starts at 0, so the 7 can come from nowhere but the overwritten backup.
    auto b = machine("M1", 0.0f);
    ASSERT_TRUE(ZyMachines().recoverMachine(b));
    EXPECT_EQ(b->JigX, 7.0f);
}

TEST_F(MachinesTest, ImportReadsTheMachineFileBack)
{
    ASSERT_TRUE(ZyMachines().saveMachine(machine("M1", 5.0f)));
    auto r = machine("M1", 0.0f);
    EXPECT_TRUE(ZyMachines().importMachine(r));
    EXPECT_EQ(r->JigX, 5.0f);
    EXPECT_FALSE(ZyMachines().importMachine(machine("M2")));
    EXPECT_FALSE(ZyMachines().importMachine(machine("")));
    EXPECT_FALSE(ZyMachines().importMachine(nullptr));
    writeFile("config/machines/bad.config", "<ROOT>");
    auto bad = machine("bad", 3.0f);
    // True here means the file was there, not that it could be parsed: the unclosed XML leaves the
    // record at 3.0.
    EXPECT_TRUE(ZyMachines().importMachine(bad));
    EXPECT_EQ(bad->JigX, 3.0f);
}

TEST_F(MachinesTest, RecoverRestoresCalibrationAndKeepsTheRest)
{
    // This first save also creates the backup that recoverMachine reads below.
    ASSERT_TRUE(ZyMachines().saveMachine(machine("M1", 5.0f)));
    auto r = machine("M1", 9.0f);
    // The backup was taken with 16 tools, no last file and line -1. Recovery must bring back JigX
    // without dragging these along.
    r->tools.resize(2);
    r->lastFile = "/nc/a.NC";
    r->lastLine = 12;
    r->machineType = 41;
    r->JigA = 2.0f;
    EXPECT_TRUE(ZyMachines().recoverMachine(r));
    EXPECT_EQ(r->JigX, 5.0f);
    EXPECT_EQ(r->tools.size(), 2u);
    EXPECT_EQ(r->lastFile, "/nc/a.NC");
    EXPECT_EQ(r->lastLine, 12);
    EXPECT_EQ(r->machineType, 41);
    EXPECT_EQ(r->JigA, 2.0f);

    auto none = machine("M9", 9.0f);
    EXPECT_FALSE(ZyMachines().recoverMachine(none));
    // Without a backup the call fails and leaves the record as it was.
    EXPECT_EQ(none->JigX, 9.0f);
}

TEST_F(MachinesTest, IdentifiersThatAreNotPlainNamesNeverBecomePaths)
{
    writeFile("config/machines/evil.config",
              "<ROOT><Machine><MID va=\"../../escape\"/></Machine></ROOT>");
    std::vector<Record> list;
    ZyMachines().loadMachines(list);
    ASSERT_EQ(list.size(), 1u);
    // Loading takes the identifier as plain text. It is refused later, when a file path has to be
    // built from it.
    EXPECT_EQ(list[0]->MID, "../../escape");
    for (const char *mid : {"../../escape", "a/b", "x.y", "", "with space"}) {
        auto r = machine(mid);
        EXPECT_FALSE(ZyMachines().saveMachine(r)) << mid;
        // Set to true so that the identifier check, not the overwrite flag, is what keeps a backup
        // from being written.
        bool overwrite = true;
        ZyMachines().backupMachine(r, overwrite);
        EXPECT_FALSE(ZyMachines().importMachine(r)) << mid;
        EXPECT_FALSE(ZyMachines().recoverMachine(r)) << mid;
    }
    EXPECT_EQ(allFiles(), QStringList({"config/machines/evil.config"}));
    // From config/machines, "../../escape" would lead up to the program folder itself.
    EXPECT_FALSE(QFile::exists(path("escape.config")));
}

TEST_F(MachinesTest, DeeplyNestedMachineAndHistoryFilesAreUnreadableAndKept)
{
    // At this depth a reader that recurses per element could exhaust the stack.
    const QByteArray deep = zytest::deeplyNestedXml(100000, "ROOT", "Machine");
    writeFile("config/machines/M1.config", deep);
    makeFolder("config/HistoryData");
    writeFile("config/HistoryData/M1.config", deep);

    std::vector<Record> list;
    EXPECT_TRUE(ZyMachines().loadMachines(list));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->MID, "0");
    auto r = machine("M1", 9.0f);
    EXPECT_TRUE(ZyMachines().importMachine(r));
    // Import accepts the same content but recovery reports failure, and neither changes JigX.
    EXPECT_FALSE(ZyMachines().recoverMachine(r));
    EXPECT_EQ(r->JigX, 9.0f);
    // A file that cannot be read must not be rewritten or removed, so its bytes are compared.
    EXPECT_EQ(readFile("config/machines/M1.config"), deep);
    EXPECT_EQ(readFile("config/HistoryData/M1.config"), deep);
}
