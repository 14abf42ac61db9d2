#pragma once

// Symbols of the NURBS library that other deliverables link against.
#if defined(NQNURBSLIB_BUILD)
#define NQ_EXPORT __attribute__((visibility("default")))
#else
#define NQ_EXPORT
#endif
