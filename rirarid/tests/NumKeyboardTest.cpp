/*
 * Drives the on-screen number keypad the way a user would: a spin box gets the focus, the keypad
 * appears, and clicks on its keys arrive at that spin box as key events. The keypad is one object
 * for the whole process, so the fixture attaches it to a new host window for each test and
 * detaches it again. Its on or off state is kept in keyboard.ini. What happens at program start
 * and exit cannot be seen from inside the test process, so the last tests run a child program and
 * read its output.
 */
#include "SettingsTestSupport.h"
#include "settings/ZyNumKeyboard.h"

#include <QApplication>
#include <QCursor>
#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>

using ZyCNC::ZyNumKeyboard;

namespace {

// Records the key events a widget receives as "press <key> <text code>" and "release <key> <text>".
class KeyLog : public QObject
{
public:
    QStringList events;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
            auto key = static_cast<QKeyEvent *>(event);
            QStringList codes;
            // Character codes instead of the characters, so that control characters show up in the
            // expected strings.
            for (QChar c : key->text())
                codes << QString::number(c.unicode());
            events << QStringLiteral("%1 %2 [%3] mods=%4 repeat=%5 count=%6")
                          .arg(event->type() == QEvent::KeyPress ? "press" : "release")
                          .arg(key->key(), 0, 16)
                          .arg(codes.join(','))
                          .arg(int(key->modifiers()))
                          .arg(key->isAutoRepeat())
                          .arg(key->count());
        }
        // The event goes on to the widget; the log only listens.
        return false;
    }
};

} // namespace

class NumKeyboardTest : public SettingsTest
{
protected:
    void SetUp() override
    {
        // The base comes first here and last in TearDown, because switching the keypad writes its
        // settings file under the test's own path.
        SettingsTest::SetUp();
        auto layout = new QVBoxLayout(&host);
        spin = new QSpinBox;
        spin->setRange(0, 100000);
        decimal = new QDoubleSpinBox;
        decimal->setDecimals(3);
        decimal->setRange(0, 1000);
        readOnly = new QDoubleSpinBox;
        readOnly->setReadOnly(true);
        button = new QPushButton("push");
        // The casts give the list one element type, without which the loop does not compile.
        for (QWidget *w : {static_cast<QWidget *>(spin), static_cast<QWidget *>(decimal),
                           static_cast<QWidget *>(readOnly), static_cast<QWidget *>(button)})
            layout->addWidget(w);
        keypad = ZyNumKeyboard::instance();
        keypad->attach(&host);
        host.show();
        QApplication::setActiveWindow(&host);
        // Without an active window the spin boxes would not get the keyboard focus, and each test
        // would fail for a reason of its own.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
        // The focus is parked on the button before the keypad is switched on, so no spin box has
        // it when a test begins. The hide below clears what an earlier test may have left open.
        button->setFocus();
        keypad->setEnabled(true);
        keypad->hide();
    }
    void TearDown() override
    {
        keypad->setEnabled(false);
        // Must happen while host still lives. The keypad becomes a child of the host when it is
        // shown, and Qt deletes children together with their parent.
        keypad->detach();
        keypad->hide();
        SettingsTest::TearDown();
    }

    void focus(QWidget *w)
    {
        w->setFocus();
        QApplication::processEvents();
    }
    // Clicks the key that shows this face. A face that is not found fails the test, but the caller
    // goes on, since FAIL leaves only this function.
    void press(const QString &face)
    {
        for (QAbstractButton *key : keypad->findChildren<QAbstractButton *>())
            if (key->objectName() == "btnNumKey" && key->text() == face)
                return key->click();
        FAIL() << "no key " << face.toStdString();
    }
    void backspace() { keypad->findChild<QPushButton *>("btnBackspace")->click(); }
    QRect area() const { return QGuiApplication::primaryScreen()->availableGeometry(); }

    // Owns the four widgets below through its layout, so they are never deleted by hand.
    QWidget host;
    QSpinBox *spin = nullptr;
    QDoubleSpinBox *decimal = nullptr;
    QDoubleSpinBox *readOnly = nullptr;
    QPushButton *button = nullptr;
    ZyNumKeyboard *keypad = nullptr;
};

TEST_F(NumKeyboardTest, IsOneFramelessToolWindowOfKeysThatTakeNoFocus)
{
    EXPECT_EQ(ZyNumKeyboard::instance(), keypad);
    EXPECT_EQ(keypad->objectName(), QStringLiteral("virtualNumKeyboard"));
    EXPECT_EQ(keypad->size(), QSize(200, 200));
    EXPECT_TRUE(keypad->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(keypad->windowFlags() & Qt::FramelessWindowHint);
    QStringList faces;
    for (QAbstractButton *key : keypad->findChildren<QAbstractButton *>()) {
        // A key that took the focus would draw it away from the spin box being typed into.
        EXPECT_EQ(key->focusPolicy(), Qt::NoFocus);
        if (key->objectName() == "btnNumKey")
            faces << key->text();
    }
    faces.sort();
    // Sorted by character code, which puts the point before the digits.
    EXPECT_EQ(faces, QStringList({".", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}));
    EXPECT_TRUE(keypad->findChild<QPushButton *>("btnBackspace"));
    EXPECT_TRUE(keypad->findChild<QPushButton *>("btnCancel"));
}

TEST_F(NumKeyboardTest, TypingIntoTheFocusedSpinBoxChangesItsValue)
{
    focus(decimal);
    ASSERT_TRUE(keypad->isVisible());
    EXPECT_EQ(keypad->parentWidget(), &host);
    // The first key then replaces the text shown instead of being added to it.
    decimal->selectAll();
    for (const char *face : {"1", "2", ".", "5"})
        press(face);
    EXPECT_DOUBLE_EQ(decimal->value(), 12.5);
    // Takes "12.5" back to "12." and then to "12", hence 12.0.
    backspace();
    backspace();
    EXPECT_DOUBLE_EQ(decimal->value(), 12.0);
    EXPECT_TRUE(decimal->hasFocus());
}

TEST_F(NumKeyboardTest, EachKeyIsAPressWithItsCharacterAndAReleaseWithoutText)
{
    KeyLog log;
    decimal->installEventFilter(&log);
    focus(decimal);
    press("1");
    press(".");
    backspace();
    // Key codes are hexadecimal and text codes decimal: the key 1 is 31 with the character 49.
    // Backspace is key 1000003 and its press carries the character 3.
    EXPECT_EQ(log.events, QStringList({"press 31 [49] mods=0 repeat=0 count=1", "release 31 [] mods=0 repeat=0 count=1",
                                       "press 2e [46] mods=0 repeat=0 count=1", "release 2e [] mods=0 repeat=0 count=1",
                                       "press 1000003 [3] mods=0 repeat=0 count=1",
                                       "release 1000003 [] mods=0 repeat=0 count=1"}));
}

TEST_F(NumKeyboardTest, AReadOnlySpinBoxGetsNoKeypad)
{
    focus(readOnly);
    EXPECT_FALSE(keypad->isVisible());
}

TEST_F(NumKeyboardTest, NearTheBottomRightCornerItSitsFlushWithTheAvailableArea)
{
    QCursor::setPos(area().width() - 5, area().height() - 5);
    focus(decimal);
    ASSERT_TRUE(keypad->isVisible());
    // The keypad is 200 by 200, so five pixels from the corner it has no room and is pushed back:
    // in an area of 1000 by 800 it would stand at 800, 600.
    EXPECT_EQ(keypad->pos(), QPoint(area().width() - 200, area().height() - 200));
    QCursor::setPos(10, 20);
    focus(spin);
    // Where there is room, its top left corner is at the cursor. It also moves when it is already
    // open and another spin box takes the focus.
    EXPECT_EQ(keypad->pos(), QPoint(10, 20));
}

TEST_F(NumKeyboardTest, FocusOnAButtonHidesItAndAnotherSpinBoxTakesTheKeys)
{
    focus(decimal);
    focus(button);
    EXPECT_FALSE(keypad->isVisible());
    focus(decimal);
    focus(spin);
    EXPECT_TRUE(keypad->isVisible());
    spin->selectAll();
    press("7");
    EXPECT_EQ(spin->value(), 7);
    // The first spin box had the keypad before and must not receive the key as well.
    EXPECT_DOUBLE_EQ(decimal->value(), 0.0);
}

TEST_F(NumKeyboardTest, TheCloseKeyHidesItAndGivesTheHostTheFocus)
{
    focus(decimal);
    keypad->findChild<QPushButton *>("btnCancel")->click();
    QApplication::processEvents();
    EXPECT_FALSE(keypad->isVisible());
    EXPECT_FALSE(decimal->hasFocus());
}

TEST_F(NumKeyboardTest, SwitchedOffItStaysUntilClosedAndNoLongerFollows)
{
    focus(decimal);
    keypad->setEnabled(false);
    EXPECT_FALSE(keypad->isEnabled());
    focus(button);
    // Switching off only ends the following of the focus, so neither the switch nor the button
    // closes an open keypad.
    EXPECT_TRUE(keypad->isVisible());
    keypad->findChild<QPushButton *>("btnCancel")->click();
    focus(decimal);
    EXPECT_FALSE(keypad->isVisible());
}

TEST_F(NumKeyboardTest, TheChoiceIsWrittenToKeyboardIni)
{
    keypad->setEnabled(false);
    // The default is the opposite of the expected value, so a missing key fails the test too.
    EXPECT_FALSE(QSettings(path("config/keyboard.ini"), QSettings::IniFormat).value("isEnabled", true).toBool());
    keypad->setEnabled(true);
    EXPECT_EQ(ZyNumKeyboard::settingsPath(), path("config/keyboard.ini"));
    EXPECT_TRUE(QSettings(path("config/keyboard.ini"), QSettings::IniFormat).value("isEnabled").toBool());
    EXPECT_TRUE(readFile("config/keyboard.ini").contains("[General]"));
}

TEST_F(NumKeyboardTest, KeysForADestroyedTargetAreDropped)
{
    auto doomed = new QSpinBox(&host);
    host.layout()->addWidget(doomed);
    focus(doomed);
    // The keypad last typed into this spin box's focus and is still open; the click below must not
    // reach the deleted widget. Getting to the end without a crash is the whole test.
    delete doomed;
    press("5");
    SUCCEED();
}

// Runs the helper program in its own process with the test's folder and a mode, so each run makes
// its own keypad and reads the settings afresh. A crash is reported as status -1.
class KeypadChildTest : public SettingsTest
{
protected:
    QString run(const char *mode, int *status)
    {
        QProcess child;
        child.start(QStringLiteral(ZY_KEYPAD_CHILD), {tmp.path(), QString::fromLatin1(mode)});
        EXPECT_TRUE(child.waitForFinished(30000));
        *status = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
        return QString::fromLatin1(child.readAllStandardOutput()).trimmed();
    }
};

TEST_F(KeypadChildTest, AMissingSettingsFileIsCreatedOffAndTheChoiceIsReadBack)
{
    int status = -1;
    // No settings file exists yet: the keypad must start switched off, and the file must be
    // written with that choice.
    EXPECT_EQ(run("look", &status), QStringLiteral("enabled=0 shown=0 value=0"));
    EXPECT_EQ(status, 0);
    QSettings written(path("config/keyboard.ini"), QSettings::IniFormat);
    ASSERT_TRUE(written.contains("isEnabled"));
    EXPECT_FALSE(written.value("isEnabled").toBool());

    EXPECT_EQ(run("use", &status), QStringLiteral("enabled=1 shown=1 value=7"));
    EXPECT_EQ(status, 0);
    // The next start follows the focus at once.
    EXPECT_EQ(run("look", &status), QStringLiteral("enabled=1 shown=1 value=0"));
    EXPECT_EQ(status, 0);
}

TEST_F(KeypadChildTest, AProgramThatUsedTheKeypadExitsCleanly)
{
    for (const char *mode : {"use", "attached"}) {
        int status = -1;
        run(mode, &status);
        // The printed line does not matter here. A crash while the program shuts down comes back
        // as -1 even if its output was right.
        EXPECT_EQ(status, 0) << mode;
    }
}
