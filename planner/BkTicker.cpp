/*
 * Both tickers hold no state, so one shared instance of each kind serves every caller.
 */
#include "BkTicker.h"

#include <cerrno>
#include <thread>
#include <time.h>

namespace bk {

namespace {

void sleepOneMillisecond()
{
    // A signal that interrupts the relative sleep leaves the unslept time in rest, so the retry
    // waits only for that.
    timespec rest{0, 1000000};
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &rest, &rest) == EINTR) {
    }
}

class RealTimeTicker final : public Ticker
{
public:
    void waitTick() override { sleepOneMillisecond(); }
    void waitPoll() override { sleepOneMillisecond(); }
};

class ImmediateTicker final : public Ticker
{
public:
    void waitTick() override { std::this_thread::yield(); }
    void waitPoll() override { std::this_thread::yield(); }
};

} // namespace

Ticker::~Ticker() = default;

std::shared_ptr<Ticker> Ticker::realTime()
{
    // Built once, on the first call, even when several threads arrive together.
    static const auto ticker = std::make_shared<RealTimeTicker>();
    return ticker;
}

std::shared_ptr<Ticker> Ticker::immediate()
{
    static const auto ticker = std::make_shared<ImmediateTicker>();
    return ticker;
}

} // namespace bk
