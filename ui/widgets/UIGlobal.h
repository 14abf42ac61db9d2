/*
 * Exports marked classes while building the library, otherwise imports them.
 */
#pragma once
#include <QtGlobal>

#if defined(ZY3D_UI_LIBRARY)
#define ZY3D_UI_EXPORT Q_DECL_EXPORT
#else
#define ZY3D_UI_EXPORT Q_DECL_IMPORT
#endif
