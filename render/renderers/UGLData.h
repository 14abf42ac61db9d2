#pragma once
#include <cstddef>

// The loader data generated from the GL registry beside the ugl table.
namespace core {
namespace ugldata {

using UglProc = void (*)();

struct UglEntry
{
    const char *name;  // entry point looked up
    UglProc *slot;     // table pointer it is stored into
};

struct UglGroup
{
    const char *name;  // version or extension
    int first;         // its first entry
    int count;
};

struct UglTable
{
    const UglEntry *entries;
    const UglGroup *groups;
    int groupCount;
    const UglEntry *promotedEntries;  // suffixed entry points into the core pointers
    const UglGroup *promotedGroups;
    int promotedGroupCount;
    int pointerCount;  // pointers in the table
};

const UglTable &table();

} // namespace ugldata
} // namespace core
