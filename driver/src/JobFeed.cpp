// Feeding the controller: the program's lines as raw chunks (firmware below 2000) or as the
// planner's timed blocks (2000 up), each only into the room the controller has; a line with a
// move and M or T words goes in its pieces (NcProgram.cpp makes them, and the check of what the
// planner does not take). Also the planner's setup.

#include "Brannok.h"

#include "BkNURBS.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace ZyCNCLib {

namespace {

constexpr std::size_t kChunk = 20000;
constexpr int kRxNeeded = 5000;
constexpr int kBlockBatch = 20000;
constexpr double kJerk = 205000.0;

int toolNumber(const std::string& line)
{
    const auto t = toolWordIn(line);
    int v = 0;
    for (std::size_t i = t + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
        v = v * 10 + (line[i] - '0');
    return v;
}

}  // namespace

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

// One step of the raw stream: the next chunk of the program's lines (up to a tool word) goes
// once the controller has room for all of it; false when the job's loop must end at once.
bool Brannok::feedRawStream(bool& programEnd, int& lastNumberSent)
{
    std::string line;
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
                return false;  // stopped: the chunk stays here
            whole = sendBlock(reinterpret_cast<const std::uint8_t*>(sendBuffer_.data()),
                              static_cast<int>(sendBuffer_.size()), &sent, true);
        }
        sendBuffer_.erase(0, static_cast<std::size_t>(sent));
        if (!whole && sent <= 0) {
            sendFailed();
            return false;
        }
        if (whole)
            driverSleep(std::chrono::milliseconds(20));
    }
    if (programEnd && sendBuffer_.empty() && !toolPending_)
        advanceJob(2, 3);
    if (toolPending_ && sendBuffer_.empty())
        jobToolChange();
    return true;
}

// One step of the planned stream: lines into the planner until it hands over a batch or meets
// a tool word, a line that is no move or the program's end; the blocks to the controller;
// false when the job's loop must end at once.
bool Brannok::feedPlannedBlocks(bool& programEnd)
{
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
        // The planner reads a line up to a character it cannot read and drops the rest (and on a
        // move, the words it does not take): such a line must not run in part, nor be passed
        // over as if it had run.
        const int unread = plannerRefusalAt(waitingLine_.c_str(), waitingLine_.size());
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
        return false;
    if (machiningState() != 2)
        return false;  // stopped: nothing more of the program goes out
    if (nonMotion) {
        std::vector<char> converted(512);
        int code = -1;
        planner_->convertMCode(converted.data(), waitingLine_.c_str(), &code);
        if (code > 0) {
            std::lock_guard<std::mutex> wire(wireMutex_);
            if (machiningState() != 2)
                return false;  // stopped since the look above
            sendLine(converted.data());
            if (trace_)
                std::fputs(converted.data(), trace_);
        } else {
            try {
                waitReportAfterSentLines(true);
                waitIdle(0, true);
                {
                    // A job that ended during the waits sends nothing more.
                    std::lock_guard<std::mutex> wire(wireMutex_);
                    if (machiningState() != 2)
                        return false;
                    sendLine(waitingLine_);
                }
                driverSleep(std::chrono::milliseconds(600));
                waitReportAfterSentLines(true);
                waitIdle(0, true);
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
    if (programEnd)
        advanceJob(2, 3);
    if (toolPending_)
        jobToolChange();
    return true;
}

}  // namespace ZyCNCLib
