// The dialog offscreen on the simulated controller: every button's exact lines, the boxes, the
// log limit, stall polling, the history keys and the shut-down.

#include "TesterDialogFixture.h"

#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <functional>

using namespace testerTest;
using tester::TesterDialog;

namespace {

// One button and the complete list of lines it must send. A null setup leaves the dialog's start
// values in place. The name becomes part of the test's name, so it may hold only letters, digits
// and underscores and has to be unique in its table.
struct ButtonCase {
    const char *name;
    const char *button;
    std::function<void(Ui::TesterDialog &)> setup;
    std::vector<std::string> lines;
};
// The case shows by its name in the test list.
void PrintTo(const ButtonCase &c, std::ostream *os) { *os << c.name; }


class Buttons : public DialogTest, public ::testing::WithParamInterface<ButtonCase> {};

// connectTo ends by clearing the transcript, so only the button's own lines are compared.
// linesAfter keeps waiting past the expected count, which makes an extra line fail the test just
// as a missing or changed one does.
TEST_P(Buttons, ExactLines)
{
    const ButtonCase &c = GetParam();
    ZySim::Machine &m = machine(1);
    makeDialog();
    connectTo(m);
    if (c.setup)
        c.setup(ui());
    click(c.button);
    EXPECT_EQ(linesAfter(m, c.lines.size()), c.lines);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();
}

// Both values differ from the start values of 3000 and 10, so a jog that ignored the edits would
// fail. The step goes out with three decimals and the feed with one: 2.5 becomes 2.500 and 800
// becomes F800.0.
void feed800Step2_5(Ui::TesterDialog &u)
{
    u.jogFeedEdit->setText(QStringLiteral("800"));
    u.jogStepEdit->setText(QStringLiteral("2.5"));
}

// The jog button gives the axis and the sign, the edit gives the distance. Machine zero moves Z,
// then XY, then AB; work zero sends the same three lines and then goes back through the axes in
// G54, with Z last. The scene buttons count from one but send numbers from zero, so scene5Button
// sends 4.
INSTANTIATE_TEST_SUITE_P(
    Golden, Buttons,
    ::testing::Values(
        ButtonCase{"XMinus", "jogXMinusButton", feed800Step2_5, {"G91 G1 X-2.500F800.0"}},
        ButtonCase{"XPlusDefaults", "jogXPlusButton", nullptr, {"G91 G1 X10.000F3000.0"}},
        ButtonCase{"YMinus", "jogYMinusButton", feed800Step2_5, {"G91 G1 Y-2.500F800.0"}},
        ButtonCase{"ZPlus", "jogZPlusButton", feed800Step2_5, {"G91 G1 Z2.500F800.0"}},
        ButtonCase{"AMinus", "jogAMinusButton", nullptr, {"G91 G1 A-10.000F3000.0"}},
        ButtonCase{"BPlus", "jogBPlusButton", nullptr, {"G91 G1 B10.000F3000.0"}},
        ButtonCase{"WorkZero", "workZeroButton", nullptr,
                   {"G90 G53 G0 Z0", "G90 G53 G0 X0Y0", "G90 G53 G0 A0B0", "G90 G54 G0 A0B0", "G90 G54 G0 X0Y0",
                    "G90 G54 G0 Z0"}},
        ButtonCase{"MachineZero", "machineZeroButton", nullptr, {"G90 G53 G0 Z0", "G90 G53 G0 X0Y0", "G90 G53 G0 A0B0"}},
        ButtonCase{"Home", "homeButton", nullptr, {"g28.2 x0y0z0a0"}},
        ButtonCase{"StartSpindle", "startSpindleButton",
                   [](Ui::TesterDialog &u) { u.spindleSpeedEdit->setText(QStringLiteral("12000")); }, {"M03S12000.0"}},
        ButtonCase{"StopSpindle", "stopSpindleButton", nullptr, {"M5"}},
        ButtonCase{"ReleaseTool", "releaseToolButton", nullptr, {"T110", "G4 P0.5"}},
        ButtonCase{"ClampTool", "clampToolButton", nullptr, {"T111", "G4 P0.5"}},
        ButtonCase{"CancelHms", "cancelHmsButton", nullptr, {"{\"hms\":0}"}},
        ButtonCase{"MotorAlarm", "motorAlarmButton", nullptr, {"$drv3"}},
        ButtonCase{"IgnoreDoor", "ignoreDoorButton", nullptr, {"{\"rev26\":1}"}},
        ButtonCase{"EnableDoor", "enableDoorButton", nullptr, {"{\"rev26\":0}"}},
        ButtonCase{"RestoreEj", "restoreEjButton", nullptr, {"{\"ej\":1}"}},
        ButtonCase{"Scene1RunsScene0", "scene1Button", nullptr, {"{\"exctt\":0}"}},
        ButtonCase{"Scene5RunsScene4", "scene5Button", nullptr, {"{\"exctt\":4}"}},
        ButtonCase{"StallSettingsSgtMinusOne", "stallSetButton",
                   [](Ui::TesterDialog &u) { u.sgtSpin->setValue(-1); },
                   {"{\"udd0\":109}", "{\"udd1\":0}", "{\"udd2\":127}"}},
        ButtonCase{"StallSettingsAll", "stallSetButton",
                   [](Ui::TesterDialog &u) {
                       // The expected pair is one 32-bit value cut in two. The low half adds semin
                       // 4, seup 1 << 5 = 32, semax 3 << 8 = 768, sedn 2 << 13 = 16384 and seimin
                       // 1 << 15 = 32768, which is 49956. The high half is sgt 5 plus sfilt 1 << 8
                       // = 256, which is 261. A negative sgt is cut to seven bits, so -1 in the
                       // case above gives 127.
                       u.sgtSpin->setValue(5);
                       u.sednSpin->setValue(2);
                       u.semaxSpin->setValue(3);
                       u.seupSpin->setValue(1);
                       u.seminSpin->setValue(4);
                       u.seiminCheck->setChecked(true);
                       u.sfiltCheck->setChecked(true);
                   },
                   {"{\"udd0\":109}", "{\"udd1\":49956}", "{\"udd2\":261}"}},
        ButtonCase{"SendCommandLine", "sendButton",
                   [](Ui::TesterDialog &u) { u.commandEdit->setText(QStringLiteral("G4 P0")); }, {"G4 P0"}}),
    [](const ::testing::TestParamInfo<ButtonCase> &i) { return std::string(i.param.name); });

// An input the dialog has to reject, with the exact text of its box in UTF-8. The test calls setup
// without checking for null, so each row has to supply one; the folder argument is for a row that
// needs a real file.
struct RefusedCase {
    const char *name;
    const char *button;
    std::function<void(Ui::TesterDialog &, const QString &folder)> setup;
    const char *box;
};
// The case shows by its name in the test list.
void PrintTo(const RefusedCase &c, std::ostream *os) { *os << c.name; }


class Refused : public DialogTest, public ::testing::WithParamInterface<RefusedCase> {};

// With an expected count of 0, linesAfter only does its fixed 40 ms wait, in which a line sent in
// spite of the box can still show up. Comparing the whole list of boxes also catches a second one.
TEST_P(Refused, NothingSentAndABox)
{
    const RefusedCase &c = GetParam();
    ZySim::Machine &m = machine(1);
    makeDialog();
    connectTo(m);
    c.setup(ui(), folder.path());
    click(c.button);
    EXPECT_TRUE(linesAfter(m, 0).empty());
    EXPECT_EQ(boxes, QStringList{QString::fromUtf8(c.box)});
}

// 1e39 is beyond the largest float, about 3.4e38, whereas 1e30 still fits in one, so a check for
// overflow alone would let it through. The ID row is one digit short of the required 64.
INSTANTIATE_TEST_SUITE_P(
    Table, Refused,
    ::testing::Values(
        RefusedCase{"FeedNotANumber", "jogXPlusButton",
                    [](Ui::TesterDialog &u, const QString &) { u.jogFeedEdit->setText(QStringLiteral("fast")); }, "点动速度或步长无效，未发送"},
        RefusedCase{"StepOverflowsFloat", "jogYMinusButton",
                    [](Ui::TesterDialog &u, const QString &) { u.jogStepEdit->setText(QStringLiteral("1e39")); }, "点动速度或步长无效，未发送"},
        RefusedCase{"StepHuge", "jogZPlusButton",
                    [](Ui::TesterDialog &u, const QString &) { u.jogStepEdit->setText(QStringLiteral("1e30")); }, "点动速度或步长无效，未发送"},
        RefusedCase{"SpindleTooFast", "startSpindleButton",
                    [](Ui::TesterDialog &u, const QString &) { u.spindleSpeedEdit->setText(QStringLiteral("1e9")); }, "主轴转速无效，未发送"},
        RefusedCase{"CommandTooLong", "sendButton",
                    [](Ui::TesterDialog &u, const QString &) { u.commandEdit->setText(QString(300, QLatin1Char('G'))); }, "命令太长，未发送"},
        RefusedCase{"IdTooShort", "writeIdButton",
                    [](Ui::TesterDialog &u, const QString &) { u.idEdit->setText(QString(63, QLatin1Char('a'))); },
                    "ID必须是64个十六进制数字，未写入"},
        RefusedCase{"CalibrationFileMissing", "calibrateButton",
                    [](Ui::TesterDialog &u, const QString &) { u.ncPathEdit->setText(QStringLiteral("/nonexistent/cal.nc")); },
                    "打开文件失败，请选择正确的文件。"},
        RefusedCase{"CalibrationFileEmpty", "calibrateButton",
                    [](Ui::TesterDialog &u, const QString &folder) {
                        // Opening for writing creates the file with no bytes, and the QFile closes
                        // it when the lambda ends, before the click. The file can be opened but
                        // gives nothing to read, which has a different box from a missing file.
                        const QString path = QDir(folder).filePath(QStringLiteral("empty.nc"));
                        QFile f(path);
                        f.open(QIODevice::WriteOnly);
                        u.ncPathEdit->setText(path);
                    },
                    "读取文件失败，请选择正确的文件。"}),
    [](const ::testing::TestParamInfo<RefusedCase> &i) { return std::string(i.param.name); });

TEST_F(DialogTest, WritingAnIdAsksFirst)
{
    ZySim::Machine &m = machine(1);
    makeDialog();
    connectTo(m);
    // 16 + 48 = 64 digits, the required length. The first eight, 01234567, are held by the
    // controller as 0x1234567 without the leading 0, so reading has to pad it back for the last
    // comparison to hold.
    const QString hex = QStringLiteral("0123456789abcdef") + QString(48, QLatin1Char('f'));
    ui().idEdit->setText(hex);
    boxAnswer = QMessageBox::No;
    click("writeIdButton");
    EXPECT_TRUE(linesAfter(m, 0).empty());
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].contains(hex));

    boxAnswer = QMessageBox::Yes;
    click("writeIdButton");
    spinUntil([&] { return m.protocol->value("mid1") == std::string("0x1234567"); });
    EXPECT_EQ(*m.protocol->value("mid1"), "0x1234567");
    EXPECT_EQ(*m.protocol->value("mid2"), "0x89abcdef");
    // Cleared so that the text compared below can only come from the controller.
    ui().idEdit->clear();
    click("readIdButton");
    EXPECT_EQ(ui().idEdit->text(), hex);
}

// The box appears only while the event loop runs, hence the wait. Its text is built from the
// number 8; the words raised with the error are not part of the expected string.
TEST_F(DialogTest, ControllerErrorsShowTheirRowInABox)
{
    ZySim::Machine &m = machine(1, false);
    makeDialog();
    connectTo(m);
    m.protocol->raiseError(8, "tool length");
    ASSERT_TRUE(spinUntil([&] { return !boxes.isEmpty(); }));
    EXPECT_EQ(boxes.first(), QStringLiteral("发生错误号:8\n错误描述：  8"));
}

// Input 2 going to 0 is what the dialog reports as the opened door. The test looks for the box
// anywhere in the list, so another one before it does no harm.
TEST_F(DialogTest, AnOpenedDoorShowsItsBox)
{
    ZySim::Machine &m = machine(1, false);
    makeDialog();
    connectTo(m);
    m.protocol->setInput(2, 0);
    ASSERT_TRUE(spinUntil([&] { return boxes.contains(QStringLiteral("安全门被打开")); }));
}

// Polling writes the result fields only: the settings, the slider and the feed override stay.
TEST_F(DialogTest, StallPollingKeepsTheSliderTheFeedOverrideAndTheEdits)
{
    ZySim::Machine &m = machine(1);
    makeDialog();
    connectTo(m);
    ui().sgtSpin->setValue(-20);
    ui().semaxSpin->setValue(7);
    ui().seiminCheck->setChecked(true);
    // The label shows 100 plus the slider value, so -70 reads as 30%.
    ui().feedSlider->setValue(-70);
    EXPECT_EQ(ui().feedLabel->text(), QStringLiteral("速率调节:30%"));
    // Created after the slider was set, so that move is not counted and the count has to stay at
    // 0.
    QSignalSpy sliderMoves(ui().feedSlider, &QSlider::valueChanged);
    // This value unpacks into the fields checked below: the low bits 0x2A are 42, the bits from 16
    // up hold 3, and above those only bits 24 and 31 are set, which tick the stallGuard and stst
    // boxes and leave ot clear.
    m.protocol->setStepperRegister(111, 0x8103002Au);
    // The button is a toggle: this click starts the polling and the last one stops it. A poll
    // selects register 111 through udd0 and asks for its two halves with n in place of a number.
    click("stallRefreshButton");
    ASSERT_TRUE(dialog->isStallPolling());
    ASSERT_TRUE(spinUntil([&] { return ui().sgResultEdit->text() == QStringLiteral("42"); }));
    // The 42 proves that one result has arrived; three more pass lengths give the polling time to
    // overwrite a setting if it were going to.
    spinFor(3 * TesterDialog::kPassMs);
    EXPECT_EQ(ui().csActualEdit->text(), QStringLiteral("3"));
    EXPECT_TRUE(ui().stallGuardCheck->isChecked());
    EXPECT_TRUE(ui().ststCheck->isChecked());
    EXPECT_FALSE(ui().otCheck->isChecked());
    EXPECT_EQ(ui().sgtSpin->value(), -20);
    EXPECT_EQ(ui().semaxSpin->value(), 7);
    EXPECT_TRUE(ui().seiminCheck->isChecked());
    EXPECT_EQ(ui().feedSlider->value(), -70);
    EXPECT_EQ(sliderMoves.count(), 0);
    EXPECT_EQ(ui().feedLabel->text(), QStringLiteral("速率调节:30%"));
    EXPECT_TRUE(boxes.isEmpty());
    // Only queries went out: the configuration register was never written.
    for (const std::string &line : program(m))
        EXPECT_TRUE(line == "{\"udd0\":111}" || line == "{\"udd1\":n}" || line == "{\"udd2\":n}") << line;
    // Register 109 is the target of stallSetButton. It has to stay 0 although the edits were
    // changed, because they go out only with that button.
    EXPECT_EQ(m.protocol->stepperRegister(109), 0u);
    click("stallRefreshButton");
    EXPECT_FALSE(dialog->isStallPolling());
}

TEST_F(DialogTest, TheLogKeepsItsLastHundredThousandCharactersPastFiveMillion)
{
    makeDialog();
    const std::string chunk(1000000, 'a');
    // The log adds a newline to each message, so these five come to 5,000,005 characters.
    for (int i = 0; i < 5; ++i)
        session->onMessage(chunk.data(), int(chunk.size()));
    dialog->refreshPass();
    QTextDocument *doc = ui().logEdit->document();
    // The pass that crosses the limit does not trim; that is left to the next pass with new text.
    ASSERT_GT(doc->characterCount(), TesterDialog::kLogLimit);
    const std::string tail = "the newest line";
    session->onMessage(tail.data(), int(tail.size()));
    dialog->refreshPass();
    const QString text = ui().logEdit->toPlainText();
    // The old text is cut to kLogKeep and the new line comes on top of that: 15 characters and its
    // newline.
    EXPECT_EQ(text.size(), TesterDialog::kLogKeep + int(tail.size()) + 1);
    EXPECT_TRUE(text.endsWith(QStringLiteral("the newest line\n")));
    // It goes on growing from there.
    session->onMessage(tail.data(), int(tail.size()));
    dialog->refreshPass();
    EXPECT_EQ(ui().logEdit->toPlainText().size(), TesterDialog::kLogKeep + 2 * (int(tail.size()) + 1));
}

// The first pass fills in the labels, and five more passes over the same state must not write to a
// control again. The start values checked at the end are the ones the jog cases without a setup
// rely on, such as 3000 and 10 in XPlusDefaults.
TEST_F(DialogTest, NothingIsRewrittenWhileNothingChanges)
{
    makeDialog();
    dialog->refreshPass();
    const int writes = dialog->controlWrites();
    EXPECT_GE(writes, 3);  // status, firmware and position once
    for (int i = 0; i < 5; ++i)
        dialog->refreshPass();
    EXPECT_EQ(dialog->controlWrites(), writes);
    EXPECT_EQ(ui().linkLabel->text(), QStringLiteral("无连接"));
    EXPECT_EQ(ui().jogFeedEdit->text(), QStringLiteral("3000"));
    EXPECT_EQ(ui().jogStepEdit->text(), QStringLiteral("10"));
    EXPECT_EQ(ui().axisCombo->count(), 5);
    EXPECT_EQ(ui().feedSlider->minimum(), -90);
    EXPECT_EQ(ui().feedSlider->maximum(), 90);
}

TEST_F(DialogTest, UpAndDownBrowseTheHistoryFromAnyControl)
{
    ZySim::Machine &m = machine(1);
    makeDialog();
    connectTo(m);
    for (const char *c : {"G4 P0", "G4 P0.1"}) {
        ui().commandEdit->setText(QString::fromLatin1(c));
        QTest::keyClick(ui().commandEdit, Qt::Key_Return);
    }
    EXPECT_EQ(linesAfter(m, 2), (std::vector<std::string>{"G4 P0", "G4 P0.1"}));
    // Emptied so that the text can only come back from the history. The spin box would step from 3
    // to 4 if it received the Up key.
    ui().commandEdit->clear();
    ui().sgtSpin->setValue(3);
    QTest::keyClick(ui().sgtSpin, Qt::Key_Up);
    EXPECT_EQ(ui().commandEdit->text(), QStringLiteral("G4 P0.1"));
    EXPECT_EQ(ui().sgtSpin->value(), 3);  // the key did not reach the spin box
    // The place in the history belongs to the dialog and not to one control: this Up continues
    // from the one pressed in the spin box and reaches the older command.
    QTest::keyClick(ui().jogFeedEdit, Qt::Key_Up);
    EXPECT_EQ(ui().commandEdit->text(), QStringLiteral("G4 P0"));
    QTest::keyClick(ui().jogFeedEdit, Qt::Key_Down);
    EXPECT_EQ(ui().commandEdit->text(), QStringLiteral("G4 P0.1"));
    EXPECT_TRUE(dialog->isVisible());  // Enter never closes the dialog
}

// Escape has to do the complete shut-down, down to the last open handle on the controller. The
// close, shutdown and refreshPass calls after it must then find nothing left to do.
TEST_F(DialogTest, EscapeRunsTheShutDownOnce)
{
    ZySim::Machine &m = machine(1);
    makeDialog();
    connectTo(m);
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(session->isShutDown());
    EXPECT_EQ(m.controller->openHandles(), 0);
    dialog->close();
    dialog->shutdown();
    dialog->refreshPass();  // a late pass finds nothing to drive
    EXPECT_TRUE(session->isShutDown());
}

// The button does the linking here, so connectTo is not used, and refreshPass is called by hand to
// bring the label up to date at once. A closed link has a longer text than the one a dialog shows
// before it was ever linked.
TEST_F(DialogTest, TheConnectButtonTogglesAndTheLinkLineFollows)
{
    ZySim::Machine &m = machine(1);
    makeDialog();
    click("connectButton");
    ASSERT_TRUE(session->isPortOpen());
    dialog->refreshPass();
    EXPECT_EQ(ui().linkLabel->text(), QStringLiteral("LINK CNCID = \"") + serial(m) + QStringLiteral("\""));
    click("connectButton");
    dialog->refreshPass();
    EXPECT_EQ(ui().linkLabel->text(), QStringLiteral("无连接（已关闭）"));
}

} // namespace
