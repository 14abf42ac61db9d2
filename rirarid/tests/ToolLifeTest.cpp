/*
 * Drives the tool-life list with made-up status reports and a clock the test moves by hand, and
 * checks the minutes it books for the tool in use. A report of the working state opens a period,
 * and a report of another state or another tool closes it. The minutes are compared in three
 * places: the shared record in memory, the saved file and the row on screen. Later tests cover
 * failed saves, the 90 percent wear check, the question asked before a job starts and the exit
 * button.
 */
#include "SettingsTestSupport.h"
#include "MsgBox.h"
#include "Tarn/CNCTypes.h"
#include "settings/ZyToolServiceLifeItem.h"
#include "settings/ZyToolServiceLifeWidget.h"
#include "zytest/MessageCapture.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using ZyCNC::ZyMachineData;
using ZyCNC::ZyToolServiceLifeItem;
using ZyCNC::ZyToolServiceLifeWidget;

namespace {
constexpr int kFree = 0;
constexpr int kWorking = 2;
constexpr int kPausing = 3;
constexpr qint64 kSecond = 1000;
constexpr qint64 kMinute = 60 * kSecond;
} // namespace

class ToolLifeTest : public SettingsTest
{
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        record = std::make_shared<ZyMachineData>();
        list = std::make_unique<ZyToolServiceLifeWidget>();
        list->setMachineData(record);
    }
    void TearDown() override
    {
        // The widget goes before the base fixture clears up, so it cannot outlive the set-up it
        // was made in.
        list.reset();
        SettingsTest::TearDown();
    }

    // The status struct lives just for this call, so the widget has to take what it needs from it
    // before returning.
    void report(int state, int tool)
    {
        _CNCRuntimeCoefs r;
        r.workingStatus = state;
        r.currentTool = tool;
        list->updateStatus(&r);
    }
    // Stands in for one timer shot. The clock has to move first, because the slot works out the
    // elapsed minutes from it.
    void tick(qint64 advanceMs)
    {
        nowMs += advanceMs;
        list->slotCalcTimeOut();
    }
    int used(int id) { return toolOf(*record, id).currentTime; }
    // Gives -1 when no saved file can be had, which no expected count equals, so a missing file
    // fails the comparison instead of passing as 0.
    int savedUsed(int id)
    {
        auto file = saved();
        return file ? toolOf(*file, id).currentTime : -1;
    }
    // Null when no row has the id. The tests use the result unchecked, so they must ask for a tool
    // that has a row.
    ZyToolServiceLifeItem *row(int id) const
    {
        for (auto item : list->findChildren<ZyToolServiceLifeItem *>())
            if (item->toolId() == id)
                return item;
        return nullptr;
    }
    // Puts a plain file where the folder belongs, so a save cannot create anything below it. Call
    // it before a save has succeeded, while the name is still free.
    void blockMachineFolder() { writeFile("config/machines", "not a folder"); }
    // A failing ASSERT here leaves this helper but not the test that called it.
    void unblockMachineFolder() { ASSERT_TRUE(QFile::remove(path("config/machines"))); }

    std::shared_ptr<ZyMachineData> record;
    std::unique_ptr<ZyToolServiceLifeWidget> list;
};

struct PeriodCase
{
    const char *name;
    qint64 ms;
    int minutes;
};

class ToolLifePeriod : public ToolLifeTest, public ::testing::WithParamInterface<PeriodCase>
{
};

// The clock moves without a tick, so the closing report alone adds the minutes. The base of 10
// shows that they are added and not written over: 2 min 29 s gives 12, 2 min 30 s gives 13.
TEST_P(ToolLifePeriod, ClosingAPeriodAddsItsWholeMinutesHalvesUp)
{
    toolOf(*record, 4).currentTime = 10;
    // The record was changed behind the list's back, so it is handed over again before the period
    // opens.
    list->setMachineData(record);
    report(kWorking, 4);
    nowMs += GetParam().ms;
    report(kFree, 4);
    EXPECT_EQ(used(4), 10 + GetParam().minutes);
    EXPECT_EQ(savedUsed(4), 10 + GetParam().minutes);
    EXPECT_EQ(row(4)->currTime(), 10 + GetParam().minutes);
}

INSTANTIATE_TEST_SUITE_P(Periods, ToolLifePeriod,
                         ::testing::Values(PeriodCase{"s29", 29 * kSecond, 0}, PeriodCase{"s30", 30 * kSecond, 1},
                                           PeriodCase{"m2s29", 2 * kMinute + 29 * kSecond, 2},
                                           PeriodCase{"m2s30", 2 * kMinute + 30 * kSecond, 3}),
                         [](const auto &info) { return std::string(info.param.name); });

// Each tick must give the base plus the whole period so far, 11, 12, 13, and not add the elapsed
// time to the last result, which would give 11, 13, 16.
TEST_F(ToolLifeTest, EveryMinuteTheRecordHoldsBasePlusMinutesAndIsSaved)
{
    toolOf(*record, 4).currentTime = 10;
    list->setMachineData(record);
    report(kWorking, 4);
    for (int minute = 1; minute <= 3; ++minute) {
        tick(kMinute);
        EXPECT_EQ(used(4), 10 + minute);
        EXPECT_EQ(savedUsed(4), 10 + minute);
        EXPECT_EQ(row(4)->currTime(), 10 + minute);
    }
    // Reports while working change nothing; closing after 3 min 20 s leaves 3 minutes.
    nowMs += 20 * kSecond;
    report(kWorking, 4);
    report(kFree, 4);
    EXPECT_EQ(used(4), 13);
    EXPECT_EQ(savedUsed(4), 13);
}

TEST_F(ToolLifeTest, TheMinuteTimerRunsOnTheTimingHook)
{
    // Set before the period opens, so the timer starts with the short interval. The clock moves
    // one minute in all, so repeated shots keep giving 1 and the wait cannot overshoot.
    ZyCNC::timing::setToolMinuteMs(5);
    report(kWorking, 4);
    nowMs += kMinute;
    EXPECT_TRUE(QTest::qWaitFor([&] { return savedUsed(4) == 1; }, 5000));
}

// The old tool gets 90 s, rounded up to 2 minutes, and the new one starts at 0 from the moment of
// the change. Its own 30 s then make 1 minute.
TEST_F(ToolLifeTest, AToolChangeWhileWorkingClosesOnePeriodAndOpensTheNext)
{
    report(kWorking, 4);
    nowMs += 90 * kSecond;
    report(kWorking, 5);
    EXPECT_EQ(used(4), 2);
    EXPECT_EQ(used(5), 0);
    nowMs += 30 * kSecond;
    report(kFree, 5);
    EXPECT_EQ(used(4), 2);
    EXPECT_EQ(used(5), 1);
    EXPECT_EQ(savedUsed(5), 1);
}

// Each period is rounded by itself: 2 min 29 s twice gives 2 + 2 = 4, while the joined 4 min 58 s
// would give 5. The ten minutes that pass while pausing must not count.
TEST_F(ToolLifeTest, LeavingTheWorkingStateStopsTheCount)
{
    report(kWorking, 4);
    nowMs += 2 * kMinute + 29 * kSecond;
    report(kPausing, 4);
    EXPECT_EQ(used(4), 2);
    tick(10 * kMinute);
    report(kPausing, 4);
    EXPECT_EQ(used(4), 2);
    // Working again opens a period of its own, rounded on its own.
    report(kWorking, 4);
    nowMs += 2 * kMinute + 29 * kSecond;
    report(kFree, 4);
    EXPECT_EQ(used(4), 4);
}

// Id 0 matches no tool in the record, so opening, ticking and closing its period must leave every
// tool's time at 0.
TEST_F(ToolLifeTest, AToolWithoutRecordIsTimedButWritesNothing)
{
    report(kWorking, 0);
    tick(kMinute);
    report(kFree, 0);
    for (const auto &tool : record->tools)
        EXPECT_EQ(tool.currentTime, 0) << tool.tId;
}

// Looks at row 7 while tool 4 works, which shows that the lock is not limited to the row of the
// tool in use. Pausing is enough to lift it.
TEST_F(ToolLifeTest, RowButtonsAreDisabledWhileWorking)
{
    auto buttons = row(7)->findChildren<QPushButton *>();
    ASSERT_EQ(buttons.size(), 2);
    report(kWorking, 4);
    for (auto b : buttons)
        EXPECT_FALSE(b->isEnabled());
    report(kPausing, 4);
    for (auto b : buttons)
        EXPECT_TRUE(b->isEnabled());
}

TEST_F(ToolLifeTest, AWornToolInUseAsksForTheListEveryMinute)
{
    toolOf(*record, 4).currentTime = 95;
    list->setMachineData(record);
    QSignalSpy spy(list.get(), &ZyToolServiceLifeWidget::signalShowListRight);
    report(kWorking, 4);
    tick(kMinute);
    EXPECT_EQ(spy.count(), 1);
    tick(kMinute);
    EXPECT_EQ(spy.count(), 2);
}

// Ends at 95 minutes, the value that counts as worn from the first tick in the test above. No
// signal comes here, because wear is judged as it stood when the period opened.
TEST_F(ToolLifeTest, AToolThatWearsDuringThePeriodDoesNotAskUntilTheNext)
{
    toolOf(*record, 4).currentTime = 80;
    list->setMachineData(record);
    QSignalSpy spy(list.get(), &ZyToolServiceLifeWidget::signalShowListRight);
    report(kWorking, 4);
    for (int minute = 1; minute <= 15; ++minute)
        tick(kMinute);
    EXPECT_EQ(used(4), 95);
    EXPECT_EQ(spy.count(), 0);
}

// The reload reads 11, which already holds the first minute. Taking it as a new base while still
// counting from the start of the period would give 11 + 2 = 13 at the next tick.
TEST_F(ToolLifeTest, ReloadingTheRecordWhileCountingAddsEachMinuteOnce)
{
    toolOf(*record, 4).currentTime = 10;
    list->setMachineData(record);
    report(kWorking, 4);
    tick(kMinute);
    ASSERT_EQ(used(4), 11);
    list->setMachineData(record);
    EXPECT_EQ(row(4)->currTime(), 11);
    tick(kMinute);
    EXPECT_EQ(used(4), 12);
}

// Tool 12 is fully used but lies beyond the new count of 10, so it no longer makes the check true,
// although its row stays.
TEST_F(ToolLifeTest, ALoweredToolCountKeepsItsRowsButChecksOnlyTheToolsLeft)
{
    EXPECT_EQ(list->findChildren<ZyToolServiceLifeItem *>().size(), 16);
    record->ToolCount = 10;
    toolOf(*record, 12).currentTime = 100;
    list->setMachineData(record);
    EXPECT_EQ(list->findChildren<ZyToolServiceLifeItem *>().size(), 16);
    EXPECT_FALSE(list->checkToolLife());
}

TEST_F(ToolLifeTest, EditingARowWhileIdleSavesAndTheNextPeriodCountsFromIt)
{
    // Emits the row's signal directly, as an edit would: tool id, minutes used, lifetime.
    row(4)->signalSaveToolTime(4, 50, 200);
    EXPECT_EQ(used(4), 50);
    EXPECT_EQ(toolOf(*record, 4).lifeTime, 200);
    auto file = saved();
    ASSERT_TRUE(file);
    EXPECT_EQ(toolOf(*file, 4).currentTime, 50);
    EXPECT_EQ(toolOf(*file, 4).lifeTime, 200);
    report(kWorking, 4);
    tick(kMinute);
    EXPECT_EQ(used(4), 51);
}

// A failed save must not lose the minute: the record in memory keeps it, and the next successful
// save writes both minutes together.
TEST_F(ToolLifeTest, AFailedSaveIsLoggedAndTheMinutesReachTheFileAtTheNextTick)
{
    blockMachineFolder();
    zytest::MessageCapture log;
    report(kWorking, 4);
    tick(kMinute);
    EXPECT_EQ(used(4), 1);
    EXPECT_TRUE(log.contains("could not be saved"));
    unblockMachineFolder();
    tick(kMinute);
    EXPECT_EQ(savedUsed(4), 2);
}

// Here the period is already closed when the save fails, so the retry has to come from the timer
// although no tool is working. Timer shots need the event loop, which first runs in qWaitFor,
// after the folder is free again.
TEST_F(ToolLifeTest, AFailedSaveAtTheEndOfAPeriodIsWrittenAgainAtTheNextTick)
{
    ZyCNC::timing::setToolMinuteMs(5);
    report(kWorking, 4);
    nowMs += 3 * kMinute;
    blockMachineFolder();
    report(kFree, 4);
    EXPECT_EQ(used(4), 3);
    unblockMachineFolder();
    EXPECT_TRUE(QTest::qWaitFor([&] { return savedUsed(4) == 3; }, 5000));
}

struct WornCase
{
    const char *name;
    int used;
    int life;
    bool worn;
};

class ToolLifeWorn : public ToolLifeTest, public ::testing::WithParamInterface<WornCase>
{
};

TEST_P(ToolLifeWorn, ToolsThatUsedNinetyPercentAreWorn)
{
    // Changed without handing the record over again: the check reads the shared record as it is
    // now.
    toolOf(*record, 6).currentTime = GetParam().used;
    toolOf(*record, 6).lifeTime = GetParam().life;
    EXPECT_EQ(list->checkToolLife(), GetParam().worn);
}

// The limit itself counts as worn: 90 of 100 and 9 of 10 are, 89 of 100 is not. A lifetime of 0 is
// worn even with no use.
INSTANTIATE_TEST_SUITE_P(Table, ToolLifeWorn,
                         ::testing::Values(WornCase{"u89of100", 89, 100, false}, WornCase{"u90of100", 90, 100, true},
                                           WornCase{"u9of10", 9, 10, true}, WornCase{"lifeZero", 0, 0, true}),
                         [](const auto &info) { return std::string(info.param.name); });

class ToolLifeQuestion : public ToolLifeTest
{
protected:
    QVector<MsgBoxRequest> asked;
    int answer = 0;
    // Answers in place of a user and keeps each request. It is declared last so that it is
    // destroyed before the two members its lambda uses.
    MsgBox::ScopedChoiceAnswerer answerer{[this](const MsgBoxRequest &r) {
        asked.push_back(r);
        return answer;
    }};
};

// True tells the caller to hold the job back. The worn ids follow the message text, joined by
// commas without spaces.
TEST_F(ToolLifeQuestion, NamesTheWornToolsAndChangingTheToolKeepsTheJobFromStarting)
{
    toolOf(*record, 3).currentTime = 95;
    toolOf(*record, 12).currentTime = 100;
    ASSERT_TRUE(list->checkToolLife());
    answer = 0;
    EXPECT_TRUE(list->showToolLifeMsg());
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].text, text("toolLifeMsg", "Msg") + "3,12");
    EXPECT_EQ(asked[0].buttonTexts, QStringList({text("btnChangeTool", "RIRArid"), text("btnContinue", "RIRArid")}));
    EXPECT_EQ(asked[0].defaultIndex, 0);
    EXPECT_EQ(asked[0].escapeIndex, -1);
    EXPECT_EQ(asked[0].parent, list.get());
}

// Button 1 continues, and -1 stands for a box closed without a choice; both give false. The two
// requests show that an earlier answer is not remembered.
TEST_F(ToolLifeQuestion, ContinuingOrClosingTheBoxLetsTheJobStart)
{
    toolOf(*record, 5).currentTime = 100;
    ASSERT_TRUE(list->checkToolLife());
    answer = 1;
    EXPECT_FALSE(list->showToolLifeMsg());
    answer = -1;
    EXPECT_FALSE(list->showToolLifeMsg());
    EXPECT_EQ(asked.size(), 2);
    EXPECT_TRUE(asked[0].text.endsWith(": 5"));
}

TEST_F(ToolLifeQuestion, NoWornToolAsksNothing)
{
    EXPECT_FALSE(list->checkToolLife());
    EXPECT_FALSE(list->showToolLifeMsg());
    EXPECT_TRUE(asked.isEmpty());
}

TEST_F(ToolLifeTest, TheExitButtonSignalsExit)
{
    QSignalSpy spy(list.get(), &ZyToolServiceLifeWidget::signalExit);
    auto exit = list->findChild<QPushButton *>("btnExit");
    ASSERT_TRUE(exit);
    EXPECT_EQ(exit->toolTip(), text("ButtonExit", "Common"));
    exit->click();
    EXPECT_EQ(spy.count(), 1);
}
