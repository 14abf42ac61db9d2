/*
 * Both classes measure time by counting calls, so their limits hold only at the steady rate the
 * header gives; one reading back to normal sets a count to 0.
 */
#include "InputSupervisor.h"

namespace ZyCNCLib {

void InputSupervisor::pass(int door, int vacuum, int air, double protectSeconds, std::vector<IoChange>& changes)
{
    // Starting from 0, a closed door is reported at the first pass, an open one is not.
    if (door != lastDoor_) {
        lastDoor_ = door;
        changes.push_back({0, door != 0, door != 0 ? "安全门关闭\n" : "安全门被打开\n"});
    }
    if (vacuum != lastVacuum_) {
        lastVacuum_ = vacuum;
        changes.push_back({2, vacuum != 0, vacuum != 0 ? "吸尘器打开\n" : "吸尘器关闭\n"});
    }
    const bool sufficient = air != 0;
    if (sufficient == airSufficient_) {
        airLowPasses_ = 0;
    } else if (sufficient) {
        airSufficient_ = true;
        changes.push_back({1, true, "气压充足\n"});
    } else if (++airLowPasses_ > static_cast<long>(protectSeconds * 1000.0)) {
        // 3 seconds let 3000 low passes go by; the 3001st comes here.
        airSufficient_ = false;
        airLowPasses_ = 0;
        changes.push_back({1, false, "气压不足\n"});
    }
}

int JobWatch::round(bool airLow, bool doorOpen, bool vacuumOff, double protectSeconds, int errorCode)
{
    // Later tests overwrite earlier ones: an error outranks vacuum, door and air.
    int end = 0;
    air_ = airLow ? air_ + 1 : 0;
    if (airLow && air_ >= static_cast<long>(protectSeconds * kRoundsPerSecond))
        end = 10;
    door_ = doorOpen ? door_ + 1 : 0;
    if (doorOpen && door_ >= 25)
        end = 7;
    vacuum_ = vacuumOff ? vacuum_ + 1 : 0;
    if (vacuumOff && vacuum_ > 15000)
        end = 14;
    if (endsJob(errorCode))
        end = 13;
    return end;
}

}  // namespace ZyCNCLib
