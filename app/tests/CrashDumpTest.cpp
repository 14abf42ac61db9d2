/*
 * Crashes a real child process in several ways and checks what it leaves behind, since a handler
 * that ends the process cannot be tried inside the test itself. The fixture gives each test its
 * own program folder, starts the child on it and reads back the dump, the log and the note. The
 * notice is then shown in this process, with the message box and the opened URLs caught. The name
 * formatter is tested directly.
 */
#include "CrashDump.h"

#include "appconfig/LanguageLoader.h"
#include "zytest/ModalCatcher.h"
#include "zytest/TempProgramFolder.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>

#include <gtest/gtest.h>

#include <csignal>

using namespace ZyCNCApp;

namespace {

class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    // Qt now calls the slot by its name for file URLs, so no file manager opens. The registration
    // is process-wide and has to be removed before this object dies.
    UrlCatcher() { QDesktopServices::setUrlHandler("file", this, "openUrl"); }
    ~UrlCatcher() override { QDesktopServices::unsetUrlHandler("file"); }
    QList<QUrl> opened;
public slots:
    void openUrl(const QUrl &url) { opened << url; }
};

// One way to crash: the test's name suffix, the mode passed to the child, then the signal number
// and name the dump must show.
struct CrashCase
{
    const char *name;
    const char *mode;
    int signal;
    const char *signalName;
};

// Also used by plain TEST_F tests, which have no parameter and must not call GetParam.
class CrashingChild : public ::testing::TestWithParam<CrashCase>
{
protected:
    void SetUp() override
    {
        // The file must be in the folder before the loader reads it; the notice's expected English
        // title and text come from it.
        ASSERT_TRUE(folder.copyResource("Resource/languages/english.lang"));
        LanguageLoader::instance()->load("english", true, folder.path());
        QDir(folder.path()).rmdir("dmp");  // made by the handler at the crash
    }
    void TearDown() override { LanguageLoader::instance()->load("none", true, folder.path()); }

    QString dumps() const { return folder.filePath("dmp"); }

    // Runs the child; its exit signal, or -1 when it did not crash.
    int runChild(const char *mode)
    {
        QProcess child;
        child.start(QStringLiteral(ZY_CRASH_CHILD), {folder.path(), QString::fromLatin1(mode)});
        EXPECT_TRUE(child.waitForFinished(20000));
        // After a crash Qt reports the signal number as the exit code on Unix. A normal exit,
        // including the child's own error codes, becomes -1 and so matches no signal.
        return child.exitStatus() == QProcess::CrashExit ? child.exitCode() : -1;
    }

    // GoogleTest builds a new fixture for each test, so the counts of exactly one dump or log are
    // not disturbed by earlier tests.
    zytest::TempProgramFolder folder;
};

QString stamp(const QDateTime &t) { return "CNC" + t.toString("yyyyMMdd-HHmmss") + ".dmp"; }

} // namespace

TEST_P(CrashingChild, WritesItsDumpAndTheNextStartReportsItOnce)
{
    const CrashCase &c = GetParam();
    // Names carry whole seconds only, so a second of slack on both sides keeps the comparison from
    // failing on rounding.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    EXPECT_EQ(runChild(c.mode), c.signal);
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);

    const QStringList files = QDir(dumps()).entryList({"*.dmp"}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    const QString name = files.first();
    EXPECT_TRUE(QRegularExpression("^CNC\\d{8}-\\d{6}\\.dmp$").match(name).hasMatch()) << qPrintable(name);
    // Comparing text works as comparing times here, because the fields are zero-padded and run
    // from year to second.
    EXPECT_GE(name, stamp(before));
    EXPECT_LE(name, stamp(after));
    QFile dump(QDir(dumps()).filePath(name));
    ASSERT_TRUE(dump.open(QIODevice::ReadOnly));
    const QString text = QString::fromLatin1(dump.readAll());
    EXPECT_TRUE(text.startsWith(QString("ZyCNC crash dump\nsignal: %1 (%2)\n").arg(c.signal).arg(c.signalName)))
        << qPrintable(text);
    EXPECT_TRUE(text.contains("\naddress: 0x"));
    const int trace = text.indexOf("\nbacktrace:\n");
    ASSERT_GE(trace, 0);
    // The heading with its two newlines is 12 characters long, so the count starts at the first
    // frame.
    EXPECT_GE(text.mid(trace + 12).count('\n'), 3) << qPrintable(text);  // frames, one a line

    // The next start: one notice, OK opens the dump folder.
    EXPECT_EQ(takeCrashNote(dumps()), name);
    // The first call used the note up, so a second start has nothing to report.
    EXPECT_EQ(takeCrashNote(dumps()), QString());
    zytest::ModalCatcher catcher;
    catcher.setButton(QMessageBox::Ok);
    UrlCatcher urls;
    showCrashNotice(nullptr, dumps(), name);
    ASSERT_EQ(catcher.count(), 1);
    EXPECT_EQ(catcher.last().title, QString("The program stopped unexpectedly"));
    EXPECT_EQ(catcher.last().text,
              "DUMP File:" + name + " was written when the program stopped. Press OK to open its folder.");
    ASSERT_EQ(urls.opened.size(), 1);
    EXPECT_EQ(urls.opened.first(), QUrl::fromLocalFile(QDir(dumps()).absolutePath()));
}

// The overflow case needs the handler to run on a separate stack on the driver's thread as well:
// the thread's own stack has no room left for it.
INSTANTIATE_TEST_SUITE_P(Signals, CrashingChild,
                         ::testing::Values(CrashCase{"NullWrite", "segv", SIGSEGV, "SIGSEGV"},
                                           CrashCase{"Abort", "abort", SIGABRT, "SIGABRT"},
                                           CrashCase{"FloatingPoint", "fpe", SIGFPE, "SIGFPE"},
                                           CrashCase{"StackOverflowOnADriverThread", "overflow-driver", SIGSEGV,
                                                     "SIGSEGV"}),
                         [](const ::testing::TestParamInfo<CrashCase> &info) { return std::string(info.param.name); });

// qFatal ends in abort, so the child dies of SIGABRT, but the message has to reach the log first.
TEST_F(CrashingChild, AFatalMessageIsLoggedBeforeTheAbortIsDumped)
{
    EXPECT_EQ(runChild("fatal"), SIGABRT);
    const QStringList logs = QDir(folder.filePath("Temp")).entryList({"*.log"}, QDir::Files);
    ASSERT_EQ(logs.size(), 1);
    QFile log(QDir(folder.filePath("Temp")).filePath(logs.first()));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // Checking the end of the file also shows that the line was written whole and nothing followed
    // it.
    EXPECT_TRUE(log.readAll().endsWith("\tFATAL\tthe end 42\n"));
    EXPECT_EQ(QDir(dumps()).entryList({"*.dmp"}, QDir::Files).size(), 1);
}

TEST_F(CrashingChild, CancelOpensNothing)
{
    ASSERT_TRUE(folder.writeFile("dmp/CNC20240305-140709.dmp", "x"));
    zytest::ModalCatcher catcher;
    catcher.setButton(QMessageBox::Cancel);
    UrlCatcher urls;
    showCrashNotice(nullptr, dumps(), "CNC20240305-140709.dmp");
    // Shows that the notice did appear, so the empty list below is the effect of Cancel.
    EXPECT_EQ(catcher.count(), 1);
    EXPECT_TRUE(urls.opened.isEmpty());
}

TEST_F(CrashingChild, ANoteThatNamesNoDumpIsDroppedSilently)
{
    // The name has the right form but its dump does not exist. The note must still be removed, or
    // it would be looked at again on each start.
    ASSERT_TRUE(folder.writeFile("dmp/" + crashNoteFileName(), "CNC20240305-140709.dmp"));
    EXPECT_EQ(takeCrashNote(dumps()), QString());  // no such dump
    EXPECT_FALSE(folder.exists("dmp/" + crashNoteFileName()));
    // A note holding a path out of the folder instead of a dump name gives an empty result too.
    ASSERT_TRUE(folder.writeFile("dmp/" + crashNoteFileName(), "../../etc/passwd"));
    EXPECT_EQ(takeCrashNote(dumps()), QString());
}

TEST(CrashDumpName, FieldsAreZeroPaddedToTheirWidths)
{
    char name[64];
    // The length leaves out the terminator: 3 for CNC, 8 for the date, 1 for the dash, 6 for the
    // time and 4 for the suffix make 22.
    ASSERT_EQ(formatCrashDumpName(name, sizeof name, 2024, 3, 5, 14, 7, 9), 22u);
    EXPECT_STREQ(name, "CNC20240305-140709.dmp");
    formatCrashDumpName(name, sizeof name, 1999, 12, 31, 23, 59, 59);
    EXPECT_STREQ(name, "CNC19991231-235959.dmp");
    // Ten bytes cannot hold the 22 characters and the terminator, and the result is 0, not a
    // shortened length.
    EXPECT_EQ(formatCrashDumpName(name, 10, 2024, 3, 5, 14, 7, 9), 0u);
}

#include "CrashDumpTest.moc"
