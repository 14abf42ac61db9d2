/*
 * Checks that a machine record survives being written to XML and read back, in the full machine
 * layout and in the shorter backup layout. Tests either save a record and compare the file with a
 * stored golden copy, or write XML by hand and look at the record the reader fills. Reading fills
 * a record that already holds defaults, so an expected value such as 107.148 for JigX means that
 * the file did not supply the field. Other tests pin what damaged, missing or oversized input does
 * to the record and to the file on disk. Files are named relative to the fixture's folder, and
 * helpers build the XML and do the reading back.
 */
#include "StoreTestSupport.h"
#include "zytest/DeepXml.h"
#include "machinestore/ZyBackConfig.h"
#include "machinestore/ZyMachineConfig.h"

#include <QRegularExpression>
#include <QStringList>
#include <memory>

using ZyCNC::ZyBackConfig;
using ZyCNC::ZyMachineConfig;
using ZyCNC::ZyMachineData;
using Record = std::shared_ptr<ZyMachineData>;

namespace {

// The DOM writes attributes in hash order; sort them per line so files compare as text.
QString canonical(const QByteArray &bytes)
{
    static const QRegularExpression attr(QStringLiteral("\\s([A-Za-z]+)=\"([^\"]*)\""));
    QStringList out;
    for (const QString &line : QString::fromUtf8(bytes).split(QLatin1Char('\n'))) {
        QStringList attrs;
        auto it = attr.globalMatch(line);
        while (it.hasNext())
            attrs << it.next().captured(0).trimmed();
        // With fewer than two attributes there is no order to settle. The early exit also keeps
        // out lines without a match, where start would be -1 and the line would be put together
        // twice.
        if (attrs.size() < 2) {
            out << line;
            continue;
        }
        attrs.sort();
        // The match begins at the blank before the first attribute, so left() drops that blank and
        // it is added again. Everything up to the last quote is replaced: <Tool y="2" tId="1"/>
        // becomes <Tool tId="1" y="2"/>.
        const int start = line.indexOf(attr);
        const int end = line.lastIndexOf(QLatin1Char('"')) + 1;
        out << line.left(start) + QLatin1Char(' ') + attrs.join(QLatin1Char(' ')) + line.mid(end);
    }
    return out.join(QLatin1Char('\n'));
}

// The name of the machine element is a parameter because the full reader accepts any name there,
// while the partial saves insist on Machine.
QByteArray machineXml(const char *inner, const char *machine = "Machine")
{
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE Config PUBLIC 'PUBLIC' ''>\n<ROOT>\n<")
           + machine + ">\n" + inner + "\n</" + machine + ">\n</ROOT>\n";
}

} // namespace

class MachineConfigTest : public StoreFolderTest
{
protected:
    // Starts from a new record each time, so nothing carries over from an earlier read. A failed
    // read is reported but does not end the test; the caller then goes on with the defaults.
    Record readBack(const char *file = "m.config")
    {
        auto r = std::make_shared<ZyMachineData>();
        EXPECT_TRUE(ZyMachineConfig(path(file)).getMachines(r));
        return r;
    }
};

TEST_F(MachineConfigTest, DefaultRecordIsWrittenInTheFileLayout)
{
    ASSERT_TRUE(ZyMachineConfig(path("m.config")).saveMachine(std::make_shared<ZyMachineData>()));
    EXPECT_EQ(canonical(readFile("m.config")), canonical(golden("default_machine.config")));
}

// Compared byte for byte, without canonical(), so the order of attributes counts here as well.
TEST_F(MachineConfigTest, DefaultRecordIsWrittenInTheBackupLayout)
{
    ASSERT_TRUE(ZyBackConfig(path("b.config")).saveMachine(std::make_shared<ZyMachineData>()));
    EXPECT_EQ(readFile("b.config"), golden("default_backup.config"));
}

TEST_F(MachineConfigTest, RoundTripKeepsValuesWithinTheFormsLimits)
{
    auto r = std::make_shared<ZyMachineData>();
    r->Name = QString::fromUtf8("Fräse 1 <&>");
    r->MID = "K7";
    r->ID = 3;
    r->JigX = 123.4567f;
    r->G54B = 0.0000125f;
    r->algz = -1234567.0f;
    r->UseJigAdjust = true;
    r->EnableYComp = true;
    r->DisableDoorProtect = true;
    r->enableHComp = false;
    r->machineType = 41;
    r->Axis = 5;
    r->lastFile = "/nc/job 1.NC";
    r->lastLine = 812;
    r->historyPath = "/nc";
    r->FeedrateRate = 0.8f;
    r->toolZ = 4.0f;                 // memory only
    r->enablePressureCheck = false;  // memory only
    r->ToolCount = 3;
    // With a count of 3, place 9 is out of range, place 3 has no entry and the second entry for
    // place 2 loses to the first, so two tools come back. The dropping happens on saving: the
    // reader itself keeps a tool 7 under a count of 2, as a later test shows.
    r->tools = {{2, 1.5f, -2.25f, 30, 90}, {9, 0, 0, 1, 1}, {1, 3, 4, 5, 6}, {2, 7, 7, 7, 7}};
    ASSERT_TRUE(ZyMachineConfig(path("m.config")).saveMachine(r));

    const Record b = readBack();
    EXPECT_EQ(b->Name, r->Name);
    EXPECT_EQ(b->MID, "K7");
    EXPECT_EQ(b->ID, 3);
    EXPECT_EQ(b->JigX, 123.457f);
    EXPECT_EQ(b->G54B, 1.25e-05f);
    EXPECT_EQ(b->algz, -1.23457e+06f);
    EXPECT_TRUE(b->UseJigAdjust);
    EXPECT_TRUE(b->EnableYComp);
    EXPECT_TRUE(b->DisableDoorProtect);
    EXPECT_FALSE(b->enableHComp);
    EXPECT_EQ(b->machineType, 41);
    EXPECT_EQ(b->Axis, 5);
    EXPECT_EQ(b->lastFile, r->lastFile);
    EXPECT_EQ(b->lastLine, 812);
    EXPECT_EQ(b->historyPath, "/nc");
    EXPECT_EQ(b->FeedrateRate, 0.8f);
    EXPECT_EQ(b->toolZ, 0.0f);
    EXPECT_TRUE(b->enablePressureCheck);
    EXPECT_EQ(b->ToolCount, 3);
    // Places 1..3 only, in number order, the first entry of a number winning.
    ASSERT_EQ(b->tools.size(), 2u);
    EXPECT_EQ(b->tools[0].tId, 1);
    EXPECT_EQ(b->tools[0].x, 3.0f);
    EXPECT_EQ(b->tools[0].lifeTime, 6);
    EXPECT_EQ(b->tools[1].tId, 2);
    EXPECT_EQ(b->tools[1].y, -2.25f);
    EXPECT_EQ(b->tools[1].currentTime, 30);
    EXPECT_EQ(b->tools[1].lifeTime, 90);
}

// The default lastLine of -1 comes back as 0. A count of 0 is kept as 0, yet the tool list still
// has its 16 default entries, so ToolCount and tools.size() may differ.
TEST_F(MachineConfigTest, NegativeIntegersReadBackAsZeroAndNoToolsBringBackTheDefaults)
{
    auto r = std::make_shared<ZyMachineData>();
    r->ToolCount = 0;
    ASSERT_TRUE(ZyMachineConfig(path("m.config")).saveMachine(r));
    const Record b = readBack();
    EXPECT_EQ(b->ID, 0);
    EXPECT_EQ(b->lastLine, 0);
    EXPECT_EQ(b->ToolCount, 0);
    EXPECT_EQ(b->tools.size(), 16u);
}

TEST_F(MachineConfigTest, HugeToolCountIsWrittenWithTheToolsThereAreAndRefusedOnRead)
{
    auto r = std::make_shared<ZyMachineData>();
    r->ToolCount = 2000000000;
    ASSERT_TRUE(ZyMachineConfig(path("m.config")).saveMachine(r));
    // The blank after Tool keeps the ToolCount element itself out of the count.
    EXPECT_EQ(readFile("m.config").count("<Tool "), 16);
    const Record b = readBack();
    EXPECT_EQ(b->ToolCount, 16);
    EXPECT_EQ(b->tools.size(), 16u);
}

TEST_F(MachineConfigTest, ReaderConversionsAndToolCountCases)
{
    // Element names match in any letter case, the attribute name va only in lower case. Switches
    // are read as numbers: 0.5 and 2 are on, while "true" and "x" are off. Text in a float field
    // gives 0, not the default. Under ToolCount each child element becomes a tool whatever its
    // name, so <x/> is one of the four; without children the count decides, except that 0 leaves
    // the 16 defaults.
    const struct {
        const char *inner;
        const char *machine;
        int toolCount;
        size_t tools;
        bool useJigAdjust;
        bool yComp;
        float jigX;
    } cases[] = {
        {"<jigx va=\"5.5\"/>", "Machine", 16, 16, false, false, 5.5f},
        {"<JigX VA=\"5.5\"/>", "Machine", 16, 16, false, false, 107.148f},
        {"<JigX va=\"abc\"/>", "Other", 16, 16, false, false, 0.0f},
        {"<UseJigAdjust va=\"true\"/><EnableYComp va=\"0.5\"/>", "Machine", 16, 16, false, true, 107.148f},
        {"<UseJigAdjust va=\"2\"/><EnableYComp va=\"x\"/>", "Machine", 16, 16, true, false, 107.148f},
        {"<ToolCount va=\"0\"/>", "Machine", 0, 16, false, false, 107.148f},
        {"<ToolCount va=\"3\"/>", "Machine", 3, 3, false, false, 107.148f},
        {"<ToolCount va=\"2\"><Tool tId=\"7\"/><Tool tId=\"8\"/><x/><Tool/></ToolCount>", "Machine", 2, 4, false, false, 107.148f},
        {"<ToolCount/>", "Machine", 16, 16, false, false, 107.148f},
        // Damaged counts do not build a rack of millions of places.
        {"<ToolCount va=\"2000000000\"/>", "Machine", 16, 16, false, false, 107.148f},
    };
    for (const auto &c : cases) {
        writeFile("m.config", machineXml(c.inner, c.machine));
        const Record b = readBack();
        EXPECT_EQ(b->ToolCount, c.toolCount) << c.inner;
        EXPECT_EQ(b->tools.size(), c.tools) << c.inner;
        EXPECT_EQ(b->UseJigAdjust, c.useJigAdjust) << c.inner;
        EXPECT_EQ(b->EnableYComp, c.yComp) << c.inner;
        EXPECT_EQ(b->JigX, c.jigX) << c.inner;
    }
    // Places built from a bare count are numbered from 1, so index 2 is tool 3.
    writeFile("m.config", machineXml("<ToolCount va=\"3\"/>"));
    const Record three = readBack();
    EXPECT_EQ(three->tools[2].tId, 3);
    EXPECT_EQ(three->tools[2].lifeTime, 100);
    // One child under a count of 2 gives one tool: the children outweigh the count. A negative
    // lifeTime is read as 0, and so is the missing currentTime.
    writeFile("m.config", machineXml("<ToolCount va=\"2\"><Tool tId=\"7\" x=\"1.5\" lifeTime=\"-4\"/></ToolCount>"));
    const Record child = readBack();
    ASSERT_EQ(child->tools.size(), 1u);
    EXPECT_EQ(child->tools[0].tId, 7);
    EXPECT_EQ(child->tools[0].x, 1.5f);
    EXPECT_EQ(child->tools[0].lifeTime, 0);
    EXPECT_EQ(child->tools[0].currentTime, 0);
}

// A missing, a malformed and an empty file all fail before any field is touched; the changed JigX
// would show a reset to the defaults.
TEST_F(MachineConfigTest, UnreadableFilesLeaveTheRecordAlone)
{
    writeFile("bad.config", "<ROOT><Machine>");
    writeFile("empty.config", "");
    for (const char *file : {"none.config", "bad.config", "empty.config"}) {
        auto r = std::make_shared<ZyMachineData>();
        r->JigX = 1.0f;
        EXPECT_FALSE(ZyMachineConfig(path(file)).getMachines(r)) << file;
        EXPECT_EQ(r->JigX, 1.0f);
    }
    // A full save replaces a damaged file.
    ASSERT_TRUE(ZyMachineConfig(path("bad.config")).saveMachine(std::make_shared<ZyMachineData>()));
    EXPECT_EQ(readBack("bad.config")->JigX, 107.148f);

    // A root without a machine element still counts as readable and leaves the defaults in place.
    writeFile("rootonly.config", "<ROOT/>");
    auto r = std::make_shared<ZyMachineData>();
    EXPECT_TRUE(ZyMachineConfig(path("rootonly.config")).getMachines(r));
    EXPECT_EQ(r->tools.size(), 16u);
}

// A deeply nested file would overflow the parser's stack: it is unreadable and stays as it is.
TEST_F(MachineConfigTest, DeeplyNestedFilesAreUnreadableAndKept)
{
    const QByteArray deep = zytest::deeplyNestedXml(100000, "ROOT", "Machine");
    writeFile("deep.config", deep);
    auto r = std::make_shared<ZyMachineData>();
    r->JigX = 1.0f;
    EXPECT_FALSE(ZyMachineConfig(path("deep.config")).getMachines(r));
    EXPECT_FALSE(ZyBackConfig(path("deep.config")).getMachines(r));
    // A partial save has to read the file first, so it fails here too and must not write anything
    // over it.
    r->lastFile = "x.NC";
    EXPECT_FALSE(ZyMachineConfig(path("deep.config")).saveLastFile(r));
    EXPECT_EQ(r->JigX, 1.0f);
    EXPECT_EQ(readFile("deep.config"), deep);

    // Nesting a little deeper than the system's own files is still read.
    writeFile("nested.config", zytest::deeplyNestedXml(100, "ROOT", "Machine"));
    EXPECT_TRUE(ZyBackConfig(path("nested.config")).getMachines(r));
}

// The same object saves, reads and then meets a broken file. It has to go back to the disk on each
// call; a document kept from the save would hide the damage and overwrite the file.
TEST_F(MachineConfigTest, KeptObjectSeesAFileThatWentBad)
{
    ZyMachineConfig config(path("m.config"));
    ASSERT_TRUE(config.saveMachine(std::make_shared<ZyMachineData>()));
    auto r = std::make_shared<ZyMachineData>();
    ASSERT_TRUE(config.getMachines(r));
    writeFile("m.config", "<ROOT>");
    EXPECT_FALSE(config.getMachines(r));
    r->lastFile = "x.NC";
    EXPECT_FALSE(config.saveLastFile(r));
    EXPECT_EQ(readFile("m.config"), QByteArray("<ROOT>"));
}

TEST_F(MachineConfigTest, SaveLastJobUpdatesOnlyItsElements)
{
    auto r = std::make_shared<ZyMachineData>();
    r->JigX = 9.0f;
    ZyMachineConfig config(path("m.config"));
    ASSERT_TRUE(config.saveMachine(r));
    // Memory now differs from the file, so a partial save that wrote too much would turn the
    // stored 9 into 1.
    r->JigX = 1.0f;
    r->lastFile = "/nc/a.NC";
    r->lastLine = 77;
    r->disNePressureDectection = true;
    ASSERT_TRUE(config.saveLastFile(r));
    Record b = readBack();
    EXPECT_EQ(b->lastFile, "/nc/a.NC");
    EXPECT_EQ(b->lastLine, 0); // the -1 written by saveMachine
    EXPECT_EQ(b->JigX, 9.0f);
    ASSERT_TRUE(config.saveLastJob(r));
    b = readBack();
    EXPECT_EQ(b->lastLine, 77);
    EXPECT_TRUE(b->disNePressureDectection);
    EXPECT_EQ(b->JigX, 9.0f);
}

// On a missing file the save returns false but still leaves a file with an empty root behind,
// which then reads successfully without changing the record.
TEST_F(MachineConfigTest, SaveLastFileNeedsAMachineElementAndCreatesNoFields)
{
    auto r = std::make_shared<ZyMachineData>();
    r->lastFile = "/nc/a.NC";
    EXPECT_FALSE(ZyMachineConfig(path("fresh.config")).saveLastFile(r));
    EXPECT_EQ(readFile("fresh.config"), golden("empty_root.config"));
    auto b = std::make_shared<ZyMachineData>();
    b->JigX = 2.0f;
    EXPECT_TRUE(ZyMachineConfig(path("fresh.config")).getMachines(b));
    EXPECT_EQ(b->JigX, 2.0f);

    const QByteArray other = machineXml("<lastFile va=\"old\"/>", "Other");
    writeFile("other.config", other);
    EXPECT_FALSE(ZyMachineConfig(path("other.config")).saveLastJob(r));
    EXPECT_EQ(readFile("other.config"), other);

    // The machine element is found in any letter case. The save reports success although there is
    // no lastFile element to update, and it adds none.
    writeFile("nolast.config", machineXml("<JigX va=\"1\"/>", "MACHINE"));
    EXPECT_TRUE(ZyMachineConfig(path("nolast.config")).saveLastFile(r));
    EXPECT_EQ(readBack("nolast.config")->lastFile, "");
}

// The null check comes before any file work; a partial save with a real record would have created
// the file.
TEST_F(MachineConfigTest, NullRecordsAreIgnored)
{
    ZyMachineConfig config(path("m.config"));
    EXPECT_FALSE(config.saveMachine(nullptr));
    EXPECT_FALSE(config.saveLastFile(nullptr));
    EXPECT_FALSE(config.saveLastJob(nullptr));
    EXPECT_FALSE(QFile::exists(path("m.config")));
}

// The later fields show the defaults of the new record: lastLine stays -1, where the full layout
// would have read it back as 0. Negative integers that are stored, such as AdjustToolId, become 0
// here too.
TEST_F(MachineConfigTest, BackupHoldsTheFirst28FieldsOnly)
{
    auto r = std::make_shared<ZyMachineData>();
    r->JigX = 123.4567f;
    r->JigA = 3.0f;
    r->machineType = 41;
    r->lastFile = "a.NC";
    r->ToolCount = 4;
    r->AdjustToolId = -1;
    ASSERT_TRUE(ZyBackConfig(path("b.config")).saveMachine(r));
    auto b = std::make_shared<ZyMachineData>();
    ASSERT_TRUE(ZyBackConfig(path("b.config")).getMachines(b));
    EXPECT_EQ(b->JigX, 123.457f);
    EXPECT_EQ(b->ID, 0);
    EXPECT_EQ(b->AdjustToolId, 0);
    EXPECT_EQ(b->ToolCount, 4);
    EXPECT_EQ(b->tools.size(), 16u);
    EXPECT_EQ(b->JigA, 0.0f);
    EXPECT_EQ(b->machineType, 0);
    EXPECT_EQ(b->lastFile, "");
    EXPECT_EQ(b->lastLine, -1);
}

// The backup reader takes the root's first element whatever its name, so JigY in the second one is
// ignored. It reads the tool count but not the Tool children, and skips lastFile even when
// present.
TEST_F(MachineConfigTest, BackupReaderCases)
{
    writeFile("b.config",
              "<ROOT><Other><jigx va=\"4\"/><Name VA=\"no\"/><ToolCount va=\"2\"><Tool tId=\"1\"/></ToolCount>"
              "<lastFile va=\"x\"/></Other><Machine><JigY va=\"8\"/></Machine></ROOT>");
    auto b = std::make_shared<ZyMachineData>();
    ASSERT_TRUE(ZyBackConfig(path("b.config")).getMachines(b));
    EXPECT_EQ(b->JigX, 4.0f);
    EXPECT_EQ(b->Name, "ZyCNC");
    EXPECT_EQ(b->ToolCount, 2);
    EXPECT_EQ(b->tools.size(), 16u);
    EXPECT_EQ(b->lastFile, "");
    EXPECT_EQ(b->JigY, 27.735f);
    EXPECT_FALSE(ZyBackConfig(path("none.config")).getMachines(b));
}
