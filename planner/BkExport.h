#pragma once

// Symbols of the planner library that other deliverables (and its tests) link against.
#if defined(BKNURBS_BUILD)
#define BK_EXPORT __attribute__((visibility("default")))
#else
#define BK_EXPORT
#endif
