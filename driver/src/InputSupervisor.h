#pragma once
// The status thread's watch over the three supervised inputs, one pass at a time (a pass is
// about one millisecond): the door and the vacuum cleaner report every change, low air pressure
// only once it has lasted longer than the protect time.

#include <vector>

namespace ZyCNCLib {

struct IoChange {
    int io;      // 0 door, 1 air pressure, 2 vacuum cleaner
    bool state;  // door closed, air sufficient, vacuum running
    const char* log;
};

class InputSupervisor {
public:
    // door: i2; vacuum: 1 when its supervision is off, else i5; air: i1, or 1 with the check off.
    void pass(int door, int vacuum, int air, double protectSeconds, std::vector<IoChange>& changes);

private:
    int lastDoor_ = 0;
    int lastVacuum_ = 0;
    bool airSufficient_ = false;  // the reported state starts as low
    long airLowPasses_ = 0;
};

}  // namespace ZyCNCLib
