// The job's start and its thread: the program prepared at start, the resume preamble, and the
// machining thread's frame. The thread feeds the controller (JobFeed.cpp), watches the run-out
// (JobWatching.cpp) and finishes the job (JobEndSequence.cpp); how a job ends is decided in
// JobEnd.cpp alone, and the job's tool change is JobToolChange.cpp.

#include "Brannok.h"
#include "foundation/ThreadSignalStack.h"
#include <QString>

#include "BkNURBS.h"

#include <algorithm>
#include <cstring>

namespace ZyCNCLib {

namespace {

// Paths come in as wide text; on disk they are UTF-8.
std::string narrow(const wchar_t* w)
{
    return QString::fromWCharArray(w).toStdString();
}

std::wstring widen(const std::string& s)
{
    return QString::fromStdString(s).toStdWString();
}

// Whether a line before the start line of the prepared text holds a tool word.
bool toolNamedBefore(const std::string& text, int startLine)
{
    std::size_t at = 0;
    for (int line = 1; line < startLine && at < text.size(); ++line) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        if (toolWordIn(text.substr(at, end - at)) != std::string::npos)
            return true;
        at = end + 1;
    }
    return false;
}

}  // namespace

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
    // The machining thread closes the port itself after a controller that left the bus.
    if (machiningThread_.joinable() && machiningThread_.get_id() != std::this_thread::get_id())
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
        if (!advanceJob(0, 1))
            return false;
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
    // This thread's waits watch the controller's silence until the job's monitor does.
    struct Starting {
        const Brannok* outer;
        explicit Starting(Brannok& d) : outer(starting_)
        {
            starting_ = &d;
            d.startSilence_ = SilenceWatch();
            d.startSilent_ = false;
        }
        ~Starting() { starting_ = outer; }
    } starting(*this);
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
    const bool resumed = leaveHold();
    if (machiningState() != 1) {
        // A stop or a close during the resume ended the start: its end stands, not a held one.
        abandonStart();
        return false;
    }
    if (!resumed) {
        // Told while the job is still this start's, as every end of a start is: a close waits for it.
        if (!startEndedSilent()) {
            CNCJobEndInfo info;
            info.reason = CNC_JOB_END_HELD;
            withCallback([&info](Tarn_IF* cb) { cb->onJobEndInfo(info); });
        }
        abandonStart();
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
    {
        // A line the job cannot run as it stands (the planner's reading, or no program text at
        // all) refuses the program before anything of it moves the machine.
        std::string unread;
        std::size_t at = 0;
        if (firstUnreadLine(*program, unread, at, firmware() >= 2000) && refuseUnreadLine(unread, at)) {
            CNCJobEndInfo info;
            {
                std::lock_guard<std::mutex> lock(dataMutex_);
                info = jobEndInfo_;
            }
            info.reason = CNC_JOB_END_ERROR;
            program->describeEnd(info);
            withCallback([&info](Tarn_IF* cb) { cb->onJobEndInfo(info); });
            abandonStart();
            return false;
        }
    }
    NcContext context = program->startContext();
    if (startLine > 0 && !toolNamedBefore(program->text(), startLine)) {
        // Nothing before the start line changes the tool: the job ran with the one in the
        // spindle, and a resume keeps it there instead of putting it back for none.
        std::lock_guard<std::mutex> lock(dataMutex_);
        context.t = runtime_.currentTool;
    }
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
    if (!beginWorking()) {
        // Stopped or closed while the program was read and checked.
        abandonStart();
        return false;
    }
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

// A controller that holds its motion (a door opened on queued work: the last job's parking moves
// wait behind it) would take the program and never run it. It is resumed as the operator's resume
// does; what it held runs out before the job goes on, since the planner starts from the position
// the controller reports. False when it still holds, or a wait for it failed.
bool Brannok::leaveHold()
{
    const auto stat = [this] {
        std::lock_guard<std::mutex> lock(dataMutex_);
        return runtime_.stat;
    };
    if (stat() != CM_HOLD)
        return true;
    log_->write("控制器处于保持状态,发送恢复指令\n");
    try {
        sendLine("~\n");
        waitReportAfterSentLines(false);
        if (stat() != CM_HOLD)
            waitIdle(0);
    } catch (const ProbeException&) {
        return false;
    }
    if (stat() == CM_HOLD) {
        log_->write("控制器保持状态未解除,不启动加工\n");
        return false;
    }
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
    // Told as the silence ends a running job: its reason and text, and the lost port; while the
    // job is still held, as the machining thread tells it, so that a close or the next start
    // waits for it.
    if (startEndedSilent()) {
        CNCJobEndInfo info;
        {
            std::lock_guard<std::mutex> lock(dataMutex_);
            std::memcpy(info.text, jobEndInfo_.text, sizeof info.text);
        }
        info.reason = CNC_JOB_END_PORT;
        withCallback([&info](Tarn_IF* cb) { cb->onJobEndInfo(info); });
        reportError(CNC_SYS_ERR_PORT);
    }
    releaseJob();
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
// The machining thread: the program streams while the job runs (state 2), then the controller
// runs it out (3, 4), then the job ends, whatever ended it.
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
    advanceJob(1, 2);  // a stop or a close since the start keeps its end state
    // Only this thread starts and joins the monitor. It must not wait for jobThreadsMutex_: a
    // close joins this thread while holding it.
    monitorThread_ = std::thread([this] { core::useOwnSignalStack(); monitorLoop(); });
    bool programEnd = false;
    int lineCount = 0;
    int lastNumberSent = 0;  // raw lines: the number of the last numbered line queued to go out
    {
        std::lock_guard<std::mutex> lock(programMutex_);
        lineCount = program_ ? program_->lineCount() : 0;
    }

    while (machiningState() == 2) {
        if (!isPortOpen()) {
            // Unplugged or closed: the job cannot go on.
            endForLostPort();
            break;
        }
        if (!(planned ? feedPlannedBlocks(programEnd) : feedRawStream(programEnd, lastNumberSent)))
            break;
        driverSleep(std::chrono::milliseconds(5));
    }
    watchRunOut(lineCount, lastNumberSent);
    finishJob(planned);
    closeForLostDevice();
}

}  // namespace ZyCNCLib
