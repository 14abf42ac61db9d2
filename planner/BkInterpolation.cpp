// The interpolation thread: planned segments become 1 ms points, smoothed per axis,
// and a G97 block for every point that moves some axis by more than its step.

#include "BkG97Maker.h"
#include "foundation/ThreadSignalStack.h"
#include "BkLocale.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <limits>

namespace bk {

namespace {

// Tick counts from speed differences; a non-finite quotient counts as no ticks.
long long tickCount(double q)
{
    if (!(q >= 1.0) || !std::isfinite(q))
        return 0;
    // addSegment refuses moves this long; what a corrected speed could still give stays defined.
    return static_cast<long long>(std::floor(std::min(q, kMaxSegmentTicks)));
}

} // namespace

// ---- MovingAverage ----

MovingAverage::MovingAverage(int n)
{
    if (n <= 0)
        n = kFilterLength;
    ring_.assign(static_cast<std::size_t>(n), 0.0);
    inverse_ = 1.0 / n;
}

void MovingAverage::reset(double v)
{
    std::fill(ring_.begin(), ring_.end(), v);
    sum_ = v * static_cast<double>(ring_.size());
    oldest_ = 0;
}

double MovingAverage::add(double x)
{
    const double replaced = ring_[static_cast<std::size_t>(oldest_)];
    ring_[static_cast<std::size_t>(oldest_)] = x;
    if (++oldest_ == static_cast<int>(ring_.size()))
        oldest_ = 0;
    sum_ += x - replaced;
    return sum_ * inverse_;
}

// ---- G97Block ----

namespace {

constexpr char kDigitPairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                               "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                               "8081828384858687888990919293949596979899";

// "%.<decimals>f" of x, rounded as printf rounds: the exact binary value, halves to even.
// x = m * 2^e, so x * 10^d = m * 10^d * 2^e is an exact 128-bit product shifted right; values
// whose scaled magnitude passes 2^64, infinities and NaNs take to_chars, which agrees too.
template <int decimals>
char* writeFixed(char* p, char* end, double x)
{
    // A constant divisor: the quotient and remainder below are multiplications.
    constexpr std::uint64_t scale = decimals == 5 ? 100000 : 10;
    static_assert(decimals == 5 || decimals == 1, "the block text's two precisions");
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    const int shift = 1075 - biased; // x = m * 2^-shift
    std::uint64_t scaled = 0;
    if (biased == 0x7FF || shift <= 0)
        return std::to_chars(p, end, x, std::chars_format::fixed, decimals).ptr;
    if (biased != 0 && shift < 72) { // zeros and subnormals round to 0, as do the smallest normals
        const unsigned __int128 product =
            static_cast<unsigned __int128>((bits & ((std::uint64_t(1) << 52) - 1)) | (std::uint64_t(1) << 52)) *
            scale;
        const unsigned __int128 whole = product >> shift;
        const unsigned __int128 rest = product - (whole << shift);
        const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
        if (whole >> 64)
            return std::to_chars(p, end, x, std::chars_format::fixed, decimals).ptr;
        scaled = static_cast<std::uint64_t>(whole);
        // Up past the half, and on it to even; without a branch, which the digits below the last
        // would mispredict half the time. Cannot wrap: whole < 2^64 and the product is below 2^70.
        scaled += static_cast<std::uint64_t>((rest > half) | ((rest == half) & ((scaled & 1) != 0)));
    }
    if (bits >> 63)
        *p++ = '-';
    // Digits from the last one back, two at a time from a table: the whole part, then the fraction.
    std::uint64_t whole = scaled / scale;
    const auto fraction = static_cast<unsigned>(scaled % scale);
    int digits = 1;
    for (std::uint64_t rest = whole; rest >= 10; rest /= 10)
        ++digits;
    p += digits;
    char* q = p;
    for (; whole >= 100; whole /= 100) {
        q -= 2;
        std::memcpy(q, kDigitPairs + 2 * (whole % 100), 2);
    }
    if (whole >= 10)
        std::memcpy(q - 2, kDigitPairs + 2 * whole, 2);
    else
        q[-1] = static_cast<char>('0' + whole);
    *p++ = '.';
    if (decimals == 5) {
        p[0] = static_cast<char>('0' + fraction / 10000);
        std::memcpy(p + 1, kDigitPairs + 2 * (fraction / 100 % 100), 2);
        std::memcpy(p + 3, kDigitPairs + 2 * (fraction % 100), 2);
    } else {
        p[0] = static_cast<char>('0' + fraction);
    }
    return p + decimals;
}

} // namespace

int G97Block::format(char* out) const
{
    static const char kLetters[kPlannedAxes] = {'X', 'Y', 'Z', 'A', 'B'};
    bool any = false;
    for (int i = 0; i < kPlannedAxes; ++i)
        any = any || changed[i];
    if (!any) {
        out[0] = '\0';
        return 0;
    }
    // printf's "%.5f" and "%.1f" exactly, at a fraction of its cost: this runs for every block, a
    // thousand a second of the machine's time.
    char* p = out;
    char* const end = out + kMaxText - 2; // the line feed and the zero follow
    *p++ = 'N';
    p = std::to_chars(p, end, lineNumber).ptr;
    std::memcpy(p, "G97", 3);
    p += 3;
    for (int i = 0; i < kPlannedAxes; ++i) {
        if (!changed[i])
            continue;
        *p++ = kLetters[i];
        p = writeFixed<5>(p, end, position[i]);
    }
    *p++ = 'D';
    p = writeFixed<1>(p, end, duration * 60.0 * 1000.0);
    *p++ = '\n';
    *p = '\0';
    return static_cast<int>(p - out);
}

int G97Block::formatCsv(char* out) const
{
    return std::snprintf(out, 200, "%9.5f,%9.5f,%9.5f,%9.5f,%9.5f,%.5f\n", position[0], position[1], position[2],
                         position[3], position[4], duration * 60.0 * 1000.0);
}

// ---- the thread ----

void BkG97Maker::threadBody()
{
    core::useOwnSignalStack();
    CNumericScope numeric;
    std::printf("enter Interplation Thread\n");
    do {
        ticker_->waitTick();
        runPass();
    } while (!stopFlag_.load());
    std::printf("exit Interplation Thread\n");
    running_ = false;
}

void BkG97Maker::runPass()
{
    runPassLimited(static_cast<std::size_t>(kMaxWaitingBlocks), kTicksPerPass);
}

void BkG97Maker::runPassLimited(std::size_t blockLimit, long long tickBudget)
{
    CNumericScope numeric;
    std::lock_guard<std::mutex> segmentGuard(segmentLock_);
    std::lock_guard<std::mutex> blockGuard(blockLock_);

    const std::size_t n = segments_.size();
    std::size_t ready = 0; // one past the newest fixed segment
    for (std::size_t k = n; k-- > 0;) {
        if (segments_[k].fixed) {
            ready = k + 1;
            break;
        }
    }
    const bool flushing = flushFlag_.load();
    bool suspended = false;
    std::size_t i = 0;
    // A segment begun in an earlier pass always goes on.
    while (i < segments_.size() && ((i == 0 && cursor_.active) || i < ready || flushing)) {
        if (!cursor_.active) {
            if (blocks_.size() >= blockLimit || tickBudget <= 0) {
                suspended = true;
                break;
            }
            planTrapezoid(segments_[i]);
            beginSegment(i);
        }
        const SegmentRun run = interpolateSegment(i, blockLimit, tickBudget);
        if (run == SegmentRun::Suspended) {
            suspended = true;
            break;
        }
        ++i;
        if (run == SegmentRun::Last)
            break;
        i = skipPassedSegments(i);
        correctEntrySpeed(i);
    }
    if (flushing && !suspended) {
        segments_.clear();
        cursor_.active = false;
        if (settleFilters(blockLimit))
            flushFlag_ = false;
    } else {
        // The segment being run, if any, stays at the front.
        segments_.popFront(i);
    }
    noteSegments();
}

void BkG97Maker::noteSegments()
{
    bool ready = false;
    for (auto it = segments_.end(); it != segments_.begin() && !ready;)
        ready = (--it)->fixed;
    // Mirrors for the caller's back-pressure test, which reads them without the lock and needs no
    // order with other memory: a release store is a plain store, a sequentially consistent one a
    // locked exchange, twice a line and once a block.
    segmentReady_.store(ready, std::memory_order_release);
    segmentCount_.store(segments_.size(), std::memory_order_release);
}

// True once the filters have taken the end point for their whole length; a full queue stops the
// settling, and the flush's next pass goes on with it.
bool BkG97Maker::settleFilters(std::size_t blockLimit)
{
    double end[kAxes];
    std::copy(lastPoint_, lastPoint_ + kAxes, end);
    for (; settledTicks_ < kFilterLength; ++settledTicks_) {
        if (blocks_.size() >= blockLimit)
            return false;
        emitPoint(end);
    }
    settledTicks_ = 0;
    return true;
}

namespace {
enum Phase { kAccelBegin, kAccel, kCruiseBegin, kCruise, kDecelBegin, kDecel, kEnd };
}

void BkG97Maker::beginSegment(std::size_t index)
{
    Cursor& c = cursor_;
    c.active = true;
    c.seg = segments_[index];
    for (int k = 0; k < kAxes; ++k) {
        c.start[k] = lastPoint_[k];
        c.delta[k] = c.seg.end[k] - c.start[k];
    }
    c.phase = kAccelBegin;
    c.left = 0;
    c.v = c.seg.entrySpeed;
    c.s = c.e = c.rest = 0;
}

// Runs the segment begun by beginSegment on from where it stands, until it ends, the block
// queue holds blockLimit blocks or the tick budget is spent.
BkG97Maker::SegmentRun BkG97Maker::interpolateSegment(std::size_t index, std::size_t blockLimit,
                                                     long long& tickBudget)
{
    Cursor& c = cursor_;
    const PlanSegment& seg = c.seg;
    currentLine_ = seg.lineNumber;
    const double a = seg.pathAccel;
    const double dt = kTick;
    double p[kAxes];
    auto emitAt = [&](double distance) {
        // A segment re-measured to nothing has no direction to follow: stay at its end.
        const double f = seg.length > 1e-12 ? distance / seg.length : 1.0;
        for (int k = 0; k < kAxes; ++k)
            p[k] = c.start[k] + c.delta[k] * f;
        emitPoint(p);
    };
    auto mustPause = [&] {
        return c.left > 0 && (tickBudget <= 0 || blocks_.size() >= blockLimit);
    };

    for (;;) {
        switch (c.phase) {
        case kAccelBegin:
            c.left = seg.accelLength > 0 ? tickCount(std::fabs(seg.cruiseSpeed - seg.entrySpeed) / a / dt) : 0;
            c.phase = kAccel;
            break;
        case kAccel:
            for (; c.left > 0; --c.left, --tickBudget) {
                if (mustPause())
                    return SegmentRun::Suspended;
                const double step = c.v * dt + 0.5 * a * dt * dt;
                c.v += a * dt;
                c.s += step;
                emitAt(c.s);
            }
            c.e = c.v * dt + 0.5 * a * dt * dt;
            c.phase = kCruiseBegin;
            break;
        case kCruiseBegin:
            // Its one tick waits for room too; nothing has changed yet, so the next pass begins it again.
            if (blocks_.size() >= blockLimit)
                return SegmentRun::Suspended;
            c.left = 0;
            if (seg.cruiseLength > 0) {
                c.rest = (seg.accelLength - c.s) + seg.cruiseLength;
                const double step = seg.cruiseSpeed * dt;
                if (c.e < step && c.e < c.rest) {
                    c.s += c.e;
                    emitAt(c.s);
                    c.rest -= c.e;
                    c.v = seg.cruiseSpeed;
                    --tickBudget;
                }
                c.left = tickCount(c.rest / seg.cruiseSpeed / dt);
            }
            c.phase = kCruise;
            break;
        case kCruise: {
            const double step = seg.cruiseSpeed * dt;
            for (; c.left > 0; --c.left, --tickBudget) {
                if (mustPause())
                    return SegmentRun::Suspended;
                c.s += step;
                emitAt(c.s);
                c.rest -= step;
                c.v = seg.cruiseSpeed;
            }
            c.phase = kDecelBegin;
            break;
        }
        case kDecelBegin:
            c.left = seg.decelLength > 0 ? tickCount(std::fabs(seg.exitSpeed - c.v) / a / dt) : 0;
            c.phase = kDecel;
            break;
        case kDecel:
            for (; c.left > 0; --c.left, --tickBudget) {
                if (mustPause())
                    return SegmentRun::Suspended;
                const double step = c.v * dt - 0.5 * a * dt * dt;
                c.v -= a * dt;
                c.s += step;
                emitAt(c.s);
            }
            c.phase = kEnd;
            break;
        default:
            if (index + 1 == segments_.size() && blocks_.size() >= blockLimit)
                return SegmentRun::Suspended; // the end point waits for room, as above
            c.active = false;
            if (index + 1 == segments_.size()) {
                double end[kAxes];
                std::copy(seg.end, seg.end + kAxes, end);
                emitPoint(end);
                return SegmentRun::Last;
            }
            return SegmentRun::More;
        }
    }
}

void BkG97Maker::remeasure(PlanSegment& seg) const
{
    double diff[kAxes];
    double sum = 0;
    for (int k = 0; k < kAxes; ++k) {
        diff[k] = seg.end[k] - lastPoint_[k];
        sum += diff[k] * diff[k];
    }
    seg.length = std::sqrt(sum);
    for (int k = 0; k < kAxes; ++k)
        seg.direction[k] = seg.length > 1e-9 ? diff[k] / seg.length : diff[k];
    // The rest of the segment before runs along the new direction too: the acceleration the
    // axes allow along it is that direction's, not the planned one's.
    limitAxis(seg);
}

std::size_t BkG97Maker::skipPassedSegments(std::size_t index)
{
    const std::size_t last = segments_.size() - 1;
    frontRemeasured_ = true;
    for (std::size_t j = index; j <= last; ++j) {
        remeasure(segments_[j]);
        if (segments_[j].length > lastStepLength_)
            return j;
    }
    return last;
}

// Segment index is measured anew from the last interpolated point: skipPassedSegments, called
// just before, stopped there after measuring it.
void BkG97Maker::correctEntrySpeed(std::size_t index)
{
    // The speed at the end of the last tick, where the next segment's ramp goes on. The last
    // step's mean speed lags it by half a tick of acceleration: on segments of a tick or two
    // every segment lost that much of its deceleration, and the corners came too fast.
    segments_[index].entrySpeed = cursor_.v;
    for (std::size_t j = index; j < segments_.size(); ++j) {
        PlanSegment& s = segments_[j];
        if (std::fabs(s.entrySpeed - s.exitSpeed) < 1e-5)
            break;
        if (rampDistance(s.entrySpeed, s.exitSpeed, s.pathAccel) < s.length)
            break;
        const double a = s.entrySpeed > s.exitSpeed ? -s.pathAccel : s.pathAccel;
        const double root = s.entrySpeed * s.entrySpeed + 2.0 * a * s.length;
        s.exitSpeed = root > 0 ? std::sqrt(root) : 0.0;
        if (j + 1 < segments_.size())
            segments_[j + 1].entrySpeed = s.exitSpeed;
    }
}

void BkG97Maker::emitPoint(const double p[kAxes])
{
    double sum = 0;
    for (int k = 0; k < kAxes; ++k) {
        lastStep_[k] = p[k] - lastPoint_[k];
        sum += lastStep_[k] * lastStep_[k];
    }
    lastStepLength_ = std::sqrt(sum);

    G97Block block;
    for (int k = 0; k < kPlannedAxes; ++k)
        block.position[k] = filters_[static_cast<std::size_t>(k)].add(p[k]);
    std::copy(p, p + kAxes, lastPoint_);
    block.lineNumber = static_cast<int>(lineFilter_.add(currentLine_));

    bool any = false;
    for (int k = 0; k < kPlannedAxes; ++k) {
        block.changed[k] = std::fabs(block.position[k] - lastSent_[k]) > kStepThreshold[k];
        any = any || block.changed[k];
    }
    if (tickRecord_)
        tickRecord_->push_back(block);
    if (!any)
        return;
    for (int k = 0; k < kPlannedAxes; ++k)
        if (block.changed[k])
            lastSent_[k] = block.position[k];
    blocks_.push_back(block);
    blockCount_.store(blocks_.size(), std::memory_order_release); // as in noteSegments
}

// ---- the caller's side ----

int BkG97Maker::getBlocks(char* out, int capacity)
{
    if (!out || capacity <= 0)
        return 0;
    CNumericScope numeric;
    std::lock_guard<std::mutex> guard(blockLock_);
    int written = 0;
    std::size_t i = 0;
    char text[G97Block::kMaxText];
    while (i < blocks_.size()) {
        int len = 0;
        if (capacity - written >= G97Block::kMaxText) {
            len = blocks_[i].format(out + written); // room for the longest text: written in place
        } else {
            len = blocks_[i].format(text);
            if (len + 1 > capacity - written)
                break; // only with capacities below one block: never write past the buffer
            std::memcpy(out + written, text, static_cast<std::size_t>(len) + 1);
        }
        written += len;
        ++i;
        if (capacity - written < 100)
            break;
    }
    blocks_.popFront(i);
    blockCount_.store(blocks_.size(), std::memory_order_release);
    return written;
}

int BkG97Maker::flush()
{
    if (!running_.load() || stopFlag_.load())
        return 0;
    {
        std::lock_guard<std::mutex> guard(segmentLock_);
        flushFlag_ = true;
    }
    // A stop from another thread ends the wait too; a full block queue hands the batch over.
    while (flushFlag_.load() && running_.load() && !stopFlag_.load()) {
        if (blockCount_.load() >= static_cast<std::size_t>(kMaxWaitingBlocks))
            return 1;
        ticker_->waitPoll();
    }
    if (flushFlag_.load())
        return 0; // stopped: the rest stays unprocessed
    finishFlush();
    return 0;
}

void BkG97Maker::setFlushPending()
{
    std::lock_guard<std::mutex> guard(segmentLock_);
    flushFlag_ = true;
}

int BkG97Maker::flushInline()
{
    setFlushPending();
    while (flushFlag_.load()) {
        if (blockCount_.load() >= static_cast<std::size_t>(kMaxWaitingBlocks))
            return 1;
        runPass();
    }
    finishFlush();
    return 0;
}

void BkG97Maker::finishFlush()
{
    std::lock_guard<std::mutex> guard(segmentLock_);
    sourcePoints_.clear();
    sourcePoints_.emplace_back(lastPoint_[0], lastPoint_[1], lastPoint_[2]);
}

int BkG97Maker::dumpBlocks(FILE** csv, FILE** text)
{
    CNumericScope numeric;
    std::lock_guard<std::mutex> guard(blockLock_);
    FILE* csvOut = csv ? *csv : nullptr;
    FILE* textOut = text ? *text : nullptr;
    char row[G97Block::kMaxText];
    for (const G97Block& block : blocks_) {
        if (csvOut) {
            block.formatCsv(row);
            std::fprintf(csvOut, "%s", row);
        }
        if (textOut) {
            block.format(row);
            std::fprintf(textOut, "%s", row);
        }
    }
    blocks_.clear();
    blockCount_.store(0, std::memory_order_release);
    return 0;
}

int BkG97Maker::dumpPoints(FILE** out)
{
    FILE* file = out ? *out : nullptr;
    if (!file)
        return 0;
    CNumericScope numeric;
    for (const NqPoint& p : sourcePoints_)
        std::fprintf(file, "%.5f,%.5f,%.5f,\n", p[0], p[1], p[2]);
    return 0;
}

std::vector<PlanSegment> BkG97Maker::segments() const
{
    std::lock_guard<std::mutex> guard(segmentLock_);
    return {segments_.begin(), segments_.end()};
}

std::vector<G97Block> BkG97Maker::blocks() const
{
    std::lock_guard<std::mutex> guard(blockLock_);
    return {blocks_.begin(), blocks_.end()};
}

} // namespace bk
