/*
 * Holds process-wide settings that callers on different threads can read and change: a base
 * folder, a factor for waits and a silence limit. The folder is a string and so sits behind a
 * mutex, while the two numbers are atomics read without it. driverSleep takes its length from
 * driverScaled, so a new factor applies from the next wait on.
 */
#include "Tarn/DriverEnvironment.h"

#include <atomic>
#include <mutex>
#include <thread>

#include <limits.h>
#include <unistd.h>

namespace ZyCNCLib {

namespace {

std::mutex folderMutex;
std::string folderOverride;

std::string executableFolder()
{
    char buf[PATH_MAX + 1];
    // readlink writes no terminator, so the string below is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", buf, PATH_MAX);
    if (n <= 0)
        return ".";
    std::string path(buf, static_cast<std::size_t>(n));
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : (slash == 0 ? std::string("/") : path.substr(0, slash));
}

std::atomic<double> timeScale{1.0};

constexpr std::chrono::milliseconds kSilenceLimit{2000};
std::atomic<long long> silenceLimitMs{kSilenceLimit.count()};

}  // namespace

std::string programFolder()
{
    std::lock_guard<std::mutex> lock(folderMutex);
    if (!folderOverride.empty())
        return folderOverride;
    // Looked up once, at the first call without an override; setting an empty override comes back
    // to it.
    static const std::string own = executableFolder();
    return own;
}

void setProgramFolder(const std::string& folder)
{
    std::lock_guard<std::mutex> lock(folderMutex);
    folderOverride = folder;
}

// NaN fails the comparison too and becomes 0, as a negative scale does.
void setDriverTimeScale(double scale) { timeScale = scale > 0.0 ? scale : 0.0; }

double driverTimeScale() { return timeScale.load(); }

std::chrono::microseconds driverScaled(std::chrono::microseconds duration)
{
    return std::chrono::microseconds(static_cast<long long>(static_cast<double>(duration.count()) * timeScale.load()));
}

void setControllerSilenceLimit(std::chrono::milliseconds limit)
{
    silenceLimitMs = limit.count() > 0 ? limit.count() : kSilenceLimit.count();
}

std::chrono::milliseconds controllerSilenceLimit() { return std::chrono::milliseconds(silenceLimitMs.load()); }

void driverSleep(std::chrono::microseconds duration)
{
    const auto d = driverScaled(duration);
    if (d.count() > 0)
        std::this_thread::sleep_for(d);
    else
        std::this_thread::yield();
}

}  // namespace ZyCNCLib
