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
    {
        std::lock_guard<std::mutex> lock(dataMutex_);
        fv = runtime_.fv;
    }
    switch (workingState()) {
    case CNC_FREE_RUN:
        stopMotion();
        break;
    case CNC_AUTO_CALIBRATION:
        stopMotion();
        setWorkingState(CNC_EMAGENCY);
        break;
    case CNC_WORKING:
        if (fv < 2000) {
            stopMotion();
            {
                std::lock_guard<std::mutex> m(machiningMutex_);
                machiningState_ = 11;
            }
            setWorkingState(CNC_EMAGENCY);
            stopMotion();
            for (int i = 0; i < 2000; ++i) {
                {
                    std::lock_guard<std::mutex> m(machiningMutex_);
                    if (machiningState_ == 0)
                        break;
                }
                driverSleep(std::chrono::milliseconds(1));
            }
        } else {
            std::lock_guard<std::mutex> m(machiningMutex_);
            if (machiningState_ >= 1 && machiningState_ <= 4) {
                machiningState_ = 11;
                setWorkingState(CNC_EMAGENCY);
            }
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

// Operations of the job, scripts and the operator's commands; until those arrive they refuse.
int Brannok::getNcLineCount() { return 0; }
int Brannok::getNcTextLength() { return 0; }
bool Brannok::getNcText(wchar_t*) { return false; }
void Brannok::setFeedOverride(double) {}
bool Brannok::startNcFile(const wchar_t*, int) { return false; }
bool Brannok::sendCommand(const char*) { return false; }
int Brannok::runScene(int) { return 1; }
bool Brannok::runGCodeScript(const char*) { return false; }
bool Brannok::homeAll() { return false; }
bool Brannok::pauseNc() { return true; }
bool Brannok::resumeNc() { return false; }
bool Brannok::stopNc() { return stopJob(false); }
bool Brannok::spindleOn(int) { return false; }
bool Brannok::spindleOff() { return false; }
bool Brannok::changeTool(int, double*) { return false; }
bool Brannok::mistOn() { return false; }
bool Brannok::floodOn() { return false; }
bool Brannok::coolantOff() { return false; }
bool Brannok::openToolClamp() { return false; }
bool Brannok::closeToolClamp() { return false; }

}  // namespace ZyCNCLib
