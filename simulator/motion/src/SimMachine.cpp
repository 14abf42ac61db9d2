/*
 * Simulates a G-code controller whose time passes only when a caller advances it. Lines enter a
 * bounded receive buffer, are parsed into a planner queue, and the front entry is turned into
 * timed legs that advance() walks along. Parsing runs ahead of execution, so there are two modal
 * states, one for each. Holds, pauses and stalls block the queue without emptying it, while
 * flushes, alarms and resets discard the work. MachineCore does all this without locking, and
 * SimMachine guards it with one mutex.
 */
#include "ZySimMotion/SimMachine.h"

#include "GcodeLine.h"

#include <algorithm>
#include <cmath>

namespace ZySim {
namespace motion {

namespace {

constexpr int kWorkOffsets = 6;  // G54..G59
constexpr std::size_t kMaxMessage = 200;  // the report's message field holds 254 characters
// Tolerance that lets a probe starting or ending exactly on a surface still count as touching it.
constexpr double kProbeEps = 1e-9;
constexpr std::int64_t kMaxAdvanceUs = std::int64_t(1e15);  // about 30 years in one call

// A straight stretch at constant speed. A dwell is a leg whose two ends are equal.
struct Leg {
    AxisValues from{};
    AxisValues to{};
    std::int64_t durationUs = 0;
    double velocity = 0.0;  // units per minute
};

double distance(const AxisValues& a, const AxisValues& b) {
    double s = 0.0;
    for (int i = 0; i < kAxes; ++i) s += (b[i] - a[i]) * (b[i] - a[i]);
    return std::sqrt(s);
}

std::int64_t minutesToMicros(double minutes) {
    // The negated comparison also catches NaN. A positive time lasts at least one microsecond, and
    // the upper cap keeps llround in range. Ten units at 600 per minute are 1/60 minute, or
    // 1000000 microseconds.
    if (!(minutes > 0.0)) return 0;
    const double us = minutes * 60e6;
    if (us > 1e15) return std::int64_t(1e15);
    return std::max<std::int64_t>(1, std::llround(us));
}

template <typename T>
T clampTo(T v, T lo, T hi) { return std::min(hi, std::max(lo, v)); }

MachineConfig sanitized(MachineConfig c) {
    c.receiveBufferBytes = clampTo(c.receiveBufferBytes, 256, 1 << 24);
    // Depends on the buffer size clamped just before: a line occupies its length plus one, so one
    // of the maximum length still fits into an empty buffer.
    c.maxLineLength = clampTo(c.maxLineLength, 16, c.receiveBufferBytes - 1);
    c.plannerQueuePlaces = clampTo(c.plannerQueuePlaces, 1, 1 << 16);
    c.maxEvents = clampTo(c.maxEvents, 1, 1 << 16);
    if (!(c.bootTimeMs >= 0.0) || c.bootTimeMs > 1e7) c.bootTimeMs = 0.0;
    // Velocities are divisors in the timing code, so zero, negative and NaN values are replaced.
    for (double& v : c.maxVelocity) if (!(v > 0.0)) v = 3000.0;
    if (!(c.homingFeed > 0.0)) c.homingFeed = 1500.0;
    if (!(c.holderToleranceXY >= 0.0)) c.holderToleranceXY = 0.5;
    if (!(c.holderToleranceZ >= 0.0)) c.holderToleranceZ = 0.5;
    return c;
}

}  // namespace

// Not synchronised: its callers must hold SimMachine's mutex.
class MachineCore {
public:
    explicit MachineCore(MachineConfig config) : cfg(sanitized(std::move(config))) {
        mpo = cfg.startPosition;
        inputs = cfg.inputs;
        spindleTool = cfg.spindleTool;
        toolLengths.fill(0.0);
        for (auto& o : workOffsets) o.fill(0.0);
        homed.fill(false);
        bootUntil = std::llround(cfg.bootTimeMs * 1000.0);
    }

    // ---- receiving ----

    LineOutcome receive(std::string line) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A reset character anywhere in the line counts, and the rest of the line is dropped.
        if (line.find('\x18') != std::string::npos) {
            reset();
            return LineOutcome::Accepted;
        }
        // Control lines are handled before the length and space checks, so a hold or flush gets
        // through even when the buffer is full.
        if (control(trimmed(line))) return LineOutcome::Accepted;
        if (int(line.size()) > cfg.maxLineLength) {
            report(ErrorCode::LineTooLong, "line of " + std::to_string(line.size()) + " characters", n);
            return LineOutcome::Rejected;
        }
        if (trimmed(line).empty()) return LineOutcome::Accepted;
        const int bytes = int(line.size()) + 1;
        // Returned before anything has changed, including n, so the caller can send the same line
        // again later.
        if (rxBytes + bytes > cfg.receiveBufferBytes) return LineOutcome::Busy;
        const int number = leadingLineNumber(line);
        if (number >= 0) n = number;
        rxBytes += bytes;
        rxLines.push_back(std::move(line));
        // With a free planner place the line is parsed at once, so an error in it may be reported
        // during this very call.
        refill();
        return LineOutcome::Accepted;
    }

    bool canAccept(std::size_t length) const {
        return int(length) <= cfg.maxLineLength && rxBytes + int(length) + 1 <= cfg.receiveBufferBytes;
    }

    // ---- time ----

    void advance(std::int64_t budget) {
        budget = clampTo<std::int64_t>(budget, 0, kMaxAdvanceUs);
        for (;;) {
            refill();
            if (now < bootUntil) {
                const std::int64_t step = std::min(budget, bootUntil - now);
                now += step;
                budget -= step;
                if (now < bootUntil) return;
                continue;
            }
            if (blocked() || queue.empty()) {
                // Only time with an empty queue counts as idle; a hold or pause after a timed
                // block does not.
                if (!blocked() && afterTimed)
                    idleAfterTimed += budget;
                now += budget;
                return;
            }
            if (!frontStarted) {
                startFront();
                continue;
            }
            if (legIndex >= legs.size()) {
                finishFront();
                continue;
            }
            Leg& leg = legs[legIndex];
            const std::int64_t remaining = leg.durationUs - legElapsed;
            if (remaining <= 0) {
                // Takes the exact end point instead of the interpolated one, so rounding does not
                // carry into the next leg.
                mpo = leg.to;
                ++legIndex;
                legElapsed = 0;
                continue;
            }
            // Tested only here, so entries without duration and legs already run to their end are
            // completed even when the budget is used up.
            if (budget == 0) return;
            const std::int64_t step = std::min(budget, remaining);
            legElapsed += step;
            now += step;
            budget -= step;
            // The position is computed from the leg's start each time and not added up, so the
            // size of the time steps has no influence on it.
            const double f = double(legElapsed) / double(leg.durationUs);
            for (int i = 0; i < kAxes; ++i) mpo[i] = leg.from[i] + (leg.to[i] - leg.from[i]) * f;
        }
    }

    // Jumps from one leg end to the next and returns the simulated time used, at most the limit. A
    // blocked machine counts as idle even with work in the queue, since more time alone would not
    // move it.
    std::int64_t runUntilIdle(std::int64_t limit) {
        const std::int64_t start = now;
        while (now - start < limit) {
            refill();
            if (now >= bootUntil && (queue.empty() || blocked())) break;
            std::int64_t step = 0;
            if (now < bootUntil) {
                step = bootUntil - now;
            } else if (frontStarted && legIndex < legs.size()) {
                step = legs[legIndex].durationUs - legElapsed;
            }
            // A step of zero is useful: it lets advance() start the front entry, after which the
            // next round knows the leg's duration.
            advance(std::min(std::max<std::int64_t>(step, 0), limit - (now - start)));
        }
        return now - start;
    }

    // ---- reports ----

    MachineStatus status() {
        MachineStatus s;
        blocked();  // a door opened on pending work latches the hold before the state is read
        s.stat = state();
        s.line = line;
        s.n = n;
        const bool moving = frontStarted && legIndex < legs.size() && !feedHold && !alarm && now >= bootUntil;
        s.vel = moving ? legs[legIndex].velocity : 0.0;
        s.feed = execModal.feed;
        s.hold = feedHold ? 1 : 0;
        s.mpo = mpo;
        const AxisValues& off = workOffsets[execModal.workCoordinate - 54];
        // The work position is the machine position minus the work offset, and Z also loses the
        // tool length: machine Z -50 with offset -60 and a tool of 21 reads -11.
        for (int i = 0; i < kAxes; ++i) s.pos[i] = mpo[i] - off[i];
        s.toolOffsetH = execModal.toolOffsetH;
        s.toolOffset = activeToolLength();
        s.pos[AxisZ] -= s.toolOffset;
        s.rx = cfg.receiveBufferBytes - rxBytes;
        // The executing entry stays in the queue until it is finished, so it still occupies a
        // place.
        s.qr = cfg.plannerQueuePlaces - int(queue.size());
        s.spindleState = spindleState;
        s.spindleSpeed = spindleTurning() ? spindleSpeed : 0.0;
        s.mist = mist;
        s.flood = flood;
        s.inputs = inputs;
        s.probe = probe;
        s.clampClosed = clampClosed;
        s.toolInSpindle = spindleTool.id;
        s.selectedTool = selectedTool;
        s.workCoordinate = execModal.workCoordinate;
        s.absolute = execModal.absolute;
        s.homed = homed;
        s.firmwareVersion = cfg.firmwareVersion;
        s.lastError = lastError;
        s.timeUs = now;
        s.droppedTools = droppedTools;
        s.flushGeneration = flushGeneration;
        s.starvedUs = starvedUs;
        return s;
    }

    std::vector<MachineEvent> takeEvents() {
        std::vector<MachineEvent> out(events.begin(), events.end());
        events.clear();
        return out;
    }

    // ---- inputs and faults ----

    void setInput(int index, int value) {
        // Inputs are numbered from 1; other numbers are ignored.
        if (index < 1 || index > 5) return;
        inputs[index - 1] = value;
        if (index == 2 && value == 0 && cfg.doorInterlock) {
            // Stays set when the door closes again: the spindle turns only after "~" or a new
            // spindle command.
            if (spindleState != 0) spindleSuspended = true;
            // Called for its side effect, which latches the hold right away if work is pending.
            blocked();
        }
    }

    void injectError(int code, const std::string& message) {
        // Reported before the alarm is raised, so the error's event is queued before the work is
        // discarded.
        report(code, std::string(), line, message);
        if (!ErrorCode::isWarning(code)) raiseAlarm();
    }

    MachineConfig cfg;
    std::int64_t now = 0;
    std::int64_t bootUntil = 0;
    int droppedEventCount = 0;
    bool stalled = false;
    // One slot more than there are offsets, so that H numbers index it directly; slot 0 is unused.
    std::array<double, SimMachine::kMaxToolOffsets + 1> toolLengths{};
    std::array<AxisValues, kWorkOffsets> workOffsets{};

private:
    static std::string trimmed(const std::string& s) {
        std::size_t b = 0, e = s.size();
        while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
        while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
        return s.substr(b, e - b);
    }

    bool busy() const { return !queue.empty() || !rxLines.empty(); }

    // The control lines: act at once, never queued.
    bool control(const std::string& s) {
        if (s == "!%") {
            stopAndFlush();
            return true;
        }
        if (s == "!") {
            // A hold needs something to hold: without work or during an alarm the line is accepted
            // and does nothing.
            if (busy() && !alarm) feedHold = true;
            return true;
        }
        if (s == "%") {
            // Flushes only during a hold; a '%' line at other times has no effect.
            if (feedHold) stopAndFlush();
            return true;
        }
        if (s == "~") {
            if (cfg.doorInterlock && inputs[1] == 0) return true;  // the door must be closed first
            // One "~" ends both a feed hold and the pause after M0. It does not clear an alarm.
            feedHold = false;
            paused = false;
            spindleSuspended = false;
            return true;
        }
        return false;
    }

    // The message is the code's text followed by the detail, or exactly `text` when one is given.
    void report(int code, const std::string& detail, int atLine, const std::string& exact = std::string(),
                int refused = -1) {
        MachineEvent e;
        e.kind = MachineEvent::Kind::Error;
        e.error.code = code;
        // A detail is joined to the code's text, as in "missing or invalid parameter: G43 without
        // H". A code with neither text nor detail falls back to its number.
        std::string text = exact.empty() ? ErrorCode::defaultMessage(code) : exact;
        if (!detail.empty()) text = text.empty() ? detail : text + ": " + detail;
        if (text.empty()) text = "error " + std::to_string(code);
        if (text.size() > kMaxMessage) text.resize(kMaxMessage);
        e.error.message = text;
        e.error.line = atLine;
        e.error.refusedLine = refused;
        e.timeUs = now;
        lastError = e.error;
        push(std::move(e));
    }

    void push(MachineEvent e) {
        // When full, the oldest event makes room and the loss is counted, so a reader that stops
        // collecting cannot make the list grow without bound.
        if (int(events.size()) >= cfg.maxEvents) {
            events.pop_front();
            ++droppedEventCount;
        }
        events.push_back(std::move(e));
    }

    // Lines move from the receive buffer into the planner queue as places free up.
    void refill() {
        while (!rxLines.empty() && int(queue.size()) < cfg.plannerQueuePlaces) {
            std::string text = std::move(rxLines.front());
            rxLines.pop_front();
            // Releases exactly what receive() charged for the line, including its terminator.
            rxBytes -= int(text.size()) + 1;
            std::vector<Word> words;
            LineError err;
            // A trial copy: parseModal is replaced only once the line enters the queue, so a
            // refused line leaves no trace in the modes of later ones.
            ModalState modal = parseModal;
            Entry entry;
            const int at = leadingLineNumber(text);
            if (!splitWords(text, words, err) || !interpretLine(words, cfg.firmwareVersion, modal, entry, err)) {
                // Without an N word the error is placed at the executing line, and the refused
                // line stays -1. The bad line is skipped and parsing goes on with the next.
                report(err.code, err.detail, at >= 0 ? at : line, std::string(), at);
                continue;
            }
            if (alarm) {
                // During an alarm only a program end gets through. It clears the alarm and is
                // queued like other lines.
                if (entry.after != AfterAction::End) {
                    // Once per alarm: the rest of a stream arriving after it would flood the reports.
                    if (!alarmRejectReported)
                        report(ErrorCode::AlreadyAlarm, std::string(), at >= 0 ? at : line, std::string(), at);
                    alarmRejectReported = true;
                    continue;
                }
                alarm = false;  // a program end clears the alarm
            }
            parseModal = modal;
            queue.push_back(std::move(entry));
        }
    }

    bool doorOpen() const { return cfg.doorInterlock && inputs[1] == 0; }

    // More than a query: an open door with queued work sets feedHold. Because that flag remains,
    // closing the door does not resume motion; "~" has to follow. The current leg keeps its
    // elapsed time and continues from there.
    bool blocked() {
        if (doorOpen() && !queue.empty() && !alarm) feedHold = true;
        return alarm || feedHold || paused || stalled;
    }

    bool spindleTurning() const {
        return spindleState != 0 && !alarm && !spindleSuspended && !doorOpen();
    }

    CtrlState state() const {
        // The order is the priority: an alarm hides a hold, and a hold hides what the front entry
        // is doing.
        if (now < bootUntil) return CtrlState::Initializing;
        if (alarm) return CtrlState::Alarm;
        if (feedHold) return CtrlState::Hold;
        if (paused) return CtrlState::ProgramStop;
        if (!queue.empty()) {
            if (frontStarted && queue.front().kind == EntryKind::Probe) return CtrlState::Probe;
            if (frontStarted && queue.front().kind == EntryKind::Home) return CtrlState::Homing;
            return CtrlState::Run;
        }
        return idleState;
    }

    // Numbers outside the table, H0 included, mean no length offset.
    double toolLength(int h) const { return (h >= 1 && h <= SimMachine::kMaxToolOffsets) ? toolLengths[h] : 0.0; }
    double activeToolLength() const { return toolLength(execModal.toolOffsetH); }

    // Machine coordinate of a programmed value under the entry's modal state.
    double machineTarget(const Entry& e, int axis) const {
        const double v = e.values[axis];
        // Relative values start from the current position, so this must run when the entry starts,
        // after earlier motion has ended. Offsets are left out because they would cancel.
        if (!e.modal.absolute) return mpo[axis] + v;
        if (e.machineCoordinates) return v;
        // Absolute Z5 with a work offset of -60 and a tool length of 21 gives machine Z -34.
        double t = v + workOffsets[e.modal.workCoordinate - 54][axis];
        if (axis == AxisZ) t += toolLength(e.modal.toolOffsetH);
        return t;
    }

    std::int64_t rapidMicros(const AxisValues& from, const AxisValues& to) const {
        double minutes = 0.0;
        // The slowest axis sets the duration and the others finish with it. With 30 units at 3000
        // and 10 units at 600 per minute, the second takes longer and the move lasts one second.
        for (int i = 0; i < kAxes; ++i) minutes = std::max(minutes, std::fabs(to[i] - from[i]) / cfg.maxVelocity[i]);
        return minutesToMicros(minutes);
    }

    void addLeg(const AxisValues& from, const AxisValues& to, std::int64_t us) {
        Leg leg;
        leg.from = from;
        leg.to = to;
        leg.durationUs = us;
        leg.velocity = us > 0 ? distance(from, to) / (double(us) / 60e6) : 0.0;
        legs.push_back(leg);
    }

    // Soft limits: a target outside the travel raises the alarm before anything moves.
    bool withinTravel(const AxisValues& t) {
        if (!cfg.softLimits) return true;
        for (int i = 0; i < kAxes; ++i) {
            if (t[i] < cfg.travelMin[i] - 1e-9) {
                // This raises the alarm and thereby clears the queue, so after false the caller
                // must return without touching its entry again.
                injectError(ErrorCode::SoftLimitMin + i, std::string());
                return false;
            }
            if (t[i] > cfg.travelMax[i] + 1e-9) {
                injectError(ErrorCode::SoftLimitMax + i, std::string());
                return false;
            }
        }
        return true;
    }

    // The returned pointer leads into cfg.rack, so the caller can change the holder's tool; it is
    // null when no holder is within tolerance on X, Y and Z.
    ToolHolder* holderAtSpindle() {
        for (ToolHolder& h : cfg.rack) {
            if (std::fabs(mpo[AxisX] - h.x) <= cfg.holderToleranceXY + 1e-9 &&
                std::fabs(mpo[AxisY] - h.y) <= cfg.holderToleranceXY + 1e-9 &&
                std::fabs(mpo[AxisZ] - h.gripZ) <= cfg.holderToleranceZ + 1e-9) {
                return &h;
            }
        }
        return nullptr;
    }

    void applyClamp(ClampAction a) {
        if (a == ClampAction::Open && clampClosed) {
            if (cfg.clampNeedsAir && inputs[0] == 0) return;  // a pneumatic clamp needs air to open
            clampClosed = false;
            if (spindleTool.id != 0) {
                ToolHolder* h = holderAtSpindle();
                // Only an empty holder takes the tool. Opening the clamp elsewhere, or over an
                // occupied holder, loses the tool and counts it as dropped.
                if (h && h->tool.id == 0) {
                    h->tool = spindleTool;
                } else {
                    ++droppedTools;
                }
                spindleTool = Tool();
            }
        } else if (a == ClampAction::Close && !clampClosed) {
            clampClosed = true;
            if (spindleTool.id == 0) {
                ToolHolder* h = holderAtSpindle();
                // Closing over a filled holder moves the tool from the rack to the spindle;
                // elsewhere the clamp closes empty.
                if (h && h->tool.id != 0) {
                    spindleTool = h->tool;
                    h->tool = Tool();
                }
            }
        }
    }

    void startFront() {
        Entry& e = queue.front();
        // Starvation is a gap between two timed blocks, so the idle time counts only if another
        // one follows. The pause after the last block of a stream is dropped.
        if (e.kind == EntryKind::Timed && afterTimed)
            starvedUs += idleAfterTimed;
        idleAfterTimed = 0;
        afterTimed = false;
        frontStarted = true;
        legs.clear();
        legIndex = 0;
        legElapsed = 0;
        // An entry without an N word leaves the last known line standing.
        if (e.line >= 0) line = e.line;
        // From here on status() reports this entry's offsets and modes, even if later lines have
        // already been parsed with others.
        execModal = e.modal;

        // What a line switches happens before its motion.
        switch (e.spindle) {
        case SpindleAction::Off: spindleState = 0; spindleSuspended = false; break;
        case SpindleAction::Clockwise: spindleState = 1; spindleSuspended = false; break;
        case SpindleAction::CounterClockwise: spindleState = 2; spindleSuspended = false; break;
        case SpindleAction::Unchanged: break;
        }
        spindleSpeed = e.modal.spindleSpeed;
        // Off comes first, so a line with both M9 and M8 ends with flood on, whatever their order.
        if (e.coolantOff) mist = flood = false;
        if (e.mistOn) mist = true;
        if (e.floodOn) flood = true;
        if (e.selectTool >= 0) selectedTool = e.selectTool;
        // Uses the position before the entry's own motion, so a clamp word acts where the spindle
        // stands now.
        applyClamp(e.clamp);

        const AxisValues start = mpo;
        switch (e.kind) {
        case EntryKind::None:
            break;
        case EntryKind::Move: {
            AxisValues to = start;
            for (int i = 0; i < kAxes; ++i) if (e.given[i]) to[i] = machineTarget(e, i);
            if (!withinTravel(to)) return;
            std::int64_t us = rapidMicros(start, to);
            // The feed sets the time unless an axis would exceed its maximum velocity: 10 units at
            // F600 take one second, but two if the axis is limited to 300 per minute.
            if (e.modal.motionMode == 1) us = std::max(us, minutesToMicros(distance(start, to) / e.modal.feed));
            addLeg(start, to, us);
            break;
        }
        case EntryKind::Dwell:
            addLeg(start, start, e.durationUs);
            break;
        case EntryKind::Timed: {
            AxisValues to = start;
            for (int i = 0; i < kAxes; ++i) {
                if (!e.given[i]) continue;
                // Timed blocks read their values as absolute work coordinates, whatever G90, G91
                // or G53 say, and the given duration alone sets the speed.
                to[i] = e.values[i] + workOffsets[e.modal.workCoordinate - 54][i];
                if (i == AxisZ) to[i] += toolLength(e.modal.toolOffsetH);
            }
            if (!withinTravel(to)) return;
            addLeg(start, to, e.durationUs);
            break;
        }
        case EntryKind::Probe:
            startProbe(e, start);
            break;
        case EntryKind::Home: {
            bool any = false;
            for (bool g : e.given) any = any || g;
            AxisValues mid = start;
            // Without axis words all axes go home. If Z is not among the named ones, the first leg
            // has no length and takes no time.
            if (!any || e.given[AxisZ]) mid[AxisZ] = cfg.homePosition[AxisZ];
            AxisValues to = mid;
            for (int i = 0; i < kAxes; ++i) if (!any || e.given[i]) to[i] = cfg.homePosition[i];
            // Z clears first, then the others together.
            addLeg(start, mid, homingMicros(start, mid));
            addLeg(mid, to, homingMicros(mid, to));
            break;
        }
        case EntryKind::GoHome: {
            bool any = false;
            for (bool g : e.given) any = any || g;
            AxisValues via = start;
            // Named axes pass through the programmed point first. Without axis words this point is
            // the start, and all axes then go home directly.
            for (int i = 0; i < kAxes; ++i) if (e.given[i]) via[i] = machineTarget(e, i);
            if (!withinTravel(via)) return;
            AxisValues to = via;
            for (int i = 0; i < kAxes; ++i) if (!any || e.given[i]) to[i] = cfg.homePosition[i];
            addLeg(start, via, rapidMicros(start, via));
            addLeg(via, to, rapidMicros(via, to));
            break;
        }
        }
    }

    std::int64_t homingMicros(const AxisValues& from, const AxisValues& to) const {
        double longest = 0.0;
        for (int i = 0; i < kAxes; ++i) longest = std::max(longest, std::fabs(to[i] - from[i]));
        return minutesToMicros(longest / cfg.homingFeed);
    }

    // The probe point: the tip of the clamped tool, or the spindle nose without one.
    AxisValues probeTip(const AxisValues& at) const {
        AxisValues tip = at;
        tip[AxisZ] -= spindleTool.length;
        return tip;
    }

    // Finds the stopping point before the move begins, so motion is a plain leg to the nearest
    // contact or to the target. The entry must name exactly one axis, which interpretLine has
    // checked.
    void startProbe(const Entry& e, const AxisValues& start) {
        int axis = 0;
        while (axis < kAxes && !e.given[axis]) ++axis;
        AxisValues target = start;
        target[axis] = machineTarget(e, axis);
        const double dir = target[axis] >= start[axis] ? 1.0 : -1.0;
        const double offset = axis == AxisZ ? spindleTool.length : 0.0;
        const AxisValues tip = probeTip(start);
        bool contact = false;
        double stopAt = target[axis];
        for (const ProbeSurface& s : cfg.probeSurfaces) {
            if (s.axis != axis || double(s.direction) != dir || !s.contact) continue;
            // Evaluated once, with the tip at the start of the move. Surfaces report in tip
            // coordinates, so a Z contact at -53.965 with a tool of 21 stops the spindle at
            // -32.965.
            const double c = s.contact(tip);
            if (!std::isfinite(c)) continue;
            const double at = c + offset;
            // Multiplying by dir makes both tests work in either direction: the contact must be
            // neither behind the start nor beyond the target.
            const bool ahead = (at - start[axis]) * dir >= -kProbeEps;
            const bool reached = (target[axis] - at) * dir >= -kProbeEps;
            // Of several surfaces, the one closest to the start wins.
            if (ahead && reached && (!contact || (at - stopAt) * dir < 0)) {
                contact = true;
                stopAt = at;
            }
        }
        AxisValues to = start;
        to[axis] = stopAt;
        probeContact = contact;
        addLeg(start, to,
               std::max(rapidMicros(start, to), minutesToMicros(std::fabs(stopAt - start[axis]) / e.modal.feed)));
    }

    void finishFront() {
        // Moved out first because pop_front destroys the element.
        Entry e = std::move(queue.front());
        queue.pop_front();
        afterTimed = e.kind == EntryKind::Timed;
        frontStarted = false;
        legs.clear();
        legIndex = 0;
        legElapsed = 0;
        if (e.kind == EntryKind::Probe) {
            // An event is sent for a miss as well; its position is then the target of the move.
            probe.contact = probeContact ? 1 : 0;
            probe.position = mpo;
            MachineEvent ev;
            ev.kind = MachineEvent::Kind::Probe;
            ev.probe = probe;
            ev.timeUs = now;
            push(std::move(ev));
        }
        if (e.kind == EntryKind::Home) {
            bool any = false;
            for (bool g : e.given) any = any || g;
            for (int i = 0; i < kAxes; ++i) if (!any || e.given[i]) homed[i] = true;
        }
        // Lines that only switch something leave the idle state alone. A program end is tested
        // last, so it overrides the stop state set here.
        if (e.kind != EntryKind::None) idleState = CtrlState::ProgramStop;
        if (e.after == AfterAction::Stop) paused = true;
        if (e.after == AfterAction::End) idleState = CtrlState::ProgramEnd;
    }

    // Common to flush, alarm and reset. The machine stays where it is, even in the middle of a
    // leg.
    void discardWork() {
        afterTimed = false;
        idleAfterTimed = 0;
        queue.clear();
        rxLines.clear();
        rxBytes = 0;
        legs.clear();
        legIndex = 0;
        legElapsed = 0;
        frontStarted = false;
        feedHold = false;
        paused = false;
        // The discarded lines had already moved parseModal ahead; the next line must continue from
        // the modes actually in force.
        parseModal = execModal;
        // Lets a reader of the status notice that queued work was thrown away, even if the queue
        // has filled up again since.
        ++flushGeneration;
    }

    void stopAndFlush() {
        // Read before discarding, since the queue is empty afterwards. A flush with nothing to
        // stop keeps the idle state, for example READY.
        const bool wasBusy = busy() || paused;
        discardWork();
        if (wasBusy && !alarm) idleState = CtrlState::ProgramStop;
    }

    void raiseAlarm() {
        discardWork();
        alarm = true;
        // Rearms the single report for lines that are refused during this alarm.
        alarmRejectReported = false;
        spindleState = 0;
        spindleSuspended = false;
    }

    // Clears work, modes, alarm and outputs, then goes through the boot time again. Position,
    // homed axes, tools, tool lengths and work offsets survive.
    void reset() {
        discardWork();
        alarm = false;
        stalled = false;
        execModal = ModalState();
        parseModal = ModalState();
        spindleState = 0;
        spindleSpeed = 0.0;
        spindleSuspended = false;
        mist = flood = false;
        line = 0;
        n = 0;
        idleState = CtrlState::Ready;
        lastError = ErrorRecord();
        bootUntil = now + std::llround(cfg.bootTimeMs * 1000.0);
    }

    std::deque<std::string> rxLines;
    // Equals the sum of length plus one over rxLines; the free space reported in the status is
    // derived from it.
    int rxBytes = 0;
    std::deque<Entry> queue;  // the front one executes once started
    bool frontStarted = false;
    std::vector<Leg> legs;
    std::size_t legIndex = 0;
    std::int64_t legElapsed = 0;
    bool probeContact = false;

    // The modes after the last queued line; new lines are interpreted against them.
    ModalState parseModal;
    // The modes of the entry started last, which the status reports.
    ModalState execModal;
    AxisValues mpo{};
    // The number of the line being executed, while n below is that of the line received last.
    int line = 0;
    int n = 0;
    // What state() returns once the queue is empty and nothing blocks.
    CtrlState idleState = CtrlState::Ready;
    bool alarm = false;
    bool alarmRejectReported = false;
    std::uint64_t flushGeneration = 0;
    bool afterTimed = false;          // the last entry run was a G97 block
    std::int64_t idleAfterTimed = 0;  // time with nothing to run since it ended
    std::int64_t starvedUs = 0;
    bool feedHold = false;
    bool paused = false;

    int spindleState = 0;
    double spindleSpeed = 0.0;
    // The commanded direction stays in spindleState while the door stop keeps the spindle from
    // turning.
    bool spindleSuspended = false;
    bool mist = false;
    bool flood = false;
    std::array<int, 5> inputs{};
    ProbeRecord probe;
    bool clampClosed = true;
    Tool spindleTool;
    int selectedTool = 0;
    int droppedTools = 0;
    std::array<bool, kAxes> homed{};
    std::deque<MachineEvent> events;
    ErrorRecord lastError;
};

}  // namespace motion

// ---- SimMachine: the locked face of the core ----

SimMachine::SimMachine(MachineConfig config) : core_(std::make_unique<motion::MachineCore>(std::move(config))) {}
// Defaulted here, where MachineCore is a complete type, because unique_ptr has to be able to
// delete it.
SimMachine::~SimMachine() = default;

LineOutcome SimMachine::receiveLine(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    return core_->receive(line);
}

bool SimMachine::canAccept(std::size_t lineLength) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return core_->canAccept(lineLength);
}

void SimMachine::advanceMicros(std::int64_t micros) {
    std::lock_guard<std::mutex> lock(mutex_);
    core_->advance(micros);
}

void SimMachine::advance(double milliseconds) {
    if (!(milliseconds > 0.0)) milliseconds = 0.0;
    // The cap keeps the product within the range of llround. The mutex is left to advanceMicros(),
    // as locking it here too would deadlock.
    advanceMicros(std::llround(std::min(milliseconds, 1e12) * 1000.0));
}

std::int64_t SimMachine::runUntilIdle(std::int64_t limitMicros) {
    std::lock_guard<std::mutex> lock(mutex_);
    return core_->runUntilIdle(std::max<std::int64_t>(0, limitMicros));
}

MachineStatus SimMachine::status() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return core_->status();
}

std::vector<MachineEvent> SimMachine::takeEvents() {
    std::lock_guard<std::mutex> lock(mutex_);
    return core_->takeEvents();
}

int SimMachine::droppedEvents() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return core_->droppedEventCount;
}

bool SimMachine::setToolLength(int h, double length) {
    if (h < 1 || h > kMaxToolOffsets || !std::isfinite(length)) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    // The position in the status follows at once if this offset is active, but a leg already under
    // way keeps its target.
    core_->toolLengths[h] = length;
    return true;
}

double SimMachine::toolLength(int h) const {
    if (h < 1 || h > kMaxToolOffsets) return 0.0;
    std::lock_guard<std::mutex> lock(mutex_);
    return core_->toolLengths[h];
}

bool SimMachine::setWorkOffset(int g, const AxisValues& offset) {
    if (g < 54 || g > 59) return false;
    // A single non-finite value would spread into the targets computed from the offset, so the
    // whole set is refused.
    for (double v : offset) if (!std::isfinite(v)) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    core_->workOffsets[g - 54] = offset;
    return true;
}

AxisValues SimMachine::workOffset(int g) const {
    if (g < 54 || g > 59) return AxisValues{};
    std::lock_guard<std::mutex> lock(mutex_);
    return core_->workOffsets[g - 54];
}

void SimMachine::setAirPressure(bool sufficient) { setInput(1, sufficient ? 1 : 0); }
void SimMachine::setDoorClosed(bool closed) { setInput(2, closed ? 1 : 0); }
void SimMachine::setVacuumRunning(bool running) { setInput(5, running ? 1 : 0); }

void SimMachine::setInput(int index, int value) {
    std::lock_guard<std::mutex> lock(mutex_);
    core_->setInput(index, value);
}

void SimMachine::injectError(int code, const std::string& message) {
    std::lock_guard<std::mutex> lock(mutex_);
    core_->injectError(code, message);
}

void SimMachine::setStalled(bool stalled) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A stalled machine lets time pass without running its queue, until this is cleared or a reset
    // arrives.
    core_->stalled = stalled;
}

void SimMachine::setRack(const std::vector<ToolHolder>& rack) {
    std::lock_guard<std::mutex> lock(mutex_);
    core_->cfg.rack = rack;
}

std::vector<ToolHolder> SimMachine::rack() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return core_->cfg.rack;
}

void SimMachine::setProbeSurfaces(const std::vector<ProbeSurface>& surfaces) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A probe move already started keeps its stopping point; the new surfaces apply to later ones.
    core_->cfg.probeSurfaces = surfaces;
}

int SimMachine::toolOffsetForKey(const std::string& key) {
    auto number = [](const std::string& digits) {
        if (digits.empty() || digits.size() > 2) return -1;
        int v = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return -1;
            v = v * 10 + (c - '0');
        }
        return v;
    };
    const std::size_t n = key.size();
    // Keys have a prefix, one or two digits and a final 'l'. "tlt3l" gives offset 3, and "ut0l"
    // gives 6, because the second group follows the first five. What does not fit gives -1.
    if (n < 4 || key[n - 1] != 'l') return -1;
    if (key.compare(0, 3, "tlt") == 0) {
        const int t = number(key.substr(3, n - 4));
        return (t >= 1 && t <= 5) ? t : -1;
    }
    if (key.compare(0, 2, "ut") == 0) {
        const int u = number(key.substr(2, n - 3));
        return (u >= 0 && u + 6 <= kMaxToolOffsets) ? u + 6 : -1;
    }
    return -1;
}

void SimMachine::setAxisMaxVelocity(int axis, double unitsPerMinute) {
    // Zero or NaN must not get in, since rapid moves divide by this value.
    if (axis < 0 || axis >= kAxes || !(unitsPerMinute > 0.0) || !std::isfinite(unitsPerMinute)) return;
    std::lock_guard<std::mutex> lock(mutex_);
    core_->cfg.maxVelocity[axis] = unitsPerMinute;
}

void SimMachine::setFirmwareVersion(double fv) {
    if (!std::isfinite(fv)) return;
    std::lock_guard<std::mutex> lock(mutex_);
    // Applies to lines parsed from now on; entries already queued stay as they were interpreted.
    core_->cfg.firmwareVersion = fv;
}

MachineConfig SimMachine::config() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // A copy of the current state, not of the constructor's argument: it has the corrected limits
    // and the rack as tool changes have left it.
    return core_->cfg;
}

}  // namespace ZySim
