// How a job ends, decided here alone: the machining state (0 idle, 1 to 4 running, then the
// CNCJobEnd it ended with) changes only through these functions. The first end decided stands
// (but for a port the machining thread finds gone); the monitor, a failed send or wait, a stop, a
// close, a failed tool change, a refused line and a line the planner cannot read all end the job
// through them.

#include "Brannok.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace ZyCNCLib {

namespace {

// The text of an end, cut to what the record holds.
void setJobEndText(CNCJobEndInfo& info, const std::string& text)
{
    const std::size_t n = std::min(text.size(), sizeof info.text - 1);
    std::memcpy(info.text, text.data(), n);
    info.text[n] = '\0';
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

// The job's way on, from the state it is in only (0 idle, 1 claimed by a start, 2 streaming, 3 all
// sent, 4 taken by the controller, 5 the program's end): an end decided meanwhile stands.
bool Brannok::advanceJob(int from, int to)
{
    std::lock_guard<std::mutex> lock(machiningMutex_);
    if (machiningState_ != from)
        return false;
    machiningState_ = to;
    return true;
}

// The machining thread found the port gone between its steps: the job ends as a lost port, even
// over an end decided since the step began.
void Brannok::endForLostPort()
{
    setMachiningState(6);
}

// The caller's stop ends a running job. The emergency state goes with the end, in one step: set
// later, it could overwrite the state the job's thread sets for its end sequence.
bool Brannok::endForStop()
{
    std::lock_guard<std::mutex> lock(machiningMutex_);
    if (machiningState_ < 1 || machiningState_ > 4)
        return false;
    machiningState_ = 11;
    setWorkingState(CNC_EMAGENCY);
    return true;
}

// The job is let go: free, and no job, in one step. A stop between the two would end a job still
// claimed and leave the emergency state behind it. The working state is set first: a close that
// sees the job ended chooses its stop lines by it, and one still "working" would send none.
void Brannok::releaseJob()
{
    std::lock_guard<std::mutex> lock(machiningMutex_);
    setWorkingState(CNC_FREE_RUN);
    machiningState_ = 0;
}

// The start goes to work only while its job stands, in one step with the check: a stop that ended
// the start meanwhile keeps its emergency state, which the preamble's waits end on.
bool Brannok::beginWorking()
{
    std::lock_guard<std::mutex> lock(machiningMutex_);
    if (machiningState_ != 1)
        return false;
    setWorkingState(CNC_WORKING);
    return true;
}

void Brannok::sendFailed()
{
    // A job already ending for another reason keeps its reason.
    endJob(6);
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
        setJobEndText(jobEndInfo_, message);
    }
    return true;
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
        setJobEndText(jobEndInfo_, text);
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

}  // namespace ZyCNCLib
