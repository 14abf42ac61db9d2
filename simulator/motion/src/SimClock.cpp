/*
 * Converts real time into simulated microseconds and feeds them to a SimMachine from a background
 * thread. ScaledClock does the arithmetic and carries fractions over, so that rounding does not
 * accumulate; MachineClock owns the thread, which wakes once per period and advances the machine.
 * The mutex protects the clock and the callback but is released while the machine runs.
 */
#include "ZySimMotion/SimClock.h"
#include "foundation/ThreadSignalStack.h"

#include "ZySimMotion/SimMachine.h"

#include <algorithm>
#include <cmath>

namespace ZySim {

namespace {
double clampScale(double s) {
    if (!std::isfinite(s)) return 1.0;
    return std::min(ScaledClock::kMaxScale, std::max(ScaledClock::kMinScale, s));
}
}  // namespace

ScaledClock::ScaledClock(double scale) : scale_(clampScale(scale)) {}

void ScaledClock::start(TimePoint now) {
    last_ = now;
    carry_ = 0.0;
    started_ = true;
}

std::int64_t ScaledClock::elapsedMicros(TimePoint now) {
    if (!started_) {
        start(now);
        return 0;
    }
    if (now <= last_) return 0;
    const double realUs = std::chrono::duration<double, std::micro>(now - last_).count();
    last_ = now;
    const double simUs = realUs * scale_ + carry_;
    // A sum that misses a whole microsecond by rounding noise still counts it.
    const double whole = std::floor(simUs + 1e-6);
    // At scale 0.3, calls 1 microsecond apart return 0, 0, 0, 1: the sums are 0.3, 0.6, 0.9 and
    // 1.2, and 0.2 is carried on.
    carry_ = simUs - whole;
    return std::int64_t(whole);
}

void ScaledClock::setScale(double scale, TimePoint now) {
    if (started_) {
        // Time up to now still runs at the old scale; it is kept in the carry.
        const double realUs = now > last_ ? std::chrono::duration<double, std::micro>(now - last_).count() : 0.0;
        carry_ += realUs * scale_;
        last_ = std::max(last_, now);
    }
    scale_ = clampScale(scale);
}

MachineClock::MachineClock(SimMachine& machine, double scale, std::chrono::microseconds period)
    : machine_(machine),
      period_(std::max(period, std::chrono::microseconds(100))),
      clock_(scale) {}

MachineClock::~MachineClock() { stop(); }

void MachineClock::setOnTick(std::function<void(std::int64_t)> onTick) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Ignored while the thread is running.
    if (!running_) onTick_ = std::move(onTick);
}

void MachineClock::start() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (running_) return;
    stopRequested_ = false;
    // Restarting the clock drops the time that passed while stopped.
    clock_.start(std::chrono::steady_clock::now());
    running_ = true;
    thread_ = std::thread([this] { core::useOwnSignalStack(); run(); });
}

void MachineClock::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!running_) return;
        // Set under the mutex so that run() cannot miss it between checking and waiting. The join
        // happens outside the lock because run() needs the mutex to finish. onTick must not call
        // stop(), as the thread would join itself.
        stopRequested_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    running_ = false;
}

void MachineClock::setScale(double scale) {
    std::lock_guard<std::mutex> lock(mutex_);
    clock_.setScale(scale, std::chrono::steady_clock::now());
}

void MachineClock::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopRequested_) {
        wake_.wait_for(lock, period_, [this] { return stopRequested_; });
        if (stopRequested_) break;
        const std::int64_t us = clock_.elapsedMicros(std::chrono::steady_clock::now());
        // Copied under the lock, then called without it, so setScale() and stop() need not wait
        // for the machine.
        auto onTick = onTick_;
        lock.unlock();
        machine_.advanceMicros(us);
        if (onTick) onTick(us);
        lock.lock();
    }
}

}  // namespace ZySim
