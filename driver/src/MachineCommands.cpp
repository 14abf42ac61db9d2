// Machine commands: the stop routines used by close and reset, and the operator's commands.

#include "Brannok.h"

namespace ZyCNCLib {

void Brannok::stopMotion()
{
    sendLine("M30\n");
    driverSleep(std::chrono::milliseconds(100));
    double fv;
    {
        std::lock_guard<std::mutex> lock(dataMutex_);
        fv = runtime_.fv;
    }
    if (fv < 2000) {
        sendImmediate("!%");
    } else {
        sendLine("G105\n");
        sendLine("G109\n");
    }
}

bool Brannok::stopJob(bool internal)
{
    if (internal)
        log_->write("内部调用停止操作\n");
    double fv;
    int stat;
    {
        std::lock_guard<std::mutex> lock(dataMutex_);
        fv = runtime_.fv;
        stat = runtime_.stat;
    }
    switch (workingState()) {
    case CNC_FREE_RUN:
        // A start not yet at work ends as a stop ends a job; its checks and waits give it up.
        endForStop();
        // Planner firmware takes its stop lines after what it holds: homing would run on to its
        // end. It is flushed first.
        if (fv >= 2000 && stat == CM_HOMING)
            sendImmediate("!%");
        stopMotion();
        break;
    case CNC_AUTO_CALIBRATION:
        stopMotion();
        scriptRunning_ = false;
        setWorkingState(CNC_EMAGENCY);
        break;
    case CNC_WORKING:
        if (fv < 2000) {
            // The job ends first, then the stop goes out after the chunk on its way: nothing of the
            // program follows it. With no job (its thread is ending) nothing is left to end.
            endForStop();
            {
                std::lock_guard<std::mutex> wire(wireMutex_);
                stopMotion();
            }
            stopMotion();
            for (int i = 0; i < 2000 && machiningState() != 0; ++i)
                driverSleep(std::chrono::milliseconds(1));
        } else {
            endForStop();
        }
        break;
    case CNC_EMAGENCY:
        break;
    default:
        stopMotion();
        setWorkingState(CNC_FREE_RUN);
        break;
    }
    std::lock_guard<std::mutex> lock(dataMutex_);
    runtime_.erSt = 0;
    return true;
}

// ---------------------------------------------------------------------------------------------
// The operator's commands: refused (nothing sent) unless nothing else drives the machine.
bool Brannok::sendCommand(const char* line)
{
    if (!line || !commandAllowed())
        return false;
    log_->writef("自由发送指令： %s\n", line);
    sendLine(line);
    return true;
}

int Brannok::runScene(int scene)
{
    if (!commandAllowed())
        return 1;
    sendCommand(formatText("{\"exctt\":%d}\n", scene).c_str());
    return 0;
}

bool Brannok::homeAll()
{
    if (!commandAllowed())
        return false;
    log_->write("手工点击回零\n");
    int axis;
    {
        std::lock_guard<std::mutex> lock(dataMutex_);
        axis = params_.Axis;
    }
    sendLine(axis == 4 ? "g28.2 x0y0z0a0\n" : "g28.2 x0y0z0a0b0\n");
    driverSleep(std::chrono::milliseconds(1000));
    return true;
}

void Brannok::setFeedOverride(double factor)
{
    if (!(factor > 0.09 && factor < 1.91))
        return;
    std::lock_guard<std::mutex> lock(dataMutex_);
    feedOverride_ = factor;
}

bool Brannok::pauseNc()
{
    log_->write("手工点击暂停\n");
    return true;
}

bool Brannok::resumeNc()
{
    log_->write("手工点击恢复\n");
    return commandAllowed() && sendLine("~\n");
}

bool Brannok::stopNc()
{
    log_->write("手工点击停止\n");
    return stopJob(false);
}

bool Brannok::spindleOn(int rpm) { return commandAllowed() && sendLine(formatText("M3S%d\n", rpm)); }
bool Brannok::spindleOff() { return commandAllowed() && sendLine("M5\n"); }
bool Brannok::mistOn() { return commandAllowed() && sendLine("M7\n"); }
bool Brannok::floodOn() { return commandAllowed() && sendLine("M8\n"); }
bool Brannok::coolantOff() { return commandAllowed() && sendLine("M9\n"); }

bool Brannok::openToolClamp()
{
    if (!commandAllowed())
        return false;
    sendLine("T110\n");
    return sendLine("G4 P0.5\n");
}

bool Brannok::closeToolClamp()
{
    if (!commandAllowed())
        return false;
    sendLine("T111\n");
    return sendLine("G4 P0.5\n");
}

}  // namespace ZyCNCLib
