// The operator's own program folder beside an installed one they may not write: settings copied
// once and then theirs, everything else linked to the installed folder, run-time folders left out.
#include "OperatorFolder.h"
#include "foundation/ProgramFolder.h"
#include "zytest/MessageCapture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

class OperatorFolder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        for (const char *file : {"ZyCNC", "libTarn.so", "README.md", "Resource/Velmora.ini",
                                 "Resource/languages/english.lang", "Resource/skins/default/UI.config",
                                 "Samples/Crown.NC", "config/settings-access.ini", "config/JigCenter/MachineType41.json",
                                 "Temp/old.log", "dmp/CNC.dmp", "ZyCamNC/job/a.NC"})
            put(installed(file), QByteArray("shipped ") + file);
        own = dir.filePath("home/ZyCNC");
        ASSERT_TRUE(QDir().mkpath(own));
    }
    QString installed(const QString &relative) const { return dir.filePath("opt/bin/" + relative); }
    QString mine(const QString &relative) const { return QDir(own).filePath(relative); }
    static void put(const QString &path, const QByteArray &bytes)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size());
    }
    QTemporaryDir dir;
    QString own;
};

struct Entry
{
    const char *path;
    const char *kind;  // "link", "copy", "folder" or "none"
};

TEST_F(OperatorFolder, CopiesTheSettingsLinksTheRestAndLeavesOutWhatRunsWrote)
{
    ASSERT_TRUE(ZyCNCApp::mirrorInstalledFolder(dir.filePath("opt/bin"), own));
    const Entry expected[] = {
        {"ZyCNC", "link"}, {"libTarn.so", "link"}, {"README.md", "link"}, {"Samples", "link"},
        {"Resource", "folder"}, {"Resource/Velmora.ini", "copy"}, {"Resource/languages", "link"},
        {"Resource/skins", "link"},
        {"config", "folder"}, {"config/settings-access.ini", "copy"}, {"config/JigCenter", "folder"},
        {"config/JigCenter/MachineType41.json", "copy"},
        {"Temp", "none"}, {"dmp", "none"}, {"ZyCamNC", "none"},
    };
    for (const Entry &e : expected) {
        const QFileInfo info(mine(e.path));
        const std::string kind = info.isSymLink() ? "link" : info.isDir() ? "folder" : info.exists() ? "copy" : "none";
        EXPECT_EQ(kind, e.kind) << e.path;
        if (kind == "link") {
            EXPECT_EQ(info.symLinkTarget(), QFileInfo(installed(e.path)).absoluteFilePath()) << e.path;
        }
        if (kind == "copy") {
            EXPECT_EQ(readAll(mine(e.path)), QByteArray("shipped ") + e.path) << e.path;
            EXPECT_EQ(info.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                      QFile::Permissions()) << e.path;
        }
    }
}

TEST_F(OperatorFolder, AnUpgradeKeepsTheOperatorsSettingsAndBringsNewFiles)
{
    ASSERT_TRUE(ZyCNCApp::mirrorInstalledFolder(dir.filePath("opt/bin"), own));
    put(mine("config/settings-access.ini"), "the operator's codes");
    put(mine("config/machines/1.config"), "the operator's machine");
    put(installed("config/settings-access.ini"), "new shipped codes");
    put(installed("config/sequence.ini"), "new shipped sequence");
    put(installed("Resource/languages/german.lang"), "new language");

    ASSERT_TRUE(ZyCNCApp::mirrorInstalledFolder(dir.filePath("opt/bin"), own));
    EXPECT_EQ(readAll(mine("config/settings-access.ini")), "the operator's codes");
    EXPECT_EQ(readAll(mine("config/machines/1.config")), "the operator's machine");
    EXPECT_EQ(readAll(mine("config/sequence.ini")), "new shipped sequence");
    EXPECT_EQ(readAll(mine("Resource/languages/german.lang")), "new language");
}

TEST_F(OperatorFolder, AWritableProgramFolderIsUsedAsItIs)
{
    EXPECT_EQ(ZyCNCApp::operatorProgramFolder(dir.filePath("opt/bin"), dir.filePath("home")).toStdString(),
              dir.filePath("opt/bin").toStdString());
    EXPECT_FALSE(QFileInfo::exists(mine("config")));
}

// An installed folder is never run in, even by a user who may write it (root): that user too works
// in a data folder of their own, which is no installed folder.
TEST_F(OperatorFolder, AnInstalledProgramFolderIsNotUsedEvenWhenWritable)
{
    put(installed(".installed"), "");
    const QString dataHome = dir.filePath("home");
    EXPECT_EQ(ZyCNCApp::operatorProgramFolder(dir.filePath("opt/bin"), dataHome).toStdString(),
              QDir(dataHome).filePath("ZyCNC").toStdString());
    EXPECT_EQ(readAll(mine("config/settings-access.ini")), "shipped config/settings-access.ini");
    EXPECT_FALSE(QFileInfo(mine(".installed")).exists() || QFileInfo(mine(".installed")).isSymLink());
}

// The data folder holds the operator's machine records, received jobs and logs: the one the suite
// makes is theirs alone.
TEST_F(OperatorFolder, TheDataFolderItMakesIsClosedToOthers)
{
    const QString dataHome = dir.filePath("data");
    const QString made = ZyCNCApp::operatorProgramFolder(dir.filePath("opt/none"), dataHome);
    EXPECT_EQ(made.toStdString(), QDir(dataHome).filePath("ZyCNC").toStdString());
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(made).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u) << std::oct << (st.st_mode & 0777);
}

// The toolkit's run-time files: a program folder set on purpose or laid out as the suite's keeps
// its own; a program elsewhere (this test program, in build/tests) finds those beside the
// toolkit's library (build/bin), else is told which file neither place has.
TEST(SharedFiles, ComeFromTheProgramFolderElseBesideTheToolkit)
{
    struct Case
    {
        bool set;              // a program folder set, holding `made`
        const char *made;
        const char *relative;  // what is looked up
        const char *from;      // "program" or "toolkit"
        bool warned;
    };
    const Case cases[] = {
        {true, "Resource/skins/default/UI.config", "Resource/skins/default", "program", false},
        {true, "", "Resource/skins/default", "program", false},
        {false, "", "Samples/Crown.NC", "toolkit", false},
        {false, "", "NoSuchFolder/none.ini", "program", true},
    };
    for (const Case &c : cases) {
        QTemporaryDir program;
        ASSERT_TRUE(program.isValid());
        if (*c.made) {
            ASSERT_TRUE(QDir().mkpath(QFileInfo(program.filePath(c.made)).absolutePath()));
            QFile made(program.filePath(c.made));
            ASSERT_TRUE(made.open(QIODevice::WriteOnly));
        }
        core::setProgramFolder(c.set ? program.path() : QString());
        zytest::MessageCapture messages;
        const QString found = core::sharedFilePath(QString::fromLatin1(c.relative));
        const QString base = std::string(c.from) == "toolkit" ? core::toolkitFolder() : core::programFolder();
        core::setProgramFolder(QString());
        EXPECT_EQ(found.toStdString(), QDir(base).filePath(c.relative).toStdString()) << c.relative;
        const std::string told = std::string(c.relative) + " is missing: neither " + found.toStdString() + " nor " +
                                 QDir(core::toolkitFolder()).filePath(c.relative).toStdString() + " exists";
        EXPECT_EQ(messages.lines(QtWarningMsg), c.warned ? QStringList{QString::fromStdString(told)} : QStringList())
            << c.relative;
    }
}

TEST(SharedFiles, TheToolkitsOwnFolderIsWhereItsLibraryIs)
{
    EXPECT_TRUE(QFileInfo::exists(QDir(core::toolkitFolder()).filePath("libZy3D.Render.so")))
        << core::toolkitFolder().toStdString();
}

} // namespace
