#pragma once
// Drives a SimMachine from the real clock with a time-scale factor: simulated time runs `scale`
// times as fast as real time.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace ZySim {

class SimMachine;

// Turns real time stamps into simulated microseconds; the fraction below one microsecond is
// carried over, so no time is lost between calls.
class ScaledClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    static constexpr double kMinScale = 0.001;
    static constexpr double kMaxScale = 100000.0;

    explicit ScaledClock(double scale = 1.0);
    void start(TimePoint now);
    // Simulated microseconds since the previous call (or since start).
    std::int64_t elapsedMicros(TimePoint now);
    // Takes effect from now on; time already passed keeps the old scale.
    void setScale(double scale, TimePoint now);
    double scale() const { return scale_; }

private:
    double scale_;
    TimePoint last_{};
    double carry_ = 0.0;
    bool started_ = false;
};

// A thread that advances the machine every period; after each advance it calls onTick (outside the
// machine's lock) so the link layer can send status reports and events from the same beat.
class MachineClock {
public:
    MachineClock(SimMachine& machine, double scale,
                 std::chrono::microseconds period = std::chrono::milliseconds(1));
    ~MachineClock();  // stops and joins
    MachineClock(const MachineClock&) = delete;
    MachineClock& operator=(const MachineClock&) = delete;

    void setOnTick(std::function<void(std::int64_t advancedMicros)> onTick);  // before start
    void start();
    // When it returns the thread has ended and onTick is not running. Not to be called from onTick.
    void stop();
    void setScale(double scale);
    bool running() const { return running_; }

private:
    void run();

    SimMachine& machine_;
    std::chrono::microseconds period_;
    std::function<void(std::int64_t)> onTick_;
    std::mutex mutex_;
    std::condition_variable wake_;
    ScaledClock clock_;
    std::thread thread_;
    std::atomic<bool> running_{false};
    bool stopRequested_ = false;
};

}  // namespace ZySim
