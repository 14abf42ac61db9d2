/*
 * Checks AppConfigParser on real files: the default file and its backup, restoring, refused
 * versions, reading rules, setters and saving, skins, the language of neighbouring programs and
 * the installer's copy. The fixture gives each test a temporary program folder and a HOME of its
 * own, and loaded() binds a new parser to that folder. A second loaded() therefore shows what
 * reached the disk, while getRootElement() shows the document in memory. Tests with a table run
 * the same steps for each row and name the row through SCOPED_TRACE.
 */
#include "ConfigTestUtil.h"
#include "zytest/TempProgramFolder.h"
#include "appconfig/AppConfigParser.h"
#include "foundation/UApplication.h"
#include "zytest/DeepXml.h"
#include "zytest/FolderEvents.h"
#include "zytest/MessageCapture.h"
#include <QDir>
#include <functional>

using zytest::TempProgramFolder;
using design::AppConfigParser;

namespace {

// The comparison is byte by byte, so a change in the indentation or element order of the default
// file needs a new golden file.
QByteArray golden()
{
    return configtest::readFile(configtest::sourceDir() + "/configlib/tests/golden/default_app.config");
}

// Wraps body in a complete settings file. The body goes in as it stands, so it must be
// well-formed, and another version than "1" gives a file the parser refuses.
QByteArray settingsFile(const char *body, const char *version = "1")
{
    return QByteArray("<?xml version='1.0' encoding='UTF-8'?>\n<!DOCTYPE Config PUBLIC 'PUBLIC' ''>\n"
                      "<config version=\"")
           + version + "\">\n" + body + "</config>\n";
}

class AppConfigTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.writeFile("Resource/Velmora.ini",
                                 configtest::readFile(configtest::sourceDir()
                                                      + "/resources/Resource/Velmora.ini")));
        ASSERT_TRUE(QDir().mkpath(folder.filePath("home")));
        // The old value is kept before HOME is replaced, so TearDown can put it back. The default
        // folders that the tests expect lie below this HOME.
        oldHome = qgetenv("HOME");
        qputenv("HOME", folder.filePath("home").toUtf8());
    }
    void TearDown() override
    {
        qputenv("HOME", oldHome);
        // The reader is a static setting, so one left behind would answer for the tests that
        // follow.
        AppConfigParser::setAppPathReader(nullptr);
    }
    // Gives back the parser even when loadData did not end as expected: the mismatch is recorded
    // and the test goes on.
    std::shared_ptr<AppConfigParser> loaded(design::ProductType type, bool expected = true)
    {
        auto parser = std::make_shared<AppConfigParser>();
        EXPECT_EQ(parser->loadData(type, false, folder.path()), expected);
        return parser;
    }
    TempProgramFolder folder;
    QByteArray oldHome;
};

TEST_F(AppConfigTest, FreshFolderGetsTheDefaultFileAndItsBackup)
{
    // The capture has to stand before the load, because the messages tested at the end are written
    // while loading.
    zytest::MessageCapture capture;
    auto parser = loaded(2);
    EXPECT_EQ(folder.readFile("app.config"), golden());
    // The backup equals the new file, so a first start leaves both behind.
    EXPECT_EQ(folder.readFile("app_backup.config"), golden());
    EXPECT_TRUE(QDir(folder.filePath("workspace")).exists());
    EXPECT_EQ(parser->getWorkPath(), folder.filePath("workspace"));
    EXPECT_EQ(parser->getAppPath(), folder.path() + "/");
    EXPECT_EQ(parser->getResourcePath(), folder.filePath("Resource/"));
    EXPECT_EQ(parser->getLanguage(), QString("chinese"));
    EXPECT_EQ(parser->getTeethNotationType(), 2u);
    EXPECT_EQ(parser->dbPara().database, QString("CaseDeskDB"));
    EXPECT_EQ(parser->dbPara().port, 3308);
    EXPECT_FALSE(parser->dbPara().tracer);
    // The password reaches the record, and no message shows it.
    EXPECT_EQ(parser->dbPara().pass, QString("7093"));
    EXPECT_FALSE(capture.contains("7093"));
    EXPECT_TRUE(capture.contains("DBServer=127.0.0.1, WorkspacePath=" + folder.filePath("workspace")));
}

TEST_F(AppConfigTest, DefaultPasswordComesFromTheInstallationDefaults)
{
    // The file from SetUp is replaced before the load, because the default settings are written
    // during it. The value must reach both the record in memory and the file.
    ASSERT_TRUE(folder.writeFile("Resource/Velmora.ini", "[Database]\nDefaultPassword=s3cret\n"));
    auto parser = loaded(2);
    EXPECT_EQ(parser->dbPara().pass, QString("s3cret"));
    EXPECT_TRUE(folder.readFile("app.config").contains("<pass value=\"s3cret\"/>"));
}

TEST_F(AppConfigTest, ProductOneFillsTheWorkFolderOfANewFile)
{
    auto parser = loaded(1);
    QDomDocument saved;
    // The file is parsed and not compared with the golden one, because the path it now holds
    // differs with each temporary folder.
    ASSERT_TRUE(saved.setContent(folder.readFile("app.config")));
    const QDomElement path =
        saved.documentElement().firstChildElement("workspace").firstChildElement("path");
    EXPECT_EQ(path.attribute("ip"), QString("127.0.0.1"));
    EXPECT_EQ(path.attribute("value"), folder.filePath("workspace"));
    // No element may follow, so the work folder was entered once and not added beside an empty
    // entry.
    EXPECT_TRUE(path.nextSiblingElement().isNull());
    // The backup was taken before the work folder was filled.
    EXPECT_EQ(folder.readFile("app_backup.config"), golden());
    EXPECT_EQ(parser->lastUsedViewerDirectory(), folder.filePath("home"));
    EXPECT_EQ(parser->getLastUserID(), QString("1"));
}

// Backup and restore: what each starting set of files leads to.
TEST_F(AppConfigTest, BackupAndRestoreTable)
{
    const QByteArray good = settingsFile("    <language value=\"English\"/>\n");
    const QByteArray older = settingsFile("    <language value=\"russian\"/>\n");
    const QByteArray wrongVersion = settingsFile("    <language value=\"russian\"/>\n", "2");
    // This one loads: neither a missing version attribute nor another root tag makes a file
    // unreadable, and it even replaces the older backup.
    const QByteArray noVersion =
        "<?xml version='1.0'?>\n<settings>\n    <language value=\"english\"/>\n</settings>\n";
    const QByteArray garbage = "this is not <xml";
    const QByteArray deep = zytest::deeplyNestedXml();
    // A row gives the files before the load and those expected after it. For "garbage with
    // backup", the load succeeds, app.config takes the backup's content and the garbage is kept
    // under another name; without a backup the load fails and the garbage stays in place.
    struct Case
    {
        const char *name;
        QByteArray app;     // empty: absent ("" written as a zero-byte file when appEmpty)
        bool appEmpty;
        QByteArray backup;  // empty: absent
        bool loads;
        QByteArray appAfter;
        QByteArray backupAfter;
        QByteArray keptAside;  // the unreadable file kept beside; empty: none
    } cases[] = {
        {"backup only", {}, false, good, true, good, good, {}},
        {"good file refreshes the backup", good, false, older, true, good, good, {}},
        {"no version attribute, other root tag", noVersion, false, older, true, noVersion, noVersion, {}},
        {"zero bytes with backup", {}, true, good, true, good, good, QByteArray("")},
        {"garbage with backup", garbage, false, good, true, good, good, garbage},
        {"garbage without backup", garbage, false, {}, false, garbage, {}, {}},
        {"deeply nested with backup", deep, false, good, true, good, good, deep},
        {"deeply nested without backup", deep, false, {}, false, deep, {}, {}},
        {"wrong version keeps the backup", wrongVersion, false, good, false, wrongVersion, good, {}},
        {"wrong version without backup", wrongVersion, false, {}, false, wrongVersion, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a folder of its own, so no backup or kept file of one row can help the
        // next.
        TempProgramFolder run;
        // An empty content alone would mean no file, so appEmpty is what makes the zero-byte row
        // write one.
        if (!c.app.isEmpty() || c.appEmpty) {
            ASSERT_TRUE(run.writeFile("app.config", c.app));
        }
        if (!c.backup.isEmpty()) {
            ASSERT_TRUE(run.writeFile("app_backup.config", c.backup));
        }
        zytest::MessageCapture capture;
        AppConfigParser parser;
        EXPECT_EQ(parser.loadData(2, false, run.path()), c.loads);
        EXPECT_EQ(run.readFile("app.config"), c.appAfter);
        EXPECT_EQ(run.exists("app_backup.config"), !c.backupAfter.isEmpty());
        EXPECT_EQ(run.readFile("app_backup.config"), c.backupAfter);
        // The middle of the kept file's name is not fixed, so a pattern finds it.
        const QStringList kept = QDir(run.path()).entryList({"app_unreadable_*.config"});
        // Null and empty differ here: {} is null and means no kept file, while QByteArray("") is
        // not null and expects a kept file of zero bytes.
        const bool expectKept = !c.keptAside.isNull();
        // This has to be an ASSERT, since kept.first() below needs a list that is not empty.
        ASSERT_EQ(kept.size(), expectKept ? 1 : 0);
        if (expectKept) {
            EXPECT_EQ(run.readFile(kept.first()), c.keptAside);
        }
        // The message must appear in the rows with the wrong version and in no other row, so
        // damage is not reported as a version error.
        EXPECT_EQ(capture.contains("App.config : version error."), c.appAfter == wrongVersion);
        if (c.loads) {
            // The good file spells the language "English", so this also checks that reading lowers
            // the case.
            EXPECT_EQ(parser.getLanguage(), QString(c.appAfter == older ? "russian" : "english"));
        }
    }
}

// A file refused for its version is treated like an unreadable one: the document read before
// stays, so neither the skin nor a later save takes anything from the refused file.
TEST_F(AppConfigTest, RefusedVersionKeepsThePreviousDocument)
{
    ASSERT_TRUE(QDir().mkpath(folder.filePath("Resource/skins/default")));
    // The style uses backslashes, and the skin path expected below has forward slashes, so the
    // separators are converted on the way.
    const QByteArray first = settingsFile("    <system><style value=\"skins\\default\\default.qss\"/>"
                                          "<ResourcePath value=\"Resource\"/></system>\n"
                                          "    <language value=\"english\"/>\n");
    ASSERT_TRUE(folder.writeFile("app.config", first));
    auto parser = loaded(2);
    // The file changes while the parser still holds the first document. This sets the two apart:
    // whatever the parser returns from here on shows which one it uses.
    ASSERT_TRUE(folder.writeFile("app.config",
                                 settingsFile("    <system><style value=\"..\\..\\evil.qss\"/></system>\n", "2")));
    zytest::MessageCapture capture;
    EXPECT_FALSE(parser->load());
    EXPECT_TRUE(capture.contains("App.config : version error."));
    EXPECT_EQ(parser->fileVersion(), 1);
    EXPECT_EQ(parser->getSkinFileName(), folder.filePath("Resource/skins/default/default.qss"));
    // Saving writes the document held in memory over the refused file, which is why the version on
    // disk is "1" again below.
    EXPECT_TRUE(parser->save());
    EXPECT_EQ(parser->getRootElement().attribute("version"), QString("1"));
    QDomDocument saved;
    ASSERT_TRUE(saved.setContent(folder.readFile("app.config")));
    EXPECT_EQ(saved.documentElement().attribute("version"), QString("1"));
    EXPECT_FALSE(folder.readFile("app.config").contains("evil"));
}

// The settings file and its backup hold the database password.
TEST_F(AppConfigTest, SettingsFilesAreReadableByTheirOwnerOnly)
{
    // The User flags are part of the expected value because Qt reports the rights of the current
    // user beside those of the owner, and the comparison is for equality.
    const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                           | QFileDevice::WriteUser;
    auto parser = loaded(2);
    EXPECT_EQ(QFile::permissions(folder.filePath("app.config")), ownerOnly);
    EXPECT_EQ(QFile::permissions(folder.filePath("app_backup.config")), ownerOnly);
    // A file an older version left readable by everyone is tightened at the next save.
    ASSERT_TRUE(QFile::setPermissions(folder.filePath("app.config"), ownerOnly | QFileDevice::ReadOther));
    // Watching begins after the test's own change of permissions, so that change is not among the
    // recorded events.
    zytest::FolderEvents events(folder.path());
    ASSERT_TRUE(events.isValid());
    EXPECT_TRUE(parser->save());
    EXPECT_EQ(QFile::permissions(folder.filePath("app.config")), ownerOnly);
    // Owner-only before any byte went in, not tightened afterwards.
    EXPECT_TRUE(events.modeChangesAfterContent().isEmpty()) << events.events().join(", ").toStdString();
    // The move shows that the save fills another file and renames it into place, so the rights
    // must be right on that file before the content goes in.
    EXPECT_TRUE(events.events().contains("moved_to app.config")) << events.events().join(", ").toStdString();
}

// A write that cannot happen is reported; what was there stays.
TEST_F(AppConfigTest, ASaveThatCannotWriteReportsFailure)
{
    const QByteArray text = settingsFile("<language value=\"russian\"/>");
    struct Case
    {
        const char *name;
        std::function<void()> damage;
    };
    const QString sub = folder.filePath("sub");
    // Each damage blocks the write in another way: the target name is taken by a folder that is
    // not empty, or the folder for the target is a plain file.
    const Case cases[] = {
        {"a folder in place of the file",
         [&] { ASSERT_TRUE(QFile::remove(sub + "/app.config") && QDir().mkpath(sub + "/app.config/kept")); }},
        {"a plain file in place of its folder",
         [&] { ASSERT_TRUE(QDir(sub).removeRecursively() && folder.writeFile("sub", "kept")); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The row before may have left either a folder or a plain file under this name, so both
        // ways of removing it are tried.
        QDir(sub).removeRecursively();
        QFile::remove(sub);
        ASSERT_TRUE(folder.writeFile("sub/app.config", text));
        auto parser = AppConfigParser::CreateInstance(sub + "/app.config", 2);
        ASSERT_TRUE(parser);
        // The first save must succeed, so that the failure after the damage can only come from the
        // damage.
        EXPECT_TRUE(parser->save());
        c.damage();
        zytest::MessageCapture capture;
        EXPECT_FALSE(parser->save());
        EXPECT_TRUE(capture.contains("AppConfigParser::save, cannot write"));
    }
    // The plain file of the last row must still hold its text. This line depends on that row
    // staying last.
    EXPECT_EQ(folder.readFile("sub"), QByteArray("kept"));
}

TEST_F(AppConfigTest, ReadingRules)
{
    ASSERT_TRUE(QDir().mkpath(folder.filePath("Res")));
    ASSERT_TRUE(QDir().mkpath(folder.filePath("home/Desktop")));
    // Several tags are spelled in another case than the parser writes them, such as
    // "teethnotation" and "SERVER", so the checks below also show that tags are found whatever
    // their case.
    ASSERT_TRUE(folder.writeFile("app.config", settingsFile(
        "    <workspace ip=\"10.0.0.1\">\n"
        "        <path ip=\"10.0.0.1\" value=\"first\"/>\n"
        "        <path ip=\"10.0.0.1\" value=\"cases\"/>\n"
        "    </workspace>\n"
        "    <system><teethnotation value=\"3\"/><resourcepath value=\"Res\"/></system>\n"
        "    <language value=\"RUSSIAN\"/>\n"
        "    <kelm>\n"
        "        <autosave value=\"0\"/>\n"
        "        <LastCreateDir value=\"/does/not/exist\"/>\n"
        "        <outputpathtype value=\"0\"/>\n"
        "        <outputfilepath value=\"/out\"/>\n"
        "        <orderfileformat value=\"\"/>\n"
        "    </kelm>\n"
        "    <db><SERVER value=\"db.local\"/><port value=\"x\"/><tracer value=\"1\"/></db>\n")));
    // Product 1 is needed here, because product 2 does not read the work folder and output
    // settings.
    auto parser = loaded(1);
    EXPECT_EQ(parser->getTeethNotationType(), 3u);
    EXPECT_EQ(parser->getResourcePath(), folder.filePath("Res/"));
    EXPECT_EQ(parser->getLanguage(), QString("russian"));
    EXPECT_FALSE(parser->isAutoSaveCad());
    EXPECT_TRUE(parser->outputShouldTransformCoordinate());
    // The stored folder does not exist, so the desktop below HOME takes its place. It was created
    // above; without it the result is HOME itself, as SmallRulesTable shows.
    EXPECT_EQ(parser->lastUsedCreateDirectory(), folder.filePath("home/Desktop/"));
    // With output type 0 the custom folder reads as empty although the file names one.
    // CustomOutputFolderAndLanguageTitle covers type 1.
    EXPECT_EQ(parser->getCADCustomOutputPath(), QString());
    // The empty order format gives the default one, and so does the output format that the file
    // lacks altogether.
    EXPECT_EQ(parser->getCADOrderFormatString(), QString("$(vId)_$(vNumber)"));
    EXPECT_EQ(parser->getCADOutputFormatString(), QString("$(vNumber)_$(vToothId)"));
    EXPECT_EQ(parser->getServerIp(), QString("db.local"));
    // Text that is not a number reads as port 0, not as the port of the default file.
    EXPECT_EQ(parser->dbPara().port, 0);
    EXPECT_TRUE(parser->dbPara().tracer);
    EXPECT_EQ(parser->getWorkPath(), folder.filePath("cases"));  // the later entry wins
    EXPECT_TRUE(QDir(folder.filePath("cases")).exists());
}

TEST_F(AppConfigTest, SmallRulesTable)
{
    // The teeth values "0" and "abc" both give 2, while 3 is kept. A missing language and one
    // without a value both give "english", unlike a fresh default file, which says "chinese".
    struct Case
    {
        const char *body;
        quint64 teeth;
        const char *language;
        const char *createDir;  // below the program folder
    } cases[] = {
        {"<system><TeethNotation value=\"0\"/></system>", 2, "english", "home/"},
        {"<system><TeethNotation value=\"abc\"/></system><language/>", 2, "english", "home/"},
        {"<system><TeethNotation value=\"3\"/></system><language value=\"English\"/>", 3,
         "english", "home/"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        // Each row overwrites the settings file, and the new parser below reads it from the start.
        ASSERT_TRUE(folder.writeFile("app.config", settingsFile(c.body)));
        auto parser = loaded(1);
        EXPECT_EQ(parser->getTeethNotationType(), c.teeth);
        EXPECT_EQ(parser->getLanguage(), QString(c.language));
        EXPECT_EQ(parser->lastUsedCreateDirectory(), folder.filePath(c.createDir));
    }
}

TEST_F(AppConfigTest, AbsoluteResourcePathStays)
{
    const QString res = folder.filePath("elsewhere");
    ASSERT_TRUE(QDir().mkpath(res));
    // The pointer from constData() stays valid because the temporary lives to the end of the whole
    // statement, and settingsFile copies the text before that.
    ASSERT_TRUE(folder.writeFile("app.config", settingsFile(
        QByteArray("<system><ResourcePath value=\"" + res.toUtf8() + "\"/></system>\n").constData())));
    // Only the closing slash is added. A relative value such as "Res" in ReadingRules is joined to
    // the program folder.
    EXPECT_EQ(loaded(2)->getResourcePath(), res + "/");
}

// The same sections that product 1 reads must have no effect here: the work folder stays the
// default one, the user id stays empty and the folder named in the file is not created.
TEST_F(AppConfigTest, ProductTwoSkipsWorkspaceAndKelm)
{
    ASSERT_TRUE(folder.writeFile("app.config", settingsFile(
        "<workspace ip=\"a\"><path ip=\"a\" value=\"other\"/></workspace>"
        "<kelm><UserId value=\"7\"/></kelm>")));
    auto parser = loaded(2);
    EXPECT_EQ(parser->getWorkPath(), folder.filePath("workspace"));
    EXPECT_EQ(parser->getLastUserID(), QString());
    EXPECT_EQ(parser->getExtendPara(7), nullptr);
    EXPECT_FALSE(QDir(folder.filePath("other")).exists());
}

TEST_F(AppConfigTest, BlankBaseFolderMeansTheProgramFolder)
{
    AppConfigParser parser;
    // A base folder of blanks counts as none given. The settings then land in the program's own
    // folder, which in this test is the fixture's folder.
    EXPECT_TRUE(parser.loadData(2, true, "   "));
    EXPECT_EQ(parser.getBasePath(), folder.path());
    EXPECT_TRUE(folder.exists("app.config"));
}

TEST_F(AppConfigTest, SkinFileNameByProductType)
{
    // The folders exist but hold no skin file, so the names below are worked out without the file
    // being there.
    ASSERT_TRUE(QDir().mkpath(folder.filePath("Resource/skins/default")));
    ASSERT_TRUE(QDir().mkpath(folder.filePath("Resource/skins/classic")));
    loaded(2);  // writes the default file
    auto cnc = loaded(2);
    EXPECT_EQ(cnc->getSkinFileName(), folder.filePath("Resource/skins/default/default.qss"));
    // Asking for the skin name also changes the current folder to that of the skin. The check has
    // to come before the next getSkinFileName, which may change it again.
    EXPECT_EQ(QDir::currentPath(), folder.filePath("Resource/skins/default"));
    auto cad = loaded(1);
    // One settings file gives two answers: product 1 gets the classic skin where product 2 gets
    // the stored one.
    EXPECT_EQ(cad->getSkinFileName(), folder.filePath("Resource/skins/classic/default.qss"));
    // After cancelSkin, the parser of product 2 gives the classic skin as well.
    cnc->cancelSkin();
    EXPECT_EQ(cnc->getSkinFileName(), folder.filePath("Resource/skins/classic/default.qss"));
}

TEST_F(AppConfigTest, SetSkinFileNameStoresThePathInsideTheResourceFolder)
{
    auto parser = loaded(2);
    const QString skin = folder.filePath("Resource/skins/dark/dark.qss");
    // The rows share one parser and their order counts: a refused path must leave the value of the
    // last accepted row, so the refused rows expect "skins/red/r.qss".
    struct Case
    {
        QString path;
        bool stored;
        const char *value;
    } cases[] = {
        {skin, true, "skins/dark/dark.qss"},
        {folder.filePath("Resource/skins/../skins/blue/b.qss"), true, "skins/blue/b.qss"},
        {"skins/red/r.qss", true, "skins/red/r.qss"},
        {folder.filePath("Resource/../evil.qss"), false, "skins/red/r.qss"},
        {"/etc/x.qss", false, "skins/red/r.qss"},
        {folder.filePath("ResourceX/skins/x.qss"), false, "skins/red/r.qss"},
        {"", false, "skins/red/r.qss"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(parser->setSkinFileName(c.path), c.stored);
        // The element is fetched from the document in memory, as nothing is saved in this test.
        QDomElement style = parser->getRootElement().firstChildElement("system").firstChildElement("style");
        EXPECT_EQ(style.attribute("value"), QString(c.value));
    }
    // Goes the whole way round: the absolute path is stored relative to the resource folder, and
    // reading it makes it absolute again.
    parser->setSkinFileName(skin);
    EXPECT_EQ(parser->getSkinFileName(), skin);
}

TEST_F(AppConfigTest, SettersChangeTheDocumentAndSaveWritesIt)
{
    auto parser = loaded(1);
    parser->setCADOrderFormatString("");
    // Storing an empty format does not give an empty one back: reading falls back to the default.
    EXPECT_EQ(parser->getCADOrderFormatString(), QString("$(vId)_$(vNumber)"));
    parser->setLastUserID("42");
    parser->setServerIp("10.1.1.1");
    parser->setAutoSaveCad(false);
    parser->setCADOutputFormatString("$(vId)");
    parser->setLanguage("English", false);
    // In memory the language keeps the case it was set with; after saving and loading it comes
    // back as "english", as the last check shows.
    EXPECT_EQ(parser->getLanguage(), QString("English"));
    const QByteArray before = folder.readFile("app.config");
    const QString text = parser->getRootElement().ownerDocument().toString();
    EXPECT_TRUE(text.contains("<UserId value=\"42\"/>"));
    EXPECT_TRUE(text.contains("<outputfileformat value=\"$(vId)\"/>"));
    EXPECT_EQ(folder.readFile("app.config"), before);  // nothing saved yet
    EXPECT_TRUE(parser->save());
    // A new parser reads the file, so these values come from the disk and not from the document
    // changed above.
    auto again = loaded(1);
    EXPECT_EQ(again->getLastUserID(), QString("42"));
    EXPECT_EQ(again->getServerIp(), QString("10.1.1.1"));
    EXPECT_FALSE(again->isAutoSaveCad());
    EXPECT_EQ(again->getCADOutputFormatString(), QString("$(vId)"));
    EXPECT_EQ(again->getLanguage(), QString("english"));
}

TEST_F(AppConfigTest, SameTeethNotationWritesNothing)
{
    auto parser = loaded(2);
    const QString before = parser->getRootElement().ownerDocument().toString();
    // The default file already holds 2, so the text of the document must stay the same to the
    // letter. The call with 1 then proves that the setter does change it for another value.
    parser->setTeethNotationType(2);
    EXPECT_EQ(parser->getRootElement().ownerDocument().toString(), before);
    parser->setTeethNotationType(1);
    EXPECT_EQ(parser->getTeethNotationType(), 1u);
    EXPECT_TRUE(parser->getRootElement().ownerDocument().toString().contains("<TeethNotation value=\"1\"/>"));
}

TEST_F(AppConfigTest, LanguagePropagatesToTheOtherInstalledPrograms)
{
    // Programs 1 and 3 are installed, 4 is registered without settings, the rest unknown.
    for (const char *dir : {"cad", "scanner", "service"})
        ASSERT_TRUE(QDir().mkpath(folder.filePath(dir)));
    ASSERT_TRUE(folder.writeFile("cad/app.config", settingsFile("<language value=\"chinese\"/>")));
    ASSERT_TRUE(folder.writeFile("scanner/app.config", settingsFile("<language value=\"chinese\"/>")));
    const QString base = folder.path();
    // The lambda keeps its own copy of base, because the reader is stored and called later from
    // setLanguage. An empty string means that the program is not installed.
    AppConfigParser::setAppPathReader([base](int code) {
        switch (code) {
        case 1: return base + "/cad/";
        case 3: return base + "/scanner/";
        case 4: return base + "/service/";
        default: return QString();
        }
    });
    auto parser = loaded(2);
    const QByteArray own = folder.readFile("app.config");
    // The second argument turns on passing the language to the other programs; with false, as in
    // the other tests, only this parser's document changes.
    parser->setLanguage("russian", true);
    EXPECT_TRUE(folder.readFile("cad/app.config").contains("<language value=\"russian\"/>"));
    EXPECT_TRUE(folder.readFile("scanner/app.config").contains("<language value=\"russian\"/>"));
    // A program folder without a settings file must not get one just to hold the language.
    EXPECT_FALSE(folder.exists("service/app.config"));
    EXPECT_EQ(folder.readFile("app.config"), own);  // the own file is not saved here
}

// The store of program paths is moved into the temporary folder for this test, so the path written
// here is kept apart from the machine's own entries, and the setting is withdrawn at the end.
TEST_F(AppConfigTest, TempPathLiesBesideTheProgramFolders)
{
    // The scanner's folder comes from the program paths store.
    RegFilter::setStoreFolder(folder.filePath("store"));
    QDir parent(folder.path());
    parent.cdUp();
    // With no scanner entered yet, the result lies beside the program folder itself, hence the
    // step up to the parent.
    EXPECT_EQ(AppConfigParser().getTempPath(), parent.absolutePath() + "/workspace_temp/");
    ASSERT_TRUE(QDir().mkpath(folder.filePath("suite/scanner")));
    // The entry names the program file, not its folder: from "suite/scanner/Scanner" the folder is
    // "suite/scanner", and the temp folder lies beside it in "suite".
    RegFilter::WriteAppPath(3, folder.filePath("suite/scanner/Scanner"));
    EXPECT_EQ(AppConfigParser().getTempPath(), folder.filePath("suite/workspace_temp/"));
    RegFilter::setStoreFolder(QString());
}

TEST_F(AppConfigTest, ProductParameterObjects)
{
    ASSERT_TRUE(QDir().mkpath(folder.filePath("ortho")));
    ASSERT_TRUE(folder.writeFile("app.config", settingsFile(
        ("<ortho><WorkSpace value=\"" + folder.filePath("ortho") + "\"/></ortho>").toUtf8().constData())));
    auto ortho = loaded(10);
    // The cast checks the class behind the common pointer: product 10 must give an
    // OrthoManagerPara, or the pointer is null and the test stops.
    auto para = std::dynamic_pointer_cast<design::OrthoManagerPara>(ortho->getExtendPara(10));
    ASSERT_TRUE(para);
    EXPECT_TRUE(para->isValid());
    // Clearing the workspace alone makes the object invalid, so validity is worked out at each
    // call and not only when loading.
    para->setWorkspace("");
    EXPECT_FALSE(para->isValid());
    EXPECT_EQ(para->getTempPath(), AppConfigParser::getInstance()->getTempPath());

    auto jewelry = loaded(7);
    auto j = std::dynamic_pointer_cast<design::JewelryPara>(jewelry->getExtendPara(7));
    ASSERT_TRUE(j);
    // The settings file written above has no section for product 7, so its workspace starts empty
    // and the setters have to create the elements.
    EXPECT_EQ(j->getWorkspace(), QString());
    j->setWorkspace("/w");
    j->setExportPath("/e");
    // The parameter object changes the parser's document, so saving the parser is what brings both
    // values to the disk.
    jewelry->save();
    const QString text = QString::fromUtf8(folder.readFile("app.config"));
    EXPECT_TRUE(text.contains("<workspace value=\"/w\"/>"));
    EXPECT_TRUE(text.contains("<exportpath value=\"/e\"/>"));
}

TEST_F(AppConfigTest, CreateInstanceBindsOnlyAnExistingFile)
{
    // A missing file gives null here, whereas loadData would write the default one.
    EXPECT_EQ(AppConfigParser::CreateInstance(folder.filePath("none.config"), 1), nullptr);
    ASSERT_TRUE(folder.writeFile("other.config", settingsFile("<language value=\"russian\"/>")));
    auto parser = AppConfigParser::CreateInstance(folder.filePath("other.config"), 2);
    ASSERT_TRUE(parser);
    EXPECT_EQ(parser->getLanguage(), QString("russian"));
    // Binding a single file makes no backup beside it and sets no program folder, unlike loadData.
    EXPECT_FALSE(folder.exists("app_backup.config"));
    EXPECT_EQ(parser->getAppPath(), QString());
}

// The installer's copy beside an installation.
TEST_F(AppConfigTest, InstallationMergeTable)
{
    // The user entry exists only in this file, so finding it after a merge shows that the
    // installation's other settings were kept.
    const QByteArray app = settingsFile("    <language value=\"chinese\"/>\n    <db><user value=\"u\"/></db>\n");
    const QByteArray inst = settingsFile("    <language value=\"english\"/>\n");
    // In the merging row, "chinese" with a user meets the installer's "english": the result holds
    // "english" and the user, and the installer's copy is gone. Mode 0 changes neither file.
    struct Case
    {
        const char *name;
        bool hasApp, hasInst;
        QByteArray instContent;
        int mode;
        bool appAfterIsInst;     // app.config is the installer's copy now
        bool languageMerged;     // app.config took the copy's language
        bool instRemains;
    } cases[] = {
        {"nothing to do", true, false, inst, 1, false, false, false},
        {"copy becomes the settings", false, true, inst, 1, true, false, false},
        {"mode 0 leaves both", true, true, inst, 0, false, false, true},
        {"mode 1 merges the language", true, true, inst, 1, false, true, false},
        {"unreadable copy is kept", true, true, "garbage", 1, false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempProgramFolder run;
        if (c.hasApp) {
            ASSERT_TRUE(run.writeFile("app.config", app));
        }
        if (c.hasInst) {
            ASSERT_TRUE(run.writeFile("app_inst.config", c.instContent));
        }
        // The path is passed with its closing slash, as a program folder is written elsewhere in
        // these tests.
        design::AppConfigFilter::check_restore_cad_config_data(run.path() + "/", c.mode);
        EXPECT_EQ(run.exists("app_inst.config"), c.instRemains);
        const QByteArray after = run.readFile("app.config");
        // The three outcomes exclude one another: the installer's copy byte for byte, the old
        // settings with the new language, or the old settings unchanged.
        if (c.appAfterIsInst) {
            EXPECT_EQ(after, inst);
        }
        else if (c.languageMerged)
            EXPECT_TRUE(after.contains("<language value=\"english\"/>") && after.contains("<user value=\"u\"/>"));
        else
            EXPECT_EQ(after, app);
    }
}

} // namespace

namespace {

TEST_F(AppConfigTest, CustomOutputFolderAndLanguageTitle)
{
    // The title of a language comes from a file in the resource folder, so the test brings its own
    // with a title that the id alone could not give.
    ASSERT_TRUE(folder.writeFile("Resource/languages/english.lang",
                                 "[Zy3D.Language]\nID=english\nTitle=English (UK)\n"));
    ASSERT_TRUE(folder.writeFile("app.config", settingsFile(
        "<language value=\"english\"/><kelm><outputpathtype value=\"1\"/>"
        "<outputfilepath value=\"/srv/out\"/><outputfileformat value=\"$(vId)\"/></kelm>")));
    auto parser = loaded(1);
    EXPECT_EQ(parser->getCADOutputPathType(), AppConfigParser::OPT_CUSTOM);
    // Type 1 makes the stored folder count, and a closing slash is added to it: "/srv/out" becomes
    // "/srv/out/".
    EXPECT_EQ(parser->getCADCustomOutputPath(), QString("/srv/out/"));
    EXPECT_EQ(parser->getCADOutputFormatString(), QString("$(vId)"));
    EXPECT_EQ(parser->getLanguageDescription(), QString("English (UK)"));
    parser->setLanguage("klingon", false);
    // No language file has this id, so the description is empty; it does not fall back to the id
    // or to the title read before.
    EXPECT_EQ(parser->getLanguageDescription(), QString());
}

} // namespace
