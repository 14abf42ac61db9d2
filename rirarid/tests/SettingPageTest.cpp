/*
 * Drives the settings window as a user would, by clicking buttons found by object name, and checks
 * its fields, its signals and the machine record behind it. The window and the test share one
 * record: setMachineData loads it into the pages, Apply writes the shown tab back into it, and
 * sinkSave asks the owner to store it. Storing is not done by the window on Apply, so tests that
 * look at the saved file connect the signals to ZyMachines themselves. Questions are answered by a
 * ScopedAnswerer, which must be alive before the click that raises the box. The last part builds
 * several widgets per language and compares their tooltips.
 */
#include "SettingsTestSupport.h"
#include "MsgBox.h"
#include "ScreenShot.h"
#include "panels/ZySerialPanel.h"
#include "panels/ZyTitleBar.h"
#include "settings/ZyConfigPage.h"
#include "settings/ZyMachineSetting.h"
#include "settings/ZyParamSetting.h"
#include "settings/ZySettingPage.h"
#include "settings/ZyStepRunPage.h"
#include "settings/ZyToolPanel.h"
#include "settings/ZyToolServiceLifeItem.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDoubleSpinBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>

using ZyCNC::ZyMachineData;
using ZyCNC::ZyMachines;
using ZyCNC::ZySettingPage;
using ZyCNC::ZyWorkInfo;

namespace {

// Ordered as the pages in the stack, so kTabs[i] is the button that opens page i; the loops below
// rely on this.
const char *const kTabs[] = {"StepTab", "ParamTab", "ToolTab", "machinTab", "configTab"};

class SettingPageTest : public SettingsTest
{
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        // The identifier the record is stored under; saved("M3") later reads the same machine back
        // from disk.
        record->MID = QStringLiteral("M3");
    }

    // Null if no button has that name. Callers use the result at once, so a renamed button crashes
    // the test unless it is asserted first.
    static QPushButton *button(ZySettingPage &w, const char *name) { return w.findChild<QPushButton *>(name); }
    static QStackedWidget *stack(ZySettingPage &w) { return w.findChild<QStackedWidget *>(); }
    // Picks the field by its place among the page's spin boxes, not by name. Adding or moving a
    // spin box in the page shifts these indexes; index 4 is the ring X field.
    static QDoubleSpinBox *paramField(ZySettingPage &w, int index)
    {
        return w.findChild<ZyCNC::ZyParamSetting *>()->findChildren<QDoubleSpinBox *>()[index];
    }
    // The same indexing on the Machine page, where index 4 is the pin radius.
    static QDoubleSpinBox *machineField(ZySettingPage &w, int index)
    {
        return w.findChild<ZyCNC::ZyMachineSetting *>()->findChildren<QDoubleSpinBox *>()[index];
    }
    // Stack pages, jog page and Apply as the working state leaves them.
    static QList<QWidget *> editable(ZySettingPage &w)
    {
        return {w.findChild<ZyCNC::ZyStepRunPage *>(), w.findChild<ZyCNC::ZyParamSetting *>(),
                w.findChild<ZyCNC::ZyToolPanel *>(),   w.findChild<ZyCNC::ZyMachineSetting *>(),
                w.findChild<ZyCNC::ZyConfigPage *>(),  button(w, "applyBt")};
    }
    // Only the state and the first work coordinate are set; the other fields keep the defaults of
    // ZyWorkInfo.
    static ZyWorkInfo state(int workingState, float x = 0)
    {
        ZyWorkInfo info;
        info.workingState = workingState;
        info.workPosition[0] = x;
        return info;
    }
    // Compares whole label texts, so the value must be written just as the panel formats it:
    // "12.5" does not match "12.50". Labels on hidden pages are searched too.
    static bool showsValue(QWidget &panel, const QString &value)
    {
        for (auto *label : panel.findChildren<QLabel *>())
            if (label->text() == value)
                return true;
        return false;
    }

    // Held by the fixture and handed to the window as a shared pointer, so what Apply writes can
    // be read here directly.
    std::shared_ptr<ZyMachineData> record = std::make_shared<ZyMachineData>();
};

TEST_F(SettingPageTest, StartsOnTheStepTabWithFivePagesAndDressedButtons)
{
    ZySettingPage w(record);
    ASSERT_EQ(stack(w)->count(), 5);
    EXPECT_EQ(stack(w)->currentIndex(), 0);
    // qobject_cast gives null for another type, so these lines pin the order of the pages as well
    // as their presence.
    EXPECT_TRUE(qobject_cast<ZyCNC::ZyParamSetting *>(stack(w)->widget(1)));
    EXPECT_TRUE(qobject_cast<ZyCNC::ZyToolPanel *>(stack(w)->widget(2)));
    EXPECT_TRUE(qobject_cast<ZyCNC::ZyMachineSetting *>(stack(w)->widget(3)));
    EXPECT_TRUE(qobject_cast<ZyCNC::ZyConfigPage *>(stack(w)->widget(4)));
    EXPECT_TRUE(button(w, "StepTab")->isChecked());
    // isHidden tells whether the button itself was hidden. The window is never shown in this test,
    // so isVisible would be false for every button.
    EXPECT_FALSE(button(w, "AsRingC")->isHidden());
    const std::pair<const char *, QString> tips[] = {
        {"AsRingC", text("AsRingC", "RIRArid")},     {"StepTab", text("StepTab", "RIRArid")},
        {"ParamTab", text("ParamTab", "RIRArid")},   {"ToolTab", text("ToolTab", "RIRArid")},
        {"machinTab", text("machinTab", "RIRArid")}, {"configTab", text("configTab", "RIRArid")},
        {"applyBt", text("ButtonOk", "Common")},      {"exit", text("ButtonExit", "Common")}};
    for (const auto &tip : tips) {
        ASSERT_TRUE(button(w, tip.first)) << tip.first;
        EXPECT_TRUE(button(w, tip.first)->text().isEmpty()) << tip.first;
        EXPECT_EQ(button(w, tip.first)->toolTip(), tip.second) << tip.first;
        // Without this check a text missing from the language file could pass, as the tooltip and
        // the expected text would both be "NullValue".
        EXPECT_NE(tip.second, "NullValue") << tip.first;
    }
}

TEST_F(SettingPageTest, ExactlyOneTabIsCheckedAndTheRingButtonOnlyOnTheStepTab)
{
    ZySettingPage w(record);
    // The window starts on tab 0, so the first click goes to another tab. Returning to 0 and
    // leaving again makes the ring button go from hidden to shown and back to hidden.
    for (int tab : {1, 2, 3, 4, 0, 4}) {
        button(w, kTabs[tab])->click();
        EXPECT_EQ(stack(w)->currentIndex(), tab);
        int checked = 0;
        for (const char *name : kTabs)
            checked += button(w, name)->isChecked();
        EXPECT_EQ(checked, 1);
        EXPECT_EQ(button(w, "AsRingC")->isHidden(), tab != 0) << tab;
    }
}

// One row of the table: the test name suffix, the state sent, and whether the editable pages and
// Apply must then be enabled.
struct EnableCase
{
    const char *name;
    int workingState;
    bool enabled;
};

class SettingPageEnabling : public SettingPageTest, public ::testing::WithParamInterface<EnableCase>
{
};

TEST_P(SettingPageEnabling, FollowsTheWorkingState)
{
    ZySettingPage w(record);
    // Another state is sent first so that the result comes from a change. For state 0 the window
    // is first disabled by 2; for the others it is first enabled by 0, so a disabled result cannot
    // be left over from before.
    w.slotUpdateStatus(state(GetParam().workingState == 0 ? 2 : 0));
    w.slotUpdateStatus(state(GetParam().workingState));
    for (QWidget *page : editable(w))
        EXPECT_EQ(page->isEnabled(), GetParam().enabled) << qPrintable(page->metaObject()->className());
    // These stay usable in each state of the table: the user can still look at the tabs and leave
    // while the machine is busy.
    for (const char *name : {"StepTab", "ParamTab", "ToolTab", "machinTab", "configTab", "AsRingC", "exit"})
        EXPECT_TRUE(button(w, name)->isEnabled()) << name;
}

// States 1, 2 and 4 lock the pages. The rows for 6 and -1 show that a value outside the named
// states leaves them enabled. The names become part of the test names, which is why they hold only
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Table, SettingPageEnabling,
                         ::testing::Values(EnableCase{"freeRun", 0, true}, EnableCase{"autoCalibration", 1, false},
                                           EnableCase{"working", 2, false}, EnableCase{"pausing", 3, true},
                                           EnableCase{"emergency", 4, false}, EnableCase{"initializing", 5, true},
                                           EnableCase{"unknown6", 6, true}, EnableCase{"negative", -1, true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(SettingPageTest, WhileWorkingTheTabsExitAndRingButtonStillRespond)
{
    ZySettingPage w(record);
    QSignalSpy exits(&w, SIGNAL(sinkExit()));
    QSignalSpy saves(&w, SIGNAL(sinkSave()));
    w.slotUpdateStatus(state(2));
    button(w, "ParamTab")->click();
    EXPECT_EQ(stack(w)->currentIndex(), 1);
    // click() on a disabled button does nothing, so no save may be asked for here.
    button(w, "applyBt")->click();
    EXPECT_EQ(saves.size(), 0);
    button(w, "exit")->click();
    EXPECT_EQ(exits.size(), 1);
    button(w, "StepTab")->click();
    int asked = 0;
    // Counts the question and answers No, so the click returns without waiting for a person and
    // shows that the ring button still reacts.
    MsgBox::ScopedAnswerer answerer([&](const MsgBoxRequest &) {
        ++asked;
        return QMessageBox::No;
    });
    button(w, "AsRingC")->click();
    EXPECT_EQ(asked, 1);
}

TEST_F(SettingPageTest, ThePositionPanelFollowsOnlyWhileTheWindowIsActive)
{
    ZySettingPage w(record);
    QWidget other;
    w.show();
    // The active window is set by hand, since the test cannot count on the desktop to activate it;
    // the assertion below stops the test if that did not work.
    QApplication::setActiveWindow(&w);
    ASSERT_TRUE(w.isActiveWindow());
    w.slotUpdateStatus(state(0, 12.5f));
    EXPECT_TRUE(showsValue(w, "12.5"));

    other.show();
    QApplication::setActiveWindow(&other);
    ASSERT_FALSE(w.isActiveWindow());
    // Two things in one call: the position must not reach the inactive window, while the working
    // state must still lock Apply. 12.5 and 99.25 are exact as floats, so rounding cannot disturb
    // the label texts.
    w.slotUpdateStatus(state(2, 99.25f));
    EXPECT_FALSE(showsValue(w, "99.25"));
    EXPECT_FALSE(button(w, "applyBt")->isEnabled());
}

TEST_F(SettingPageTest, ApplyWritesOnlyTheShownTabAndAsksForOneSave)
{
    ZySettingPage w(record);
    w.setMachineData(record);
    QSignalSpy saves(&w, SIGNAL(sinkSave()));
    button(w, "applyBt")->click(); // Step tab: nothing
    EXPECT_EQ(saves.size(), 0);

    button(w, "machinTab")->click();
    // Left unapplied on purpose. The Apply that follows is pressed on the Param tab, so the record
    // must keep its pin radius of 3 while ring X becomes -12.
    machineField(w, 4)->setValue(7.5); // pinRadiu
    button(w, "ParamTab")->click();
    paramField(w, 4)->setValue(-12.0); // ringX
    button(w, "applyBt")->click();
    EXPECT_EQ(saves.size(), 1);
    EXPECT_EQ(record->RingX, -12.0f);
    EXPECT_EQ(record->PinRadiu, 3.0f);

    // The Machine tab keeps its edit across tab switches, and loses it to the next record.
    button(w, "machinTab")->click();
    EXPECT_EQ(machineField(w, 4)->value(), 7.5);
    // Loading a record refills the fields even when it is the same object, so the pending 7.5
    // gives way to the stored 3.
    w.setMachineData(record);
    EXPECT_EQ(machineField(w, 4)->value(), 3.0);
    machineField(w, 4)->setValue(6);
    button(w, "applyBt")->click();
    EXPECT_EQ(saves.size(), 2);
    EXPECT_EQ(record->PinRadiu, 6.0f);
}

TEST_F(SettingPageTest, ToolAndConfigTabsReloadParamAndMachineTabsKeepEdits)
{
    ZySettingPage w(record);
    w.setMachineData(record);
    auto config = w.findChild<ZyCNC::ZyConfigPage *>();
    // The box is picked by its place among the Config page's spin boxes, so the index has to
    // follow the layout of that page.
    QDoubleSpinBox *tolerance = config->findChildren<QDoubleSpinBox *>()[3];
    button(w, "configTab")->click();
    tolerance->setValue(2);
    button(w, "StepTab")->click();
    button(w, "configTab")->click();
    // Opening the Config tab reads the record again, so the unapplied 2 is gone.
    EXPECT_EQ(tolerance->value(), 0);

    button(w, "ParamTab")->click();
    paramField(w, 0)->setValue(5);
    button(w, "StepTab")->click();
    button(w, "ParamTab")->click();
    // The Param tab, unlike Config, is not refilled on opening; the typed 5 survives the trip to
    // the Step tab.
    EXPECT_EQ(paramField(w, 0)->value(), 5);

    auto tools = w.findChild<ZyCNC::ZyToolPanel *>();
    // Widgets given to deleteLater remain children until their delete event runs. Flushing these
    // events before both counts keeps replaced tool widgets from being counted with the new ones.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const int before = tools->findChildren<ZyCNC::ZyToolWidget *>().size();
    record->ToolCount = 4;
    // The new tool count is only written to the record; opening the tab is what rebuilds the list,
    // from 16 widgets to 4.
    button(w, "ToolTab")->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(before, 16);
    EXPECT_EQ(tools->findChildren<ZyCNC::ZyToolWidget *>().size(), 4);
}

TEST_F(SettingPageTest, JogTextsAndToolRequestsAreForwarded)
{
    ZySettingPage w(record);
    QSignalSpy commands(&w, SIGNAL(sinkCommand(QString)));
    QSignalSpy tools(&w, SIGNAL(sinkTool(int, bool)));
    w.findChild<QPushButton *>("XPlus")->click();
    ASSERT_EQ(commands.size(), 1);
    // A relative rapid move of one step along X, with the step at 1. The line end belongs to the
    // command text and has to arrive with it.
    EXPECT_EQ(commands[0][0].toString(), "G91 G0 X1\n");
    // Called directly instead of through a button: what matters here is that the window passes the
    // page's request on with both arguments unchanged.
    w.findChild<ZyCNC::ZyMachineSetting *>()->slotClose();
    ASSERT_EQ(tools.size(), 1);
    EXPECT_EQ(tools[0], (QList<QVariant>{1, false}));
}

TEST_F(SettingPageTest, TheRingCentreQuestionEmitsOnlyOnYes)
{
    ZySettingPage w(record);
    QSignalSpy rings(&w, SIGNAL(sinkAsRingCenter()));
    QVector<MsgBoxRequest> seen;
    QMessageBox::StandardButton answer = QMessageBox::No;
    // Captures by reference, so changing answer between the clicks changes the reply without a
    // second answerer. The requests are kept to check the text, buttons and parent of the box
    // afterwards.
    MsgBox::ScopedAnswerer answerer([&](const MsgBoxRequest &r) {
        seen << r;
        return answer;
    });
    button(w, "AsRingC")->click();
    // The box was raised but answered No, so the signal must not have been sent.
    EXPECT_EQ(rings.size(), 0);
    answer = QMessageBox::Yes;
    button(w, "AsRingC")->click();
    EXPECT_EQ(rings.size(), 1);
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0].kind, MsgBoxRequest::Warning);
    EXPECT_EQ(seen[0].text, text("SaveAsRingMsg", "Msg"));
    EXPECT_EQ(seen[0].title, text("About.Company", "App"));
    EXPECT_EQ(seen[0].buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(seen[0].parent, &w);
}

// The job page stores the machine position as the ring centre and saves; a later Apply of the
// Param tab must not write the old ring centre back.
TEST_F(SettingPageTest, AsRingCentreThenApplyKeepsTheNewRingCentre)
{
    ZySettingPage w(record);
    w.setMachineData(record);
    // Plays the part of the job page: it changes the shared record behind the window's back and
    // saves it, before the Param tab is opened.
    QObject::connect(&w, &ZySettingPage::sinkAsRingCenter, [this] {
        record->RingX = 33.25f;
        record->RingY = 44.5f;
        ZyMachines().saveMachine(record);
    });
    QObject::connect(&w, &ZySettingPage::sinkSave, [this] { ZyMachines().saveMachine(record); });
    MsgBox::ScopedAnswerer answerer([](const MsgBoxRequest &) { return QMessageBox::Yes; });
    button(w, "AsRingC")->click();
    button(w, "ParamTab")->click();
    // Apply writes all of the Param tab's fields, the ring centre among them. Fields still holding
    // the old centre would overwrite 33.25 and 44.5 in the record and, through sinkSave, in the
    // file.
    button(w, "applyBt")->click();
    EXPECT_EQ(record->RingX, 33.25f);
    EXPECT_EQ(record->RingY, 44.5f);
    auto file = saved("M3");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->RingX, 33.25f);
    EXPECT_EQ(file->RingY, 44.5f);
    // The stored G54X is the jig position plus the ring centre, so it must have been worked out
    // from the new ring X: with a jig X of 10 it would be 43.25.
    EXPECT_FLOAT_EQ(file->G54X, record->JigX + 33.25f);
}

TEST_F(SettingPageTest, ARecoveryAsksForOneSaveAndEveryPageReloads)
{
    ZySettingPage w(record);
    w.setMachineData(record);
    bool overwrite = true;
    record->RingX = 21.0f;
    record->PinRadiu = 2.0f;
    // The backup is taken with 21 and 2. Both values are then set to 1 and loaded, so the fields
    // can show 21 and 2 at the end only if the recovery reached them.
    ASSERT_TRUE(ZyMachines().backupMachine(record, overwrite));
    record->RingX = 1.0f;
    record->PinRadiu = 1.0f;
    w.setMachineData(record);
    QSignalSpy saves(&w, SIGNAL(sinkSave()));
    QSignalSpy imports(&w, SIGNAL(signalImportConfig()));
    QSignalSpy exports(&w, SIGNAL(signalExportConfig()));
    MsgBox::ScopedAnswerer answerer([](const MsgBoxRequest &) { return QMessageBox::Yes; });
    // The recovery is started directly on the page, and the answerer says Yes to whatever it asks.
    // It fills the same record object, which is why the test can read the result from record.
    w.findChild<ZyCNC::ZyConfigPage *>()->doRecoverData();
    EXPECT_EQ(saves.size(), 1);
    EXPECT_EQ(record->RingX, 21.0f);
    EXPECT_EQ(paramField(w, 4)->value(), 21.0);
    EXPECT_EQ(machineField(w, 4)->value(), 2.0);
    w.findChild<QPushButton *>("btnImportConfig")->click();
    w.findChild<QPushButton *>("btnExportConfig")->click();
    EXPECT_EQ(imports.size(), 1);
    EXPECT_EQ(exports.size(), 1);
}

// Each tab in the default skin, kept under screens/; the tab buttons stand at the same place on
// every tab, so a second click where a tab was never opens another one.
TEST_F(SettingPageTest, ShowsEveryTabInTheDefaultSkinWithTheTabsInPlace)
{
    QFile skin(QStringLiteral(ZY_SOURCE_DIR "/resources/Resource/skins/default/default.qss"));
    ASSERT_TRUE(skin.open(QIODevice::ReadOnly));
    // The style sheet belongs to the whole application, so it is kept here and put back at the end
    // for the tests that follow.
    const QString previousSheet = qApp->styleSheet();
    qApp->setStyleSheet(QString::fromUtf8(skin.readAll()));
    record->machineType = 41;
    record->lastFile = QStringLiteral("/home/lab/ZyCamNC/molar_36.NC");
    ZySettingPage w(record);
    w.resize(1280, 800);
    w.setMachineData(record);
    w.setFirmwareVersion(QStringLiteral("2.10"));
    w.show();
    QApplication::setActiveWindow(&w);
    QList<QRect> onStepTab;
    for (int tab = 0; tab < 5; ++tab) {
        button(w, kTabs[tab])->click();
        // Sent once the window is active, since the position panel ignores updates otherwise; the
        // screens then show 12.5 as a position.
        if (tab == 0)
            w.slotUpdateStatus(state(0, 12.5f));
        const QImage shot = keepScreen(&w, QStringLiteral("settings_%1").arg(kTabs[tab]));
        // A grab is measured in device pixels: at a ratio of 2 it is 2560 by 1600. keepScreen
        // gives a null image when the file cannot be saved, so this check catches that as well.
        EXPECT_EQ(shot.size(), QSize(1280, 800) * shot.devicePixelRatio());
        QList<QRect> places;
        for (const char *name : {"StepTab", "ParamTab", "ToolTab", "machinTab", "configTab", "applyBt", "exit"})
            places << button(w, name)->geometry();
        // The places on the first tab become the reference for the other four.
        if (tab == 0)
            onStepTab = places;
        EXPECT_EQ(places, onStepTab) << kTabs[tab];
        // No blank face: every button shown has a text or an icon of the skin.
        for (QPushButton *b : w.findChildren<QPushButton *>()) {
            // isVisibleTo leaves out the buttons of the stack pages that are not on top, so each
            // page is checked when its own tab is open.
            if (b->isVisibleTo(&w)) {
                EXPECT_TRUE(!b->text().isEmpty() || !b->icon().isNull())
                    << kTabs[tab] << ": " << b->objectName().toStdString();
            }
        }
    }
    qApp->setStyleSheet(previousSheet);
}

// Buttons whose face is a skin's glyph or a fixed text say what they do in a tooltip, in every
// language of the suite: the settings window with its jog tab, a tool-life row, and the console's
// title bar and port bar.
class SettingTooltips : public SettingPageTest, public ::testing::WithParamInterface<const char *>
{
protected:
    void TearDown() override
    {
        // The language loader is one object for the whole program, so English is loaded again
        // before the next test, which may compare texts.
        LanguageLoader::instance()->load(QStringLiteral("english"), true, QStringLiteral(ZY_SOURCE_DIR "/resources"));
        SettingPageTest::TearDown();
    }

    // Each button's tooltip, in the language loaded; "missing" for a button not found.
    QMap<QString, QString> tooltips()
    {
        // The widgets are built anew on each call, after the caller has loaded a language, so that
        // their tooltips come from that language.
        ZySettingPage w(record);
        ZyCNC::ZyToolServiceLifeItem row;
        ZyCNC::ZyTitleBar bar;
        ZyCNC::ZySerialPanel ports;
        // The number 1 given here is what the port button's tooltip is expected to show later.
        ports.addPortButton(1, QString());
        ports.warningWidget(1);
        // Each name is paired with the widget to search in, because findChild looks only below the
        // widget it is called on.
        const struct
        {
            QWidget *in;
            const char *name;
        } buttons[] = {{&w, "AsRingC"},          {&w, "StepTab"},           {&w, "ParamTab"},
                       {&w, "ToolTab"},          {&w, "machinTab"},         {&w, "configTab"},
                       {&w, "applyBt"},          {&w, "exit"},              {&w, "selfDefBt"},
                       {&w, "btnGetFirmwareFile"}, {&w, "btnImportConfig"}, {&w, "btnExportConfig"},
                       {&w, "btnXYTopLeft"},     {&w, "btnXYTopRight"},     {&w, "btnXYBottomLeft"},
                       {&w, "btnXYBottomRight"}, {&row, "btnSetToolTime"},  {&row, "btnResetToolTime"},
                       {&bar, "help_bt"},        {&bar, "btnNumKeyboard"},  {&bar, "softKeyboard"},
                       {&bar, "restoreBt"},      {&bar, "closeBt"},         {&ports, "refreshBut"},
                       {&ports, "portBt"},       {&ports, "normal"}};
        QMap<QString, QString> tips;
        for (const auto &b : buttons) {
            auto *button = b.in->findChild<QPushButton *>(QString::fromLatin1(b.name));
            // A button that is not found still gets an entry, so the test can name it in its
            // failure instead of only reporting a wrong count.
            tips[QString::fromLatin1(b.name)] = button ? button->toolTip() : QStringLiteral("missing");
        }
        // Z0 shares its object name with X/Y.
        for (auto *button : w.findChildren<QPushButton *>(QStringLiteral("XYZero")))
            if (button->text() == QStringLiteral("X/Y"))
                tips[QStringLiteral("X/Y")] = button->toolTip();
        return tips;
    }
};

TEST_P(SettingTooltips, EveryButtonOfAGlyphOrFixedTextHasOne)
{
    LanguageLoader::instance()->load(QString::fromLatin1(GetParam()), true, QStringLiteral(ZY_SOURCE_DIR "/resources"));
    const QMap<QString, QString> tips = tooltips();
    // 26 names from the table plus the "X/Y" entry added after it. If no button with that text is
    // found, the count is 26 and the test stops here.
    ASSERT_EQ(tips.size(), 27);
    for (auto it = tips.cbegin(); it != tips.cend(); ++it) {
        EXPECT_FALSE(it.value().isEmpty()) << it.key().toStdString();
        EXPECT_NE(it.value(), QStringLiteral("NullValue")) << it.key().toStdString();
        EXPECT_NE(it.value(), QStringLiteral("missing")) << it.key().toStdString();
    }
    // The port button carries the machine's number.
    EXPECT_EQ(tips["portBt"], QStringLiteral("1"));
    // The job page's tool-life button.
    EXPECT_NE(text("toolLife", "RIRArid"), QStringLiteral("NullValue"));
    // English is checked word for word and returns early, as the comparison further down would set
    // English against itself and fail.
    if (QByteArray(GetParam()) == "english") {
        // The corner buttons name the axes their move takes (the top left one sends X+ and Y-).
        const std::pair<const char *, const char *> jog[] = {
            {"btnXYTopLeft", "Move X+ and Y- together by the step"},
            {"btnXYTopRight", "Move X- and Y- together by the step"},
            {"btnXYBottomLeft", "Move X+ and Y+ together by the step"},
            {"btnXYBottomRight", "Move X- and Y+ together by the step"},
            {"X/Y", "Send X and Y to machine zero"}};
        for (const auto &j : jog)
            EXPECT_EQ(tips[j.first].toStdString(), j.second);
        return;
    }
    // Translated, not the English texts.
    LanguageLoader::instance()->load(QStringLiteral("english"), true, QStringLiteral(ZY_SOURCE_DIR "/resources"));
    // A second set, built after the switch to English; tips still holds the texts of the language
    // under test. A translation that is missing or copied from English shows up as an equal pair.
    const QMap<QString, QString> english = tooltips();
    for (const char *name : {"selfDefBt", "btnXYTopLeft", "btnXYTopRight", "btnXYBottomLeft", "btnXYBottomRight", "X/Y",
                             "help_bt", "softKeyboard", "restoreBt", "closeBt", "refreshBut", "normal"})
        EXPECT_NE(tips[name], english[name]) << name;
}

// Each value is both the language to load and the suffix of the test name, so a new language needs
// only one more entry here.
INSTANTIATE_TEST_SUITE_P(Languages, SettingTooltips, ::testing::Values("english", "chinese", "russian"),
                         [](const ::testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

} // namespace
