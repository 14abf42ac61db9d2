/*
 * Turns the text of one G-code line into a queue entry in two passes: the first splits it into
 * letter and number pairs, the second folds these into an entry and an updated modal state. Values
 * such as H, P and D are only collected while the words are read and are matched to their command
 * afterwards, so they may stand before or after it. A failure in either pass fills a LineError and
 * returns false. The leading line number can be read separately, which lets a caller name a line
 * that does not parse.
 */
#include "GcodeLine.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace ZySim {
namespace motion {

namespace {

constexpr double kMaxMagnitude = 1e9;  // beyond this a number is not a machine value

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isBlank(char c) { return c == ' ' || c == '\t'; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// Reads "[+-]digits[.digits]" or "[+-].digits" at pos. from_chars never looks at the locale.
bool readNumber(const std::string& s, std::size_t& pos, double& value) {
    // Works on a local position; pos and value are written only on success.
    std::size_t p = pos;
    while (p < s.size() && isBlank(s[p])) ++p;
    bool negative = false;
    // The sign is taken off by hand because from_chars does not accept a leading '+'.
    if (p < s.size() && (s[p] == '+' || s[p] == '-')) {
        negative = s[p] == '-';
        ++p;
    }
    const std::size_t start = p;
    int digits = 0;
    bool point = false;
    // A second point ends the number: "1.2.3" yields 1.2 and leaves ".3", which splitWords then
    // refuses as an unexpected character. An exponent is not read either, so "X1E5" becomes the
    // words X1 and E5, and E is refused later.
    while (p < s.size()) {
        if (isDigit(s[p])) {
            ++digits;
        } else if (s[p] == '.' && !point) {
            point = true;
        } else {
            break;
        }
        ++p;
    }
    // Catches a lone sign or point, and also guarantees that the range below is not empty.
    if (digits == 0) return false;
    double v = 0.0;
    const char* first = s.data() + start;
    const char* last = s.data() + p;
    // "5." is a valid number in G-code; from_chars wants digits after the point or no point.
    std::string trimmed;
    // The copy is declared outside this block because first and last point into it until
    // from_chars has run.
    if (last[-1] == '.') {
        trimmed.assign(first, last - 1);
        first = trimmed.data();
        last = trimmed.data() + trimmed.size();
    }
    auto r = std::from_chars(first, last, v, std::chars_format::fixed);
    // Requiring r.ptr to reach the end makes sure that the whole scanned text was used, not just a
    // prefix.
    if (r.ec != std::errc() || r.ptr != last || !std::isfinite(v) || std::fabs(v) > kMaxMagnitude) return false;
    value = negative ? -v : v;
    pos = p;
    return true;
}

bool isInteger(double v) { return std::fabs(v - std::round(v)) < 1e-9; }

// Returns false so that callers can record the error and leave in a single statement.
bool fail(LineError& error, int code, const std::string& detail) {
    error.code = code;
    error.detail = detail;
    return false;
}

std::string wordText(char letter, double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%c%g", letter, value);
    return buf;
}

int axisOfLetter(char letter) {
    switch (letter) {
    case 'X': return AxisX;
    case 'Y': return AxisY;
    case 'Z': return AxisZ;
    case 'A': return AxisA;
    case 'B': return AxisB;
    // Letters without an axis, C among them, go on to the word switch in interpretLine.
    default: return -1;
    }
}

// The M functions, also reached through G100..G109 on block firmware.
bool applyMFunction(int m, ModalState& modal, Entry& entry) {
    switch (m) {
    case 0: entry.after = AfterAction::Stop; return true;
    case 1: return true;  // optional stop: the switch is off
    case 2:
    case 30:
        entry.after = AfterAction::End;
        entry.spindle = SpindleAction::Off;
        entry.coolantOff = true;
        // A program end returns to absolute mode, G54 and rapid motion; feed, spindle speed and
        // tool offset keep their values.
        modal.absolute = true;
        modal.workCoordinate = 54;
        modal.motionMode = 0;
        return true;
    case 3: entry.spindle = SpindleAction::Clockwise; return true;
    case 4: entry.spindle = SpindleAction::CounterClockwise; return true;
    case 5: entry.spindle = SpindleAction::Off; return true;
    case 6: return true;  // the driver changes tools itself
    case 7: entry.mistOn = true; return true;
    case 8: entry.floodOn = true; return true;
    case 9: entry.coolantOff = true; return true;
    default: return false;
    }
}

}  // namespace

bool splitWords(const std::string& line, std::vector<Word>& words, LineError& error) {
    words.clear();
    std::size_t p = 0;
    while (p < line.size()) {
        const char c = line[p];
        if (isBlank(c) || c == '%') {
            ++p;
            continue;
        }
        if (c == ';') break;
        if (c == '(') {
            // Comments do not nest: the first ')' closes, so the rest of "(a(b)c)" is read as
            // words and refused.
            const std::size_t close = line.find(')', p);
            if (close == std::string::npos) return fail(error, ErrorCode::Malformed, "comment not closed");
            p = close + 1;
            continue;
        }
        const char letter = upper(c);
        if (letter < 'A' || letter > 'Z') {
            char buf[32];
            const unsigned char uc = static_cast<unsigned char>(c);
            if (uc >= 0x20 && uc < 0x7f && c != '"' && c != '\\') {  // texts end up inside JSON strings
                std::snprintf(buf, sizeof buf, "unexpected '%c'", c);
            } else {
                std::snprintf(buf, sizeof buf, "unexpected byte 0x%02x", uc);
            }
            return fail(error, ErrorCode::Malformed, buf);
        }
        ++p;
        Word w;
        w.letter = letter;
        // Blanks between letter and number are allowed, as in "X 10", but not between sign and
        // digits.
        if (!readNumber(line, p, w.value)) {
            return fail(error, ErrorCode::Malformed, std::string("no valid number after ") + letter);
        }
        words.push_back(w);
    }
    return true;
}

int leadingLineNumber(const std::string& line) {
    std::size_t p = 0;
    while (p < line.size() && isBlank(line[p])) ++p;
    if (p >= line.size() || upper(line[p]) != 'N') return -1;
    ++p;
    long long v = 0;
    int digits = 0;
    // The digit limit keeps v well inside long long; the check below then refuses what does not
    // fit an int. Reading stops at the first other character, so "N12X5" gives 12.
    while (p < line.size() && isDigit(line[p]) && digits < 10) {
        v = v * 10 + (line[p] - '0');
        ++digits;
        ++p;
    }
    if (digits == 0 || v > 2147483647LL) return -1;
    return int(v);
}

bool interpretLine(const std::vector<Word>& words, double firmwareVersion, ModalState& modalInOut, Entry& out,
                   LineError& error) {
    // The changes go into copies that are handed back at the very end, so each early return leaves
    // the caller's state as it was.
    ModalState modal = modalInOut;
    Entry entry;
    const bool blockFirmware = firmwareVersion >= 2000.0;
    bool seen[26] = {};
    bool tlo = false, tloCancel = false, hGiven = false;
    int h = 0;
    bool pGiven = false, dGiven = false;
    double p = 0.0, d = 0.0;
    EntryKind command = EntryKind::None;
    int motionMode = -1;
    bool anyAxis = false;

    // At most one such command per line, because they would compete for the same axis and
    // parameter words. Even a repeated one is refused.
    auto setCommand = [&](EntryKind k, const std::string& text) {
        if (command != EntryKind::None) return fail(error, ErrorCode::Malformed, "two commands in one line: " + text);
        command = k;
        return true;
    };

    for (const Word& w : words) {
        const int idx = w.letter - 'A';
        // A prepared program keeps the source's own N behind the host's: the first one is the line.
        if (w.letter == 'N' && seen[idx])
            continue;
        // G and M may occur several times in a line, as in "G90 G1 M8"; other letters may not.
        if (w.letter != 'G' && w.letter != 'M') {
            if (seen[idx]) return fail(error, ErrorCode::Malformed, std::string("word given twice: ") + w.letter);
            seen[idx] = true;
        }
        const int axis = axisOfLetter(w.letter);
        if (axis >= 0) {
            entry.given[axis] = true;
            entry.values[axis] = w.value;
            anyAxis = true;
            continue;
        }
        switch (w.letter) {
        case 'G': {
            // Codes are compared as tenths so that decimal ones become whole case labels: G28.2 is
            // 282 and G38.1 is 381. G28.25 gives 282.5, which is not close to a whole number and
            // is refused.
            const long code10 = std::lround(w.value * 10.0);
            if (w.value < 0 || std::fabs(w.value * 10.0 - double(code10)) > 1e-6) {
                return fail(error, ErrorCode::Unrecognized, wordText('G', w.value));
            }
            if (code10 >= 1000 && code10 <= 1090 && code10 % 10 == 0) {
                if (!blockFirmware) {
                    return fail(error, ErrorCode::NotThisFirmware, wordText('G', w.value) + " needs block firmware");
                }
                // G100 to G109 map to M0 to M9: 1050 / 10 - 100 = 5. The result can be ignored
                // because applyMFunction knows each of these ten numbers.
                applyMFunction(int(code10 / 10 - 100), modal, entry);
                break;
            }
            switch (code10) {
            case 0: motionMode = 0; break;
            case 10: motionMode = 1; break;
            case 40: if (!setCommand(EntryKind::Dwell, "G4")) return false; break;
            case 280: if (!setCommand(EntryKind::GoHome, "G28")) return false; break;
            case 282: if (!setCommand(EntryKind::Home, "G28.2")) return false; break;
            case 381:
            case 382:
                if (!setCommand(EntryKind::Probe, "G38")) return false;
                entry.probeKind = code10 == 381 ? 1 : 2;
                break;
            case 430: tlo = true; break;
            case 490: tloCancel = true; break;
            case 530: entry.machineCoordinates = true; break;
            case 540: case 550: case 560: case 570: case 580: case 590:
                // Work coordinates and the absolute or relative mode change at once, in word
                // order: "G90 G91" ends relative.
                modal.workCoordinate = int(code10 / 10);
                break;
            case 900: modal.absolute = true; break;
            case 910: modal.absolute = false; break;
            case 970:
                if (!blockFirmware) return fail(error, ErrorCode::NotThisFirmware, "G97 needs block firmware");
                if (!setCommand(EntryKind::Timed, "G97")) return false;
                break;
            case 170: case 210: case 400: case 800: case 940:
                break;  // XY plane, millimetres, no cutter compensation, no canned cycle, feed per minute
            default:
                return fail(error, ErrorCode::Unrecognized, wordText('G', w.value));
            }
            break;
        }
        case 'M': {
            if (!isInteger(w.value) || w.value < 0 || !applyMFunction(int(std::lround(w.value)), modal, entry)) {
                return fail(error, ErrorCode::Unrecognized, wordText('M', w.value));
            }
            break;
        }
        case 'T': {
            if (!isInteger(w.value) || w.value < 0) return fail(error, ErrorCode::BadParameter, "bad tool number");
            // T has two uses: 110 and 111 work the tool clamp, numbers below 100 select a tool,
            // and the rest are refused.
            const long t = std::lround(w.value);
            if (t == 110) {
                entry.clamp = ClampAction::Open;
            } else if (t == 111) {
                entry.clamp = ClampAction::Close;
            } else if (t < 100) {
                entry.selectTool = int(t);
            } else {
                return fail(error, ErrorCode::BadParameter, "bad tool number " + wordText('T', w.value));
            }
            break;
        }
        case 'F':
            if (w.value <= 0.0) return fail(error, ErrorCode::BadParameter, "feed must be positive");
            modal.feed = w.value;
            break;
        case 'S':
            if (w.value < 0.0) return fail(error, ErrorCode::BadParameter, "spindle speed must not be negative");
            modal.spindleSpeed = w.value;
            break;
        // P and D are accepted without a command that uses them and then have no effect.
        case 'P': p = w.value; pGiven = true; break;
        case 'D': d = w.value; dGiven = true; break;
        case 'H':
            if (!isInteger(w.value) || w.value < 0 || w.value > 99) return fail(error, ErrorCode::BadParameter, "bad H");
            h = int(std::lround(w.value));
            hGiven = true;
            break;
        case 'N':
            if (!isInteger(w.value) || w.value < 0 || w.value > 2147483647.0) {
                return fail(error, ErrorCode::BadParameter, "bad line number");
            }
            entry.line = int(std::lround(w.value));
            break;
        default:
            return fail(error, ErrorCode::Unrecognized, wordText(w.letter, w.value));
        }
    }

    // Checked after the loop, so the order of G43, G49 and H in the line does not matter. H0 with
    // G43 has the same effect as G49.
    if (tlo && tloCancel) return fail(error, ErrorCode::Malformed, "G43 and G49 in one line");
    if (tlo) {
        if (!hGiven) return fail(error, ErrorCode::BadParameter, "G43 without H");
        modal.toolOffsetH = h;
    }
    if (tloCancel) modal.toolOffsetH = 0;
    // Applied after the loop, so a G0 or G1 wins over the reset to rapid that an M2 or M30 in the
    // same line makes.
    if (motionMode >= 0) modal.motionMode = motionMode;

    switch (command) {
    case EntryKind::Dwell:
        if (!pGiven || p < 0.0 || p > 1e6) return fail(error, ErrorCode::BadParameter, "G4 needs P in seconds");
        // Durations are kept in microseconds: P0.5 becomes 500000 here, and D250 becomes 250000
        // below.
        entry.durationUs = std::llround(p * 1e6);
        break;
    case EntryKind::Timed:
        if (!dGiven || d < 0.0 || d > 1e7) return fail(error, ErrorCode::BadParameter, "G97 needs D in milliseconds");
        entry.durationUs = std::llround(d * 1000.0);
        break;
    case EntryKind::Probe: {
        int count = 0;
        for (bool g : entry.given) count += g ? 1 : 0;
        if (count != 1) return fail(error, ErrorCode::BadParameter, "a probe move names exactly one axis");
        // modal.feed already contains an F from this line, so "G38.2 Z-10 F100" passes even if no
        // feed was set before.
        if (modal.feed <= 0.0) return fail(error, ErrorCode::FeedNotSet, "probe move without feed");
        break;
    }
    case EntryKind::None:
        // Axis words without a command make a move in the current motion mode. A lone "G1" only
        // changes the mode and stays EntryKind::None.
        if (anyAxis) {
            command = EntryKind::Move;
            if (modal.motionMode == 1 && modal.feed <= 0.0) {
                return fail(error, ErrorCode::FeedNotSet, "G1 without feed");
            }
        }
        break;
    default:
        break;
    }
    entry.kind = command;
    entry.modal = modal;
    // Reached only when the whole line is valid; both results are handed over together.
    modalInOut = modal;
    out = entry;
    return true;
}

}  // namespace motion
}  // namespace ZySim
