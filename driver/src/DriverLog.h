#pragma once
// The operation log every thread of a driver object writes to, the receive log, the temporary
// folder beside the program and the trimming of old logs. Logs are UTF-8 text.

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

namespace ZyCNCLib {

constexpr std::uintmax_t kLogKeepBytes = 20000000;

// A log that reaches rollBytes while it is written is renamed to <name>.1 (the older ones move up
// to <name>.2 ...) and started afresh; files beyond keptFiles in all are removed. So a suite left
// running with an idle machine keeps at most keptFiles * rollBytes of each log.
// The roll size lies above the size kept when a port opens, so that a trimmed log is written on.
struct LogRoll {
    std::uintmax_t rollBytes = 25000000;
    int keptFiles = 5;
};
// Renames path to path.1, path.1 to path.2 ... and removes the file that would be number keptFiles.
void rollLogFiles(const std::string& path, int keptFiles);

// "2026_12_15_03_36_27 :  "
std::string logTimePrefix();
// "2026_12_15_03_36_27_"
std::string tempDatePrefix();
// <program folder>/Temp/[date prefix]name; the Temp folder is created when missing.
std::string makeTempPath(bool withDate, const std::string& name);
// What jobs leave in Temp/ beside the logs: the prepared programs of jobs that never came to their
// end (a kill, a power cut: a job that ends removes its own) and the planner traces, one per
// controller, each as large as its last job. The newest keptJobs of each kind stay, the older ones
// are removed; nothing else in the folder is touched. Returns how many files were removed.
constexpr int kKeptJobFiles = 3;
int pruneJobFiles(int keptJobs = kKeptJobFiles);
// Whether a name in Temp/ is a prepared program ("<date prefix>Temp__NC[_n].NC") or a planner
// trace ("lastoutG97FILE[_id].CSV").
bool isPreparedProgramName(const std::string& name);
bool isPlannerTraceName(const std::string& name);
// The controller id as part of a file name: only characters that keep the name a plain file name.
std::string fileNamePart(const std::string& id);
// Keeps the last keepBytes of the file (without a cut-off UTF-8 sequence at the front).
// The file is replaced whole; a file that cannot be read is left alone.
bool trimLogFile(const std::string& path, std::uintmax_t keepBytes = kLogKeepBytes);
// printf into a string, any length.
std::string formatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formatTextV(const char* format, va_list args);

class DriverLog {
public:
    void setPath(const std::string& path);
    std::string path() const;
    // The lock around whole open-write-close cycles, also held while the file is trimmed.
    std::mutex& lock() { return mutex_; }

    void write(const std::string& text);     // with the time prefix
    void writeRaw(const std::string& text);  // without
    void writef(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void setRoll(const LogRoll& roll);

private:
    void append(const std::string& text, bool prefix);
    mutable std::mutex mutex_;
    std::string path_;
    LogRoll roll_;
};

// Kept open while the receive thread runs; written by that thread alone.
class ReceiveLog {
public:
    ~ReceiveLog() { close(); }
    bool open(const std::string& path);
    bool isOpen() const { return file_ != nullptr; }
    void writeLine(const char* line, std::size_t length);
    void close();
    void setRoll(const LogRoll& roll) { roll_ = roll; }

private:
    std::FILE* file_ = nullptr;
    std::string path_;
    std::uintmax_t size_ = 0;
    LogRoll roll_;
};

}  // namespace ZyCNCLib
