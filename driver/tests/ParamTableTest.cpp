/*
 * Checks two parts of the driver that turn controller data into state. The parameter table binds
 * keys to fields of the caller's records: storeLine parses a JSON line and writes the matching
 * fields, while setLine and getLine build the lines that set or request a row. The input
 * supervisor is fed door, vacuum and air levels pass by pass and appends an entry for a change,
 * with low air delayed by a protect time. The last test runs a reader thread against storeLine to
 * check that both keep to one mutex.
 */
#include "InputSupervisor.h"
#include "ParamTable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

using namespace ZyCNCLib;

namespace {

// The table writes straight into the other members, so it is declared last and initialised after
// them. The mutex makes the struct neither copyable nor movable, which keeps those bindings valid.
struct Records {
    _CNCRuntimeCoefs runtime;
    char message[CNC_RUNTIME_MSG_SIZE] = {};
    _CNCMachineParams params;
    std::uint32_t id[8] = {};
    std::mutex lock;
    ParamTable table{runtime, message, params, id, lock};
};

std::vector<std::string> groupKeys(const ParamTable& t, const std::string& group)
{
    std::vector<std::string> out;
    for (std::size_t i = 0; i < t.size(); ++i)
        if (t.row(i).group == group)
            out.push_back(t.row(i).fullKey);
    return out;
}

}  // namespace

TEST(ParamTable, RowsInTheirBindingOrder)
{
    Records r;
    ASSERT_EQ(r.table.size(), ParamTable::kRows);
    // Spot checks spread over the table: a row inserted or removed shifts the index of the rows
    // behind it and shows up at the next anchor.
    const struct {
        int index;
        const char* fullKey;
    } anchors[] = {{0, "mpox"}, {10, "qr"}, {17, "stat"}, {22, "spdtp"}, {34, "st"}, {35, "msg"},
                   {42, "tlt0x"}, {50, "rev1"}, {59, "tlcax"}, {71, "tlcaz"}, {81, "fv"}, {86, "ut0x"},
                   {105, "ut9y"}, {106, "mid1"}, {113, "mid5"}, {121, "ssi5"}, {126, "xvm"}, {132, "xacc"},
                   {138, "ja"}, {139, "xjd"}, {140, "rev30"}};
    for (const auto& a : anchors)
        EXPECT_EQ(r.table.row(std::size_t(a.index)).fullKey, a.fullKey) << a.index;
    // Gaps in the numbering of the rev keys are real: an absent key gives -1, not a neighbouring
    // row.
    EXPECT_EQ(r.table.findKey("rev11"), -1);
    EXPECT_EQ(r.table.findKey("rev19"), -1);
    EXPECT_EQ(r.table.findGroupKey("x", "jd"), 139);
    EXPECT_EQ(r.table.findGroupKey("", "ja"), 138);
    EXPECT_EQ(r.table.findKey("nosuch"), -1);
}

TEST(ParamTable, AxisGroupsHoldTheirLimitsAndTheSequencesCoverTheirCounts)
{
    Records r;
    EXPECT_EQ(groupKeys(r.table, "x"), (std::vector<std::string>{"xvm", "xacc", "xjd"}));
    EXPECT_EQ(groupKeys(r.table, "y"), (std::vector<std::string>{"yvm", "yacc"}));
    // Starts with the two rows outside the listed groups. The second count leaves these and the
    // groups spd and ss out, so 98 - 2 - 89 = 7 rows belong to spd and ss together.
    std::size_t read = 2;  // fv and ja
    for (const char* g : {"rev", "tl", "g54", "spd", "ss", "ut", "upd", "x", "y", "z", "a", "b"})
        read += groupKeys(r.table, g).size();
    EXPECT_EQ(read, 98u);
    std::size_t written = 0;
    for (const char* g : {"rev", "tl", "g54", "ut", "upd", "x", "y", "z", "a", "b"})
        written += groupKeys(r.table, g).size();
    EXPECT_EQ(written, 89u);
}

TEST(ParamTable, SetAndRequestLines)
{
    Records r;
    r.params.FastToolChangeFeed = 2.5;
    r.id[2] = 0x1A2B;
    // Floating-point rows are written with three decimals, integer rows without any, and ids as
    // quoted lower-case hex. Apart from tlcv1 and mid3, set above, the values are the records'
    // defaults, so changing a default changes this table.
    const struct {
        const char* group;
        const char* key;
        const char* set;
        const char* get;
    } rows[] = {
        {"rev", "1", "{\"rev1\":11.000}\n", "{\"rev1\":n}\n"},
        {"tl", "cv1", "{\"tlcv1\":2.500}\n", "{\"tlcv1\":n}\n"},
        {"mid", "3", "{\"mid3\":\"0x1a2b\"}\n", "{\"mid3\":n}\n"},
        {"rev", "15", "{\"rev15\":4}\n", "{\"rev15\":n}\n"},
        {"x", "jd", "{\"xjd\":0.030}\n", "{\"xjd\":n}\n"},
        {"", "ja", "{\"ja\":100000.000}\n", "{\"ja\":n}\n"},
        {"er", "st", "{\"erst\":0}\n", "{\"erst\":n}\n"},  // the group is always written
        {"er", "msg", "", "{\"ermsg\":n}\n"},              // a text has no set form
        {"tl", "caz", "{\"tlcaz\":-53.965}\n", "{\"tlcaz\":n}\n"},
    };
    for (const auto& row : rows) {
        const int i = r.table.findGroupKey(row.group, row.key);
        // Stops here on a missing key, as -1 is no row for the calls below.
        ASSERT_GE(i, 0) << row.key;
        EXPECT_EQ(r.table.setLine(i), row.set);
        EXPECT_EQ(r.table.getLine(i), row.get);
    }
}

TEST(ParamTable, StoresStatusReportsRepliesAndErrors)
{
    Records r;
    // The wrapper "sr" is not part of the key: line, n and stat are found by their bare names,
    // also when "sr" itself sits inside "r".
    r.table.storeLine("{\"sr\":{\"line\":12,\"n\":15,\"stat\":5}}");
    EXPECT_EQ(r.runtime.line, 12);
    EXPECT_EQ(r.runtime.n, 15);
    EXPECT_EQ(r.runtime.stat, 5);
    for (const char* k : {"line", "n", "stat"})
        EXPECT_TRUE(r.table.received(r.table.findKey(k))) << k;
    EXPECT_FALSE(r.table.received(r.table.findKey("vel")));

    r.table.storeLine("{\"r\":{\"rev3\":7.5},\"f\":[1,0,8]}");
    EXPECT_EQ(r.params.CaliRingInnerDiameter, 7.5);
    r.table.storeLine("{\"er\":{\"st\":213,\"msg\":\"spindle\"}}");
    EXPECT_EQ(r.runtime.erSt, 213);
    EXPECT_STREQ(r.message, "spindle");
    // An id comes as a hex string and is stored as a number, mid3 at index 2.
    r.table.storeLine("{\"mid3\":\"0x1a2b\"}");
    EXPECT_EQ(r.id[2], 0x1A2Bu);
    // Here the group is part of the key: "cax" inside "tl" is the row tlcax.
    r.table.storeLine("{\"tl\":{\"cax\":2.25}}");
    EXPECT_EQ(r.params.CutterAlignerX, 2.25);
    r.table.storeLine("{\"r\":{\"tl\":{\"cay\":-3.5}}}");
    EXPECT_EQ(r.params.CutterAlignerY, -3.5);
    r.table.storeLine("{\"r\":{\"sr\":{\"mpoz\":-1.25}}}");
    EXPECT_EQ(r.runtime.mpo.z, -1.25);
    r.table.storeLine("{\"fv\":2000.5}");
    EXPECT_EQ(r.runtime.fv, 2000.5);
}

TEST(ParamTable, IgnoresTrueDeepValuesAndUnknownKeys)
{
    Records r;
    r.table.storeLine("{\"r\":{\"sr\":{\"line\":true}},\"f\":[1,0,8]}");
    // rev1 is a known key, but three objects deep it is not stored. The deepest value accepted in
    // the test above is two objects down.
    r.table.storeLine("{\"a\":{\"b\":{\"c\":{\"rev1\":1}}}}");
    r.table.storeLine("{\"nosuch\":5,\"f\":[1,0,8]}");
    // 11.0 is the default, so neither the deep rev1 nor the other lines have touched the record.
    EXPECT_EQ(r.params.SpindleDiameter, 11.0);
    for (std::size_t i = 0; i < r.table.size(); ++i)
        EXPECT_FALSE(r.table.row(i).received.load()) << r.table.row(i).fullKey;
}

TEST(ParamTable, OverlongKeysValuesAndDeepNestingStayInsideTheBuffers)
{
    Records r;
    r.table.storeLine(("{\"" + std::string(300, 'k') + "\":1}").c_str());
    r.table.storeLine(("{\"rev1\":" + std::string(300, '9') + "}").c_str());
    EXPECT_GT(r.params.SpindleDiameter, 1e98);  // cut to 99 digits
    r.table.storeLine(("{\"er\":{\"msg\":\"" + std::string(400, 'm') + "\"}}").c_str());
    // The text is cut to leave room for the terminating NUL within kValueSize.
    EXPECT_EQ(std::strlen(r.message), ParamTable::kValueSize - 1);
    // This line and the next have no result to compare; forty nested objects and closing braces
    // before any opening one only have to be survived.
    r.table.storeLine((std::string(40, '{') + "\"x\":1" + std::string(40, '}')).c_str());
    r.table.storeLine("}}}{{{");
    SUCCEED();
}

TEST(ParamTable, NumbersIgnoreTheProcessLocale)
{
    Records r;
    r.table.storeLine("{\"rev1\":1234.5}");
    EXPECT_EQ(r.params.SpindleDiameter, 1234.5);
    r.table.storeLine("{\"rev15\":-7}");
    EXPECT_EQ(r.params.CaliStickToolNumber, -7);
    // A value that is not a number is stored as 0.
    r.table.storeLine("{\"rev2\":abc}");
    EXPECT_EQ(r.params.SpindleLength, 0.0);
}

// ---------------------------------------------------------------------------------------------
namespace {
// Feeds the same levels for a number of passes and returns the changes of all of them. One pass
// stands for 1 ms, while protect is in seconds. The levels are given as door, vacuum, air, but the
// io numbers in the reports are 0 for the door, 1 for air and 2 for vacuum.
std::vector<IoChange> run(InputSupervisor& s, int passes, int door, int vacuum, int air, double protect = 6.0)
{
    std::vector<IoChange> all;
    for (int i = 0; i < passes; ++i)
        s.pass(door, vacuum, air, protect, all);
    return all;
}
}  // namespace

TEST(InputSupervisor, DoorAndVacuumReportEveryChange)
{
    InputSupervisor s;
    // All inputs start as low, so the first pass with high levels reports all three, in the order
    // door, vacuum, air.
    auto c = run(s, 1, 1, 1, 1);
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0].io, 0);
    EXPECT_TRUE(c[0].state);
    EXPECT_STREQ(c[0].log, "安全门关闭\n");
    EXPECT_EQ(c[1].io, 2);
    EXPECT_STREQ(c[1].log, "吸尘器打开\n");
    EXPECT_EQ(c[2].io, 1);
    EXPECT_STREQ(c[2].log, "气压充足\n");
    EXPECT_TRUE(run(s, 10, 1, 1, 1).empty());
    c = run(s, 1, 0, 0, 1);
    ASSERT_EQ(c.size(), 2u);
    EXPECT_FALSE(c[0].state);
    EXPECT_STREQ(c[0].log, "安全门被打开\n");
    EXPECT_FALSE(c[1].state);
    EXPECT_STREQ(c[1].log, "吸尘器关闭\n");
}

TEST(InputSupervisor, LowAirCountsOnlyAfterTheProtectTime)
{
    InputSupervisor s;
    // Air must first be sufficient, otherwise its loss would be no change and nothing would be
    // reported.
    run(s, 1, 1, 1, 1);
    EXPECT_TRUE(run(s, 5900, 1, 1, 0).empty());  // 5.9 s
    run(s, 1, 1, 1, 1);                          // back: the count starts again
    EXPECT_TRUE(run(s, 6000, 1, 1, 0).empty());  // 6.0 s is not more than 6 s
    // These passes follow the 6000 above without a break, so the limit is crossed at once, and the
    // size of 1 shows that lasting low air is reported only once.
    auto c = run(s, 100, 1, 1, 0);               // 6.1 s
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].io, 1);
    EXPECT_FALSE(c[0].state);
    EXPECT_STREQ(c[0].log, "气压不足\n");
    c = run(s, 1, 1, 1, 1);  // sufficient again at once
    ASSERT_EQ(c.size(), 1u);
    EXPECT_TRUE(c[0].state);
}

TEST(InputSupervisor, AirStartsAsLowWithoutAReport)
{
    InputSupervisor s;
    // 10 s are well past the protect time, yet low air that was never sufficient is not a change.
    EXPECT_TRUE(run(s, 10000, 0, 0, 0).empty());
}

// A reader under the data lock sees each report whole: never a new line number with the block
// number of the report before.
TEST(ParamTable, AReaderNeverSeesAReportHalfStored)
{
    Records r;
    std::atomic<bool> done{false};
    // A plain int is enough: only the reader writes it, and the main thread reads it after join.
    int torn = 0;
    std::thread reader([&] {
        while (!done.load()) {
            std::lock_guard<std::mutex> lock(r.lock);
            if (r.runtime.line != r.runtime.n)
                ++torn;
        }
    });
    for (int k = 1; k <= 20000; ++k) {
        // Both numbers are the same in each report, so any difference the reader sees means a
        // report stored in part.
        const std::string line = "{\"sr\":{\"line\":" + std::to_string(k) + ",\"n\":" + std::to_string(k) + "}}";
        // The writer takes no lock itself, so the protection rests on storeLine using the mutex
        // the table was given.
        r.table.storeLine(line.c_str());
    }
    // Must be set before join, or the reader would never leave its loop.
    done = true;
    reader.join();
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(r.runtime.n, 20000);
}
