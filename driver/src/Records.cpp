/*
 * Looks up printable names for machine and working states, copies runtime records and positions,
 * and tells which codes count as reported errors. The code takes no lock, so a caller that shares
 * a record between threads has to guard it. A null argument leaves the destination untouched.
 */
#include "Tarn/CTarn.h"

#include <cstring>

namespace ZyCNCLib {

namespace {

constexpr std::size_t kStateNameSize = 30;

const char* const kCmStateNames[] = {
    "INITIALIZING", "READY", "ALARM", "PROGRAM_STOP", "PROGRAM_END", "RUN", "HOLD", "PROBE",
    "CYCLE", "HOMING", "JOG", "SHUTDOWN", "TOOL_CHANGE", "SPINDLE", "CUTTER_ALIGNING",
};

const char* const kWorkingStateNames[] = {
    "CNC_FREE_RUN", "CNC_AUTO_CALIBRATION", "CNC_WORKING", "CNC_PAUSING", "CNC_EMAGENCY", "CNC_Initializing",
};

bool copyName(const char* const* names, int count, int value, char* out)
{
    if (!out || value < 0 || value >= count)
        return false;
    // strncpy pads with zeros, so all 30 bytes of out are written even for READY.
    std::strncpy(out, names[value], kStateNameSize - 1);
    out[kStateNameSize - 1] = '\0';
    return true;
}

}  // namespace

bool isReportedCNCError(int code)
{
    return (code >= 0 && code <= 10) || (code >= 180 && code <= 191) || code == 203 || code == 213 ||
           (code >= 221 && code <= 238);
}

void CopyCNCRuntime(_CNCRuntimeCoefs* dst, const _CNCRuntimeCoefs* src)
{
    if (!dst || !src || dst == src)
        return;
    // The struct copy overwrites erMsg, so the destination's own buffer is remembered and put back
    // afterwards.
    char* own = dst->erMsg;
    *dst = *src;
    if (!own)
        return;  // no buffer of its own: shares the source's
    dst->erMsg = own;
    if (src->erMsg == own)
        return;
    // Takes at most CNC_RUNTIME_MSG_SIZE - 1 bytes, leaving room for the terminator; a null
    // message becomes an empty text.
    const std::size_t n = src->erMsg ? strnlen(src->erMsg, CNC_RUNTIME_MSG_SIZE - 1) : 0;
    if (n)
        std::memcpy(own, src->erMsg, n);
    own[n] = '\0';
}

void PositionCopy(const _CNCPOS* from, _CNCPOS* to)
{
    if (from && to)
        *to = *from;
}

void positionOffset(_CNCPOS* out, const _CNCPOS* a, const _CNCPOS* b)
{
    if (!out || !a || !b)
        return;
    out->x = a->x - b->x;
    out->y = a->y - b->y;
    out->z = a->z - b->z;
    out->a = a->a - b->a;
    out->b = a->b - b->b;
}

bool getCMStateString(cmCombinedState state, char* out)
{
    return copyName(kCmStateNames, 15, static_cast<int>(state), out);
}

bool getCNCWorkingStateString(WorkingStatus state, char* out)
{
    return copyName(kWorkingStateNames, 6, static_cast<int>(state), out);
}

}  // namespace ZyCNCLib
