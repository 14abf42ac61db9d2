#pragma once

// The planner behind CBkNURBS: line intake, look-ahead velocity planning and the
// interpolation thread that turns planned segments into 1 ms G97 blocks.

#include "BkExport.h"
#include "BkFrontQueue.h"
#include "BkNURBS.h"
#include "BkTicker.h"
#include "BkTypes.h"

#include <NqPoint.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace bk {

class BK_EXPORT BkG97Maker final : public CBkNURBS
{
public:
    struct Options
    {
        std::shared_ptr<Ticker> ticker = Ticker::realTime();
        // Without the thread the owner runs passes itself (runPass, flushInline).
        bool startThread = true;
        // When set, receives every tick's block, also those that change no axis and so are never
        // queued: the motion as planned, before the step thresholds thin it. Written by the pass.
        std::vector<G97Block>* tickRecord = nullptr;
    };

    BkG97Maker();
    explicit BkG97Maker(const Options& options);
    ~BkG97Maker(); // stops and joins the interpolation thread first
    BkG97Maker(const BkG97Maker&) = delete;
    BkG97Maker& operator=(const BkG97Maker&) = delete;

    bool setMachinePosition(const double pos[5]) override;
    bool setWorkOffset(const double offset[6]) override;
    bool setToolLength(double length) override;
    int setAxisLimit(BkAxisLimit* limit, int axis) override;
    int setJerkAccel(double jerk, double acceleration) override;
    bool reserved5() override { return true; }
    bool setJunction(double deviation, double acceleration) override;
    int addLine(const char* line, bool isLast, double feedOverride) override;
    int getBlocks(char* out, int capacity) override;
    int convertMCode(char* out, const char* line, int* code) override;
    int flush() override;
    int stop() override;
    int reserved12(int) override { return 0; }
    int dumpBlocks(FILE** csv, FILE** text) override;
    int dumpPoints(FILE** out) override;
    int setTraceFiles(FILE** first, FILE** second) override;
    void setSegmentTrace(FILE** file) override;
    void printJunctionFeeds() override;

    // Segment building (also used by addLine): 0 queued, -1 dropped, -2 refused as too long to time.
    int addSegment(int lineNumber, const double target[kAxes], double feed);
    double junctionFeed(const PlanSegment& before, const PlanSegment& after) const;
    // Bound of the junction speed where corners follow each other within a few ticks.
    double turningFeed(const PlanSegment& before, const PlanSegment& after) const;
    void limitAxis(PlanSegment& seg) const;
    static void planTrapezoid(PlanSegment& seg);

    // One interpolation pass without the pause before it; what the thread runs every tick. It stops
    // once kMaxWaitingBlocks wait or kTicksPerPass ticks ran, inside a segment if need be; the next
    // pass goes on from there.
    void runPass();
    // flush for an owner that runs passes itself, bounded as the thread's passes are: 1 once
    // kMaxWaitingBlocks wait (take them and call again), 0 when everything ran out.
    int flushInline();
    // The flush of an owner that runs passes itself and takes the blocks between them.
    void setFlushPending();
    bool flushPending() const { return flushFlag_.load(); }
    // Smooths one point and queues a block when an axis moved by more than its step.
    void emitPoint(const double p[kAxes]);

    // Views for tests and the benchmark; take the locks they need.
    std::vector<PlanSegment> segments() const;
    std::vector<G97Block> blocks() const;
    std::size_t waitingBlocks() const { return blockCount_.load(); }
    std::size_t queuedSegments() const { return segmentCount_.load(); }
    const double* plannerPosition() const { return position_; }
    const double* lastInterpolatedPoint() const { return lastPoint_; }
    const double* workOffset() const { return workOffset_; }
    double toolLength() const { return toolLength_; }
    const BkAxisLimit& axisLimit(int axis) const { return limits_[axis]; }
    int motionMode() const { return motionMode_; }
    bool absolute() const { return absolute_; }
    double feed() const { return feed_; }
    int lineNumber() const { return lineNumber_; }
    bool running() const { return running_.load(); }
    std::vector<NqPoint> sourcePoints() const { return sourcePoints_; }

private:
    // Where the interpolation stands inside the segment at the queue's front.
    struct Cursor
    {
        bool active = false;
        PlanSegment seg; // the profile as split when the segment began
        double start[kAxes] = {};
        double delta[kAxes] = {};
        int phase = 0;
        long long left = 0; // ticks left in the phase
        double v = 0, s = 0, e = 0, rest = 0;
    };
    enum class SegmentRun { More, Last, Suspended };

    void resetPlanning();
    void replan(const PlanSegment& seg);
    void runPassLimited(std::size_t blockLimit, long long tickBudget);
    void beginSegment(std::size_t index);
    SegmentRun interpolateSegment(std::size_t index, std::size_t blockLimit, long long& tickBudget);
    std::size_t skipPassedSegments(std::size_t index);
    void correctEntrySpeed(std::size_t index);
    void remeasure(PlanSegment& seg) const;
    bool settleFilters(std::size_t blockLimit);
    void finishFlush();
    void threadBody();

    // settings
    double workOffset_[kAxes] = {};
    double toolLength_ = 0;
    double position_[kAxes] = {};
    BkAxisLimit limits_[kAxes] = {};
    double jerk_ = 10000;
    double pathAcceleration_ = 0;
    double junctionDeviation_ = 0.03;
    double junctionAcceleration_ = 10000;
    FILE* segmentTraceOut_ = nullptr; // one row per accepted segment
    FILE* secondTrace_ = nullptr;     // stored, never written
    FILE* thirdTrace_ = nullptr;      // stored, never written

    // modal G-code state
    int motionMode_ = 0;
    bool absolute_ = true;
    double feed_ = kRapidFeed;
    int lineNumber_ = 0;
    double target_[kAxes] = {};

    NqPoint xyz_;
    NqPoint abc_;
    std::vector<NqPoint> sourcePoints_;

    // look-ahead queue, guarded by segmentLock_
    FrontQueue<PlanSegment> segments_;
    std::atomic<std::size_t> segmentCount_{0};
    std::atomic<bool> segmentReady_{false}; // some queued segment is fixed: the next pass runs it
    // The interpolation measured the front segment anew since the backward pass last reached it.
    bool frontRemeasured_ = false;
    void noteSegments();

    // interpolation state, used under both locks by the pass
    FrontQueue<G97Block> blocks_; // guarded by blockLock_
    std::atomic<std::size_t> blockCount_{0};
    double lastPoint_[kAxes] = {};
    double lastStep_[kAxes] = {};
    double lastStepLength_ = 0;
    double lastSent_[kAxes] = {};
    int currentLine_ = 0;
    std::vector<MovingAverage> filters_;
    MovingAverage lineFilter_;
    Cursor cursor_;
    int settledTicks_ = 0; // of a flush's settling, which a full block queue interrupts

    mutable std::mutex segmentLock_;
    mutable std::mutex blockLock_;
    std::atomic<bool> flushFlag_{false};
    std::atomic<bool> stopFlag_{false};
    std::atomic<bool> running_{false};

    std::shared_ptr<Ticker> ticker_;
    std::vector<G97Block>* tickRecord_ = nullptr;
    std::mutex threadLock_; // serialises stop() callers around the join
    std::thread thread_;
};

} // namespace bk
