/*
 * Opens C streams, copies UTF-8 names into caller-owned UTF-16 buffers and prints matrices row by
 * row. The model-view and projection dumps read their matrix from OpenGL first, so a context must
 * be current on the calling thread.
 */
#include "foundation/FileUtil.h"
#include "viewer/GLMatrix.h"
#include <GL/gl.h>
#include <QDebug>

FILE *FileUtil::openFile(const char *path, const char *mode)
{
    if (!path || !mode)
        return nullptr;
    return std::fopen(path, mode);
}

int FileUtil::getWideCharFileName(const char *name, unsigned short *out, std::size_t capacity)
{
    if (!name || !out)
        return -1;
    const QString text = QString::fromUtf8(name);
    const std::size_t units = static_cast<std::size_t>(text.size());
    // The terminator takes a unit of its own: a name of 3 units is refused at capacity 3 and fits
    // at 4.
    if (units + 1 > capacity)
        return -1;
    for (std::size_t i = 0; i < units; ++i)
        out[i] = text.at(static_cast<int>(i)).unicode();
    out[units] = 0;
    return static_cast<int>(units);
}

void OutputData::OutputMatrix(const QString &title, const core::Matrix44<float> &m)
{
    qDebug("%s=", title.toUtf8().constData());
    for (int r = 0; r < 4; ++r)
        qDebug("    %f, %f, %f, %f", m(r, 0), m(r, 1), m(r, 2), m(r, 3));
}

void OutputData::OutputModelViewMatrix(const QString &title)
{
    core::Matrix44<float> m;
    core::getGLMatrix(GL_MODELVIEW_MATRIX, m);
    OutputMatrix(title, m);
}

void OutputData::OutputProjectionMatrix(const QString &title)
{
    core::Matrix44<float> m;
    core::getGLMatrix(GL_PROJECTION_MATRIX, m);
    OutputMatrix(title, m);
}
