#pragma once
// Reading one G-code line into a queue entry: words, modal state and what the line asks for.
// Targets are not resolved here: a line is only turned into positions when it starts to execute,
// because a probe or homing move before it decides where the machine stands.

#include "ZySimMotion/MachineTypes.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace ZySim {
namespace motion {  // internal to the motion layer

struct Word {
    char letter = 0;  // upper case
    double value = 0.0;
};

struct LineError {
    int code = 0;
    std::string detail;
};

// Splits a line into words. Numbers are read in the C locale: an optional sign, digits, at most
// one point; no exponent, no hexadecimal. Comments in parentheses or after ';' and a '%' are skipped.
bool splitWords(const std::string& line, std::vector<Word>& words, LineError& error);

// The leading N word of a line, without reading the rest; -1 when there is none.
int leadingLineNumber(const std::string& line);

struct ModalState {
    bool absolute = true;
    int workCoordinate = 54;  // 54..59
    int toolOffsetH = 0;      // 0: no tool length offset
    int motionMode = 0;       // 0 rapid, 1 linear
    double feed = 0.0;        // units per minute; 0 until an F word
    double spindleSpeed = 0.0;
};

enum class EntryKind { None, Move, Dwell, Home, GoHome, Probe, Timed };
enum class AfterAction { None, Stop, End };
enum class SpindleAction { Unchanged, Off, Clockwise, CounterClockwise };
enum class ClampAction { Unchanged, Open, Close };

struct Entry {
    int line = -1;  // N word, -1 without one
    ModalState modal;  // in force after the line
    EntryKind kind = EntryKind::None;
    bool machineCoordinates = false;  // G53
    std::array<bool, kAxes> given{};
    AxisValues values{};
    std::int64_t durationUs = 0;  // G4 P, G97 D
    int probeKind = 2;            // G38.1 or G38.2
    SpindleAction spindle = SpindleAction::Unchanged;
    bool mistOn = false;
    bool floodOn = false;
    bool coolantOff = false;
    ClampAction clamp = ClampAction::Unchanged;
    int selectTool = -1;
    AfterAction after = AfterAction::None;
};

// Interprets the words of one line against the modal state. On success the modal state has the
// line's changes and entry describes it; on failure neither changes.
bool interpretLine(const std::vector<Word>& words, double firmwareVersion, ModalState& modal, Entry& entry,
                   LineError& error);

}  // namespace motion
}  // namespace ZySim
