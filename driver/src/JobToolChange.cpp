// The tool change a job's program asks for, on the machining thread: the controller runs out
// what it has, the change runs as the caller's would, and the planner starts again from where
// the machine stands.

#include "Brannok.h"

namespace ZyCNCLib {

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
        waitIdle(0, true);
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

}  // namespace ZyCNCLib
