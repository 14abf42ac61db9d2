/*
 * Drives the access-code dialog together with the store of code hashes behind it. Each test gets a
 * temporary store folder, default codes in the program folder and a clock that moves only when the
 * test moves it, so waiting times can be compared to the millisecond. A try types a code, presses
 * OK and asks check(), with message boxes answered and recorded. The first try makes the codes
 * file from the defaults; after that the file also carries the count of failures and the time of
 * the last one, which decide how long the next try has to wait.
 */
#include "SettingsTestSupport.h"
#include "MsgBox.h"
#include "foundation/UApplication.h"
#include "settings/PasswordChecker.h"
#include "settings/ZyAccessCodes.h"
#include "zytest/MessageCapture.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>

#include <sys/stat.h>
#include <unistd.h>

using ZyCNC::PasswordChecker;
namespace codes = ZyCNC::access;

namespace {

// Test codes only; the installation's own are set by ZySetAccessCodes.
const QString kFirst = QStringLiteral("Mill42");
// One code has letters and the other digits only, so the tests of upper and lower case need the
// first.
const QString kSecond = QStringLiteral("735");

class PasswordCheckerTest : public SettingsTest
{
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        ASSERT_TRUE(store.isValid());
        // The folder has to be set before the first use of the codes, as codesFile() lies in it.
        RegFilter::setStoreFolder(store.path());
        // The clock reads this fixture's member through a captured pointer, so TearDown() must
        // take it out before the fixture is destroyed.
        codes::setClock([this] { return clockMs; });
        // The installation defaults in the program folder.
        ASSERT_TRUE(codes::storeCodes(path("config/settings-access.ini"), kFirst, kSecond, 1000));
    }
    void TearDown() override
    {
        codes::setClock(codes::Clock());
        RegFilter::setStoreFolder(QString());
        SettingsTest::TearDown();
    }

    // Types the text, presses OK and checks; the warnings shown are kept.
    bool tryCode(const QString &typed)
    {
        // While the answerer is in scope, a message box is answered at once with OK; without it
        // the test would stand at a dialog that nobody closes.
        MsgBox::ScopedAnswerer answerer([this](const MsgBoxRequest &r) {
            warnings << r.text;
            titles << r.title;
            parents << r.parent.data();
            return QMessageBox::Ok;
        });
        // Every try uses a new dialog, so a wait that spans several tries can only come from the
        // stored state.
        PasswordChecker dialog;
        dialog.findChild<QLineEdit *>()->setText(typed);
        QPushButton *ok = dialog.findChild<QPushButton *>("btnPwdApply");
        // During a wait OK is off, and the try ends before check(): false then comes without a
        // warning, while a refused code gives false with one.
        if (!ok->isEnabled())
            return false;
        ok->click();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        // OK only accepts the dialog; whether the code opens is decided here, and a failure is
        // counted and reported.
        return dialog.check();
    }

    QTemporaryDir store;
    // Milliseconds. Tests move it forward to let a wait pass and back to imitate a clock that was
    // reset.
    qint64 clockMs = 5000000;
    // The lists grow over all tries of a test, so a test that looks at one try clears them first.
    QStringList warnings;
    QStringList titles;
    QList<QWidget *> parents;
};

TEST_F(PasswordCheckerTest, TheDialogAsksForAHiddenCode)
{
    PasswordChecker dialog;
    EXPECT_EQ(dialog.size(), QSize(380, 240));
    EXPECT_EQ(dialog.windowTitle(), text("PasswordChecker.Title", "RIRArid"));
    auto field = dialog.findChild<QLineEdit *>();
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(field->inputMethodHints() & Qt::ImhHiddenText);
    EXPECT_TRUE(field->inputMethodHints() & Qt::ImhNoPredictiveText);
    EXPECT_TRUE(field->inputMethodHints() & Qt::ImhNoAutoUppercase);
    EXPECT_EQ(dialog.findChild<QLabel *>()->text(), text("PasswordChecker.LabelInputPass", "RIRArid"));
    EXPECT_EQ(dialog.findChild<QPushButton *>("btnPwdApply")->toolTip(), text("ButtonOk", "Common"));
    EXPECT_EQ(dialog.findChild<QPushButton *>("btnPwdCancel")->toolTip(), text("ButtonCancel", "Common"));
    // The button has no caption; the tool tip is its only text.
    EXPECT_TRUE(dialog.findChild<QPushButton *>("btnPwdApply")->text().isEmpty());
}

struct CodeCase
{
    const char *name;
    const char *typed;
    bool opens;
};

// Adds the table's parameter to the fixture, so that the test below has both tryCode() and
// GetParam().
class PasswordCodes : public PasswordCheckerTest, public ::testing::WithParamInterface<CodeCase>
{
};

TEST_P(PasswordCodes, OpenOnlyForACodeInAnyCase)
{
    EXPECT_EQ(tryCode(QString::fromUtf8(GetParam().typed)), GetParam().opens);
    if (GetParam().opens) {
        EXPECT_TRUE(warnings.isEmpty());
    } else {
        // A refusal shows exactly one message, and it has no parent window.
        EXPECT_EQ(warnings, QStringList{text("MsgLicenseError", "Msg")});
        EXPECT_EQ(titles, QStringList{text("About.Company", "App")});
        EXPECT_EQ(parents, QList<QWidget *>{nullptr});
    }
}

// Case is ignored, but nothing else is: blanks are not trimmed, and neither a beginning of a code
// nor both codes joined will open.
INSTANTIATE_TEST_SUITE_P(Table, PasswordCodes,
                         ::testing::Values(CodeCase{"firstAsSet", "Mill42", true},
                                           CodeCase{"firstInCapitals", "MILL42", true},
                                           CodeCase{"firstInSmallLetters", "mill42", true},
                                           CodeCase{"second", "735", true},
                                           CodeCase{"empty", "", false},
                                           CodeCase{"trailingBlank", "Mill42 ", false},
                                           CodeCase{"leadingBlank", " 735", false},
                                           CodeCase{"wrongDigit", "736", false},
                                           CodeCase{"prefix", "Mill4", false},
                                           CodeCase{"bothJoined", "Mill42735", false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(PasswordCheckerTest, CancelChecksNothingAndShowsNothing)
{
    MsgBox::ScopedAnswerer answerer([this](const MsgBoxRequest &r) {
        warnings << r.text;
        return QMessageBox::Ok;
    });
    PasswordChecker dialog;
    // The code typed is a right one, so the rejection comes from Cancel alone.
    dialog.findChild<QLineEdit *>()->setText(kFirst);
    dialog.findChild<QPushButton *>("btnPwdCancel")->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_TRUE(warnings.isEmpty());
}

// The codes live in the store folder, owner-only, as salted hashes made from the defaults.
TEST_F(PasswordCheckerTest, TheSettingsFileHoldsNoClearCode)
{
    // SetUp() wrote the defaults only; the codes file must come into being through the try on the
    // next line.
    ASSERT_FALSE(QFileInfo::exists(codes::codesFile()));
    EXPECT_TRUE(tryCode(kSecond));
    const QString file = codes::codesFile();
    EXPECT_EQ(QFileInfo(file).dir().absolutePath(), QDir(store.path()).absolutePath());
    ASSERT_TRUE(QFileInfo::exists(file));
    // Qt reports the rights of the current user besides those of the owner. The user bits are
    // masked out, and any bit left for group or others makes the comparison fail.
    EXPECT_EQ(QFileInfo(file).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray bytes = readAll(file);
    // The folded and the capital form are looked for as well, because codes are compared without
    // regard to case and either form would give the code away.
    for (const QString &code : {kFirst, kSecond, kFirst.toCaseFolded(), kFirst.toUpper()})
        EXPECT_FALSE(bytes.contains(code.toUtf8())) << qPrintable(code);
    QSettings settings(file, QSettings::IniFormat);
    EXPECT_TRUE(settings.value("Access/FirstCodeHash").toString().startsWith("pbkdf2-sha256$"));
    EXPECT_TRUE(settings.value("Access/SecondCodeHash").toString().startsWith("pbkdf2-sha256$"));

    // New codes set at installation replace the defaults; the old ones no longer open.
    ASSERT_TRUE(codes::storeCodes(file, QStringLiteral("Neu-7"), QStringLiteral("999"), 1000));
    // This refusal counts as a failure and starts a wait; moving the clock by the longest delay
    // ends it whatever its length, so the next try is really checked.
    EXPECT_FALSE(tryCode(kSecond));
    clockMs += codes::kMaxDelayMs;
    EXPECT_TRUE(tryCode(QStringLiteral("NEU-7")));
    // Writing the file again must not widen its rights.
    EXPECT_EQ(QFileInfo(file).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

TEST_F(PasswordCheckerTest, AFileOthersCanReadIsMadeOwnerOnly)
{
    const QString file = codes::codesFile();
    ASSERT_TRUE(codes::storeCodes(file, kFirst, kSecond, 1000));
    // The file is made readable for all after it was written; the next try has to take that back
    // before or while it uses the file.
    ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                                | QFileDevice::ReadOther));
    EXPECT_TRUE(tryCode(kFirst));
    EXPECT_FALSE(QFileInfo(file).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther));
}

TEST_F(PasswordCheckerTest, WithoutAnyCodesNothingOpens)
{
    // With the defaults gone and no codes file yet, there is nothing to compare with. An empty
    // input must not match the missing codes, and no file may be made from nothing.
    QFile::remove(path("config/settings-access.ini"));
    EXPECT_FALSE(tryCode(kFirst));
    EXPECT_FALSE(tryCode(QString()));
    EXPECT_FALSE(QFileInfo::exists(codes::codesFile()));
}

TEST_F(PasswordCheckerTest, UnusableCodesAreNotStored)
{
    const QString file = QDir(store.path()).filePath("other.ini");
    // An empty code, one with a line break and one of 65 characters. The refusal comes before any
    // writing, so not even an empty file is left.
    for (const QString &bad : {QString(), QStringLiteral("a\nb"), QString(65, 'x')})
        EXPECT_FALSE(codes::storeCodes(file, bad, kSecond, 1000));
    EXPECT_FALSE(QFileInfo::exists(file));
}

// Wrong codes in a row: each makes the next try wait twice as long, even for the right code.
TEST_F(PasswordCheckerTest, RepeatedFailuresAreDelayed)
{
    EXPECT_FALSE(tryCode(QStringLiteral("111")));
    EXPECT_EQ(codes::remainingDelayMs(), codes::kFirstDelayMs);
    // One millisecond before the end the right code is still refused; one later a try is checked
    // again. The refused try leaves the count alone, so the second wrong code gives twice the
    // first delay and the third four times.
    clockMs += codes::kFirstDelayMs - 1;
    warnings.clear();
    EXPECT_FALSE(tryCode(kFirst)); // still waiting: OK stays off
    EXPECT_TRUE(warnings.isEmpty());
    clockMs += 1;
    EXPECT_FALSE(tryCode(QStringLiteral("222")));
    EXPECT_EQ(codes::remainingDelayMs(), 2 * codes::kFirstDelayMs);
    clockMs += 2 * codes::kFirstDelayMs;
    EXPECT_FALSE(tryCode(QStringLiteral("333")));
    EXPECT_EQ(codes::remainingDelayMs(), 4 * codes::kFirstDelayMs);

    // check() itself refuses during the wait, whatever was typed.
    {
        MsgBox::ScopedAnswerer answerer([this](const MsgBoxRequest &r) {
            warnings << r.text;
            return QMessageBox::Ok;
        });
        PasswordChecker dialog;
        EXPECT_FALSE(dialog.findChild<QPushButton *>("btnPwdApply")->isEnabled());
        dialog.findChild<QLineEdit *>()->setText(kFirst);
        // The slot is called directly, as the button is off and a click would do nothing; this
        // shows that the lock does not depend on the button.
        dialog.apply_clicked();
        // Only the message of check() itself is to be compared.
        warnings.clear();
        EXPECT_FALSE(dialog.check());
        EXPECT_EQ(warnings, QStringList{text("MsgLicenseWait", "Msg")});
    }
    // Three wrong codes were checked; the refusals during a wait are not counted.
    EXPECT_EQ(codes::failuresInARow(), 3);

    // The clock moves by the longest delay before every try, so each one is checked and counted.
    // The doubling must end at kMaxDelayMs.
    for (int i = 0; i < 10; ++i) {
        clockMs += codes::kMaxDelayMs;
        EXPECT_FALSE(tryCode(QStringLiteral("444")));
    }
    EXPECT_EQ(codes::remainingDelayMs(), codes::kMaxDelayMs);
    clockMs += codes::kMaxDelayMs;
    // A right code clears the count and the wait together.
    EXPECT_TRUE(tryCode(kSecond));
    EXPECT_EQ(codes::failuresInARow(), 0);
    EXPECT_EQ(codes::remainingDelayMs(), 0);
}

// The count and the time of the last failure are kept in the codes file: a program started
// afterwards still waits.
TEST_F(PasswordCheckerTest, TheWaitGoesOnAfterARestart)
{
    // A separate process has none of this one's memory, so what it prints can come only from the
    // store folder and the time handed to it.
    auto freshStart = [this] {
        QProcess child;
        child.start(QStringLiteral(ZY_ACCESS_LOCK_CHILD), {store.path(), QString::number(clockMs)});
        EXPECT_TRUE(child.waitForFinished(30000));
        return QString::fromLatin1(child.readAllStandardOutput()).trimmed();
    };
    EXPECT_EQ(freshStart(), "failures=0 wait=0");
    for (const char *wrong : {"111", "222", "333"}) {
        // Each wait is passed first; otherwise the second and third code would not be checked and
        // not counted.
        clockMs += codes::remainingDelayMs();
        EXPECT_FALSE(tryCode(QString::fromLatin1(wrong)));
    }
    EXPECT_EQ(freshStart(), QString("failures=3 wait=%1").arg(4 * codes::kFirstDelayMs));
    clockMs += 1000;
    // Of the four delays 1000 ms have passed and three remain, which holds because the first delay
    // is 1000 ms: 4000 - 1000 = 3000.
    EXPECT_EQ(freshStart(), QString("failures=3 wait=%1").arg(3 * codes::kFirstDelayMs));
    // A clock set back does not stretch the wait beyond its length.
    clockMs -= 3600 * 1000;
    // The last failure now lies almost an hour ahead. The wait is its full 4000 ms again, counted
    // from the new time: after those the code opens, although the clock is still before the
    // failure.
    EXPECT_EQ(codes::remainingDelayMs(), 4 * codes::kFirstDelayMs);
    clockMs += 4 * codes::kFirstDelayMs;
    EXPECT_TRUE(tryCode(kFirst));
    EXPECT_EQ(freshStart(), "failures=0 wait=0");
}

// A codes file that cannot be read keeps the lock shut and says so; it is never replaced by the
// installation defaults, whose codes are no secret.
TEST_F(PasswordCheckerTest, ADamagedCodesFileRefusesAndStaysAsItIs)
{
    ASSERT_TRUE(codes::storeCodes(codes::codesFile(), kFirst, kSecond, 1000));
    const QByteArray good = readAll(codes::codesFile());
    // Cut just before the second key, so the first record stays whole and only the other is
    // missing.
    const QByteArray firstLine = good.left(good.indexOf("\nSecondCodeHash"));
    struct Damage
    {
        const char *name;
        QByteArray bytes;
    };
    // Each entry breaks one thing. In malformedRecord the round count 1000 becomes x; in
    // countNotANumber both hashes are good and only the failure count is unreadable; tooLarge has
    // 71680 bytes added to a good file.
    const Damage damages[] = {
        {"empty", QByteArray()},
        {"garbage", QByteArray("\x01\x02not an ini\xff")},
        {"oneRecordMissing", firstLine + "\n"},
        {"malformedRecord", QByteArray(good).replace("pbkdf2-sha256$1000$", "pbkdf2-sha256$x$")},
        {"countNotANumber", good + "\n[Lock]\nFailures=many\nLastFailureMs=5000000\n"},
        {"tooLarge", good + QByteArray(70 * 1024, '#')},
    };
    for (const Damage &damage : damages) {
        SCOPED_TRACE(damage.name);
        {
            // The block closes the file, so the bytes are on disk before the try reads them.
            QFile file(codes::codesFile());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(file.write(damage.bytes), damage.bytes.size());
        }
        warnings.clear();
        zytest::MessageCapture capture;
        // The code is the right one: only the state of the file can be the reason for the refusal.
        EXPECT_FALSE(tryCode(kFirst));
        EXPECT_EQ(warnings, QStringList{text("MsgLicenseDamaged", "Msg")});
        EXPECT_TRUE(capture.contains("is damaged"));
        EXPECT_EQ(readAll(codes::codesFile()), damage.bytes);
        // A damaged file is not a wrong code. Were it counted, a wait would begin and the next
        // round would end at the disabled button without its message.
        EXPECT_EQ(codes::failuresInARow(), 0);
    }
}

TEST_F(PasswordCheckerTest, AFailureIsLoggedWithoutTheTypedText)
{
    zytest::MessageCapture capture;
    EXPECT_FALSE(tryCode(QStringLiteral("Geheim-9")));
    EXPECT_TRUE(capture.contains("wrong code"));
    // All captured lines are searched, not just the one about the wrong code.
    for (const QString &line : capture.lines())
        EXPECT_FALSE(line.contains("Geheim")) << qPrintable(line);
}

// A build or a copy leaves the defaults readable by everyone; the suite's start takes that back,
// and so does the lock's first use.
TEST_F(PasswordCheckerTest, TheDefaultsBecomeReadableByTheirOwnerOnly)
{
    const QString defaults = path("config/settings-access.ini");
    const QFileDevice::Permissions everyone = QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                              | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    // Opened up twice: first protectDefaults() alone must narrow the rights, then a try without
    // that call.
    ASSERT_TRUE(QFile::setPermissions(defaults, everyone));
    codes::protectDefaults();
    EXPECT_EQ(QFileInfo(defaults).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    ASSERT_TRUE(QFile::setPermissions(defaults, everyone));
    EXPECT_TRUE(tryCode(kSecond));
    EXPECT_EQ(QFileInfo(defaults).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// A defaults file the user does not own is left as it is, also by root, who could change it.
TEST_F(PasswordCheckerTest, ADefaultsFileOfAnotherOwnerKeepsItsMode)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another owner";
    const QString defaults = path("config/settings-access.ini");
    ASSERT_EQ(::chown(QFile::encodeName(defaults).constData(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(defaults).constData(), 0644), 0);
    codes::protectDefaults();
    // The defaults still serve as the source of the codes, though their mode is not touched.
    EXPECT_TRUE(tryCode(kSecond));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(defaults).constData(), &st), 0);
    // The mask removes the file type from the mode; the message prints octal, as modes are usually
    // read.
    EXPECT_EQ(st.st_mode & 0777, 0644u) << std::oct << (st.st_mode & 0777);
}

// The installation defaults shipped in the program folder are well-formed hashes.
TEST(AccessDefaults, TheShippedDefaultsHoldTwoHashes)
{
    const QString file = QStringLiteral(ZY_SOURCE_DIR "/resources/config/settings-access.ini");
    QSettings settings(file, QSettings::IniFormat);
    for (const char *key : {"Access/FirstCodeHash", "Access/SecondCodeHash"}) {
        const QString record = settings.value(key).toString();
        // The second part is the number of rounds. The tests store their own codes with 1000 to
        // stay quick; the shipped records must have 100000, and four parts separated by $.
        EXPECT_TRUE(record.startsWith("pbkdf2-sha256$100000$")) << key;
        EXPECT_EQ(record.split('$').size(), 4) << key;
    }
}

} // namespace
