// The job's end on the machining thread: what the controller still holds of the program stops,
// the caller learns the line and the reason, the end sequence parks the machine after any end
// but the program's own or a lost port, and the job's resources go.

#include "Brannok.h"

#include "BkNURBS.h"

#include <algorithm>
#include <cstring>

namespace ZyCNCLib {

namespace {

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

}  // namespace

// The job's end, whatever ended it: what the controller still holds is stopped, the caller
// learns the line and the reason, the end sequence runs and the job's resources go.
void Brannok::finishJob(bool planned)
{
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
            // A controller that stopped on an error may be seen to stop before its report of the
            // error arrives: a report that came since the end was decided still names the refusal.
            if (end == 13 && info.column == 0 && info.text[0] == '\0' && !refusedText_.empty()) {
                if (refusedLine_ >= 0)
                    info.line = refusedLine_;
                const std::size_t n = std::min(refusedText_.size(), sizeof info.text - 1);
                std::memcpy(info.text, refusedText_.data(), n);
                info.text[n] = '\0';
            }
        }
        info.reason = end;
        if (info.line <= 0)
            info.line = last.line;
        {
            std::lock_guard<std::mutex> lock(programMutex_);
            if (program_)
                program_->describeEnd(info);
        }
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
    releaseJob();
    log_->write("CNC加工线程关闭\n");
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

}  // namespace ZyCNCLib
