// Whole programs streamed the way the driver streams them: batches while rx reports room, a write
// that blocks while a batch does not fit (back-pressure), and a machine that never runs dry.

#include "MachineTestUtil.h"

#include <cstdio>

using namespace ZySim;
using namespace ZySim::test;

namespace {

class Streamer {
public:
    explicit Streamer(SimMachine& m) : m_(m) {}

    // Streams every line in batches of at least batchBytes, each sent once rx is above threshold.
    void stream(const std::vector<std::string>& lines, int batchBytes, int threshold) {
        std::size_t next = 0;
        while (next < lines.size()) {
            while (m_.status().rx <= threshold) step();
            int bytes = 0;
            while (next < lines.size() && bytes < batchBytes) {
                // A line that does not fit waits, as a blocked bulk write would.
                while (m_.receiveLine(lines[next]) == LineOutcome::Busy) step();
                bytes += int(lines[next].size()) + 1;
                ++next;
            }
            sending_ = true;
            step();
        }
        sending_ = false;
    }

    int starvedMs() const { return starved_; }

private:
    void step() {
        if (sending_ && m_.status().stat != CtrlState::Run) ++starved_;
        m_.advanceMicros(kMs);
    }

    SimMachine& m_;
    bool sending_ = false;
    int starved_ = 0;
};

std::string format(const char* fmt, int n, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, n, v);
    return buf;
}

TEST(Stream, RawProgramEndsAtItsEndPointInProgramEnd) {
    MachineConfig c;
    c.firmwareVersion = 1999.5;
    SimMachine m(c);
    std::vector<std::string> program;
    const int moves = 3000;
    for (int i = 1; i <= moves; ++i) program.push_back(format("N%dG1X%.3fF1200", i, 0.5 * i));  // 25 ms each
    program.push_back("N3001M30");

    Streamer s(m);
    s.stream(program, 20000, 5000);
    m.runUntilIdle(kLimit);
    const MachineStatus st = m.status();
    EXPECT_EQ(s.starvedMs(), 0);
    EXPECT_EQ(st.stat, CtrlState::ProgramEnd);
    EXPECT_EQ(st.line, moves + 1);
    EXPECT_EQ(st.n, moves + 1);
    EXPECT_DOUBLE_EQ(st.mpo[AxisX], 1500.0);
    EXPECT_EQ(st.timeUs, std::int64_t(moves) * 25 * kMs);  // never waited for a line
    EXPECT_EQ(st.rx, 32768);
    EXPECT_EQ(st.qr, 48);
    EXPECT_EQ(errorCodes(m), std::vector<int>());
}

TEST(Stream, TimedBlocksRunBackToBack) {
    SimMachine m;
    m.setWorkOffset(54, {0, 0, -20, 0, 0});
    m.setToolLength(3, 20.0);
    std::vector<std::string> blocks = {"G43H3", "G103S12000"};
    const int count = 20000;
    for (int i = 1; i <= count; ++i) blocks.push_back(format("N%dG97X%.5fZ0.00000D1.0", 1 + i / 100, 0.001 * i));
    blocks.insert(blocks.end(), {"G105", "G109", "M30"});

    Streamer s(m);
    s.stream(blocks, 20000, 5000);
    m.runUntilIdle(kLimit);
    const MachineStatus st = m.status();
    EXPECT_EQ(s.starvedMs(), 0);
    EXPECT_EQ(st.timeUs, std::int64_t(count) * kMs);
    EXPECT_EQ(st.stat, CtrlState::ProgramEnd);
    EXPECT_EQ(st.line, 1 + count / 100);
    expectPosition(st.mpo, {20.0, 0, 0, 0, 0});  // work Z 0 with G54 Z -20 and a 20 mm tool
    expectPosition(st.pos, {20.0, 0, 0, 0, 0});
    EXPECT_EQ(st.spindleState, 0);
    EXPECT_EQ(errorCodes(m), std::vector<int>());
}

}  // namespace

// A stream of G97 blocks that runs dry between two blocks counts the gap as starved; the wait
// before a line of another kind does not count.
TEST(Stream, GapsBetweenBlocksCountAsStarved) {
    SimMachine m;
    ASSERT_EQ(m.receiveLine("N1G97X0.001D1.0"), LineOutcome::Accepted);
    m.advance(5);  // 1 ms of block, 4 ms dry
    ASSERT_EQ(m.receiveLine("N2G97X0.002D1.0"), LineOutcome::Accepted);
    m.advance(1);
    EXPECT_EQ(m.status().starvedUs, 4000);
    m.advance(10);
    ASSERT_EQ(m.receiveLine("N3G4P0.001"), LineOutcome::Accepted);
    m.advance(1);
    ASSERT_EQ(m.receiveLine("N4G97X0.003D1.0"), LineOutcome::Accepted);
    m.advance(3);
    EXPECT_EQ(m.status().starvedUs, 4000);
}
