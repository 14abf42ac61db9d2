#pragma once
#include "foundation/RenderExport.h"
#include "mesh/Matrix44.h"
#include <QString>
#include <cstddef>
#include <cstdio>

// Opens files named by UTF-8 byte strings (the mesh readers and writers use C streams).
class ZY_RENDER_EXPORT FileUtil
{
public:
    // fopen of the UTF-8 path as it stands; null on failure or for a null argument.
    static FILE *openFile(const char *path, const char *mode);
    // UTF-16 units of the name with a terminating zero, written only when they fit into
    // `capacity` units. Returns the unit count without the terminator, or -1 when it does not fit.
    static int getWideCharFileName(const char *name, unsigned short *out, std::size_t capacity);
};

// Dumps matrices to the debug channel while debugging the viewer.
class ZY_RENDER_EXPORT OutputData
{
public:
    static void OutputMatrix(const QString &title, const core::Matrix44<float> &matrix);
    // The current context's model-view or projection matrix.
    static void OutputModelViewMatrix(const QString &title);
    static void OutputProjectionMatrix(const QString &title);
};
