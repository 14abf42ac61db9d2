/*
 * Marks symbols for export when ZY_FIRMWARE_LIBRARY is defined, otherwise for import.
 */
#pragma once
#include <QtCore/qglobal.h>

#if defined(ZY_FIRMWARE_LIBRARY)
#define ZY_FIRMWARE_EXPORT Q_DECL_EXPORT
#else
#define ZY_FIRMWARE_EXPORT Q_DECL_IMPORT
#endif
