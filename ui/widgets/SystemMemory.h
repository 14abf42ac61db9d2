#pragma once
#include <QByteArray>
#include <cstdint>

namespace ZyUI {

struct SystemMemory
{
    std::uint64_t processResidentBytes = 0; // the process's working set
    std::uint64_t availableBytes = 0;       // free physical memory
    std::uint64_t totalBytes = 0;           // physical memory
};

// Reads /proc/self/status, /proc/meminfo and sysinfo; a failed query leaves its values 0.
SystemMemory querySystemMemory();

// The "<key> <n> kB" line of a /proc status text in bytes; false when there is no such line.
// The memory that programs can still get is MemAvailable of /proc/meminfo: the page cache
// counts as free, unlike in MemFree.
bool procFieldBytes(const QByteArray &text, const char *key, std::uint64_t &bytes);

// Total and currently available graphics memory in KiB from the current GL context; both 0
// without a context or where the driver lacks the memory-info extension (Mesa).
void queryGraphicsMemory(int &totalKb, int &availableKb);

} // namespace ZyUI
