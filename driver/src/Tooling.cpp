// Waiting for the controller, probing, moves, the tool change and the G-code script thread.

#include "Brannok.h"
#include "foundation/ThreadSignalStack.h"

#include "TextNumbers.h"

#include <cctype>
#include <cmath>
#include <cstring>

namespace ZyCNCLib {

// A job's tool change ends with the job: once the job has ended (the controller's error, the door,
// a stop) the change sends nothing more and its next wait throws.
void Brannok::toolChangeGoesOn()
{
    if (jobToolChange_.load() && !streaming())
        throw ProbeException{CNC_SYS_ERR_EMG};
}

// A line of a tool change. Checked and sent under the wire lock: a stop for the job's end goes
// either after the line or before the check that keeps it back.
bool Brannok::toolLine(const std::string& text)
{
    std::lock_guard<std::mutex> wire(wireMutex_);
    toolChangeGoesOn();
    return sendLine(text);
}

// Polls every 100 ms until the controller's state lets the next step go on, and throws a
// ProbeException for a time-out, a closed port, an emergency or an alarm. A return does not prove
// that the machine is at rest: low air or an open door during work, or the job's end when jobEnds
// is set, also leaves the loop.
void Brannok::waitIdle(int timeoutMs, bool jobEnds)
{
    log_->write("进入等待\n");
    // Zero stands for 5000 rounds, about 500 s at an unscaled 100 ms each. Otherwise 250 ms gives
    // 250 / 100 + 1 = 3 rounds, so even a short time-out polls at least once.
    int rounds = timeoutMs == 0 ? 5000 : timeoutMs / 100 + 1;
    for (;;) {
        driverSleep(std::chrono::milliseconds(100));
        if (rounds-- <= 0)
            throw ProbeException{CNC_SYS_ERR_TIME_OUT};
        if (!isPortOpen() || closing_.load())
            throw ProbeException{CNC_SYS_ERR_PORT};
        startGoesOn();
        // A controller that went silent keeps its last state: the job's end is all there is.
        if (jobEnds && machiningState() != 2)
            break;
        toolChangeGoesOn();
        const int working = workingState();
        if ((working == CNC_AUTO_CALIBRATION || working == CNC_WORKING) && (airLow() || doorOpen()))
            break;
        if (working == CNC_EMAGENCY)
            throw ProbeException{CNC_SYS_ERR_EMG};
        int stat;
        {
            std::lock_guard<std::mutex> lock(dataMutex_);
            stat = runtime_.stat;
        }
        if (stat == CM_INITIALIZING || stat == CM_READY || stat == CM_PROGRAM_STOP || stat == CM_PROGRAM_END ||
            stat == CM_HOLD)
            break;
        if (stat == CM_ALARM || stat == CM_SHUTDOWN)
            throw ProbeException{CNC_SYS_ERR_ALREADY_ALARM};
    }
    log_->write("退出等待\n");
}

// Sends one probing move, waits for the controller to report the result, backs off and returns
// whether contact was made. out, if given, receives the value reported for the axis, and
// probePosition_ keeps the whole position. d is signed and relative, because the line uses G91.
bool Brannok::probe(char axis, double d, double f, double* out, int kind)
{
    log_->writef("探针操作： axis=%c, len=%.3f, feed=%.3f\n", axis, d, f);
    if (f < 0.0001)
        throw ProbeException{CNC_SYS_ERR_COEF};
    axis = static_cast<char>(std::tolower(static_cast<unsigned char>(axis)));
    // The retreat goes against the probing direction and is longer after a fast probe: d = -4 at
    // F200 gives r = +0.5, d = 10 at F1500 gives r = -2.0.
    double r = std::fabs(f) > 1000 ? 2.0 : 0.5;
    if (d > 0)
        r = -r;
    const std::string key(1, axis);
    // Both marks are cleared before the line is sent; otherwise an earlier probe's result would
    // end the wait at once. A negative row is not waited for.
    const int valueRow = table_.clearReceived("prb", key);
    const int flagRow = table_.clearReceived("prb", "e");
    toolLine(formatText("G91 G38.%d %s%.3f F%.3f\n", kind == 1 ? 1 : 2, key.c_str(), d, f));
    for (int polls = 0;; ++polls) {
        toolChangeGoesOn();
        if ((valueRow < 0 || table_.received(valueRow)) && (flagRow < 0 || table_.received(flagRow)))
            break;
        if (!isPortOpen() || closing_.load())
            throw ProbeException{CNC_SYS_ERR_PORT};
        startGoesOn();
        if (workingState() == CNC_EMAGENCY)
            throw ProbeException{CNC_SYS_ERR_EMG};
        if (polls >= 180000)
            throw ProbeException{CNC_SYS_ERR_TIME_OUT};
        driverSleep(std::chrono::milliseconds(1));
    }
    int contact;
    {
        std::lock_guard<std::mutex> lock(dataMutex_);
        const double values[] = {runtime_.prb.x, runtime_.prb.y, runtime_.prb.z, runtime_.prb.a, runtime_.prb.b};
        const char* axes = "xyzab";
        const char* at = std::strchr(axes, axis);
        if (out)
            *out = at ? values[at - axes] : 0.0;
        probePosition_ = runtime_.mpo;
        contact = runtime_.prbE;
    }
    toolLine(formatText("G91 G1 %s%.3f F1000\nG54G90\n", key.c_str(), r));
    return contact != 0;
}

// Builds one absolute feed move in machine coordinates for the axes named; other letters are
// skipped. XY with x = 10, y = 20.5 and feed 3000 gives G90G53G1X10.000Y20.500F3000.0. It does not
// wait for the move to finish, so a caller that needs the position reached follows it with
// waitIdle.
bool Brannok::moveTo(const char* axes, const _CNCPOS& p, double feed)
{
    std::string line = formatText("G90G5%cG1", '3');
    for (const char* c = axes; c && *c; ++c) {
        double v;
        switch (std::toupper(static_cast<unsigned char>(*c))) {
        case 'X': v = p.x; break;
        case 'Y': v = p.y; break;
        case 'Z': v = p.z; break;
        case 'A': v = p.a; break;
        case 'B': v = p.b; break;
        default: continue;
        }
        line += formatText("%c%.3f", *c, v);
    }
    line += formatText("F%.1f\n", feed);
    return toolLine(line);
}

// Tools 1 to 5 use the tlt keys and higher numbers the ut keys counted from 0, so tool 6 goes to
// ut0l. Tool 0 only cancels the offset. The length is sent before G43 so that the offset applied
// is the new one.
void Brannok::setToolOffset(int tool, double length)
{
    if (tool == 0) {
        toolLine("G49\n");
        return;
    }
    if (tool <= 5)
        toolLine(formatText("{\"tlt%dl\":%.3f}\n", tool, length));
    else
        toolLine(formatText("{\"ut%dl\":%.3f}\n", tool - 6, length));
    toolLine(formatText("G43H%d\n", tool));
}

// Tells from the height of contact at the aligner whether the clamp holds a tool, and stores the
// measured length on the way. The first probe covers the whole travel fast; the second repeats the
// last stretch slowly, and its value is the one kept. The travel is reckoned from Z 0, so callers
// raise Z first.
bool Brannok::checkToolInClamp()
{
    // A copy, so that dataMutex_ is free during the moves and waits, when the receive thread needs
    // it.
    _CNCMachineParams p;
    {
        std::lock_guard<std::mutex> lock(dataMutex_);
        p = params_;
    }
    _CNCPOS at;
    at.x = p.CaliRingX + p.CutterAlignerX;
    at.y = p.CaliRingY + p.CutterAlignerY;
    moveTo("XY", at, p.FastToolChangeFeed);
    waitIdle(0);
    double value = 0.0;
    // An aligner at -100 gives a travel of -105, five past its height when starting from Z 0.
    probe('z', -(std::fabs(p.CutterAlignerAbsZ) + 5), p.FastProbeSpeed, &value, 1);
    toolLine("T111\n");
    toolLine("G4 P0.5\n");
    probe('z', -4, p.SlowProbeSpeed, &value, 1);
    lastProbeValue_ = value;
    // With the aligner at -100, a contact at -70 means a length of 30.
    const double length = value - p.CutterAlignerAbsZ;
    {
        std::lock_guard<std::mutex> lock(dataMutex_);
        runtime_.toolLength = length;
        params_.LastCutterLength = length;
    }
    log_->writef("判断刀具长度参数：prb:%.3f, g54z:%.3f, caliringZ:%.3f，length=%.3f\n", value, p.g54.z, p.CaliRingZ,
                 length);
    toolLine("G90 G53 G0 Z0\n");
    waitIdle(0);
    // Contact at least 10 above CaliRingZ counts as a tool: with CaliRingZ at -95 the limit is
    // -85, so -70 gives true and -98 false.
    return value >= p.CaliRingZ + 10;
}

namespace {

_CNCPOS only(char axis, double v)
{
    _CNCPOS p;
    switch (axis) {
    case 'X': p.x = v; break;
    case 'Y': p.y = v; break;
    default: p.z = v; break;
    }
    return p;
}

}  // namespace

// One visit to the holder of tool n: in beside the holder, down, the clamp action at the bottom,
// up and back out to the aligner. pick: the clamp opens on the way in and closes at the bottom.
bool Brannok::holderVisit(int n, bool pick)
{
    if (n < 1)
        return false;
    _CNCMachineParams p;
    {
        std::lock_guard<std::mutex> lock(dataMutex_);
        if (params_.CutterBackoff < 0.1)
            params_.CutterBackoff = 3.0;
        p = params_;
    }
    // Holder numbers start at 1 and the array at 0, so tool 1 uses Cutter[0]. A number past the
    // rack is held at the last slot.
    const int slot = std::min(n - 1, CNC_CUTTER_SLOTS - 1);
    const double hx = p.Cutter[slot].x + p.CaliRingX;
    const double hy = p.Cutter[slot].y + p.CaliRingY;
    const double fast = p.FastToolChangeFeed;
    auto move = [&](char axis, double v, double feed) {
        const char axes[2] = {axis, 0};
        moveTo(axes, only(axis, v), feed);
    };
    auto clamp = [&](bool close) {
        toolLine(close ? "T111\n" : "T110\n");
        toolLine("G4 P0.5\n");
    };
    if (pick) {
        log_->writef("夹刀：目标刀具:%d\n", n);
        clamp(false);
    }
    move('X', hx + 20, fast);
    move('Y', hy + 6.5, fast);
    move('X', hx, fast);
    move('Y', hy, fast);
    if (pick)
        clamp(false);
    // The descent is split so that only the last stretch, down to the holder, runs at the slow
    // feed.
    move('Z', p.CaliRingZ + p.FastToolChangeDown, fast);
    move('Z', p.CaliRingZ + p.CutterBackoff, p.SlowToolChangeFeed);
    if (pick) {
        // The descent has to end before the clamp closes, and the pause lets it grip before Z
        // rises.
        waitIdle(0);
        clamp(true);
        driverSleep(std::chrono::milliseconds(500));
    } else {
        clamp(false);
        waitIdle(0);
    }
    // Z goes up before X or Y moves, so that the spindle clears the holder; the way out then
    // mirrors the way in.
    toolLine("G90 G53 G0 Z0\n");
    move('Y', hy + 6.5, fast);
    move('X', hx + 20, fast);
    move('Y', p.CaliRingY + p.CutterAlignerY, fast);
    move('X', p.CaliRingX + p.CutterAlignerX, fast);
    waitIdle(0);
    return true;
}

bool Brannok::pickTool(int n) { return holderVisit(n, true); }
bool Brannok::putBackTool(int n) { return holderVisit(n, false); }

bool Brannok::doToolChange(int target)
{
    // The rack has CNC_CUTTER_SLOTS holders: another number would fetch the tool of the last one.
    if (target < 0 || target > CNC_CUTTER_SLOTS) {
        log_->writef("刀号超出范围:%d\n", target);
        reportError(CNC_SYS_ERR_TC_FAILURE);
        return false;
    }
    // From here on the change runs in order on the calling thread: cancel the offset, measure what
    // the clamp holds, put that tool back, fetch the target, then store and apply its length.
    // Target 0 leaves the clamp empty. A ProbeException from any step skips the rest and lands in
    // the handler below, which turns it into a false result.
    toolChanging_ = true;
    int current;
    {
        std::lock_guard<std::mutex> lock(dataMutex_);
        runtime_.toolChanging = 1;
        savedLine_ = runtime_.line;
        current = runtime_.currentTool;
    }
    log_->writef("进入换刀，目标刀号:%d，当前刀号:%d\n", target, current);
    bool ok = false;
    try {
        setToolOffset(0, 0.0);
        toolLine("G90 G53 G0 Z0\n");
        toolLine("G90 G53 G0 X0Y0\n");
        bool same = false;
        if (checkToolInClamp()) {
            int reserved;
            {
                std::lock_guard<std::mutex> lock(dataMutex_);
                reserved = params_.ReservedCutterNo;
            }
            log_->writef("判断当前刀夹上有刀,备用刀夹号 %d\n", reserved);
            // The wanted tool is already in the clamp: the rack is left alone, and the length just
            // measured by checkToolInClamp is used below.
            if (current == target && target != 0) {
                same = true;
            } else {
                // A tool found while currentTool is 0 has no known holder, so it goes to the
                // reserved one.
                putBackTool(current != 0 ? current : reserved);
                if (checkToolInClamp())
                    throw ProbeException{CNC_SYS_ERR_RELEASE};
            }
        }
        if (!same) {
            log_->write("当前刀夹上已没有刀具\n");
            auto setCurrent = [&](int tool) {
                std::lock_guard<std::mutex> lock(dataMutex_);
                runtime_.currentTool = tool;
                if (tool == 0)
                    params_.LastCutterNo = 0;
            };
            if (target == 0) {
                setCurrent(0);
                toolLine("T111\n");
                toolLine("G4 P0.5\n");
            } else {
                pickTool(target);
                if (!checkToolInClamp()) {
                    // currentTool becomes 0 after a failed grip, so that the next change does not
                    // take the target for the tool in the clamp.
                    setCurrent(0);
                    log_->writef("夹刀失败，目标刀号 %d\n", target);
                    throw ProbeException{CNC_SYS_ERR_CLAMP};
                }
                setCurrent(target);
            }
        }
        double length, minLength;
        int last;
        {
            std::lock_guard<std::mutex> lock(dataMutex_);
            params_.LastCutterNo = target;
            if (params_.MinToolLength < 1.0)
                params_.MinToolLength = 1.0;
            length = params_.LastCutterLength;
            minLength = params_.MinToolLength;
            last = params_.LastCutterNo;
        }
        try {
            setParam("tl", "lst");
        } catch (const ProbeException& e) {
            // A failed parameter write leaves the tool change standing; other codes go to the
            // outer handler.
            if (e.code != CNC_SYS_ERR_WRITE_COEF)
                throw;
        }
        log_->writef("换刀成功，当前刀号：%d, 刀具长度：%.3f\n", last, length);
        // LastCutterNo already names the target here. A tool that is too short therefore stays in
        // the clamp under its number, but the throw comes before setToolOffset, so no offset is
        // applied for it.
        if (target != 0 && minLength > length) {
            log_->writef("换刀成功，但刀长不合格，刀号：%d, 刀具长度：%.3f\n", last, length);
            throw ProbeException{CNC_SYS_ERR_TOOL_LENGTH};
        }
        setToolOffset(last, length);
        ok = true;
    } catch (const ProbeException& e) {
        double length;
        {
            std::lock_guard<std::mutex> lock(dataMutex_);
            length = params_.LastCutterLength;
        }
        if (e.code == CNC_SYS_ERR_TOOL_LENGTH)
            log_->writef("刀具长度异常,刀长%.3f\n", length);
        else if (e.code == CNC_SYS_ERR_CLAMP)
            log_->writef("换刀过程中发生夹刀失败，ret=%d\n", e.code);
        else if (e.code == CNC_SYS_ERR_RELEASE)
            log_->writef("换刀过程中发生松刀失败，ret=%d\n", e.code);
        else
            log_->writef("换刀过程由其他原因导致失败，ret=%d\n", e.code);
        // A change cut short by its job's end, or by its start's end for a silent controller: that
        // end says why.
        if ((!jobToolChange_.load() || streaming()) && !startEndedSilent())
            reportError(e.code);
    }
    toolChanging_ = false;
    {
        std::lock_guard<std::mutex> lock(dataMutex_);
        runtime_.toolChanging = 0;
    }
    return ok;
}

// Blocks the caller until the change has ended. lengthOut is filled after a failure too, with what
// runtime_.toolLength then holds; if the command is not allowed it stays untouched.
bool Brannok::changeTool(int tool, double* lengthOut)
{
    if (!commandAllowed())
        return false;
    const bool ok = doToolChange(tool);
    if (lengthOut) {
        std::lock_guard<std::mutex> lock(dataMutex_);
        *lengthOut = runtime_.toolLength;
    }
    // A failed change is reported through onError and by the result.
    return ok;
}

// ---------------------------------------------------------------------------------------------
bool Brannok::runGCodeScript(const char* script)
{
    if (!script || !*script)
        return false;
    {
        // Claimed where a job start and a close look: one script or job at a time, none while closing.
        std::lock_guard<std::mutex> lock(openCloseMutex_);
        if (!commandAllowed() || !isPortOpen() || closing_.load() || scriptRunning_.load() || machiningState() != 0)
            return false;
        if (!airLow()) {
            std::string copy(script);
            scriptRunning_ = true;
            // Set here, not on the script's thread: a stop that comes before that thread runs stops it.
            setWorkingState(CNC_AUTO_CALIBRATION);
            std::lock_guard<std::mutex> threads(jobThreadsMutex_);
            if (scriptThread_.joinable())
                scriptThread_.join();  // the previous script's thread, past its last step
            scriptThread_ = std::thread([this, copy] { core::useOwnSignalStack(); scriptLoop(copy); });
            return true;
        }
    }
    // Reached only when the air is low: no script was started, and the callback runs with
    // openCloseMutex_ released.
    withCallback([](Tarn_IF* cb) { cb->onIoChanged(1, false); });
    return false;
}

// Works through the script line by line on its own thread. G38. lines become probe calls whose
// result goes to the callback, T numbers under 100 become full tool changes, and other lines are
// sent without their blanks. A ProbeException ends the script and is reported; an emergency also
// stops the motion.
void Brannok::scriptLoop(std::string script)
{
    log_->write("进入自动校正线程\n");
    std::string text;
    for (char c : script)
        if (c != ' ' && c != '\t')
            text += c;
    log_->write("本次校正脚本内容为：\n");
    log_->writeRaw(text + "\n");
    try {
        waitIdle(0);
        std::size_t pos = 0;
        while (pos < text.size()) {
            std::size_t end = text.find('\n', pos);
            if (end == std::string::npos)
                end = text.size();
            const std::string line = text.substr(pos, end - pos) + "\n";
            pos = end + 1;
            if (line == "\n")
                continue;
            // Looked at before each line, so clearing scriptRunning_ from another thread ends the
            // script at the next line.
            if (!scriptRunning_.load()) {
                stopMotion();
                break;
            }
            const auto g38 = line.find("G38.");
            // T110 and T111 work the clamp and are no tool numbers; the limit of 100 below lets
            // them through as plain lines.
            const auto t = line.find('T');
            if (g38 != std::string::npos && g38 + 5 < line.size()) {
                // The places are fixed because blanks are gone: in G38.2Z-10F200 the kind is 4
                // characters past the G, the axis 5, and the distance starts at 6. The character
                // after the distance, here F, is skipped, and 200 is the feed. A line without a
                // feed passes 0.0, which probe refuses with CNC_SYS_ERR_COEF.
                const int kind = line[g38 + 4] == '1' ? 1 : 2;
                const char axis = line[g38 + 5];
                std::size_t i = g38 + 6;
                std::size_t numEnd = i;
                while (numEnd < line.size() && (std::isdigit(static_cast<unsigned char>(line[numEnd])) ||
                                                line[numEnd] == '-' || line[numEnd] == '+' || line[numEnd] == '.'))
                    ++numEnd;
                const double distance = textToDouble(line.substr(i, numEnd - i).c_str());
                const double feed = numEnd + 1 < line.size() ? textToDouble(line.substr(numEnd + 1).c_str()) : 0.0;
                waitIdle(0);
                double value = 0.0;
                const bool contact = probe(axis, distance, feed, &value, kind);
                CNCPrbResult r;
                r.axis = axis;
                r.flag = contact ? 1 : 0;
                r.result = value;
                r.feed = feed;
                r.pos = probePosition_;
                withCallback([&](Tarn_IF* cb) {
                    log_->writef("报告探针结果：flag=%d,axis=%c,result=%.3f\n", r.flag, r.axis, r.result);
                    cb->onProbeResult(&r);
                });
            } else if (t != std::string::npos && textToInt(line.substr(t + 1).c_str()) < 100) {
                waitIdle(0);
                doToolChange(textToInt(line.substr(t + 1).c_str()));
            } else {
                sendLine(line);
                driverSleep(std::chrono::milliseconds(2));
            }
        }
    } catch (const ProbeException& e) {
        if (e.code == CNC_SYS_ERR_EMG)
            stopMotion();
        log_->writef("自动校正线程出错 err= %d\n", e.code);
        reportError(e.code);
    }
    log_->write("自动校正线程退出\n");
    scriptRunning_ = false;
    setWorkingState(CNC_FREE_RUN);
}

}  // namespace ZyCNCLib
