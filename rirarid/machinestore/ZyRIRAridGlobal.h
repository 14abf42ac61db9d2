/*
 * Exports the marked symbols when building the library and imports them elsewhere.
 */
#pragma once
#include <QtGlobal>

#if defined(ZY_RIRARID_LIBRARY)
#define ZY_RIRARID_EXPORT Q_DECL_EXPORT
#else
#define ZY_RIRARID_EXPORT Q_DECL_IMPORT
#endif
