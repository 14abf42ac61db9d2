#pragma once
// The step kinds of a calibration run and the readers of config/sequence.ini that order them.
#include "machinestore/ZyRIRAridGlobal.h"
#include <vector>

namespace ZyCNC {

// Step kinds 1 to 11; 0 is no step. The numbers are shared with the macro file's step codes.
namespace AdjustKind {
constexpr int None = 0;
constexpr int MainAxis = 1;
constexpr int AdjustTool = 2;
constexpr int RingNoTool = 3;
constexpr int AdjustRing = 4;
constexpr int BladeAdapter = 5;
constexpr int AdjustJigX = 6;
constexpr int AdjustJigY = 7;
constexpr int AdjustJigZ = 8;
constexpr int AdjustJigA = 9;
constexpr int AdjustJigB = 10;
constexpr int AdjustABZ = 11;
constexpr int Count = 11;
} // namespace AdjustKind

// The key of a step kind in the sequence file ("mainAxis", ...); null outside 1 to 11.
ZY_RIRARID_EXPORT const char *adjustKindKey(int kind);

// Larger sequence files are not read (they behave as a file without keys).
constexpr long long kMaxSequenceFileSize = 256 * 1024;

// Each replaces the list with the steps of its group in config/sequence.ini, by position (0 to
// 99; 100 or more leaves a step out; a position taken by an earlier key stays with it).
ZY_RIRARID_EXPORT void loadAlignSequence(std::vector<int> &sequence, int axis, int machineType);
ZY_RIRARID_EXPORT void loadFastRingSequence(std::vector<int> &sequence);
ZY_RIRARID_EXPORT void loadFastDiscSequence(std::vector<int> &sequence, int axis, int machineType);

} // namespace ZyCNC
