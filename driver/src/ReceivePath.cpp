// The receive thread (ring to lines, lines to the parameter table and the caller) and the
// status thread (supervised inputs, runtime reports every 100 ms).

#include "Brannok.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace ZyCNCLib {

namespace {

bool balancedObject(const char* line, std::size_t length)
{
    if (length == 0 || line[0] != '{')
        return false;
    const auto open = std::count(line, line + length, '{');
    const auto close = std::count(line, line + length, '}');
    return open == close;
}

// For an error report, the line it names as refused (member "ln" of er), -1 when it names none;
// -2 for any other line.
int refusedLineOf(const char* line)
{
    const char* er = std::strstr(line, "\"er\":{");
    if (!er)
        return -2;
    const char* ln = std::strstr(er, "\"ln\":");
    if (!ln)
        return -1;
    char* end = nullptr;
    const long v = std::strtol(ln + 5, &end, 10);
    return end != ln + 5 && v >= 0 && v <= INT_MAX ? static_cast<int>(v) : -1;
}

}  // namespace

void Brannok::receiveLoop()
{
    log_->write("CNC接收线程启动\n");
    char line[kLineBuffer];
    int lastError = 0;
    while (receiveState_.load() == 1) {
        std::size_t length = 0;
        if (!link_->takeLine(line, sizeof line, &length)) {
            // Every whole line that had arrived is handled; a partial one waits for its end.
            bytesHandled_ = link_->bytesTaken();
            link_->waitForBytes(driverScaled(std::chrono::milliseconds(1)));
            continue;
        }
        const std::uint64_t taken = link_->bytesTaken();
        if (receiveLog_.isOpen())
            receiveLog_.writeLine(line, length);
        if (balancedObject(line, length)) {
            // The refused line before the code: whoever sees the code finds its line.
            const int refused = refusedLineOf(line);
            if (refused != -2) {
                std::lock_guard<std::mutex> lock(dataMutex_);
                refusedLine_ = refused;
            }
            table_.storeLine(line);
            const bool report = std::strstr(line, "\"sr\":{") != nullptr;
            countRoom(line, report);
            if (report) {
                {
                    std::lock_guard<std::mutex> lock(reportMutex_);
                    ++statusReports_;
                }
                reportArrived_.notify_all();
            }
        }
        bool registered = false;
        withCallback([&](Tarn_IF* cb) {
            registered = true;
            cb->onMessage(line, static_cast<int>(length));
        });
        if (registered) {
            int error;
            {
                std::lock_guard<std::mutex> lock(dataMutex_);
                error = runtime_.erSt;
            }
            if (error != lastError) {
                lastError = error;
                if (error != 0)
                    reportError(error);
            }
        }
        bytesHandled_ = taken;
    }
    receiveLog_.close();
    receiveState_ = 0;
    log_->write("CNC接收线程关闭\n");
}

void Brannok::statusLoop()
{
    log_->write("状态报告线程启动\n");
    {
        std::lock_guard<std::mutex> lock(dataMutex_);
        if (params_.AirPresureProtectTime < 1)
            params_.AirPresureProtectTime = 6.0;
    }
    char snapshotText[CNC_RUNTIME_MSG_SIZE] = {};
    char publishedText[CNC_RUNTIME_MSG_SIZE] = {};
    _CNCRuntimeCoefs snapshot;
    snapshot.erMsg = snapshotText;
    _CNCRuntimeCoefs published;
    published.erMsg = publishedText;
    InputSupervisor inputs;
    std::vector<IoChange> changes;
    int jobLine = 0;
    int jobN = 0;
    // At a job's start the controller still names the lines of whatever it ran before: they
    // are no line of this job until it names another.
    bool inJob = false;
    int seenSerial = 0;
    int staleLine = -1, staleN = -1;
    bool lineMoved = false, nMoved = false;
    auto lastPublished = std::chrono::steady_clock::now();

    while (portOpen_.load()) {
        driverSleep(std::chrono::milliseconds(1));
        if (!callback())
            continue;
        int door, vacuum, air;
        double protect;
        {
            std::lock_guard<std::mutex> lock(dataMutex_);
            door = runtime_.i2;
            vacuum = params_.DisableVacuumCleaner > 0 ? 1 : runtime_.i5;
            air = airCheck_.load() ? runtime_.i1 : 1;
            protect = params_.AirPresureProtectTime;
        }
        changes.clear();
        inputs.pass(door, vacuum, air, protect, changes);
        for (const IoChange& c : changes) {
            withCallback([&](Tarn_IF* cb) { cb->onIoChanged(c.io, c.state); });
            log_->write(c.log);
        }
        const auto now = std::chrono::steady_clock::now();
        if (now - lastPublished <= driverScaled(std::chrono::milliseconds(100)))
            continue;
        lastPublished = now;
        getRuntimeCoefs(&snapshot);
        if (snapshot.workingStatus == CNC_WORKING) {
            // A job started since the last report may follow another without a report at rest.
            const int serial = jobSerial_.load();
            if (!inJob || serial != seenSerial) {
                inJob = true;
                seenSerial = serial;
                jobLine = jobN = jobStartLine_.load();
                staleLine = jobStaleLine_.load();
                staleN = jobStaleN_.load();
                lineMoved = nMoved = false;
            }
            lineMoved = lineMoved || snapshot.line != staleLine;
            nMoved = nMoved || snapshot.n != staleN;
            // During a job the reported line never goes back.
            if (lineMoved)
                jobLine = std::max(jobLine, snapshot.line);
            if (nMoved)
                jobN = std::max(jobN, snapshot.n);
            snapshot.line = jobLine;
            snapshot.n = jobN;
        } else if (snapshot.workingStatus != CNC_EMAGENCY) {
            inJob = false;  // a stop's emergency state is still the job's, its end follows
        }
        CopyCNCRuntime(&published, &snapshot);
        withCallback([&](Tarn_IF* cb) { cb->onRuntime(&published); });
    }
    log_->write("状态报告线程退出\n");
}

}  // namespace ZyCNCLib
