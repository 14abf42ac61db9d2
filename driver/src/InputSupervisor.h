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

// The job monitor's counters, one round (20 ms) at a time: low air for the protect time, the
// door open for 0.5 s, the vacuum cleaner off for 5 minutes, or a controller error end the job.
class JobWatch {
public:
    static constexpr long kRoundsPerSecond = 50;
    // The end state the job takes this round (10 air, 7 door, 14 vacuum, 13 error), or 0.
    int round(bool airLow, bool doorOpen, bool vacuumOff, double protectSeconds, int errorCode);
    // A controller error that ends the job (201 and 202 are only warnings).
    static bool endsJob(int errorCode) { return errorCode != 0 && errorCode != 201 && errorCode != 202; }

private:
    long air_ = 0;
    long door_ = 0;
    long vacuum_ = 0;
};

}  // namespace ZyCNCLib
