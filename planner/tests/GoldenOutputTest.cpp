// The whole block text of generated programs, pinned by its length and checksum: a faster
// planner must write the same bytes.

#include "PlannerFixture.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace bk;
using namespace bk::test;

namespace {

// Plans two generated programs in full and compares the byte count and a 64-bit FNV-1a hash of the
// text with pinned values, so no expected text has to be stored. Each parameter row picks the
// generator and the number of lines.
std::uint64_t fnv1a(const std::string& text)
{
    std::uint64_t h = 1469598103934665603ull;
    // A signed char above 127 would be sign-extended and flip the upper bits of h too.
    for (const unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

struct GoldenCase
{
    const char* name;
    bool smooth;
    int lines;
    std::size_t bytes;
    std::uint64_t checksum;
};

void PrintTo(const GoldenCase& c, std::ostream* out)
{
    *out << c.name;
}

class GoldenOutput : public ::testing::TestWithParam<GoldenCase>
{
};

TEST_P(GoldenOutput, WholeTextIsUnchanged)
{
    const GoldenCase& c = GetParam();
    auto planner = manualPlanner();
    const Program program = c.smooth ? smoothProgram(c.lines) : generateProgram(c.lines, 2024, 0.2);
    testing::internal::CaptureStdout();
    const std::string text = planManually(*planner, program);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(text.size(), c.bytes);
    // A mismatch prints the new hash in hex, the form the table uses.
    EXPECT_EQ(fnv1a(text), c.checksum) << std::hex << fnv1a(text);
}

INSTANTIATE_TEST_SUITE_P(Programs, GoldenOutput,
                         ::testing::Values(GoldenCase{"smooth", true, 3000, 280113, 0x7b6e5d86d7b7effdull},
                                           GoldenCase{"corners", false, 1500, 4822727, 0xd38c011935a705fcull}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
