/*
 * Drives the operator panels as a user would, by clicking their named buttons and moving the
 * slider, and watches the signals they emit. Importing is the involved path: a click opens a modal
 * file dialog, and the fixture's handler works that dialog while the click is still running. A
 * test therefore fills `choose` before it clicks and reads `opened`, the page's records and the
 * signal spy afterwards. The remaining tests feed machine states and feed rates into fresh panels
 * and compare buttons and slider with tables of expected values.
 */
#include "FileDialogTestSupport.h"
#include "panels/ZyCommandPanels.h"
#include "zytest/ModalCatcher.h"

#include <QSignalSpy>
#include <QLabel>
#include <QSlider>

namespace {

// A machine page as far as the process panel calls it back.
class TestPage : public QWidget, public ZyCNC::ZyImportPage
{
public:
    QString getLastPath() override { return last; }
    void setLastPath(QString path) override
    {
        // Each call is recorded, so a test can tell that nothing was stored from the same path
        // being stored again.
        stored << path;
        last = path;
    }
    void startRunningGif(QString text) override { overlays << text; }

    QString last;
    QStringList stored;
    QStringList overlays;
};

// Gives null when the panel has no button of that object name. The callers use the result
// unchecked, so the names in these tests must match the panels' object names.
QPushButton *buttonNamed(QWidget &panel, const char *name)
{
    return panel.findChild<QPushButton *>(QString::fromLatin1(name));
}

class ProcessPanelTest : public FileDialogTest
{
protected:
    void SetUp() override
    {
        FileDialogTest::SetUp();
        makeFolder("ZyCamNC/job1");
        writeFile("ZyCamNC/job1/crown.NC", "M30");
        page.last = path("ZyCamNC");
        panelOwner = std::make_unique<ZyCNC::ProcessPanel>(&page);
        // Runs while the dialog is open, inside the click that opened it. A failed ASSERT in here
        // leaves only this lambda; the test body carries on after the click.
        catcher.setHandler([this](QWidget *modal) {
            auto dialog = qobject_cast<Zy3DFileDialog *>(modal);
            ASSERT_TRUE(dialog);
            ASSERT_TRUE(waitIdle(*dialog));
            opened << dialog->currentFolder();
            // Read here because the button is enabled again by the time click() returns.
            importEnabledDuring = buttonNamed(*panelOwner, "proInput")->isEnabled();
            if (choose.isEmpty()) {
                dialog->reject();
                return;
            }
            // Open on a folder is expected to leave the dialog visible, and the double-click then
            // enters it. With {"job1", "crown.NC"} the first step ends inside job1; the second
            // closes the dialog through Open, so the double-click is skipped.
            for (const QString &step : choose) { // folder names, then the file
                table(*dialog)->setCurrentCell(rowOf(*dialog, step), 0);
                button(*dialog, "Open")->click();
                if (dialog->isVisible()) {
                    dialog->slotItemDoubleClicked(table(*dialog)->currentItem());
                    ASSERT_TRUE(waitIdle(*dialog));
                }
            }
        });
    }

    void TearDown() override
    {
        // The panel was built on a pointer to `page`, so it goes first, before the base fixture
        // clears up and before `page` is destroyed.
        panelOwner.reset();
        FileDialogTest::TearDown();
    }

    TestPage page;
    std::unique_ptr<ZyCNC::ProcessPanel> panelOwner;
    zytest::ModalCatcher catcher;
    QStringList choose;
    QStringList opened;
    // Starts as true so that a handler that never ran fails the cancelling test, which expects
    // false.
    bool importEnabledDuring = true;
};

TEST_F(ProcessPanelTest, CancellingEmitsNothingAndEnablesImportAgain)
{
    ZyCNC::ProcessPanel &panel = *panelOwner;
    QSignalSpy input(&panel, &ZyCNC::ProcessPanel::sinkInput);
    buttonNamed(panel, "proInput")->click();
    EXPECT_EQ(opened, QStringList{path("ZyCamNC") + "/"});
    EXPECT_FALSE(importEnabledDuring);
    EXPECT_EQ(input.count(), 0);
    EXPECT_TRUE(page.stored.isEmpty());
    EXPECT_TRUE(page.overlays.isEmpty());
    EXPECT_TRUE(buttonNamed(panel, "proInput")->isEnabled());
    // The dialog can still be found under the panel after the click; the next test needs this to
    // read its filter entries.
    ASSERT_TRUE(panel.findChild<Zy3DFileDialog *>("FileDialog"));
}

TEST_F(ProcessPanelTest, AChosenFileIsHandedOnUnderTheBusyOverlayAndItsFolderKept)
{
    ZyCNC::ProcessPanel &panel = *panelOwner;
    QSignalSpy input(&panel, &ZyCNC::ProcessPanel::sinkInput);
    // Must be set before the click, since the handler reads it during the click.
    choose = QStringList{"job1", "crown.NC"};
    buttonNamed(panel, "proInput")->click();
    ASSERT_EQ(input.count(), 1);
    // The signal carries the full file path, while the page is given only the folder, without a
    // closing slash.
    EXPECT_EQ(input.first().first().toString(), path("ZyCamNC/job1/crown.NC"));
    EXPECT_EQ(page.stored, QStringList{path("ZyCamNC/job1")});
    EXPECT_EQ(page.overlays, QStringList{text("ImportNCFile", "Msg")});
    EXPECT_TRUE(buttonNamed(panel, "proInput")->isEnabled());

    choose.clear(); // the next dialog opens in the chosen file's folder, with one NC entry
    buttonNamed(panel, "proInput")->click();
    EXPECT_EQ(opened.last(), path("ZyCamNC/job1") + "/");
    Zy3DFileDialog *dialog = panel.findChild<Zy3DFileDialog *>("FileDialog");
    EXPECT_EQ(filterEntries(*dialog), (QStringList{"*.*", "NC File(*.NC)"}));
}

TEST_F(FileDialogTest, AProcessPanelWithoutPageOpensNoDialog)
{
    // A plain widget does not implement ZyImportPage, so the panel has nobody to ask for a start
    // folder. The click must then end quietly with the button enabled.
    QWidget notAPage;
    ZyCNC::ProcessPanel panel(&notAPage);
    zytest::ModalCatcher catcher;
    QSignalSpy input(&panel, &ZyCNC::ProcessPanel::sinkInput);
    buttonNamed(panel, "proInput")->click();
    EXPECT_EQ(catcher.count(), 0);
    EXPECT_EQ(input.count(), 0);
    EXPECT_TRUE(buttonNamed(panel, "proInput")->isEnabled());
}

TEST_F(FileDialogTest, ProcessButtonsEmitStartAndStop)
{
    ZyCNC::ProcessPanel panel;
    QSignalSpy start(&panel, &ZyCNC::ProcessPanel::sinkStart), stop(&panel, &ZyCNC::ProcessPanel::sinkStop);
    buttonNamed(panel, "proStart")->click();
    buttonNamed(panel, "proStop")->click();
    EXPECT_EQ(start.count(), 1);
    EXPECT_EQ(stop.count(), 1);
    EXPECT_EQ(buttonNamed(panel, "proInput")->text(), text("inputBt", "RIRArid"));
    EXPECT_EQ(buttonNamed(panel, "proInput")->toolTip(), text("inputBt", "RIRArid"));
}

// ----------------------------------------------------------------------------- working states

struct StateCase
{
    const char *name;
    int state;
    bool importStart;   // process panel: import and start
    int control;        // control panel: 1 all enabled, 0 reset only, -1 unchanged
};

class WorkingStates : public FileDialogTest, public ::testing::WithParamInterface<StateCase>
{
};

const char *const controlNames[] = {"autoBt", "resetBt", "materialBt", "homeBt", "openClipBt", "Setting"};

TEST_P(WorkingStates, EnableTheButtonsByTheTable)
{
    ZyCNC::ProcessPanel process;
    ZyCNC::ZyControlPanel control;
    ZyCNC::ZyWorkInfo info;
    info.workingState = 2; // start from a busy machine so that "unchanged" shows
    // Both panels pass through state 2 first, which leaves import and start off and only reset on
    // in the control panel.
    process.updateStatu(info);
    control.updateStatu(info);
    info.workingState = GetParam().state;
    process.updateStatu(info);
    control.updateStatu(info);
    EXPECT_EQ(buttonNamed(process, "proInput")->isEnabled(), GetParam().importStart);
    EXPECT_EQ(buttonNamed(process, "proStart")->isEnabled(), GetParam().importStart);
    EXPECT_TRUE(buttonNamed(process, "proStop")->isEnabled());
    for (const char *name : controlNames) {
        // Compared as QByteArray because == on two char pointers would compare addresses, not
        // letters.
        const bool reset = QByteArray(name) == "resetBt";
        // -1 leads to the same expectation as 0, because an unchanged control panel still shows
        // state 2. For state 3 that means import and start are on again while autoBt stays off and
        // resetBt on.
        const bool expected = GetParam().control == 1 || reset;
        EXPECT_EQ(buttonNamed(control, name)->isEnabled(), expected) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(CommandPanels, WorkingStates,
                         ::testing::Values(StateCase{"freeRun", 0, true, 1}, StateCase{"autoCalibration", 1, false, 0},
                                           StateCase{"working", 2, false, 0}, StateCase{"state3", 3, true, -1},
                                           StateCase{"emergency", 4, true, 1}, StateCase{"state5", 5, true, -1}),
                         [](const ::testing::TestParamInfo<StateCase> &info) { return std::string(info.param.name); });

TEST_F(FileDialogTest, ControlButtonsEmitTheirSignals)
{
    ZyCNC::ZyControlPanel control;
    QSignalSpy autoAlign(&control, &ZyCNC::ZyControlPanel::sinkAutoAlign), reset(&control, &ZyCNC::ZyControlPanel::sinkReset),
        material(&control, &ZyCNC::ZyControlPanel::sinkMaterial), home(&control, &ZyCNC::ZyControlPanel::sinkHome),
        clip(&control, &ZyCNC::ZyControlPanel::sinkOpenClip), setting(&control, &ZyCNC::ZyControlPanel::sinkSetting);
    // Each button is clicked once, so a button wired to another one's signal shows up as a count
    // of 0 and a count of 2.
    for (const char *name : controlNames)
        buttonNamed(control, name)->click();
    for (QSignalSpy *spy : {&autoAlign, &reset, &material, &home, &clip, &setting})
        EXPECT_EQ(spy->count(), 1);
    EXPECT_EQ(buttonNamed(control, "openClipBt")->text(), text("OpenClip", "RIRArid"));
}

// ----------------------------------------------------------------------------- feed

struct FeedCase
{
    const char *name;
    float rate;
    int slider;
};

class FeedRates : public FileDialogTest, public ::testing::WithParamInterface<FeedCase>
{
};

// The slider counts tenths from 5 to 10. A rate is multiplied by ten, truncated and kept in that
// range: 0.69 gives 6, 0.1 gives 5 and 2.0 gives 10. The case 0.7f is delicate, since it lies just
// below 0.7: the product rounds to 7 in float, but would truncate to 6 if computed in double.
TEST_P(FeedRates, MoveTheSliderWithoutASignal)
{
    ZyCNC::ModifyFeedPanel feed;
    QSignalSpy spy(&feed, &ZyCNC::ModifyFeedPanel::signalSetFeedRate);
    feed.setFeedRate(GetParam().rate);
    EXPECT_EQ(feed.findChild<QSlider *>("sliderFeed")->value(), GetParam().slider);
    // A rate set by the program must not come back as if the user had asked for it.
    EXPECT_EQ(spy.count(), 0);
}

INSTANTIATE_TEST_SUITE_P(CommandPanels, FeedRates,
                         ::testing::Values(FeedCase{"eighty", 0.8f, 8}, FeedCase{"double", 2.0f, 10},
                                           FeedCase{"tooLow", 0.1f, 5}, FeedCase{"seventy", 0.7f, 7},
                                           FeedCase{"truncated", 0.69f, 6}),
                         [](const ::testing::TestParamInfo<FeedCase> &info) { return std::string(info.param.name); });

TEST_F(FileDialogTest, DraggingTheFeedSliderEmitsTheFactor)
{
    ZyCNC::ModifyFeedPanel feed;
    QSlider *slider = feed.findChild<QSlider *>("sliderFeed");
    EXPECT_EQ(slider->orientation(), Qt::Vertical);
    EXPECT_EQ(slider->value(), 10);
    EXPECT_EQ(slider->minimum(), 5);
    QSignalSpy spy(&feed, &ZyCNC::ModifyFeedPanel::signalSetFeedRate);
    // Press, move and release imitate one drag with the mouse. The whole drag may emit only one
    // signal, with position 7 arriving as the factor 0.7.
    slider->setSliderDown(true);
    slider->setSliderPosition(7);
    slider->setSliderDown(false);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_FLOAT_EQ(spy.first().first().toFloat(), 0.7f);
    QStringList scale;
    // findChildren follows the order of the child widgets, so this also checks that the scale runs
    // from 100% down to 50%, one label for each slider position.
    for (QLabel *label : feed.findChildren<QLabel *>())
        scale << label->text();
    EXPECT_EQ(scale, (QStringList{"100%", "90%", "80%", "70%", "60%", "50%"}));
}

} // namespace
