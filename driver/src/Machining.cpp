// The job: program preparation at start, the resume preamble, the machining thread that streams
// the program (raw chunks below firmware 2000, planner blocks from 2000 up) and the job monitor.

#include "Brannok.h"
#include "foundation/ThreadSignalStack.h"
#include <QString>

#include "BkNURBS.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace ZyCNCLib {

namespace {

constexpr std::size_t kChunk = 20000;
constexpr int kRxNeeded = 5000;
constexpr int kBlockBatch = 20000;
constexpr double kJerk = 205000.0;
// Reports read after the last room request without its answer, after which the driver asks again.
constexpr int kAnswerOverdue = 10;
// The longest wait for idle; the waits for fresh reports and for the axes after a G28 line are as long.
constexpr std::chrono::seconds kLongestWait{500};

// Paths come in as wide text; on disk they are UTF-8.
std::string narrow(const wchar_t* w)
{
    return QString::fromWCharArray(w).toStdString();
}

std::wstring widen(const std::string& s)
{
    return QString::fromStdString(s).toStdWString();
}

const char* endMessage(int state)
{
    switch (state) {
    case 1: case 2: case 3: case 4: return "加工线程到了不可能的状态\n";
    case 5: return "加工过程正常结束\n";
    case 6: return "加工过程因端口掉落或通信失败或等待超时而结束\n";
    case 7: return "加工过程因安全门被打开而结束\n";
    case 10: return "加工过程因气压不足导致结束\n";
    case 11: return "加工过程因手工停止而结束\n";
    case 12: return "加工过程因换刀失败而结束\n";
    case 13: return "加工过程因返回错误而结束\n";
    case 14: return "加工过程因吸尘器被关闭而结束\n";
    default: return "加工过程因未知原因结束\n";
    }
}

int toolNumber(const std::string& line)
{
    const auto t = toolWordIn(line);
    int v = 0;
    for (std::size_t i = t + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
        v = v * 10 + (line[i] - '0');
    return v;
}

bool isNumberChar(char c) { return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; }

// A prepared line with a move and M or T words, in the pieces G-code runs one after the other:
// the tool (T, M6) and spindle and coolant (the other M words, S) before the move, program stops
// and ends (M0, M1, M2, M30) after it. Every piece keeps the line's N words. rest is the line
// without its tool words, for a controller that takes the line itself.
struct LineParts {
    std::string tool, before, motion, after, rest;
};

bool splitMixedLine(const std::string& line, LineParts& parts)
{
    std::string numbers, tool, before, motion, after, rest;
    bool axis = false, other = false;
    const std::size_t n = !line.empty() && line.back() == '\n' ? line.size() - 1 : line.size();
    for (std::size_t i = 0; i < n;) {
        std::size_t e = i + 1;
        while (e < n && isNumberChar(line[e]))
            ++e;
        const std::string word = line.substr(i, e - i);
        const bool isM = line[i] == 'M';
        const int m = isM && e > i + 1 ? std::atoi(word.c_str() + 1) : -1;
        bool toolWord = false;
        switch (line[i]) {
        case 'N': numbers += word; break;
        case 'T':
            if (isToolWordAt(line.data(), n, i)) {
                tool += word;
                toolWord = other = true;
            } else {
                motion += word;
            }
            break;
        case 'M':
            other = true;
            if (m == 6) {
                tool += word;
                toolWord = true;
            } else if (m == 0 || m == 1 || m == 2 || m == 30) {
                after += word;
            } else {
                before += word;
            }
            break;
        case 'S': before += word; break;
        case 'X': case 'Y': case 'Z': case 'A': case 'B': axis = true; motion += word; break;
        default: motion += word; break;
        }
        if (!toolWord)
            rest += word;
        i = e;
    }
    if (!axis || !other)
        return false;
    auto piece = [&](const std::string& words) { return words.empty() ? std::string() : numbers + words + "\n"; };
    parts.tool = piece(tool);
    parts.before = piece(before);
    parts.motion = numbers + motion + "\n";
    parts.after = piece(after);
    parts.rest = rest + "\n";
    return true;
}

}  // namespace

int Brannok::machiningState()
{
    std::lock_guard<std::mutex> lock(machiningMutex_);
    return machiningState_;
}

void Brannok::setMachiningState(int state)
{
    std::lock_guard<std::mutex> lock(machiningMutex_);
    machiningState_ = state;
}

bool Brannok::endJob(int state)
{
    std::lock_guard<std::mutex> lock(machiningMutex_);
    if (machiningState_ < 1 || machiningState_ > 4)
        return false;
    machiningState_ = state;
    return true;
}

bool Brannok::streaming()
{
    const int s = machiningState();
    return s >= 1 && s <= 4;
}

double Brannok::firmware() const
{
    std::lock_guard<std::mutex> lock(dataMutex_);
    return runtime_.fv;
}

bool Brannok::airLow() const
{
    std::lock_guard<std::mutex> lock(dataMutex_);
    return airCheck_.load() && runtime_.i1 == 0;
}

bool Brannok::doorOpen() const
{
    std::lock_guard<std::mutex> lock(dataMutex_);
    return params_.DisableDoorProtect <= 0 && runtime_.i2 == 0;
}

// ---------------------------------------------------------------------------------------------
int Brannok::getNcLineCount()
{
    std::lock_guard<std::mutex> lock(programMutex_);
    return program_ ? program_->lineCount() : 0;
}

int Brannok::getNcTextLength()
{
    std::lock_guard<std::mutex> lock(programMutex_);
    return program_ ? static_cast<int>(program_->text().size()) + 1 : 0;
}

bool Brannok::getNcText(wchar_t* out)
{
    std::lock_guard<std::mutex> lock(programMutex_);
    if (!program_ || !out)
        return false;
    const std::wstring w = widen(program_->text());
    std::copy(w.begin(), w.end(), out);
    out[w.size()] = L'\0';
    return true;
}

void Brannok::releaseProgram()
{
    std::lock_guard<std::mutex> lock(programMutex_);
    program_.reset();
}

void Brannok::joinJobThreads()
{
    std::lock_guard<std::mutex> lock(jobThreadsMutex_);
    if (machiningThread_.joinable())
        machiningThread_.join();
    if (scriptThread_.joinable())
        scriptThread_.join();
}

bool Brannok::startNcFile(const wchar_t* path, int startLine)
{
    if (!path || !*path)
        return false;
    {
        // The job is claimed (machining state 1) where a close looks for it: a second start, a
        // script or a close that comes now sees a job.
        std::lock_guard<std::mutex> lock(openCloseMutex_);
        std::lock_guard<std::mutex> program(programMutex_);
        if (workingState() != CNC_FREE_RUN || !isPortOpen() || closing_.load() || program_ || scriptRunning_.load() ||
            exchange_.load() == 1 || exchange_.load() == 2)
            return false;
        std::lock_guard<std::mutex> m(machiningMutex_);
        if (machiningState_ != 0)
            return false;
        machiningState_ = 1;
    }
    if (firmware() >= 2000) {
        bool low = false;
        {
            std::lock_guard<std::mutex> lock(dataMutex_);
            for (int i = 0; i < 5; ++i)
                low = low || params_.AccelMax[i] < 100;
        }
        if (low) {
            log_->write("ACC参数不正确，不启动加工\n");
            abandonStart();
            return false;
        }
    }
    // The previous job's thread has ended its work; collect it.
    joinJobThreads();
    sendLine("M30\n");
    const std::string file = narrow(path);
    log_->writef("开始加工, 加工文件：%s,起始行数：%d\n", file.c_str(), startLine);
    return startJob(file, startLine);
}

bool Brannok::startJob(const std::string& path, int startLine)
{
    if (airLow()) {
        abandonStart();
        withCallback([](Tarn_IF* cb) { cb->onIoChanged(1, false); });
        return false;
    }
    if (doorOpen()) {
        abandonStart();
        withCallback([](Tarn_IF* cb) { cb->onIoChanged(0, false); });
        return false;
    }
    NcOptions options;
    {
        std::lock_guard<std::mutex> lock(dataMutex_);
        options.axis = params_.Axis;
        options.angleComp = params_.EnableAngleComp > 0;
        options.angleDegrees = params_.AngleComp * params_.AngleCoef;
        options.yComp = params_.EnableYComp > 0;
        options.yOffset = params_.YAxisOffset;
    }
    auto program = std::make_unique<NcProgram>(path, options);
    if (!program->load(startLine)) {
        abandonStart();
        return false;
    }
    // A resume behind the last line would move to the program's end state and then run the
    // program again from its first line.
    if (startLine > program->lineCount()) {
        log_->writef("起始行数超出程序行数:%d/%d\n", startLine, program->lineCount());
        abandonStart();
        return false;
    }
    if (firmware() >= 2000) {
        // The planner stops at a line it cannot read: such a program is refused before anything
        // of it moves the machine.
        std::string unread;
        std::size_t at = 0;
        if (firstUnreadLine(*program, unread, at) && refuseUnreadLine(unread, at)) {
            CNCJobEndInfo info;
            {
                std::lock_guard<std::mutex> lock(dataMutex_);
                info = jobEndInfo_;
            }
            info.reason = CNC_JOB_END_ERROR;
            abandonStart();
            withCallback([&info](Tarn_IF* cb) { cb->onJobEndInfo(info); });
            return false;
        }
    }
    const NcContext context = program->startContext();
    const double estimate = program->estimateMs();
    {
        std::lock_guard<std::mutex> lock(programMutex_);
        program_ = std::move(program);
    }
    {
        std::lock_guard<std::mutex> lock(dataMutex_);
        jobStaleLine_ = runtime_.line;
        jobStaleN_ = runtime_.n;
    }
    jobStartLine_ = startLine;
    ++jobSerial_;
    setWorkingState(CNC_WORKING);
    {
        std::lock_guard<std::mutex> lock(dataMutex_);
        runtime_.runTimeEstimate = estimate;
    }
    if (startLine > 0) {
        try {
            runPreamble(context);
        } catch (const ProbeException&) {
            // A stop or a close during the preamble ends up here too (its waits throw).
            abandonStart();
            return false;
        }
    }
    // The thread starts under the lock a close takes, and only while the port stays open: a
    // close either waits for this job or finds no job.
    std::unique_lock<std::mutex> lock(openCloseMutex_, std::defer_lock);
    while (!lock.try_lock()) {
        if (closing_.load())
            break;  // the close waits for this start to give up
        driverSleep(std::chrono::milliseconds(1));
    }
    if (!lock.owns_lock() || closing_.load() || !isPortOpen() || machiningState() != 1) {
        abandonStart();
        return false;
    }
    if (firmware() >= 2000) {
        resetPlanner();
        if (!planner_) {
            log_->write("CNC加工线程启动失败\n");
            abandonStart();
            return false;
        }
    }
    sendLine(kRoomRequest);
    std::lock_guard<std::mutex> threads(jobThreadsMutex_);
    if (machiningThread_.joinable())
        machiningThread_.join();  // the previous job's thread, past its last step
    machiningThread_ = std::thread([this] { core::useOwnSignalStack(); machiningLoop(); });
    return true;
}

// A start that does not reach the machining thread: nothing of it stays. A stop during the
// start ends with the stop sent (below 2000 the stop routine sent it already).
void Brannok::abandonStart()
{
    const bool stopped = machiningState() == 11;
    releaseProgram();
    if (planner_) {
        planner_->stop();
        deleteBkNURBS(planner_);
        planner_ = nullptr;
    }
    if (stopped && firmware() >= 2000) {
        sendImmediate("!%");
        stopMotion();
    }
    {
        std::lock_guard<std::mutex> lock(dataMutex_);
        runtime_.runTimeEstimate = 0.0;
    }
    // The working state first: a close that sees no job chooses its stop lines by it.
    setWorkingState(CNC_FREE_RUN);
    setMachiningState(0);
}

void Brannok::runPreamble(const NcContext& c)
{
    waitIdle(0);
    sendLine("M30\n");
    sendLine("G90 G53 G0 Z0\n");
    sendLine("G90 G53 G0 X0Y0\n");
    sendLine("G90 G53 G0 A0B0\n");
    if (!doToolChange(c.t))
        throw ProbeException{CNC_SYS_ERR_TC_FAILURE};
    sendLine("G90 G53 G0 Z0\n");
    sendLine("G90 G53 G0 X0Y0\n");
    sendLine("G90 G53 G0 A0B0\n");
    const double f = c.f < 1 ? 3000.0 : c.f;
    sendLine(formatText(c.mark[4] != 0.0 ? "G53 G1 B%.3f F%.1f\n" : "G1 B%.3f F%.1f\n", c.b, f));
    sendLine(formatText(c.mark[3] != 0.0 ? "G53 G1 A%.3f F%.1f\n" : "G1 A%.3f F%.1f\n", c.a, f));
    if (c.spindle)
        sendLine(formatText("M3S%f\n", c.s));
    if (c.mist)
        sendLine("M7\n");
    if (c.flood)
        sendLine("M8\n");
    sendLine("G90 G54 G0 X0Y0\n");
    sendLine(formatText(c.mark[0] != 0.0 ? "G53 G1 X%.3f F%.1f\n" : "G1 X%.3f F%.1f\n", c.x, f));
    sendLine(formatText(c.mark[1] != 0.0 ? "G53 G1 Y%.3f F%.1f\n" : "G1 Y%.3f F%.1f\n", c.y, f));
    sendLine(formatText(c.mark[2] != 0.0 ? "G53 G1 Z%.3f F%.1f\n" : "G1 Z%.3f F%.1f\n", c.z, f));
    if (c.motion == 0)
        sendLine("G0\n");
    driverSleep(std::chrono::milliseconds(600));
    waitIdle(30000);
}

// ---------------------------------------------------------------------------------------------
void Brannok::resetPlanner()
{
    if (planner_) {
        planner_->stop();
        deleteBkNURBS(planner_);
        planner_ = nullptr;
    }
    planner_ = InstanceBkNURBS();
    if (!planner_)
        return;
    _CNCMachineParams p;
    _CNCPOS mpo;
    {
        std::lock_guard<std::mutex> lock(dataMutex_);
        p = params_;
        mpo = runtime_.mpo;
    }
    const double offset[6] = {p.g54.x, p.g54.y, p.g54.z, p.g54.a, p.g54.b, 0.0};
    planner_->setWorkOffset(offset);
    const double pos[5] = {mpo.x, mpo.y, mpo.z, mpo.a, mpo.b};
    planner_->setMachinePosition(pos);
    planner_->setToolLength(p.LastCutterLength);
    double minAccel = 2000.0;
    for (int axis = 0; axis < 5; ++axis) {
        BkAxisLimit limit{};
        limit.maxVelocity = p.VelocityMax[axis];
        limit.maxVelocity2 = p.VelocityMax[axis];
        limit.accelPerSec2 = p.AccelMax[axis];
        limit.jerk = kJerk;
        planner_->setAxisLimit(&limit, axis);
        minAccel = std::min(minAccel, p.AccelMax[axis]);
    }
    planner_->setJerkAccel(kJerk, minAccel);
    planner_->setJunction(p.JunctionDec, p.JunctionAccel);
}

// The controller's free space as its last report read after an answer to a room request gave it,
// less every byte sent after that request: a batch never outgrows the room the controller has,
// however late the reports are read.
int Brannok::room()
{
    int free = 0;
    bool overdue;
    {
        std::lock_guard<std::mutex> lock(dataMutex_);
        if (room_.known) {
            const std::uint64_t after = std::min<std::uint64_t>(programBytes_.load() - room_.freeAt, INT_MAX);
            free = static_cast<int>(
                std::max<long long>(static_cast<long long>(room_.free) - static_cast<long long>(after), INT_MIN));
        }
        overdue = !room_.asked.empty() && statusReports_.load() - room_.askedAtReport >= kAnswerOverdue;
    }
    // A request whose answer never comes (dropped with the lines before it) would keep the count
    // one request behind for good, too little for a chunk: one more puts it right.
    if (overdue && !sendRoomRequest())
        sendFailed();
    return free;
}

// The request goes whole, from where a short write stopped (a part of it would spoil the line
// after it); false when a write moved nothing: the link is lost, as for a chunk.
bool Brannok::sendRoomRequest()
{
    const auto* text = reinterpret_cast<const std::uint8_t*>(kRoomRequest);
    int left = static_cast<int>(std::strlen(kRoomRequest));
    while (left > 0) {
        int sent = 0;
        if (sendBlock(text, left, &sent, true))
            return true;
        if (sent <= 0)
            return false;
        text += sent;
        left -= sent;
    }
    return true;
}

// The receive thread, for each line it stored: an answer to a room request (answers come in the
// order of the requests) or a report with the free space.
void Brannok::countRoom(const char* line, bool report)
{
    if (!std::strstr(line, "\"rx\":"))
        return;
    std::lock_guard<std::mutex> lock(dataMutex_);
    if (report) {
        if (room_.answered) {
            room_.free = runtime_.rx;
            room_.freeAt = room_.answeredAt;
            room_.known = true;
        }
    } else if (!room_.asked.empty()) {
        room_.answeredAt = room_.asked.front();
        room_.asked.pop_front();
        room_.answered = true;
    }
}

// Returns once a status report newer than the seen-th arrived, or after the wait for room's step.
void Brannok::waitForReportAfter(int seen)
{
    std::unique_lock<std::mutex> lock(reportMutex_);
    reportArrived_.wait_for(lock, driverScaled(std::chrono::milliseconds(1)),
                            [this, seen] { return statusReports_.load() != seen; });
}

void Brannok::sendFailed()
{
    // A job already ending for another reason keeps its reason.
    endJob(6);
}

// Drains the planner's blocks to the controller; false when a send failed (state 6).
bool Brannok::sendPlannerBlocks()
{
    if (!planner_)
        return true;
    // Each batch ends with a room request: its answer says when the controller has the batch.
    const int request = static_cast<int>(std::strlen(kRoomRequest));
    std::vector<char> buffer(kBlockBatch + request + 1);
    for (;;) {
        int rx;
        for (;;) {
            // A job that ends for any reason sends nothing more: the rest is discarded.
            if (!streaming())
                return true;
            const int seen = statusReports_.load();
            rx = room();
            if (rx > kRxNeeded)
                break;
            if (!isPortOpen() || closing_.load()) {
                sendFailed();
                return false;
            }
            // Room comes only with a report: the batch goes as soon as one names enough.
            waitForReportAfter(seen);
        }
        const int n = planner_->getBlocks(buffer.data(), std::min(kBlockBatch, rx - request));
        if (n <= 0)
            return true;
        std::memcpy(buffer.data() + n, kRoomRequest, static_cast<std::size_t>(request));
        std::lock_guard<std::mutex> wire(wireMutex_);
        if (!streaming())
            return true;  // stopped while the batch was made
        if (!sendBlock(reinterpret_cast<const std::uint8_t*>(buffer.data()), n + request, true)) {
            sendFailed();
            return false;
        }
        if (trace_)
            std::fwrite(buffer.data(), 1, static_cast<std::size_t>(n), trace_);
    }
}

// After a G28 line: waits until the axes the line names (every axis when it names none) are
// home. A stop, a lost port, a close or the time-out ends the wait (false); the time-out only when
// the controller had not reported them home in time, not when the reader was behind.
bool Brannok::waitHome(const std::string& line)
{
    int axisCount;
    {
        std::lock_guard<std::mutex> lock(dataMutex_);
        axisCount = params_.Axis;
    }
    static const char kAxes[] = "XYZAB";
    bool named[5] = {};
    bool any = false;
    for (std::size_t i = line.find("G28") + 3; i < line.size(); ++i) {
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(line[i])));
        const char* at = c ? std::strchr(kAxes, c) : nullptr;
        if (at) {
            named[at - kAxes] = true;
            any = true;
        }
    }
    for (int i = 0; i < 5; ++i)
        named[i] = (any ? named[i] : true) && (i < 4 || axisCount > 4);
    const auto home = [&] {
        _CNCPOS m;
        {
            std::lock_guard<std::mutex> lock(dataMutex_);
            m = runtime_.mpo;
        }
        const double at[5] = {m.x, m.y, m.z, m.a, m.b};
        bool all = true;
        for (int i = 0; i < 5; ++i)
            all = all && (!named[i] || std::fabs(at[i]) <= 0.00001);
        return all;
    };
    const auto begun = std::chrono::steady_clock::now();
    for (;;) {
        if (home())
            return true;
        if (machiningState() != 2)
            return false;
        if (!isPortOpen() || closing_.load()) {
            sendFailed();
            return false;
        }
        if (std::chrono::steady_clock::now() - begun > driverScaled(kLongestWait)) {
            // The reader may be behind reports that showed home in time: the answer is the
            // controller's word as of now, whatever backlog it has to pass.
            try {
                waitReportAfterSentLines(true);
            } catch (const ProbeException&) {
                sendFailed();
                return false;
            }
            if (home())
                return true;
            if (machiningState() == 2)
                sendFailed();
            return false;
        }
        driverSleep(std::chrono::milliseconds(1));
    }
}

// Until a status report made after the lines sent so far has come. Reports already on their way
// can be any number (the reader may lag behind a fast report stream), so none of them is counted:
// the controller answers a request only after the lines ahead of it, and the reports that follow
// its answer were made after those lines. A stop ends the wait when stopEndsWait (not in the
// job's end); a lost port throws, as waitIdle does, and so does the time-out, unless what the
// wait needs had come from the controller in time and only waits for the reader.
void Brannok::waitReportAfterSentLines(bool stopEndsWait)
{
    const int row = table_.clearReceived("", "fv");  // never part of a report: only its answer sets it
    const auto begun = std::chrono::steady_clock::now();
    const auto stopped = [&] { return stopEndsWait && machiningState() != 2; };
    const auto goesOn = [&](const std::function<bool()>& seen) {
        if (!isPortOpen() || closing_.load())
            throw ProbeException{CNC_SYS_ERR_PORT};
        if (stopped())
            return false;
        if (std::chrono::steady_clock::now() - begun > driverScaled(kLongestWait) &&
            !seenAmongArrived([&] { return seen() || stopped(); }))
            throw ProbeException{CNC_SYS_ERR_TIME_OUT};
        driverSleep(std::chrono::milliseconds(1));
        return true;
    };
    sendLine(table_.getLine(row));
    const auto answered = [&] { return table_.received(row); };
    while (!answered())
        if (!goesOn(answered))
            return;
    const int afterAnswer = statusReports_.load();
    const auto reported = [&] { return statusReports_.load() > afterAnswer; };
    while (!reported())
        if (!goesOn(reported))
            return;
}

// Runs the planner's queue out, sending each batch it hands over; false when a send failed.
bool Brannok::flushPlanner()
{
    while (planner_ && planner_->flush() == 1) {
        if (!sendPlannerBlocks())
            return false;
        if (!streaming())
            return true;  // the job ends: the rest is discarded
    }
    return true;
}

void Brannok::jobToolChange()
{
    toolPending_ = false;
    struct JobChange {
        std::atomic<bool>& flag;
        ~JobChange() { flag = false; }
    } jobChange{jobToolChange_};
    try {
        driverSleep(std::chrono::milliseconds(600));
        // A line refused before the change shows only in the reports after it.
        waitReportAfterSentLines(true);
        waitIdle(0);
        // A job that ends meanwhile (the controller refused a line, a stop) keeps its reason.
        int error;
        {
            std::lock_guard<std::mutex> lock(dataMutex_);
            error = runtime_.erSt;
        }
        if (JobWatch::endsJob(error))
            endForControllerError(error);
        if (machiningState() != 2)
            return;
        sendImmediate("!%");
        driverSleep(std::chrono::milliseconds(100));
        jobToolChange_ = true;
        if (!doToolChange(pendingTool_))
            endJob(12);
        if (firmware() >= 2000) {
            waitIdle(0);
            driverSleep(std::chrono::milliseconds(600));
            resetPlanner();
            waitingLine_.clear();
            if (!planner_)
                endJob(12);
        }
    } catch (const ProbeException&) {
        log_->write("CNC加工线程中换刀异常\n");
        if (endJob(12))
            reportError(CNC_SYS_ERR_TC_FAILURE);
    }
}

void Brannok::endSequence()
{
    try {
        // The stop just sent (a program end clears an alarm) shows only in reports after it.
        waitReportAfterSentLines(false);
        waitIdle(0);
        driverSleep(std::chrono::milliseconds(1000));
        waitIdle(0);
        stopMotion();
        driverSleep(std::chrono::milliseconds(1000));
        sendLine("G90 G53 G0 Z0\n");
        sendLine("G90 G53 G0 X0Y0\n");
        sendLine("M30\n");
        driverSleep(std::chrono::milliseconds(1000));
        waitIdle(0);
    } catch (const ProbeException& e) {
        reportError(e.code);
    }
}

void Brannok::machiningLoop()
{
    {
        std::lock_guard<std::mutex> lock(dataMutex_);
        runtime_.erSt = 0;
        refusedLine_ = -1;
        refusedText_.clear();
        jobEndInfo_ = CNCJobEndInfo();
    }
    log_->write("CNC加工线程启动\n");
    const bool planned = firmware() >= 2000;
    if (planned) {
        // One trace per controller: two machines at work must not remove each other's.
        const std::wstring trace = widen(makeTempPath(false, "lastoutG97FILE_" + fileNamePart(rememberedId()) + ".CSV"));
        trace_ = CreateCSVFile(trace.c_str());
    }
    toolChanging_ = false;
    toolPending_ = false;
    waitingLine_.clear();
    lineParts_.clear();
    sendBuffer_.clear();
    {
        // A stop or a close since the start keeps its end state.
        std::lock_guard<std::mutex> lock(machiningMutex_);
        if (machiningState_ == 1)
            machiningState_ = 2;
    }
    // Only this thread starts and joins the monitor. It must not wait for jobThreadsMutex_: a
    // close joins this thread while holding it.
    monitorThread_ = std::thread([this] { core::useOwnSignalStack(); monitorLoop(); });
    bool programEnd = false;
    std::string line;
    int lineCount = 0;
    int lastNumberSent = 0;  // raw lines: the number of the last numbered line queued to go out
    {
        std::lock_guard<std::mutex> lock(programMutex_);
        lineCount = program_ ? program_->lineCount() : 0;
    }

    while (machiningState() == 2) {
        if (!isPortOpen()) {
            // Unplugged or closed: the job cannot go on.
            setMachiningState(6);
            break;
        }
        if (!planned) {
            if (sendBuffer_.empty() && !toolPending_) {
                std::lock_guard<std::mutex> lock(programMutex_);
                while (sendBuffer_.size() < kChunk) {
                    if (!lineParts_.empty()) {
                        line = std::move(lineParts_.front());
                        lineParts_.pop_front();
                    } else if (!program_ || !program_->nextLine(line)) {
                        programEnd = true;
                        break;
                    }
                    if (toolWordIn(line) != std::string::npos) {
                        // The tool changes first; what else the line holds goes after it.
                        LineParts parts;
                        if (splitMixedLine(line, parts)) {
                            lineParts_.push_front(parts.rest);
                            line = parts.tool;
                        }
                        pendingTool_ = toolNumber(line);
                        toolPending_ = true;
                        break;
                    }
                    if (line.size() > 1 && line[0] == 'N' && std::isdigit(static_cast<unsigned char>(line[1])))
                        lastNumberSent = std::atoi(line.c_str() + 1);
                    sendBuffer_ += line;
                }
                // The chunk ends with a room request, sent with it and resent with its rest.
                if (!sendBuffer_.empty())
                    sendBuffer_ += kRoomRequest;
            }
            // A chunk goes once the controller has room for all of it. What did not go out goes
            // next, from its first byte; a write that moved nothing at all is a lost link.
            const int rx = room();
            if (rx > kRxNeeded && rx > static_cast<int>(sendBuffer_.size()) && !sendBuffer_.empty()) {
                int sent = 0;
                bool whole;
                {
                    std::lock_guard<std::mutex> wire(wireMutex_);
                    if (machiningState() != 2)
                        break;  // stopped: the chunk stays here
                    whole = sendBlock(reinterpret_cast<const std::uint8_t*>(sendBuffer_.data()),
                                      static_cast<int>(sendBuffer_.size()), &sent, true);
                }
                sendBuffer_.erase(0, static_cast<std::size_t>(sent));
                if (!whole && sent <= 0) {
                    sendFailed();
                    break;
                }
                if (whole)
                    driverSleep(std::chrono::milliseconds(20));
            }
            if (programEnd && sendBuffer_.empty() && !toolPending_) {
                std::lock_guard<std::mutex> lock(machiningMutex_);
                if (machiningState_ == 2)
                    machiningState_ = 3;
            }
            if (toolPending_ && sendBuffer_.empty())
                jobToolChange();
        } else {
            bool nonMotion = false;
            while (!toolPending_ && !programEnd && machiningState() == 2) {
                if (waitingLine_.empty() && !lineParts_.empty()) {
                    waitingLine_ = std::move(lineParts_.front());
                    lineParts_.pop_front();
                }
                if (waitingLine_.empty()) {
                    bool more;
                    {
                        std::lock_guard<std::mutex> lock(programMutex_);
                        more = program_ && program_->nextLine(waitingLine_);
                    }
                    if (!more) {
                        flushPlanner();
                        programEnd = true;
                        break;
                    }
                    // A move with M or T words: its pieces in turn, so the move is planned too.
                    LineParts parts;
                    if (splitMixedLine(waitingLine_, parts)) {
                        waitingLine_.clear();
                        for (const std::string* piece : {&parts.tool, &parts.before, &parts.motion, &parts.after})
                            if (!piece->empty())
                                lineParts_.push_back(*piece);
                        continue;
                    }
                }
                // The planner reads a line up to a character it cannot read and drops the rest:
                // such a line must not run in part, nor be passed over as if it had run.
                const int unread = BkUnreadOffset(waitingLine_.c_str());
                if (unread >= 0) {
                    refuseUnreadLine(waitingLine_, static_cast<std::size_t>(unread));
                    break;
                }
                double factor;
                {
                    std::lock_guard<std::mutex> lock(dataMutex_);
                    factor = feedOverride_;
                }
                const int r = planner_ ? planner_->addLine(waitingLine_.c_str(), false, factor) : -1;
                if (r == 0) {
                    waitingLine_.clear();
                    continue;
                }
                if (r == 1)
                    break;
                flushPlanner();
                if (toolWordIn(waitingLine_) != std::string::npos) {
                    pendingTool_ = toolNumber(waitingLine_);
                    toolPending_ = true;
                    waitingLine_.clear();
                } else {
                    nonMotion = true;
                }
                break;
            }
            if (!sendPlannerBlocks())
                break;
            if (machiningState() != 2)
                break;  // stopped: nothing more of the program goes out
            if (nonMotion) {
                std::vector<char> converted(512);
                int code = -1;
                planner_->convertMCode(converted.data(), waitingLine_.c_str(), &code);
                if (code > 0) {
                    sendLine(converted.data());
                    if (trace_)
                        std::fputs(converted.data(), trace_);
                } else {
                    try {
                        waitReportAfterSentLines(true);
                        waitIdle(0);
                        sendLine(waitingLine_);
                        driverSleep(std::chrono::milliseconds(600));
                        waitReportAfterSentLines(true);
                        waitIdle(0);
                        if (waitingLine_.find("G28") != std::string::npos && waitHome(waitingLine_)) {
                            resetPlanner();
                            if (!planner_)
                                sendFailed();
                        }
                    } catch (const ProbeException& e) {
                        // The line's wait failed: the program must not go on as if it had run.
                        log_->writef("等待失败:%d\n", e.code);
                        sendFailed();
                    }
                }
                waitingLine_.clear();
            }
            if (programEnd) {
                std::lock_guard<std::mutex> lock(machiningMutex_);
                if (machiningState_ == 2)
                    machiningState_ = 3;
            }
            if (toolPending_)
                jobToolChange();
        }
        driverSleep(std::chrono::milliseconds(5));
    }

    // The state reported before the last lines arrived says nothing about them, and reports read
    // late can be any number: only one after the answer to a request sent behind them is fresh.
    const int lastRequest = table_.clearReceived("", "fv");
    if (machiningState() == 3)
        sendLine(table_.getLine(lastRequest));
    int afterAnswer = -1;
    while (machiningState() == 3) {
        if (afterAnswer < 0 && table_.received(lastRequest))
            afterAnswer = statusReports_.load();
        const bool fresh = afterAnswer >= 0 && statusReports_.load() > afterAnswer;
        int reported, received, stat;
        {
            std::lock_guard<std::mutex> lock(dataMutex_);
            reported = runtime_.line;
            received = runtime_.n;
            stat = runtime_.stat;
        }
        if (!isPortOpen()) {
            setMachiningState(6);
            break;
        }
        // The job's lines are numbered from 1 up, so a higher number is still the one a longer job
        // before it left.
        if (!fresh || (lastNumberSent > 0 && received != lastNumberSent) || (reported < lineCount && stat == CM_RUN)) {
            driverSleep(std::chrono::milliseconds(2));
        } else {
            std::lock_guard<std::mutex> lock(machiningMutex_);
            if (machiningState_ == 3)
                machiningState_ = 4;
        }
    }
    while (machiningState() == 4) {
        int stat, error;
        {
            std::lock_guard<std::mutex> lock(dataMutex_);
            stat = runtime_.stat;
            error = runtime_.erSt;
        }
        if (!isPortOpen()) {
            setMachiningState(6);
            break;
        }
        // A held controller (its door opened, its feed held) has not run the program out either:
        // it goes on, or the monitor or a stop ends the job.
        if (stat != CM_RUN && stat != CM_HOLD) {
            // A controller that stopped on an error has not run the program out, even when the
            // monitor has not yet taken the error up.
            if (JobWatch::endsJob(error) || stat == CM_ALARM || stat == CM_SHUTDOWN) {
                endForControllerError(error);
                break;
            }
            if (stat == CM_PROGRAM_STOP || stat == CM_PROGRAM_END) {
                stopMotion();
                driverSleep(std::chrono::milliseconds(600));
                sendLine("M30\n");
            }
            std::lock_guard<std::mutex> lock(machiningMutex_);
            if (machiningState_ == 4)
                machiningState_ = 5;
        }
        driverSleep(std::chrono::milliseconds(5));
    }

    const int end = machiningState();
    if (end != 5 && end != 6) {
        if (planned) {
            // The queued blocks would keep the machine cutting: they are dropped and the motion
            // stops at once, before the end sequence.
            if (planner_) {
                planner_->stop();
                deleteBkNURBS(planner_);
                planner_ = nullptr;
            }
            sendImmediate("!%");
            // The flush also drops lines the controller has not read yet, so the program end that
            // clears a controller error goes after it, never before.
            if (end == 13)
                stopMotion();
        } else if (end >= 7) {
            // Whatever ends the job, the controller stops what it holds of the program.
            stopMotion();
            driverSleep(std::chrono::milliseconds(500));
            sendLine("M30\n");
        }
    }
    setWorkingState(CNC_WORKING);
    log_->write(endMessage(end));
    // The line the job got to reaches the caller before its end, which ends the caller's
    // following of it: the status thread's last report may have been taken long before.
    char lastText[CNC_RUNTIME_MSG_SIZE] = {};
    _CNCRuntimeCoefs last;
    last.erMsg = lastText;
    reportedRuntime(&last);
    withCallback([&last](Tarn_IF* cb) { cb->onRuntime(&last); });
    // The caller learns why, whatever else it was told: a refused line or a vacuum cleaner off
    // since the connection reaches it in no other way. Where the end named no line of its own,
    // the job stopped at the line the controller had got to.
    {
        CNCJobEndInfo info;
        {
            std::lock_guard<std::mutex> lock(dataMutex_);
            info = jobEndInfo_;
        }
        info.reason = end;
        if (info.line <= 0)
            info.line = last.line;
        withCallback([&info](Tarn_IF* cb) { cb->onJobEndInfo(info); });
    }
    if (end >= 7)
        endSequence();
    if (end == 6)
        reportError(CNC_SYS_ERR_PORT);

    if (monitorThread_.joinable())
        monitorThread_.join();
    releaseProgram();
    sendBuffer_.clear();
    toolChanging_ = false;
    if (planner_) {
        planner_->stop();
        deleteBkNURBS(planner_);
        planner_ = nullptr;
    }
    if (trace_) {
        std::fclose(trace_);
        trace_ = nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(dataMutex_);
        runtime_.runTimeEstimate = 0.0;
        runtime_.toolChanging = 0;
    }
    // The working state first: a close that sees the job ended chooses its stop lines by it, and
    // one still "working" would send none.
    setWorkingState(CNC_FREE_RUN);
    setMachiningState(0);
    log_->write("CNC加工线程关闭\n");
}

// Ends the job for a line the planner cannot read, naming the line and where reading stopped, as
// the controller's refusal of a line ends it.
bool Brannok::refuseUnreadLine(const std::string& line, std::size_t at)
{
    if (!endJob(13))
        return false;
    const std::string text = line.substr(0, line.find('\n'));
    {
        std::lock_guard<std::mutex> lock(dataMutex_);
        jobEndInfo_.line = text.size() > 1 && text[0] == 'N' ? std::atoi(text.c_str() + 1) : 0;
        jobEndInfo_.column = static_cast<int>(at) + 1;
        const std::size_t n = std::min(text.size(), sizeof jobEndInfo_.text - 1);
        std::memcpy(jobEndInfo_.text, text.data(), n);
        jobEndInfo_.text[n] = '\0';
    }
    const unsigned char c = at < text.size() ? static_cast<unsigned char>(text[at]) : 0;
    std::string reason;
    if (c >= 'A' && c <= 'Z')
        reason = formatText("地址%c后没有数值", c);
    else if (c > 0x20 && c < 0x7f)
        reason = formatText("无法识别的字符'%c'", c);
    else
        reason = formatText("无法识别的字节0x%02x", c);
    log_->writef("规划器无法读取程序行:%s,%s,位置:%d\n", text.c_str(), reason.c_str(), static_cast<int>(at) + 1);
    return true;
}

bool firstUnreadLine(const NcProgram& program, std::string& line, std::size_t& at)
{
    // The planner's reader ends at a line feed: each line is read where it stands. A line read
    // whole is read whole in its pieces too (each holds some of its words); only a line that is
    // not needs its pieces.
    const std::string& text = program.text();
    for (std::size_t pos = program.readPosition(); pos < text.size();) {
        std::size_t end = text.find('\n', pos);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::size_t start = pos;
        pos = end;
        const int offset = BkUnreadOffset(text.c_str() + start);
        if (offset < 0)
            continue;
        line.assign(text, start, end - start);
        LineParts parts;
        if (!splitMixedLine(line, parts)) {
            at = static_cast<std::size_t>(offset);
            return true;
        }
        for (const std::string* piece : {&parts.tool, &parts.before, &parts.motion, &parts.after}) {
            const int pieceOffset = piece->empty() ? -1 : BkUnreadOffset(piece->c_str());
            if (pieceOffset >= 0) {
                line = *piece;
                at = static_cast<std::size_t>(pieceOffset);
                return true;
            }
        }
    }
    line.clear();
    return false;
}

// Ends the job for the controller's error, once, whichever thread sees the error first.
bool Brannok::endForControllerError(int error)
{
    if (!endJob(13))
        return false;
    // After the batch on its way, before anything more of the program. Planned blocks are
    // flushed by the job's own end first.
    if (firmware() < 2000) {
        std::lock_guard<std::mutex> wire(wireMutex_);
        stopMotion();
    }
    // The controller's own word on what it refused, with the line it refused, or where it was
    // when it names none: it may have run on well past a line it dropped.
    std::string message;
    int line;
    {
        std::lock_guard<std::mutex> lock(dataMutex_);
        message = !refusedText_.empty() ? refusedText_ : std::string(runtimeMsg_, strnlen(runtimeMsg_, sizeof runtimeMsg_));
        line = refusedLine_ >= 0 ? refusedLine_ : runtime_.line;
    }
    log_->writef("控制器返回错误:%d,%s,行号:%d\n", error, message.c_str(), line);
    {
        std::lock_guard<std::mutex> lock(dataMutex_);
        jobEndInfo_.line = line;
        const std::size_t n = std::min(message.size(), sizeof jobEndInfo_.text - 1);
        std::memcpy(jobEndInfo_.text, message.data(), n);
        jobEndInfo_.text[n] = '\0';
    }
    return true;
}

void Brannok::monitorLoop()
{
    log_->write("CNC监控线程启动\n");
    JobWatch watch;
    for (;;) {
        const int s = machiningState();
        if (s < 1 || s > 4)
            break;
        driverSleep(std::chrono::milliseconds(20));
        double protect;
        bool vacuumOff;
        int error;
        {
            std::lock_guard<std::mutex> lock(dataMutex_);
            protect = params_.AirPresureProtectTime;
            vacuumOff = params_.DisableVacuumCleaner <= 0 && runtime_.i5 == 0;
            error = runtime_.erSt;
        }
        const bool portGone = !isPortOpen();
        const int end = watch.round(airLow(), doorOpen(), vacuumOff, protect, portGone ? 0 : error);
        if (end == 13)
            endForControllerError(error);
        else if (end != 0)
            endJob(end);
        if (portGone)
            break;
    }
    log_->write("CNC监控线程关闭\n");
}

}  // namespace ZyCNCLib
