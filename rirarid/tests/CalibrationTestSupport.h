/*
 * Executes calibration scripts in memory, without threads or waiting, so that a test can feed the
 * results straight back to the engine. Scripts enter through run, which sorts each line into a
 * probe, a homing, a tool change or a plain move. The handlers share the axis position, the tool
 * length and the relative mode, and these carry over from line to line and from script to script.
 * The CTarn overrides mostly return fixed answers; runGCodeScript accepts a script without
 * executing it, so the caller has to pass it to run.
 */
#pragma once
// A scripted stand-in for the machine driver: it runs the calibration's G-code at once against the
// simulator's geometric model (moves, probe moves with the driver's retreat, tool changes, homing)
// and hands back one probe result per probe move, as the driver reports them.
#include "ZySimMotion/CalibrationModel.h"

#include <Tarn/CTarn.h>

#include <QString>

#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The machine as it really is: a little away from what the controller's default parameters say.
inline ZySim::CalibrationModel trueMachine()
{
    ZySim::CalibrationModel m;
    // The shifts have different sizes and mixed signs, so a swapped axis or a value left at its
    // default shows up. The smallest, 0.03, is still fifteen times the 0.002 tolerance used by the
    // full calibration test.
    m.ringX += 0.08;
    m.ringY -= 0.06;
    m.ringTopZ += 0.03;
    m.alignerTopZ += 0.05;
    m.jigDX += 0.12;
    m.jigDY -= 0.09;
    m.jigTopZ -= 0.11;
    return m;
}

class ScriptedDriver : public ZyCNCLib::CTarn
{
public:
    explicit ScriptedDriver(ZySim::CalibrationModel m = ZySim::CalibrationModel()) : model(std::move(m)) {}

    // Runs one script; its probe results in order.
    std::vector<CNCPrbResult> run(const QString &script)
    {
        scripts.push_back(script);
        std::vector<CNCPrbResult> results;
        std::string text;
        // Blanks are dropped so that the fixed offsets in probe hold: "G91 G38.2 Z-10 F100"
        // becomes "G91G38.2Z-10F100".
        for (char c : script.toStdString())
            if (c != ' ' && c != '\t')
                text += c;
        std::size_t pos = 0;
        while (pos < text.size()) {
            // A last line without a newline is still run; pos then passes the end and stops the
            // loop.
            std::size_t end = text.find('\n', pos);
            if (end == std::string::npos)
                end = text.size();
            const std::string line = text.substr(pos, end - pos);
            pos = end + 1;
            if (line.empty())
                continue;
            const auto g38 = line.find("G38.");
            const auto t = line.find('T');
            // The probe test comes first, and it needs a character at g38 + 5, where the axis
            // letter stands after the mode digit.
            if (g38 != std::string::npos && g38 + 5 < line.size())
                results.push_back(probe(line, g38));
            else if (line.find("G28.2") != std::string::npos)
                at = {};
            else if (t != std::string::npos && std::atoi(line.c_str() + t + 1) < 100)
                toolChange(std::atoi(line.c_str() + t + 1));
            else
                move(line);
        }
        return results;
    }

    ZySim::CalibrationModel model;
    // Axis order is X, Y, Z, A, B. Z is the machine position, not the tool tip, which lies
    // toolLength below it.
    ZySim::AxisValues at{};
    double toolLength = 0.0;
    std::vector<QString> scripts;
    // Atomic, like the lock around homeThreads, so that homeAll and stopNc can be called from
    // other threads while a test reads the counts.
    std::atomic<int> homes{0};
    std::atomic<int> stops{0};
    std::mutex threadsMutex;
    std::vector<std::thread::id> homeThreads;

    // CTarn: only what the calibration uses does something.
    int openPort(const char *, char *) override { return 1; }
    int closePort() override { return 0; }
    bool isPortOpen() override { return true; }
    int onPortEvent(unsigned long long, const CNCDeviceBroadcast *) override { return 0; }
    void setCallBack(Tarn_IF *) override {}
    void getWorkPosition(_CNCPOS *out) override { getMachinePosition(out); }
    void getMachinePosition(_CNCPOS *out) override
    {
        *out = _CNCPOS{at[0], at[1], at[2], at[3], at[4]};
    }
    // Reports free run at once, so code that waits for the machine to settle goes straight on.
    void getRuntimeCoefs(_CNCRuntimeCoefs *out) override { out->workingStatus = CNC_FREE_RUN; }
    int getNcLineCount() override { return 0; }
    int getNcTextLength() override { return 0; }
    bool getNcText(wchar_t *) override { return false; }
    bool writeMachineData(const _CNCMachineParams *) override { return true; }
    bool readMachineData(_CNCMachineParams *) override { return true; }
    bool refreshMachineData() override { return true; }
    bool writeMachineId(const char *) override { return true; }
    bool readMachineId(char *) override { return true; }
    void setFeedOverride(double) override {}
    bool startNcFile(const wchar_t *, int) override { return false; }
    bool sendCommand(const char *) override { return true; }
    int runScene(int) override { return 0; }
    bool runGCodeScript(const char *) override { return true; }
    // Records the call and its thread but leaves the position alone; only a G28.2 line in a script
    // zeroes the axes.
    bool homeAll() override
    {
        {
            std::lock_guard<std::mutex> lock(threadsMutex);
            homeThreads.push_back(std::this_thread::get_id());
        }
        ++homes;
        return true;
    }
    bool pauseNc() override { return true; }
    bool resumeNc() override { return true; }
    bool stopNc() override
    {
        ++stops;
        return true;
    }
    bool resetCnc() override { return true; }
    bool reserved26() override { return false; }
    bool spindleOn(int) override { return true; }
    bool spindleOff() override { return true; }
    bool changeTool(int, double *) override { return true; }
    bool mistOn() override { return true; }
    bool floodOn() override { return true; }
    bool coolantOff() override { return true; }
    bool openToolClamp() override { return true; }
    bool closeToolClamp() override { return true; }
    void setAirPressureCheck(int) override {}
    int reserved36(void *) override { return 0; }

private:
    static int axisIndex(char c)
    {
        switch (std::toupper(static_cast<unsigned char>(c))) {
        case 'X': return 0;
        case 'Y': return 1;
        case 'Z': return 2;
        case 'A': return 3;
        case 'B': return 4;
        default: return -1;
        }
    }

    void toolChange(int tool)
    {
        // Tools count from 1, so T1 reads element 0. T0 and numbers beyond the table give length
        // 0.
        toolLength = tool >= 1 && tool <= int(model.toolLengths.size()) ? model.toolLengths[std::size_t(tool - 1)] : 0.0;
        at[2] = 0.0;
    }

    // G90/G91 and axis words; absolute values are machine coordinates (no work offsets here).
    void move(const std::string &line)
    {
        // The mode stays in force until another line changes it or a probe ends. If a line holds
        // both words, G90 wins because it is tested last.
        if (line.find("G91") != std::string::npos)
            relative = true;
        if (line.find("G90") != std::string::npos)
            relative = false;
        for (std::size_t i = 0; i < line.size(); ++i) {
            const int a = axisIndex(line[i]);
            if (a < 0 || i + 1 >= line.size())
                continue;
            char *endp = nullptr;
            const double v = std::strtod(line.c_str() + i + 1, &endp);
            if (endp == line.c_str() + i + 1)
                continue;
            // With X at 10, "G91X-2.5F300" gives 7.5. The index is then set to the number's last
            // character, and the loop's increment moves on to F.
            at[std::size_t(a)] = relative ? at[std::size_t(a)] + v : v;
            i = std::size_t(endp - line.c_str()) - 1;
        }
    }

    // As the driver: the character after "G38." picks the mode, then the axis, the distance, one
    // separator and the feed; after the move it backs off and returns to G90.
    CNCPrbResult probe(const std::string &line, std::size_t g38)
    {
        // In "G91G38.2Z-10F100" the match is at 3, so the letter is at 8, the distance is -10 and
        // the feed is read after the F. A line that ends after the distance has feed 0.
        const char letter = line[g38 + 5];
        char *endp = nullptr;
        const double distance = std::strtod(line.c_str() + g38 + 6, &endp);
        const double feed = *endp ? std::strtod(endp + 1, nullptr) : 0.0;
        const int axis = axisIndex(letter);
        CNCPrbResult r;
        r.axis = letter;
        r.feed = feed;
        // An unknown axis returns the letter and feed alone; position and mode stay unchanged.
        if (axis < 0)
            return r;
        const double dir = distance >= 0 ? 1.0 : -1.0;
        const double start = at[std::size_t(axis)];
        const double target = start + distance;
        ZySim::AxisValues tip = at;
        // Surfaces are given for the tool tip, so the tip is lowered by the tool length and a Z
        // contact is raised by it again. With length 30 and a surface at -80, the machine stops at
        // Z -50.
        tip[2] -= toolLength;
        const double offset = axis == 2 ? toolLength : 0.0;
        double stop = target;
        bool contact = false;
        for (const ZySim::ProbeSurface &s : model.surfaces()) {
            if (s.axis != axis || double(s.direction) != dir || !s.contact)
                continue;
            const double c = s.contact(tip);
            if (!std::isfinite(c))
                continue;
            const double hit = c + offset;
            // The contact must lie between start and target, with 1e-9 allowed for rounding. Of
            // several, the one nearest the start wins, whatever the order of the surfaces.
            if ((hit - start) * dir >= -1e-9 && (target - hit) * dir >= -1e-9 && (!contact || (hit - stop) * dir < 0)) {
                contact = true;
                stop = hit;
            }
        }
        at[std::size_t(axis)] = stop;
        // Without a contact the flag is 0 and the result is the target, where the move ended.
        r.flag = contact ? 1 : 0;
        r.result = stop;
        r.pos = _CNCPOS{at[0], at[1], at[2], at[3], at[4]};
        // The retreat follows the copy into r.pos, so the report keeps the contact point while the
        // machine stands clear of it. A stop at -50 with feed 100 leaves the axis at -49.5; above
        // 1000 it would be -48.
        const double back = std::fabs(feed) > 1000 ? 2.0 : 0.5;
        at[std::size_t(axis)] -= dir * back;
        relative = false;
        return r;
    }

    bool relative = false;
};
