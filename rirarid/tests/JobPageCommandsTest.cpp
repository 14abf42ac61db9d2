// The job page's command slots: what each sends to the driver, exactly.
#include "ScriptedPageTest.h"
#include "panels/ZyStatuPanel.h"
#include "settings/ZySettingPage.h"
#include "settings/ZyToolServiceLifeWidget.h"
#include <QFrame>
#include <QPushButton>
#include <QStackedWidget>
#include <QThread>
#include <QTimer>
#include <atomic>

using ZyCNC::ZyRIRArid;

class JobPageCommandsTest : public ScriptedPageTest
{
protected:
    // The page already exists when a test calls this, so the macros take effect without making it
    // anew.
    void macroFile(const QByteArray &json) { writeFile(QStringLiteral("config/zycnc4X.config"), json); }
};

struct CommandCase
{
    const char *name;
    std::function<void(ZyRIRArid *)> press;
    // The whole exchange in order, each entry a driver call followed by its argument, if it has
    // one; an empty list means the press must send nothing.
    QStringList calls;
};

class JobPageCommandTable : public JobPageCommandsTest, public ::testing::WithParamInterface<CommandCase>
{
};

TEST_P(JobPageCommandTable, SendsExactly)
{
    macroFile(R"({"meterial": {"code": "G90 G1 G53 A-30 F500\n"},
                  "clean": {"code": "M8\nG4 P2\nM9\n", "chiefAxis": "BZERO"}})");  // nothing on a four-axis machine
    tarn.machinePosition.x = 12.5;
    tarn.machinePosition.y = -3.25;
    GetParam().press(page);
    // Home, material and the ring centre's read and write go from worker threads, each after the
    // page has taken the answer of the one before: the usual limit, as for every exchange.
    ASSERT_TRUE(waitFor([this] { return tarn.calls().size() >= GetParam().calls.size(); }));
    // The wait ends as soon as enough calls are in, at once for an empty list, so pending events
    // are handled before the comparison to let a surplus call show.
    QCoreApplication::processEvents();
    EXPECT_EQ(tarn.calls(), GetParam().calls);
}

INSTANTIATE_TEST_SUITE_P(
    Slots, JobPageCommandTable,
    ::testing::Values(
        CommandCase{"ToolTwelve", [](ZyRIRArid *p) { p->slotTool(12, false); },
                    {"runGCodeScript G28.2 x0y0z0\nT12M6\n"}},
        CommandCase{"ToolOpen", [](ZyRIRArid *p) { p->slotTool(7, true); }, {"runGCodeScript G28.2 x0y0z0\nT0 M6\n"}},
        CommandCase{"ThreeClampPresses",
                    [](ZyRIRArid *p) {
                        for (int i = 0; i < 3; ++i)
                            p->slotOpenClip();
                    },
                    {"openToolClamp", "closeToolClamp", "openToolClamp"}},
        CommandCase{"Home", [](ZyRIRArid *p) { p->slotHome(); }, {"homeAll"}},
        CommandCase{"Material", [](ZyRIRArid *p) { p->slotMaterial(); },
                    {"homeAll", "sendCommand G90 G1 G53 A-30 F500\n"}},
        CommandCase{"AdjustPlate", [](ZyRIRArid *p) { p->slotAddAdjustPlate(); },
                    {"homeAll", "sendCommand G90 G1 G53 A-30 F500\n"}},
        CommandCase{"Command", [](ZyRIRArid *p) { p->slotCommand(QStringLiteral("G0 X1\n")); }, {"sendCommand G0 X1\n"}},
        CommandCase{"Cleaning", [](ZyRIRArid *p) { p->slotAutoClean(); }, {"runGCodeScript M8\nG4 P2\nM9\n"}},
        CommandCase{"ChiefAxisFillsToNothing", [](ZyRIRArid *p) { p->slotCleanChiefAxis(); }, {}},
        CommandCase{"FeedRate", [](ZyRIRArid *p) { p->slotSetFeedRate(0.5f); }, {"setFeedOverride 0.5"}},
        CommandCase{"RingCentre", [](ZyRIRArid *p) { p->slotAsRingCenter(); },
                    {"readMachineData", "writeMachineData"}}),
    [](const ::testing::TestParamInfo<CommandCase> &info) { return std::string(info.param.name); });

TEST_F(JobPageCommandsTest, MaterialOnAThreeAxisRecordSendsNothing)
{
    rec->Axis = 3;
    page->slotMaterial();
    page->slotAutoClean();
    page->slotCleanChiefAxis();
    EXPECT_TRUE(tarn.calls().isEmpty());
}

TEST_F(JobPageCommandsTest, WithoutADriverNothingIsSent)
{
    d->driver = nullptr;
    page->slotHome();
    page->slotOpenClip();
    page->slotCommand(QStringLiteral("G0\n"));
    page->slotAlignComand(QStringLiteral("G0\n"));
    page->slotAsRingCenter();
    page->slotSetFeedRate(0.5f);
    // A press without a driver must not count, otherwise the next real press would close the clamp
    // instead of opening it.
    EXPECT_EQ(d->clipCount, 0);
    EXPECT_FLOAT_EQ(rec->FeedrateRate, 1.0f);
    d->driver = &tarn;
    EXPECT_TRUE(tarn.calls().isEmpty());
}

TEST_F(JobPageCommandsTest, RingCentreAndFeedRateGoIntoTheRecord)
{
    tarn.machinePosition.x = 12.5;
    tarn.machinePosition.y = -3.25;
    page->slotAsRingCenter();
    EXPECT_FLOAT_EQ(rec->RingX, 12.5f);
    EXPECT_FLOAT_EQ(rec->RingY, -3.25f);
    // The record has the new centre as soon as the slot returns; the message belongs to the
    // exchange with the controller and has to be waited for.
    ASSERT_TRUE(waitFor([this] { return !boxes.isEmpty(); }));
    EXPECT_EQ(boxes.first(), text("About.Company", "App") + "|" + text("SaveSuccess", "Msg"));
    page->slotSetFeedRate(0.7f);
    auto stored = saved(rec->MID);
    ASSERT_TRUE(stored);
    EXPECT_FLOAT_EQ(stored->FeedrateRate, 0.7f);
    // The stored record holds the ring centre next to the feed rate: neither save may drop the
    // other's value.
    EXPECT_FLOAT_EQ(stored->RingX, 12.5f);
}

TEST_F(JobPageCommandsTest, ToolListViewsAndSettingsExit)
{
    page->show();
    page->slotBtnShowToolClicked();
    EXPECT_TRUE(d->statusPanel->isHidden());
    EXPECT_FALSE(d->toolLifeWidget->isHidden());
    page->slotShowListRight();
    EXPECT_FALSE(d->statusPanel->isHidden());
    EXPECT_TRUE(d->toolLifeButton->isHidden());
    EXPECT_FALSE(d->feedPanel->isHidden());
    // The same slot called again leads to another view: now the tool list stands beside the status
    // panel.
    page->slotShowListRight();
    EXPECT_FALSE(d->statusPanel->isHidden());
    EXPECT_FALSE(d->toolLifeWidget->isHidden());
    page->slotExitToolWgt();
    EXPECT_TRUE(d->toolLifeWidget->isHidden());
    EXPECT_FALSE(d->toolLifeButton->isHidden());

    d->stack->setCurrentWidget(d->settingPage);
    page->slotSettingExit();
    EXPECT_EQ(d->stack->currentWidget(), d->frame);
}

// The auto-align button and the configuration export go on from the parameter read's answer
// instead of waiting for it in a nested event loop, so the page may go while the read runs.
TEST_F(JobPageCommandsTest, TheAutoAlignAndTheExportReturnBeforeTheirReadAnswers)
{
    const std::pair<const char *, std::function<void()>> presses[] = {
        {"auto align", [this] { page->slotAutoAlign(); }},
        {"export", [this] { page->slotExportConfig(); }},
    };
    for (const auto &press : presses) {
        // Shared ownership, because the timer can fire after this pass of the loop has ended.
        auto released = std::make_shared<std::atomic<bool>>(false);
        tarn.reads = {false, false, false}; // no wizard opens after the failed read
        tarn.duringExchange = [released] {
            while (!*released)
                QThread::msleep(1);
        };
        // If the press waited in a nested event loop, this timer would run inside it and release
        // the read, so the check below fails instead of the test hanging.
        QTimer::singleShot(300, [released] { *released = true; });
        press.second();
        EXPECT_FALSE(*released) << press.first << ": returned only after the read had answered";
        *released = true;
        ASSERT_TRUE(waitFor([this] { return tarn.calls().count("readMachineData") == 3 && d->dataBox; }))
            << press.first;
        ASSERT_TRUE(waitFor([this] { return d->busyCount == 0; })) << press.first;
        tarn.duringExchange = nullptr;
        tarn.clearCalls();
        // The next pass waits for a box of its own; the old one would satisfy that wait too early.
        delete d->dataBox;
        d->dataBox = nullptr;
    }
}

// Home, material and the resume home off the GUI thread: a timer of the GUI thread ticks while
// the driver's homeAll waits for the machine, and each goes on with its next call afterwards.
TEST_F(JobPageCommandsTest, TheGuiThreadGoesOnWhileTheMachineHomes)
{
    macroFile(R"({"meterial": {"code": "G90 G1 G53 A-30 F500\n"}})");
    const QString file = QStringLiteral("/jobs/crown.NC");
    std::atomic<int> ticks{0};
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(1);
    std::atomic<bool> tickedWhileHoming{false};
    // Returns once the GUI thread has ticked twice; on the GUI thread itself it never sees a tick.
    tarn.duringHome = [&] {
        const int at = ticks;
        QElapsedTimer clock;
        clock.start();
        // The limit turns a blocked GUI thread into a failed check: without ticks the loop gives
        // up after ten seconds and the flag stays false.
        while (ticks < at + 2 && clock.elapsed() < 10000)
            QThread::msleep(1);
        tickedWhileHoming = ticks >= at + 2;
    };
    const std::pair<const char *, std::function<void()>> presses[] = {
        {"home", [this] { page->slotHome(); }},
        {"material", [this] { page->slotMaterial(); }},
        {"resume",
         [this, file] {
             d->statusPanel->setFilePath(file);
             rec->lastFile = file;
             // The resume goes back 80 lines from the saved one, so 1000 gives the start at 920 in
             // the expected list.
             d->sequel.saveCurrentLine(1000);
             d->workInfo.needsHome = true;
             page->slotStart();
         }},
    };
    const QStringList expected[] = {
        {"homeAll"},
        {"homeAll", "sendCommand G90 G1 G53 A-30 F500\n"},
        {"homeAll", "startNcFile " + file + " 920"},
    };
    // Presses and expected lists are paired by position, so a new press needs its list in the same
    // place.
    for (int i = 0; i < 3; ++i) {
        tarn.clearCalls();
        tickedWhileHoming = false;
        presses[i].second();
        ASSERT_TRUE(waitFor([&] { return tarn.calls() == expected[i] && d->busyCount == 0; })) << presses[i].first;
        EXPECT_TRUE(tickedWhileHoming) << presses[i].first << ": the GUI thread stood still while homing";
    }
    // The hook refers to local variables, so the start thread has to be done before the hook is
    // taken away and they go out of scope.
    ASSERT_TRUE(waitFor([this] { return !d->startThread->isRunning() && d->jobRunning; }));
    tarn.duringHome = nullptr;
}
