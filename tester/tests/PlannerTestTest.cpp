// The planner test: against a recording stand-in planner (calls, answers, the last-line flag,
// flushes), then against the real planner and its five CSV files.

#include "PlannerTest.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

using namespace tester;

namespace {

// Records every call as a short text; addLine answers from a script (0 once it runs out).
class RecordingPlanner : public CBkNURBS
{
public:
    // The tests compare this list whole or in part, so both the wording and the order of the
    // entries matter.
    std::vector<std::string> calls;
    std::deque<int> answers;
    bool fullForever = false;  // answers 1 once the script runs out
    std::deque<int> flushAnswers;  // 1: a batch waits (0 once it runs out)
    // Set by stop() and read by the destroy hook, which is how the tests see that stopping came
    // before the release.
    bool stopped = false;
    // Slots 0 and 1 are filled by setTraceFiles and slot 2 by setSegmentTrace; dumped holds the
    // pair from the latest dumpBlocks call.
    FILE *trace[3] = {};
    FILE *dumped[2] = {};

    bool setMachinePosition(const double pos[5]) override
    {
        // The first and last elements stand for the whole array, so a wrong value between them
        // would not show up in the record.
        calls.push_back("pos " + num(pos[0]) + num(pos[4]));
        return true;
    }
    bool setWorkOffset(const double o[6]) override
    {
        calls.push_back("offset " + num(o[0]) + num(o[5]));
        return true;
    }
    bool setToolLength(double l) override
    {
        calls.push_back("tool " + num(l));
        return true;
    }
    int setAxisLimit(BkAxisLimit *l, int axis) override
    {
        calls.push_back("limit " + std::to_string(axis) + " " + num(l->maxVelocity) + num(l->maxVelocity2) +
                        num(l->accelPerSec2) + num(l->jerk));
        return 0;
    }
    int setJerkAccel(double j, double a) override
    {
        calls.push_back("jerk " + num(j) + num(a));
        return 0;
    }
    // Calls to the reserved and conversion methods leave no entry, so the expected lists say
    // nothing about them.
    bool reserved5() override { return true; }
    bool setJunction(double d, double a) override
    {
        calls.push_back("junction " + num(d) + num(a));
        return true;
    }
    int addLine(const char *line, bool isLast, double feed) override
    {
        const int a = answers.empty() ? (fullForever ? 1 : 0) : answers.front();
        if (!answers.empty())
            answers.pop_front();
        // A last line "G1 X1" answered with 0 is recorded as "add G1 X1 last -> 0". Any feed other
        // than 1.0 adds " feed?", which makes the comparison with an expected list fail.
        calls.push_back(std::string("add ") + line + (isLast ? " last" : "") + (feed == 1.0 ? "" : " feed?") +
                        " -> " + std::to_string(a));
        return a;
    }
    int getBlocks(char *, int) override { return 0; }
    int convertMCode(char *, const char *, int *) override { return 0; }
    int flush() override
    {
        const int a = flushAnswers.empty() ? 0 : flushAnswers.front();
        if (!flushAnswers.empty())
            flushAnswers.pop_front();
        // The answer is written only when it is 1, so a plain "flush" marks the call that ended
        // the batches.
        calls.push_back(a ? "flush -> 1" : "flush");
        return a;
    }
    int stop() override
    {
        calls.push_back("stop");
        stopped = true;
        return 0;
    }
    int reserved12(int) override { return 0; }
    int dumpBlocks(FILE **csv, FILE **text) override
    {
        dumped[0] = *csv;
        dumped[1] = *text;
        // A null file gets a different text, so it breaks the expected list instead of passing
        // unnoticed.
        calls.push_back(*csv && *text ? "dump" : "dump without files");
        return 0;
    }
    int dumpPoints(FILE **) override { return 0; }
    int setTraceFiles(FILE **a, FILE **b) override
    {
        trace[0] = *a;
        trace[1] = *b;
        calls.push_back(*a && *b ? "traces" : "traces without files");
        return 0;
    }
    void setSegmentTrace(FILE **f) override
    {
        trace[2] = *f;
        calls.push_back(*f ? "segments" : "segments without file");
    }
    void printJunctionFeeds() override {}

private:
    static std::string num(double v)
    {
        char b[32];
        // %g drops trailing zeros, so 205000.0 reads "205000;" and 0.03 reads "0.03;", as kSetUp
        // spells them.
        std::snprintf(b, sizeof b, "%g;", v);
        return b;
    }
};

// The twelve calls expected before the first program line. run() cuts off as many entries as this
// list has, so a new set-up call has to be added here or it will appear in the results of other
// tests.
const std::vector<std::string> kSetUp = {
    "pos 0;0;", "offset 0;0;", "tool 0;",
    "limit 0 3000;3000;1500;205000;", "limit 1 3000;3000;1500;205000;", "limit 2 3000;3000;1500;205000;",
    "limit 3 3000;3000;1500;205000;", "limit 4 3000;3000;1500;205000;",
    "jerk 205000;1500;", "junction 0.03;100000;", "traces", "segments"};

class StandIn : public ::testing::Test {
protected:
    PlannerHooks hooks()
    {
        PlannerHooks h;
        h.make = [this] { return &planner; };
        // The planner is a member of the fixture, so this hook must not delete it. It records the
        // release, and sets destroyed to true only for the same object after stop().
        h.destroy = [this](CBkNURBS *p) {
            destroyed = p == &planner && planner.stopped;
            planner.calls.push_back("destroyed");
        };
        return h;
    }
    QString program(const QByteArray &text)
    {
        const QString path = QDir(dir.path()).filePath("p.nc");
        // The file is closed when f goes out of scope, so the text is on disk before the path is
        // used. A second call overwrites p.nc.
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return path;
    }
    std::vector<std::string> run(const QByteArray &text)
    {
        // Clearing first lets one test call run() twice. The scripted answers are not reset, so
        // they have to be set before each run that needs them.
        planner.calls.clear();
        const PlannerTestRun r = runPlannerTest(program(text), dir.path(), hooks());
        EXPECT_EQ(r.result, PlannerTestRun::Ran);
        // std::min keeps the start iterator within the list when fewer calls than the set-up were
        // recorded; the result is then empty.
        return {planner.calls.begin() + long(std::min(planner.calls.size(), kSetUp.size())), planner.calls.end()};
    }
    QTemporaryDir dir;
    RecordingPlanner planner;
    bool destroyed = false;
};

TEST_F(StandIn, MotionLinesEndWithOneFlushAndDumpThenStopAndDestroy)
{
    // This test keeps the set-up calls and so checks kSetUp itself. The blank line in the program
    // produces no add call.
    planner.calls.clear();
    ASSERT_EQ(runPlannerTest(program("G1 X1\nG1 Y2\n\nG1 Z3\n"), dir.path(), hooks()).result, PlannerTestRun::Ran);
    std::vector<std::string> expected = kSetUp;
    for (const char *c : {"add G1 X1 -> 0", "add G1 Y2 -> 0", "add G1 Z3 last -> 0", "flush", "dump", "stop", "destroyed"})
        expected.push_back(c);
    EXPECT_EQ(planner.calls, expected);
    EXPECT_TRUE(destroyed);
}

TEST_F(StandIn, CrLfGivesTheSameCallsAsLf)
{
    // Each run clears the record and returns a copy, so it does not matter which argument is
    // evaluated first.
    EXPECT_EQ(run("G1 X1\r\nM3 S100\r\nG1 Y2\r\n"), run("G1 X1\nM3 S100\nG1 Y2\n"));
}

TEST_F(StandIn, AnMLineFlushesAndDumpsAtItsPlace)
{
    // The -1 belongs to M5. Its flush and dump come before "G1 Y2" is added, and the usual closing
    // pair still follows the last line.
    planner.answers = {0, -1, 0};
    EXPECT_EQ(run("G1 X1\nM5\nG1 Y2"),
              (std::vector<std::string>{"add G1 X1 -> 0", "add M5 -> -1", "flush", "dump", "add G1 Y2 last -> 0", "flush",
                                        "dump", "stop", "destroyed"}));
}

TEST_F(StandIn, AFullQueueIsDumpedAndTheSameLineOfferedAgain)
{
    // Each 1 leads to a dump and then the same line again with its last flag kept, until the 0
    // accepts it.
    planner.answers = {1, 1, 0};
    EXPECT_EQ(run("G1 X1\n"), (std::vector<std::string>{"add G1 X1 last -> 1", "dump", "add G1 X1 last -> 1", "dump",
                                                        "add G1 X1 last -> 0", "flush", "dump", "stop", "destroyed"}));
}

// A queue that never makes room ends the test with the planner stopped and released.
TEST_F(StandIn, AQueueThatStaysFullEndsTheTest)
{
    planner.fullForever = true;
    const PlannerTestRun r = runPlannerTest(program("G1 X1\nG1 X2\n"), dir.path(), hooks());
    EXPECT_EQ(r.result, PlannerTestRun::QueueStuck);
    // The first line was never accepted, so it does not count as fed and the second is not
    // offered.
    EXPECT_EQ(r.linesFed, 0);
    const std::vector<std::string> calls(planner.calls.begin() + long(kSetUp.size()), planner.calls.end());
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "add G1 X1 -> 1"), kPlannerMaxFullAnswers);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "dump"), kPlannerMaxFullAnswers - 1);
    // With N full answers there are N adds, N - 1 dumps, one stop and one release: 2N + 1 calls,
    // which leaves no room for a closing flush.
    ASSERT_EQ(calls.size(), std::size_t(2 * kPlannerMaxFullAnswers + 1));
    EXPECT_EQ(calls.back(), "destroyed");
    EXPECT_TRUE(destroyed);
}

TEST_F(StandIn, AFlushHandingOverBatchesIsTakenUntilItEnds)
{
    // Each flush that answers 1 is followed by a dump and another flush. The one that answers 0
    // still gets the final dump.
    planner.flushAnswers = {1, 1};
    EXPECT_EQ(run("G1 X1\n"), (std::vector<std::string>{"add G1 X1 last -> 0", "flush -> 1", "dump", "flush -> 1", "dump",
                                                        "flush", "dump", "stop", "destroyed"}));
}

TEST_F(StandIn, TheLastLineFlagGoesToTheLastNonEmptyLine)
{
    // The "\r\n" line is empty once its CR is dropped, so it cannot take the flag from "G1 X2".
    EXPECT_EQ(run("G1 X1\nG1 X2\n\r\n\n"),
              (std::vector<std::string>{"add G1 X1 -> 0", "add G1 X2 last -> 0", "flush", "dump", "stop", "destroyed"}));
}

TEST_F(StandIn, TheFiveFilesAreTheOnesHandedToThePlanner)
{
    run("G1 X1\n");
    // The stored pointers are only compared with null here. They should not be read from, since
    // the run that supplied them is over.
    for (FILE *f : planner.trace)
        EXPECT_NE(f, nullptr);
    EXPECT_NE(planner.dumped[0], nullptr);
    EXPECT_NE(planner.dumped[1], nullptr);
    for (const QString &name : plannerTraceFiles())
        EXPECT_TRUE(QFile::exists(QDir(dir.path()).filePath(name))) << name.toStdString();
}

TEST_F(StandIn, AMissingOrEmptyFileMakesNoPlanner)
{
    PlannerHooks h = hooks();
    int made = 0;
    // This replaces the make hook with a counting one, to show that both kinds of failure are
    // found before a planner is made.
    h.make = [&] {
        ++made;
        return &planner;
    };
    EXPECT_EQ(runPlannerTest(QDir(dir.path()).filePath("none.nc"), dir.path(), h).result, PlannerTestRun::OpenFailed);
    EXPECT_EQ(runPlannerTest(QString(), dir.path(), h).result, PlannerTestRun::OpenFailed);
    EXPECT_EQ(runPlannerTest(program(""), dir.path(), h).result, PlannerTestRun::ReadFailed);
    EXPECT_EQ(made, 0);
}

TEST_F(StandIn, AnUnwritableTraceFolderFeedsNothingAndStillReleasesThePlanner)
{
    const PlannerTestRun r = runPlannerTest(program("G1 X1\n"), QDir(dir.path()).filePath("no/such"), hooks());
    EXPECT_EQ(r.result, PlannerTestRun::TraceFailed);
    // The run stops at this file because its folder does not exist. By then a planner has been
    // made, so it still has to be stopped and released.
    EXPECT_TRUE(r.failedFile.endsWith("LineArcsScurveSourceFile.csv"));
    EXPECT_EQ(planner.calls.back(), "destroyed");
    EXPECT_TRUE(destroyed);
}

TEST(PlannerLines, SplitOnLfWithCrDropped)
{
    // A CR is dropped even in the middle of a line, so "b\rc" becomes "bc". The empty line is kept
    // in the list, which means that skipping blanks is left to the run itself.
    EXPECT_EQ(plannerLines("a\r\nb\rc\n\nd"), (QList<QByteArray>{"a", "bc", "", "d"}));
}

// ---- the real planner ----

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty, which the size and emptiness checks of the
    // caller then report.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(RealPlanner, WritesTheFiveFilesAtAUtf8PathWithTheBlockRows)
{
    QTemporaryDir dir;
    // The space and the Chinese characters in both names check that paths survive the way to the
    // file functions.
    const QString folder = QDir(dir.path()).filePath(QStringLiteral("轨迹 测试"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString nc = QDir(folder).filePath(QStringLiteral("程序.nc"));
    {
        // The inner block closes the file, so its content is written out before the planner test
        // opens it.
        QFile f(nc);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("G90 G1 X10 Y0 F1200\r\nG1 X10 Y10\r\nM5\r\nG1 X0 Y10\r\nG1 X0 Y0\r\n");
    }
    const PlannerTestRun r = runPlannerTest(nc, folder);
    ASSERT_EQ(r.result, PlannerTestRun::Ran);
    // M5 counts as a fed line too: four moves and one M line make five.
    EXPECT_EQ(r.linesFed, 5);
    const QStringList names = plannerTraceFiles();
    for (const QString &name : names)
        EXPECT_TRUE(QFile::exists(QDir(folder).filePath(name))) << name.toStdString();
    // Block rows: five positions "%9.5f" and the duration in ms.
    const QByteArray csv = readAll(QDir(folder).filePath(names[3]));
    // A closing line feed leaves an empty last piece, which is why the loop below skips empty
    // rows.
    const QList<QByteArray> rows = csv.split('\n');
    ASSERT_GT(rows.size(), 2);
    // Five fields end in a comma and may be padded on the left, as 10 becomes " 10.00000". The
    // sixth has neither padding nor comma.
    const QRegularExpression row(QStringLiteral("^( *-?\\d+\\.\\d{5},){5}-?\\d+\\.\\d{5}$"));
    int checked = 0;
    for (const QByteArray &r : rows)
        if (!r.isEmpty()) {
            ASSERT_TRUE(row.match(QString::fromLatin1(r)).hasMatch()) << r.constData();
            ++checked;
        }
    // Without this, a file holding nothing but line feeds would pass the loop unchecked.
    EXPECT_GT(checked, 0);
    EXPECT_FALSE(readAll(QDir(folder).filePath(names[4])).isEmpty());
    // Running twice gives the same files, since each is emptied first.
    const QByteArray first = csv;
    ASSERT_EQ(runPlannerTest(nc, folder).result, PlannerTestRun::Ran);
    // Only the sizes are compared. A second run that appended to the file would make it longer and
    // fail here.
    EXPECT_EQ(readAll(QDir(folder).filePath(names[3])).size(), first.size());
}

} // namespace
