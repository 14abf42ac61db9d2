#pragma once

// The planner's only clock: the pause between interpolation passes and the polling step of
// flush. Real time by default; tests hand in a ticker that does not sleep.

#include "BkExport.h"

#include <memory>

namespace bk {

class BK_EXPORT Ticker
{
public:
    virtual ~Ticker();
    virtual void waitTick() = 0; // between two interpolation passes (1 ms)
    virtual void waitPoll() = 0; // one polling step while flush waits (1 ms)

    // 1 ms on the monotonic clock.
    static std::shared_ptr<Ticker> realTime();
    // Only yields the processor.
    static std::shared_ptr<Ticker> immediate();
};

} // namespace bk
