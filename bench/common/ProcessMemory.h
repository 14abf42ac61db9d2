#pragma once
// Peak and current resident size of a fresh process, for benchmarks that measure memory: the
// program starts itself again with a variable set, the child does one side's work and writes
// its figures to standard output, and the parent reads them back.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace benchmem {

// Bytes of this process from /proc/self/status: field is "VmRSS:" or "VmHWM:"; -1 if unread.
inline double residentBytes(const char *field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, n, field) == 0)
            return std::atof(line.c_str() + n) * 1024.0;
    return -1;
}

// Sets the peak back to what is resident now; false when the system kept it.
inline bool resetPeak()
{
    {
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5";
    }
    return residentBytes("VmHWM:") <= residentBytes("VmRSS:") + 1e6;
}

// Runs this program again with variable set to value and returns what it wrote; false when it
// could not start or did not end with status 0.
inline bool runChild(const char *variable, const std::string &value, std::string &out)
{
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        setenv(variable, value.c_str(), 1);
        execl("/proc/self/exe", "child", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    out.clear();
    char buf[256];
    ssize_t got;
    while ((got = read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, size_t(got));
    close(fds[0]);
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A child's report: its peak and what it keeps, both above before (bytes resident when it began).
inline void reportPeakAndKept(double before)
{
    std::printf("%.0f %.0f\n", residentBytes("VmHWM:") - before, residentBytes("VmRSS:") - before);
    std::fflush(stdout);
}

// Runs the child of one side ("ours <faces>" or "cgal <faces>") and reads its report.
inline bool runSide(const char *variable, const char *side, long faces, double &peak, double &kept)
{
    std::string out;
    return runChild(variable, std::string(side) + " " + std::to_string(faces), out) &&
           std::sscanf(out.c_str(), "%lf %lf", &peak, &kept) == 2;
}

// Both sides' child runs and the counters of the row: peaks, kept sizes and their ratios.
template <class State>
void peakRow(State &state, const char *variable, long faces)
{
    double oursPeak = 0, oursKept = 0, cgalPeak = 0, cgalKept = 0;
    for (auto _ : state)
        if (!runSide(variable, "ours", faces, oursPeak, oursKept) || !runSide(variable, "cgal", faces, cgalPeak, cgalKept))
            state.SkipWithError("a child run failed");
    state.counters["ours_peak_MB"] = oursPeak / 1e6;
    state.counters["cgal_peak_MB"] = cgalPeak / 1e6;
    state.counters["ratio"] = oursPeak / cgalPeak;
    state.counters["ours_kept_MB"] = oursKept / 1e6;
    state.counters["cgal_kept_MB"] = cgalKept / 1e6;
    state.counters["kept_ratio"] = oursKept / cgalKept;
}

} // namespace benchmem
