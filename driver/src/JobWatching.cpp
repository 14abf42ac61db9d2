// Watching the job: the inputs (air, door, vacuum cleaner) and the controller's errors in the
// monitor thread, the controller's free room from its reports, the waits for fresh reports and
// for the axes after a G28 line, and the run-out of the program after its last line went.

#include "Brannok.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace ZyCNCLib {

namespace {

// Reports read after the last room request without its answer, after which the driver asks again.
constexpr int kAnswerOverdue = 10;
// The longest wait for idle; the waits for fresh reports and for the axes after a G28 line are as long.
constexpr std::chrono::seconds kLongestWait{500};

// What the job's end tells of a controller that stopped answering.
constexpr const char* kSilentText = "控制器停止应答";
// Polls of the link that brought nothing, each of a whole poll interval, that a silence needs
// beside its time: a reader the machine kept from running has not heard a silence.
constexpr std::uint64_t kIdleReads = 10;

}  // namespace

SilenceWatch::Verdict SilenceWatch::round(std::uint64_t arrived, std::uint64_t idleReads,
                                          std::chrono::steady_clock::time_point now, std::chrono::microseconds limit)
{
    if (!started_ || arrived != arrived_) {
        started_ = true;
        asked_ = false;
        arrived_ = arrived;
        restart(idleReads, now);
        return Answering;
    }
    if (now - since_ < limit || idleReads - idleAt_ < kIdleReads)
        return Answering;
    if (asked_)
        return Silent;
    asked_ = true;
    restart(idleReads, now);
    return Ask;
}

void SilenceWatch::restart(std::uint64_t idleReads, std::chrono::steady_clock::time_point now)
{
    idleAt_ = idleReads;
    since_ = now;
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
        startGoesOn();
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

// After the program's last line went out (state 3): until the controller has taken and run
// it (state 4), then until it no longer runs the program (state 5, the program's end).
void Brannok::watchRunOut(int lineCount, int lastNumberSent)
{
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
            endForLostPort();
            break;
        }
        // The job's lines are numbered from 1 up, so a higher number is still the one a longer job
        // before it left.
        if (!fresh || (lastNumberSent > 0 && received != lastNumberSent) || (reported < lineCount && stat == CM_RUN)) {
            driverSleep(std::chrono::milliseconds(2));
        } else {
            advanceJob(3, 4);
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
            endForLostPort();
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
            advanceJob(4, 5);
        }
        driverSleep(std::chrono::milliseconds(5));
    }
}

// A controller silent for the limit is asked for its room, between the program's lines only (the
// machining thread's batches go under the wire lock): the request must not cut a line in two.
// False when it did not go for that reason.
bool Brannok::askSilentController()
{
    std::lock_guard<std::mutex> wire(wireMutex_);
    if (programLineOpen_.load())
        return false;
    log_->write("控制器长时间无应答,询问控制器\n");
    if (!sendRoomRequest())
        sendFailed();
    return true;
}

// The end and its text in one step: the machining thread reads the text once it sees the end.
// The controller may still run what it has: the stop goes after the batch on its way, as for a
// controller's error; planned blocks are flushed first.
bool Brannok::endForSilence()
{
    {
        std::lock_guard<std::mutex> lock(machiningMutex_);
        if (machiningState_ < 1 || machiningState_ > 4)
            return false;
        {
            std::lock_guard<std::mutex> data(dataMutex_);
            std::snprintf(jobEndInfo_.text, sizeof jobEndInfo_.text, "%s", kSilentText);
        }
        machiningState_ = 6;
    }
    log_->write("控制器停止应答\n");
    std::lock_guard<std::mutex> wire(wireMutex_);
    if (firmware() >= 2000)
        sendImmediate("!%");
    stopMotion();
    return true;
}

bool Brannok::watchSilence(SilenceWatch& watch)
{
    const auto verdict = watch.round(link_->bytesArrived(), link_->readsIdle(), std::chrono::steady_clock::now(),
                                     driverScaled(controllerSilenceLimit()));
    // With a line half out nothing is asked: the silence runs on as if it had been.
    if (verdict == SilenceWatch::Ask)
        askSilentController();
    return verdict == SilenceWatch::Silent && endForSilence();
}

// Before the monitor runs, the start's own waits (the resume of a held controller, the waits for
// rest, the preamble's and its tool change's) would wait out their own time-outs on a silent
// controller, minutes of a start that shows nothing: the silence ends the start there as it ends
// a running job. A stop or a close that ended the start first keeps its way out.
void Brannok::startGoesOn()
{
    if (starting_ != this)
        return;
    if (!startSilent_)
        startSilent_ = watchSilence(startSilence_);
    if (startSilent_)
        throw ProbeException{CNC_SYS_ERR_PORT};
}

void Brannok::monitorLoop()
{
    log_->write("CNC监控线程启动\n");
    JobWatch watch;
    SilenceWatch silence;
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
        watchSilence(silence);
    }
    log_->write("CNC监控线程关闭\n");
}

}  // namespace ZyCNCLib
