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

// The text of an error report (member "msg" of er) as the controller wrote it, colons and all:
// the table's tokenizer keeps only what follows the last colon of a value.
std::string refusedTextOf(const char* er)
{
    const char* msg = std::strstr(er, "\"msg\":\"");
    std::string text;
    if (!msg)
        return text;
    for (const char* p = msg + 7; *p && *p != '"'; ++p) {
        if (*p == '\\' && p[1])
            ++p;
        text += *p;
    }
    return text;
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
                std::string text = refusedTextOf(std::strstr(line, "\"er\":{"));
                std::lock_guard<std::mutex> lock(dataMutex_);
                refusedLine_ = refused;
                refusedText_ = std::move(text);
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
        reportedRuntime(&snapshot);
        CopyCNCRuntime(&published, &snapshot);
        withCallback([&](Tarn_IF* cb) { cb->onRuntime(&published); });
    }
    log_->write("状态报告线程退出\n");
}

// The runtime record as the caller is told it, by the status thread's reports and by the job's
// last one: during a job its line and block number are the job's own and never go back.
void Brannok::reportedRuntime(_CNCRuntimeCoefs* out)
{
    std::lock_guard<std::mutex> lock(reportedMutex_);
    getRuntimeCoefs(out);
    ReportedJob& job = reportedJob_;
    if (out->workingStatus == CNC_WORKING) {
        // A job started since the last report may follow another without a report at rest.
        const int serial = jobSerial_.load();
        if (!job.inJob || serial != job.serial) {
            job.inJob = true;
            job.serial = serial;
            job.line = job.n = jobStartLine_.load();
            job.staleLine = jobStaleLine_.load();
            job.staleN = jobStaleN_.load();
            job.lineMoved = job.nMoved = false;
        }
        job.lineMoved = job.lineMoved || out->line != job.staleLine;
        job.nMoved = job.nMoved || out->n != job.staleN;
        if (job.lineMoved)
            job.line = std::max(job.line, out->line);
        if (job.nMoved)
            job.n = std::max(job.n, out->n);
        out->line = job.line;
        out->n = job.n;
    } else if (out->workingStatus != CNC_EMAGENCY) {
        job.inJob = false;  // a stop's emergency state is still the job's, its end follows
    }
}

}  // namespace ZyCNCLib
