/*
 * Holds the process-wide tick length and millisecond clock of tool-life counting; both can be
 * replaced at run time, and the steady clock starts at its first use, so only differences between
 * readings carry meaning.
 */
#include "settings/ZyToolLifeTiming.h"
#include <QElapsedTimer>
#include <atomic>

namespace ZyCNC {
namespace timing {
namespace {
std::atomic<int> minuteMs{kDefaultToolMinuteMs};

Clock &clock()
{
    static Clock c;
    return c;
}

qint64 steadyMs()
{
    static QElapsedTimer since = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return since.elapsed();
}
} // namespace

int toolMinuteMs()
{
    return minuteMs.load();
}

void setToolMinuteMs(int ms)
{
    minuteMs.store(ms > 0 ? ms : kDefaultToolMinuteMs);
}

qint64 toolClockMs()
{
    return clock() ? clock()() : steadyMs();
}

void setToolClock(Clock c)
{
    clock() = std::move(c);
}

} // namespace timing
} // namespace ZyCNC
