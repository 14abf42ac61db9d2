// The receive thread (ring to lines, lines to the parameter table and the caller) and the
// status thread (supervised inputs, runtime reports every 100 ms).

#include "Brannok.h"
#include "ErrorReport.h"

#include <json/json.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace ZyCNCLib {

bool balancedObject(const char* line, std::size_t length)
{
    if (length == 0 || line[0] != '{')
        return false;
    long depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < length; ++i) {
        const char c = line[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else {
            depth += c == '{' ? 1 : c == '}' ? -1 : 0;
        }
    }
    return depth == 0;
}

bool readErrorReport(const char* line, std::size_t length, ErrorReport& report)
{
    report = ErrorReport();
    static const char kKey[] = "\"er\"";
    if (std::search(line, line + length, kKey, kKey + sizeof kKey - 1) == line + length)
        return false;
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    try {
        if (!reader->parse(line, line + length, &root, &errors))
            return false;
    } catch (const std::exception&) {
        return false;  // nested past the reader's limit
    }
    if (!root.isObject())
        return false;
    const Json::Value* er = root.find(kKey + 1, kKey + 3);
    if (!er || !er->isObject())
        return false;
    const Json::Value* st = er->find("st", "st" + 2);
    if (st && st->isInt())
        report.code = st->asInt();
    const Json::Value* msg = er->find("msg", "msg" + 3);
    if (msg && msg->isString())
        report.text = msg->asString();
    const Json::Value* ln = er->find("ln", "ln" + 2);
    if (ln && ln->isInt() && ln->asInt() >= 0)
        report.line = ln->asInt();
    return true;
}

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
            // The refused line before the code: whoever sees the code finds its line. The job
            // names its first error: the controller refuses later lines of a batch on its way,
            // and every line after an alarm.
            ErrorReport er;
            const bool isReport = readErrorReport(line, length, er);
            if (isReport && JobWatch::endsJob(er.code)) {
                std::lock_guard<std::mutex> lock(dataMutex_);
                if (refusedLine_ < 0 && refusedText_.empty()) {
                    refusedLine_ = er.line;
                    refusedText_ = std::move(er.text);
                }
            }
            table_.storeLine(line);
            if (isReport && er.code != 0) {
                // The code as the report has it, whatever its text holds.
                std::lock_guard<std::mutex> lock(dataMutex_);
                runtime_.erSt = er.code;
            }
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
