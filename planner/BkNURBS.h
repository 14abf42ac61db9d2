#pragma once

// Motion path planner: turns G-code lines into timed G97 interpolation blocks.
// Objects are made and destroyed only through InstanceBkNURBS and deleteBkNURBS.

#include "BkExport.h"

#include <cstdio>

// Limits of one axis, given to CBkNURBS::setAxisLimit.
struct BkAxisLimit
{
    double maxVelocity;  // units/min: caps the axis speed of every segment
    double maxVelocity2; // units/min: carried, not used
    double accelPerMin2; // units/min^2: written by setAxisLimit from accelPerSec2
    double accelPerSec2; // units/s^2: the axis' acceleration limit
    double jerk;         // carried, not used
    double tickDistance; // units: written by setAxisLimit, 0.5 * accelPerMin2 * tick^2
};

// The planner interface. Operations are in their fixed slot order.
class CBkNURBS
{
public:
    virtual bool setMachinePosition(const double pos[5]) = 0;
    virtual bool setWorkOffset(const double offset[6]) = 0;
    virtual bool setToolLength(double length) = 0;
    virtual int setAxisLimit(BkAxisLimit* limit, int axis) = 0;
    virtual int setJerkAccel(double jerk, double acceleration) = 0;
    virtual bool reserved5() = 0;
    virtual bool setJunction(double deviation, double acceleration) = 0;
    // 0: consumed; 1: block queue full, offer the same line again after getBlocks;
    // -1: refused (M, T, G28, G38, unsupported G, a move too long to time), the caller handles the line.
    virtual int addLine(const char* line, bool isLast, double feedOverride) = 0;
    virtual int getBlocks(char* out, int capacity) = 0;
    virtual int convertMCode(char* out, const char* line, int* code) = 0;
    // Runs every queued segment out. 0: done (or the planner is stopped); 1: a batch of blocks
    // waits and the flush goes on once it is taken: call getBlocks, then flush again.
    virtual int flush() = 0;
    virtual int stop() = 0;
    virtual int reserved12(int ignored) = 0;
    virtual int dumpBlocks(FILE** csv, FILE** text) = 0;
    virtual int dumpPoints(FILE** out) = 0;
    virtual int setTraceFiles(FILE** first, FILE** second) = 0;
    virtual void setSegmentTrace(FILE** file) = 0;
    virtual void printJunctionFeeds() = 0;

protected:
    // Not deletable through the interface: deleteBkNURBS owns destruction.
    ~CBkNURBS() = default;
};

// A new planner with its interpolation thread running; null when it cannot be made.
BK_EXPORT CBkNURBS* InstanceBkNURBS();
// Stops the planner's thread, waits for it, then frees the planner. Null is ignored.
BK_EXPORT void deleteBkNURBS(CBkNURBS* planner);
// Where the planner's word reader stops reading the line before its end (at a character that
// starts no word, or a letter without a number): its offset, or -1 when it reads the whole line.
// addLine reads such a line only up to there.
BK_EXPORT int BkUnreadOffset(const char* line);
// Removes the file if it exists and opens it for appending and reading; null on failure.
BK_EXPORT FILE* CreateCSVFile(const wchar_t* path);
