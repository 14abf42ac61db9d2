/*
 * Marks the symbols the library exports to its users.
 */
#pragma once

#if defined(TARN_LIBRARY)
/* Holds even under -fvisibility=hidden. */
#define TARN_EXPORT __attribute__((visibility("default")))
#else
#define TARN_EXPORT
#endif
