/*
 * Turns lines of G-code into planned moves and holds the settings the planning works from. addLine
 * reads the words of a line, updates the modal state that lasts from line to line, works out a
 * target in work coordinates and hands it to addSegment. The setters that shift the coordinates
 * end in resetPlanning, which restarts the planning history at the current position under both
 * queue locks. An optional thread runs threadBody from construction until stop joins it. Free
 * functions at the end create and delete the planner and help with lines and file paths.
 */
#include "BkG97Maker.h"
#include "BkLocale.h"
#include "BkWordReader.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>

namespace bk {

BkG97Maker::BkG97Maker() : BkG97Maker(Options()) {}

BkG97Maker::BkG97Maker(const Options& options)
    : filters_(kPlannedAxes, MovingAverage(kFilterLength)),
      lineFilter_(kFilterLength),
      ticker_(options.ticker ? options.ticker : Ticker::realTime()),
      tickRecord_(options.tickRecord)
{
    segments_.reserve(kReservedSegments);
    // What waits at most, and as many taken before the queue moves down, so that a run's blocks
    // never move the array.
    blocks_.reserve(2 * (kMaxWaitingBlocks + 2 * kFilterLength));
    // Done before the thread starts, so that it begins with a complete planning state.
    resetPlanning();
    if (options.startThread) {
        // Running from before the thread exists: a stop or flush right after construction
        // then waits for the thread instead of finding it "not running" and returning early.
        running_ = true;
        try {
            thread_ = std::thread(&BkG97Maker::threadBody, this);
        } catch (...) {
            // The rethrown error reaches InstanceBkNURBS, which answers with a null pointer.
            running_ = false;
            throw;
        }
    }
}

BkG97Maker::~BkG97Maker()
{
    // Destroying a std::thread that is still joinable ends the program, and the thread uses this
    // object's members, so it is joined first.
    stop();
}

int BkG97Maker::stop()
{
    // Held through the join, so that of two callers one joins and the other then finds nothing
    // left to join.
    std::lock_guard<std::mutex> guard(threadLock_);
    // Set even when the thread has not begun yet: it then ends after its first pass.
    stopFlag_ = true;
    if (thread_.joinable())
        thread_.join();
    return 0;
}

void BkG97Maker::resetPlanning()
{
    // Code that needs both locks must take them in this order, segments before blocks, or two
    // threads could each wait for the other.
    std::lock_guard<std::mutex> segmentGuard(segmentLock_);
    std::lock_guard<std::mutex> blockGuard(blockLock_);
    xyz_.Set(position_[0], position_[1], position_[2]);
    abc_.Set(position_[3], position_[4], position_[5]);
    for (int i = 0; i < kAxes; ++i) {
        lastPoint_[i] = position_[i];
        lastSent_[i] = position_[i];
    }
    // One point stays as the start of the next move; the points of earlier moves no longer fit the
    // new position.
    sourcePoints_.clear();
    sourcePoints_.push_back(xyz_);
    for (int i = 0; i < kPlannedAxes; ++i)
        filters_[i].reset(position_[i]);
    lineFilter_.reset(0.0);
    settledTicks_ = 0;
}

bool BkG97Maker::setMachinePosition(const double pos[5])
{
    if (!pos)
        return true;
    // position_ is kept in work coordinates with the tool length taken off Z: machine Z 100 with
    // offset 20 and length 50 gives 30. A null argument changes nothing and still returns true.
    for (int i = 0; i < kPlannedAxes; ++i)
        position_[i] = pos[i] - workOffset_[i];
    position_[2] -= toolLength_;
    resetPlanning();
    return true;
}

bool BkG97Maker::setWorkOffset(const double offset[6])
{
    if (!offset)
        return true;
    // The machine stays where it is, so its position is rebuilt with the old offset before that is
    // overwritten. X 10 under offset 5 is machine 15; a new offset of 7 makes it 8.
    double machine[kPlannedAxes];
    for (int i = 0; i < kPlannedAxes; ++i)
        machine[i] = position_[i] + workOffset_[i];
    machine[2] += toolLength_;
    for (int i = 0; i < kAxes; ++i)
        workOffset_[i] = offset[i];
    return setMachinePosition(machine);
}

bool BkG97Maker::setToolLength(double length)
{
    // Z moves against the change in length, as the machine has not moved: 30 with length 50
    // becomes 20 with length 60. The old length must be read before the next line replaces it.
    position_[2] = position_[2] + toolLength_ - length;
    toolLength_ = length;
    resetPlanning();
    return true;
}

int BkG97Maker::setAxisLimit(BkAxisLimit* limit, int axis)
{
    if (!limit || axis < 0 || axis >= kAxes)
        return 0;
    // The derived fields are written to the caller's struct as well as the stored copy: 2 per
    // second squared becomes 7200 per minute squared. tickDistance is the way covered from rest in
    // one tick, half the acceleration times the time squared.
    limit->accelPerMin2 = limit->accelPerSec2 * 3600.0;
    limit->tickDistance = 0.5 * limit->accelPerMin2 * kTick * kTick;
    limits_[axis] = *limit;
    return 0;
}

int BkG97Maker::setJerkAccel(double jerk, double acceleration)
{
    jerk_ = jerk;
    pathAcceleration_ = acceleration;
    return 0;
}

bool BkG97Maker::setJunction(double deviation, double acceleration)
{
    junctionDeviation_ = deviation;
    junctionAcceleration_ = acceleration;
    return true;
}

int BkG97Maker::setTraceFiles(FILE** first, FILE** second)
{
    // The handle itself is copied, so a later change to the caller's variable has no effect here;
    // null switches the trace off.
    segmentTraceOut_ = first ? *first : nullptr;
    secondTrace_ = second ? *second : nullptr;
    return 0;
}

void BkG97Maker::setSegmentTrace(FILE** file)
{
    thirdTrace_ = file ? *file : nullptr;
}

int BkG97Maker::addLine(const char* line, bool /*isLast*/, double feedOverride)
{
    // Returns 1 when the line was not taken and must be sent again, 0 when it was dealt with, and
    // -1 when it is refused. Both checks for room come before any word is read, so a line sent
    // again finds the modal state untouched.
    if (blockCount_.load() >= static_cast<std::size_t>(kMaxWaitingBlocks))
        return 1;
    if (segmentCount_.load() >= static_cast<std::size_t>(kMaxQueuedSegments) && segmentReady_.load()) {
        ticker_->waitPoll(); // the next pass makes room; spare the caller a busy retry
        return 1;
    }
    if (!line)
        return 0;
    // No locale switch: the words are read in the C locale whatever the thread's, the messages
    // print only the line, and addSegment switches for its own.

    double values[kPlannedAxes] = {};
    // Tells X0, a move to zero, from a line without X, where the axis stays put.
    bool given[kPlannedAxes] = {};
    bool motionWord = false;
    bool machineCoordinates = false;

    WordReader reader(line);
    char letter = 0;
    double value = 0;
    while (reader.next(letter, value)) {
        switch (letter) {
        case 'X': case 'Y': case 'Z': case 'A': case 'B': {
            // Y gives 1 and B gives 4: the linear axes come first, then the rotary ones.
            const int axis = letter >= 'X' ? letter - 'X' : 3 + (letter - 'A');
            values[axis] = value;
            given[axis] = true;
            motionWord = true;
            break;
        }
        // F alone also counts as motion, so such a line goes on to addSegment with the current
        // position as its target.
        case 'F':
            feed_ = value;
            motionWord = true;
            break;
        case 'G': {
            const int g = truncateWord(value);
            // The sign is tested on the value as read, since -0.5 cut to a whole number would pass
            // for G0.
            if (value >= 0) {
                switch (g) {
                // Here continue goes on to the next word; a break would fall through to the
                // message below and refuse the line.
                case 0: motionMode_ = 0; continue;
                case 1: motionMode_ = 1; continue;
                case 4: case 43: case 49: case 54: case 55: case 56: case 57: case 58: case 59:
                    continue;
                case 53: machineCoordinates = true; continue;
                case 90: absolute_ = true; continue;
                case 91: absolute_ = false; continue;
                case 28: case 38: return -1;
                default: break;
                }
            }
            std::printf("Not supported command: %s\n", line);
            return -1;
        }
        case 'M': case 'T':
            return -1;
        case 'N':
            lineNumber_ = truncateWord(value);
            break;
        default: // H and the other letters are read and ignored
            break;
        }
    }
    // Lines with only G or N words have done their work by changing the modal state.
    if (!motionWord)
        return 0;

    for (int i = 0; i < kPlannedAxes; ++i) {
        if (!given[i]) {
            target_[i] = position_[i];
        } else if (!absolute_) {
            // Relative mode is tested first, so G53 affects absolute words only. It also lasts for
            // its own line only, unlike G90 and G91.
            target_[i] = position_[i] + values[i];
        } else if (machineCoordinates) {
            target_[i] = values[i] - workOffset_[i] - (i == 2 ? toolLength_ : 0.0);
        } else {
            target_[i] = values[i];
        }
    }
    target_[5] = 0.0;
    // The override scales rapid moves too: F3000 at 0.5 gives 1500, and G0 runs at half of
    // kRapidFeed.
    const double feed = (motionMode_ == 1 ? feed_ : kRapidFeed) * feedOverride;
    if (addSegment(lineNumber_, target_, feed) == -2) {
        std::printf("Move too long: %s\n", line);
        return -1;
    }
    return 0;
}

int BkG97Maker::convertMCode(char* out, const char* line, int* code)
{
    CNumericScope numeric;
    int mcode = -1;
    int spindle = -1;
    WordReader reader(line);
    char letter = 0;
    double value = 0;
    while (reader.next(letter, value)) {
        // The last M and S on the line win. M codes from 31 up are ignored, and the added 100
        // gives the G number written below.
        if (letter == 'M' && value < 31)
            mcode = truncateWord(value) + 100;
        else if (letter == 'S')
            spindle = truncateWord(value);
    }
    if (code)
        *code = mcode;
    if (!out)
        return 0;
    // Each piece is given this limit from its own start, not the room left in the buffer, whose
    // size is unknown here. The longest text, two G codes, a ten-digit S and the newline, takes 22
    // bytes with its terminator.
    constexpr int kPiece = 100;
    int n = 0;
    // "M3 S1000" gives "G103S1000" and a newline, so 10 is returned. M30 writes two codes; M10 to
    // M29 write none but are still reported through code.
    if (mcode > 0 && mcode < 110)
        n += std::snprintf(out + n, kPiece, "G%d", mcode);
    else if (mcode == 130)
        n += std::snprintf(out + n, kPiece, "G105\nG109");
    if (spindle > 0)
        n += std::snprintf(out + n, kPiece, "S%d", spindle);
    n += std::snprintf(out + n, kPiece, "\n");
    return n;
}

void BkG97Maker::printJunctionFeeds()
{
    CNumericScope numeric;
    PlanSegment along;
    along.direction[0] = 1.0;
    along.nominalFeed = 3000.0;
    for (int angle = 0; angle <= 180; ++angle) {
        // Both segments have the same nominal feed, so the angle alone changes the result: 0 is
        // straight on, 180 a full reversal.
        const double theta = angle * M_PI / 180.0;
        PlanSegment turned;
        turned.direction[0] = std::cos(theta);
        turned.direction[1] = std::sin(theta);
        turned.nominalFeed = 3000.0;
        std::printf("angle: %3d\u00b0\uff0c Connect Feed: %.3f\n", angle, junctionFeed(along, turned));
    }
}

} // namespace bk

using bk::BkG97Maker;

CBkNURBS* InstanceBkNURBS()
{
    try {
        return new BkG97Maker();
    } catch (...) {
        return nullptr; // no memory or no thread
    }
}

void deleteBkNURBS(CBkNURBS* planner)
{
    // The cast is unchecked, so the pointer must come from InstanceBkNURBS. Deleting joins the
    // thread; null does nothing.
    delete static_cast<BkG97Maker*>(planner);
}

int BkUnreadOffset(const char* line)
{
    if (!line)
        return -1;
    bk::WordReader reader(line);
    // Returns the byte offset at which reading stopped, or -1 when the reader got to the end.
    return reader.skipToEnd() ? -1 : static_cast<int>(reader.where() - line);
}

namespace {

// wchar_t is UTF-32 here; paths are UTF-8 on disk.
bool toUtf8(const wchar_t* text, std::string& out)
{
    for (const wchar_t* p = text; *p; ++p) {
        const auto c = static_cast<std::uint32_t>(*p);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            // U+00E9 becomes C3 A9: the top bits go into the lead byte and the low six into the
            // next.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // Surrogates are not characters on their own and have no valid UTF-8 form.
            if (c >= 0xD800 && c <= 0xDFFF)
                return false;
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c <= 0x10FFFF) {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            return false;
        }
    }
    return true;
}

} // namespace

FILE* CreateCSVFile(const wchar_t* path)
{
    std::string narrow;
    if (!path || !*path || !toUtf8(path, narrow))
        return nullptr;
    // Mode "a+" would keep the contents of an existing file, so the old one is removed first.
    std::remove(narrow.c_str());
    return std::fopen(narrow.c_str(), "a+");
}
