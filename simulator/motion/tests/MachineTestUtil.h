/*
 * Feeds lines to a simulated machine, drains its events into error codes and compares positions
 * axis by axis.
 */
#pragma once
// Small helpers shared by the motion tests.

#include "ZySimMotion/SimMachine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ZySim::test {

// ASSERT_EQ returns from this helper alone: after a refused line the rest are not sent, but the
// calling test goes on.
inline void feed(SimMachine& m, const std::vector<std::string>& lines) {
    for (const std::string& l : lines) ASSERT_EQ(m.receiveLine(l), LineOutcome::Accepted) << l;
}

// Taking the events empties the queue, so a second call returns just the errors raised since.
inline std::vector<int> errorCodes(SimMachine& m) {
    std::vector<int> codes;
    for (const MachineEvent& e : m.takeEvents()) {
        if (e.kind == MachineEvent::Kind::Error) codes.push_back(e.error.code);
    }
    return codes;
}

inline void expectPosition(const AxisValues& actual, const AxisValues& expected, const std::string& what = "") {
    for (int i = 0; i < kAxes; ++i) EXPECT_NEAR(actual[i], expected[i], 1e-9) << what << " axis " << axisLetter(i);
}

constexpr std::int64_t kMs = 1000;            // microseconds
constexpr std::int64_t kLimit = 3600 * 1000 * kMs;  // an hour of simulated time

}  // namespace ZySim::test
