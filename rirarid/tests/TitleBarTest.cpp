/*
 * Runs the title bar's buttons against a shell script in place of the on-screen keyboard, and the
 * help page against a real configuration file in the temporary folder. The script appends its
 * process id to a file, and the tests follow the keyboards through those ids: whether they start,
 * end on the second press or with the bar, and are killed when they ignore the request to end. The
 * waits run the event loop, which the start and end of a process depend on. The help page tests
 * then check that a chosen language is stored at once but shown only after the next load.
 */
#include "SettingsTestSupport.h"
#include "appconfig/AppConfigParser.h"
#include "panels/ZyHelpPage.h"
#include "panels/ZyTitleBar.h"
#include "settings/ZyNumKeyboard.h"
#include "zytest/MessageCapture.h"
#include "zytest/ModalCatcher.h"

#include <QComboBox>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <signal.h>

using ZyCNC::ZyTitleBar;

namespace {
bool alive(qint64 pid)
{
    // Signal 0 delivers nothing and only tests whether the process exists. The check for pid > 0
    // matters because 0 and negative values address whole groups of processes. An ended child
    // counts as alive until it has been reaped, so callers poll.
    return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == 0;
}
} // namespace

class TitleBarTest : public SettingsTest
{
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        // A short grace period keeps the tests quick. In the script, exec lets sleep take over the
        // shell's process, so the noted id stays the right one to check and to end.
        ZyTitleBar::setSoftKeyboardGraceMs(200);
        // A stand-in keyboard that notes its process id.
        writeKeyboard("#!/bin/sh\necho $$ >> \"$0.pids\"\nexec sleep 60\n");
    }
    void TearDown() override
    {
        ZyTitleBar::setSoftKeyboardProgram(QString());
        ZyTitleBar::setSoftKeyboardGraceMs(0);
        // SIGKILL, because some of the scripts ignore TERM. This clears up keyboards left behind
        // by a test that stopped early.
        for (qint64 pid : pids())
            if (alive(pid))
                ::kill(static_cast<pid_t>(pid), SIGKILL);
        SettingsTest::TearDown();
    }

    void writeKeyboard(const QByteArray &script)
    {
        writeFile("onboard", script);
        // A newly written file is not executable, so the owner's execute right is added before the
        // path is handed to the title bar.
        QFile::setPermissions(path("onboard"), QFile::permissions(path("onboard")) | QFile::ExeOwner);
        ZyTitleBar::setSoftKeyboardProgram(path("onboard"));
    }
    QList<qint64> pids() const
    {
        QList<qint64> list;
        // One line per started keyboard, in order of start. The file is read afresh on each call,
        // and the empty piece after the last line break is skipped.
        for (const QByteArray &line : readFile("onboard.pids").split('\n'))
            if (!line.trimmed().isEmpty())
                list << line.trimmed().toLongLong();
        return list;
    }
    // The count starts at 1: waitForPid(2) gives the id of the second keyboard ever started in
    // this test. After 5 s without it the result is -1, which alive() reports as not running.
    qint64 waitForPid(int count) const
    {
        if (!QTest::qWaitFor([&] { return pids().size() >= count; }, 5000))
            return -1;
        return pids()[count - 1];
    }
    QPushButton *button(ZyTitleBar &bar, const char *name) { return bar.findChild<QPushButton *>(name); }
};

TEST_F(TitleBarTest, TheKeyboardStartsOnceAndEndsOnTheSecondPress)
{
    ZyTitleBar bar;
    QPushButton *soft = button(bar, "softKeyboard");
    EXPECT_FALSE(soft->isChecked());
    soft->click();
    EXPECT_TRUE(bar.softKeyboardRunning());
    const qint64 pid = waitForPid(1);
    EXPECT_TRUE(alive(pid));
    soft->click();
    // The bar reports the keyboard as gone at once, while the process itself may take a moment
    // longer, hence the wait below.
    EXPECT_FALSE(bar.softKeyboardRunning());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !alive(pid); }, 5000));
    // Still one id, so the second press did not start another keyboard.
    EXPECT_EQ(pids().size(), 1);
}

TEST_F(TitleBarTest, AKeyboardStartedElsewhereSurvives)
{
    QProcess other;
    // Started by the test itself, so the title bar has no part in this process although it runs
    // the same program.
    other.start(path("onboard"), QStringList());
    ASSERT_TRUE(other.waitForStarted(5000));
    const qint64 otherPid = waitForPid(1);
    {
        ZyTitleBar bar;
        QPushButton *soft = button(bar, "softKeyboard");
        soft->click();
        const qint64 mine = waitForPid(2);
        soft->click();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !alive(mine); }, 5000));
        // A third keyboard is left running on purpose, so that the end of the bar has one of its
        // own to close.
        soft->click();
        waitForPid(3);
    }
    // value(2) yields 0 when there is no third id, where an index access would be out of range.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !alive(pids().value(2)); }, 5000));
    EXPECT_TRUE(alive(otherPid));
    EXPECT_EQ(other.state(), QProcess::Running);
    other.kill();
    other.waitForFinished(5000);
}

TEST_F(TitleBarTest, ClosingTheTitleBarEndsItsKeyboard)
{
    qint64 pid = -1;
    {
        ZyTitleBar bar;
        button(bar, "softKeyboard")->click();
        pid = waitForPid(1);
        ASSERT_TRUE(alive(pid));
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return !alive(pid); }, 5000));
}

// The press returns at once: the keyboard's start is taken from the event loop, never waited for.
TEST_F(TitleBarTest, PressingTheButtonDoesNotWaitForTheKeyboardToStart)
{
    ZyTitleBar bar;
    button(bar, "softKeyboard")->click();
    auto process = bar.findChild<QProcess *>();
    ASSERT_NE(process, nullptr);
    // No event has been processed since the click, so the process is still starting. A press that
    // waited would already show it as running.
    EXPECT_EQ(process->state(), QProcess::Starting);
    // A keyboard that is still starting counts as running, so the next press would end it.
    EXPECT_TRUE(bar.softKeyboardRunning());
    EXPECT_TRUE(QTest::qWaitFor([&] { return process->state() == QProcess::Running; }, 10000));
    EXPECT_TRUE(alive(waitForPid(1)));
}

TEST_F(TitleBarTest, AKeyboardThatCannotStartTurnsTheButtonOffWhenThatIsKnown)
{
    // The program exists but may not be executed. It is therefore found, and the failure comes
    // later from the start itself, not from the search for it. Rewriting the file keeps these
    // rights.
    QFile::setPermissions(path("onboard"), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    writeFile("onboard", "not a program");
    zytest::MessageCapture log;
    ZyTitleBar bar;
    QPushButton *soft = button(bar, "softKeyboard");
    soft->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !soft->isChecked(); }, 10000));
    EXPECT_TRUE(log.contains("did not start"));
    // The failed process object is removed later from the event loop, so this has to be waited for
    // as well.
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar.findChild<QProcess *>() == nullptr; }, 10000));
    EXPECT_FALSE(bar.softKeyboardRunning());
}

// Closing does not sit out the grace period: the keyboard that ignores the polite end is killed
// once the grace period has passed, with the title bar already gone.
TEST_F(TitleBarTest, ClosingTheTitleBarDoesNotWaitForItsKeyboardToEnd)
{
    // The script ignores TERM and loops over short sleeps, so only SIGKILL can end it.
    writeKeyboard("#!/bin/sh\ntrap '' TERM\necho $$ >> \"$0.pids\"\nwhile true; do sleep 0.05; done\n");
    // Longer than the usual 200 ms, so that the check right after the bar is gone falls well
    // inside the grace period.
    ZyTitleBar::setSoftKeyboardGraceMs(1000);
    qint64 pid = -1;
    {
        ZyTitleBar bar;
        button(bar, "softKeyboard")->click();
        pid = waitForPid(1);
        ASSERT_TRUE(alive(pid));
    }
    // Still alive just after the destructor: a bar that waited for the end would have returned
    // only once the process was dead.
    EXPECT_TRUE(alive(pid));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !alive(pid); }, 10000));
}

TEST_F(TitleBarTest, AKeyboardThatIgnoresTheEndIsKilledAfterTheGracePeriod)
{
    writeKeyboard("#!/bin/sh\ntrap '' TERM\necho $$ >> \"$0.pids\"\nwhile true; do sleep 0.05; done\n");
    ZyTitleBar bar;
    QPushButton *soft = button(bar, "softKeyboard");
    soft->click();
    const qint64 pid = waitForPid(1);
    // The second press sends the end request, which this script ignores; the kill follows after
    // the 200 ms set in SetUp.
    soft->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !alive(pid); }, 5000));
}

TEST_F(TitleBarTest, WithoutTheKeyboardProgramTheButtonLogsAndStaysOff)
{
    ZyTitleBar::setSoftKeyboardProgram("zy-no-such-keyboard");
    zytest::MessageCapture log;
    ZyTitleBar bar;
    QPushButton *soft = button(bar, "softKeyboard");
    soft->click();
    // A program that is not found is known within the click, so no event loop is needed here,
    // unlike for one that fails to start.
    EXPECT_FALSE(soft->isChecked());
    EXPECT_FALSE(bar.softKeyboardRunning());
    EXPECT_TRUE(log.contains("not installed"));
}

TEST_F(TitleBarTest, TheKeypadButtonSwitchesTheKeypad)
{
    // The keypad is one shared instance that outlives the test, so its state is set before each
    // bar is built and it is left switched off.
    ZyCNC::ZyNumKeyboard *keypad = ZyCNC::ZyNumKeyboard::instance();
    keypad->setEnabled(true);
    {
        ZyTitleBar bar;
        QPushButton *keys = button(bar, "btnNumKeyboard");
        EXPECT_TRUE(keys->isChecked());
        EXPECT_EQ(keys->toolTip(), text("BtnNumKeyboard", "UI"));
        keys->click();
        EXPECT_FALSE(keypad->isEnabled());
        keys->click();
        EXPECT_TRUE(keypad->isEnabled());
    }
    keypad->setEnabled(false);
    ZyTitleBar bar;
    // A new bar takes the button's state from the keypad as it finds it.
    EXPECT_FALSE(button(bar, "btnNumKeyboard")->isChecked());
}

TEST_F(TitleBarTest, CloseAndRestoreAreSignalledOncePerClick)
{
    ZyTitleBar bar;
    bar.setTitle("Mill 2");
    EXPECT_EQ(bar.objectName(), QStringLiteral("titleBar"));
    QSignalSpy closed(&bar, &ZyTitleBar::sinkClosed);
    QSignalSpy restored(&bar, &ZyTitleBar::sinkRestore);
    button(bar, "closeBt")->click();
    button(bar, "restoreBt")->click();
    button(bar, "restoreBt")->click();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(restored.count(), 2);
    // The buttons carry no text, even after a title has been set.
    for (auto b : bar.findChildren<QPushButton *>())
        EXPECT_TRUE(b->text().isEmpty());
}

class HelpPageTest : public SettingsTest
{
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        // The page offers the languages found in the program folder, so two files are copied there
        // and the list has exactly two entries.
        makeFolder("Resource/languages");
        for (const char *name : {"chinese.lang", "english.lang"})
            ASSERT_TRUE(QFile::copy(QStringLiteral(ZY_SOURCE_DIR "/resources/Resource/languages/") + name,
                                    path(QStringLiteral("Resource/languages/") + name)));
        settings = design::AppConfigParser::getInstance();
        ASSERT_TRUE(settings->loadData(2, false, tmp.path()));
        // Stored with a capital E, while the language's identifier is "english"; the selection has
        // to match them without regard to case.
        settings->setLanguage("English", false);
        ASSERT_TRUE(settings->save());
        LanguageLoader::instance()->load("english", true, tmp.path());
    }

    QComboBox *list(ZyHelpPage &page) const { return page.findChild<QComboBox *>(); }

    std::shared_ptr<design::AppConfigParser> settings;
};

TEST_F(HelpPageTest, TheConfiguredLanguageIsSelectedIgnoringCase)
{
    const QByteArray before = readFile("app.config");
    ASSERT_FALSE(before.isEmpty());
    {
        ZyHelpPage page;
        QComboBox *languages = list(page);
        ASSERT_EQ(languages->count(), 2);
        // The data of an entry is its identifier and the text its display name; only the
        // identifier goes into the configuration.
        EXPECT_EQ(languages->currentData().toString(), QStringLiteral("english"));
        EXPECT_EQ(languages->currentText(), QStringLiteral("English"));
        page.findChild<QPushButton *>("apply")->click();
        EXPECT_EQ(page.result(), QDialog::Accepted);
    }
    // Applying without a change leaves the file the same byte for byte, so even the capital E is
    // not rewritten.
    EXPECT_EQ(readFile("app.config"), before);
}

TEST_F(HelpPageTest, PickingALanguageStoresItsIdentifierAtOnceForTheNextStart)
{
    {
        ZyHelpPage page;
        QComboBox *languages = list(page);
        languages->setCurrentIndex(languages->findData("chinese"));
        // Cancel does not take the choice back: it was stored when the index changed.
        page.findChild<QPushButton *>("cancel")->click();
        EXPECT_EQ(page.result(), QDialog::Rejected);
    }
    EXPECT_EQ(settings->getLanguage(), QStringLiteral("chinese"));
    EXPECT_TRUE(readFile("app.config").contains("chinese"));
    EXPECT_FALSE(readFile("app.config").contains(QString::fromUtf8("中文").toUtf8()));
    // The texts already loaded stay English until the language is loaded again.
    EXPECT_EQ(text("Language", "UI"), QStringLiteral("Language"));
    // The next start opens the stored language.
    LanguageLoader::instance()->load(settings->getLanguage(), true, tmp.path());
    EXPECT_EQ(text("Language", "UI"), QString::fromUtf8("语言"));
}

// The way back from a fresh program folder's Chinese: English chosen on the help page, and the
// next start shows the page's buttons in English.
TEST_F(HelpPageTest, ChoosingEnglishSwitchesThePageTextsAtTheNextStart)
{
    settings->setLanguage("chinese", false);
    ASSERT_TRUE(settings->save());
    LanguageLoader::instance()->load("chinese", true, tmp.path());
    ASSERT_EQ(text("startBt", "RIRArid"), QString::fromUtf8("开始"));
    {
        ZyHelpPage page;
        QComboBox *languages = list(page);
        ASSERT_EQ(languages->currentData().toString(), QStringLiteral("chinese"));
        languages->setCurrentIndex(languages->findData("english"));
        page.findChild<QPushButton *>("apply")->click();
    }
    ASSERT_TRUE(readFile("app.config").contains("\"english\""));
    // Loading the same folder again takes the language from the saved file, as the next start
    // would.
    auto restarted = design::AppConfigParser::getInstance();
    ASSERT_TRUE(restarted->loadData(2, false, tmp.path()));
    LanguageLoader::instance()->load(restarted->getLanguage(), true, tmp.path());
    EXPECT_EQ(text("startBt", "RIRArid"), QStringLiteral("Start"));
    EXPECT_EQ(text("inputBt", "RIRArid"), QStringLiteral("Import"));
}

TEST_F(HelpPageTest, TheTitleBarRunsTheHelpPageModally)
{
    ZyTitleBar bar;
    // Must exist before the click, since a modal dialog would otherwise hold the test inside the
    // click.
    zytest::ModalCatcher catcher;
    bar.findChild<QPushButton *>("help_bt")->click();
    ASSERT_EQ(catcher.count(), 1);
    EXPECT_EQ(catcher.last().className, QStringLiteral("ZyHelpPage"));
}
