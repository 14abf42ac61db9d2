#pragma once
// Small mesh files for the preview tests, written into a temporary folder: a tetrahedron per
// format, each of its own size so a shown mesh tells by its box which file it came from.
#include "ViewerFrameDoubles.h"
#include "viewer/IViewer.h"
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGLWidget>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QTemporaryDir>
#include <functional>

namespace previewtest {

// Files above this many bytes are refused by the previews under test.
constexpr qint64 kPreviewTestCap = 4096;

inline QByteArray previewStlText(float s, int repeat = 1)
{
    const float v[4][3] = {{0, 0, 0}, {s, 0, 0}, {0, s, 0}, {0, 0, s}};
    const int f[4][3] = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
    QByteArray text = "solid preview\n";
    for (int r = 0; r < repeat; ++r)
        for (const auto &face : f) {
            text += "facet normal 0 0 0\nouter loop\n";
            for (int i : face)
                text += QByteArray("vertex ") + QByteArray::number(v[i][0]) + ' ' + QByteArray::number(v[i][1]) +
                        ' ' + QByteArray::number(v[i][2]) + '\n';
            text += "endloop\nendfacet\n";
        }
    return text + "endsolid preview\n";
}

struct PreviewFixtureFiles
{
    QTemporaryDir dir;
    QString stl, ply, obj, empty, oversized, unreadable, unknown, folder;

    PreviewFixtureFiles()
    {
        stl = write("tetra.stl", previewStlText(1.0f));
        ply = write("tetra.ply", "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\n"
                                 "property float z\nelement face 4\nproperty list uchar int vertex_indices\n"
                                 "end_header\n0 0 0\n2 0 0\n0 2 0\n0 0 2\n3 0 2 1\n3 0 1 3\n3 0 3 2\n3 1 2 3\n");
        obj = write("tetra.obj", "v 0 0 0\nv 3 0 0\nv 0 3 0\nv 0 0 3\nf 1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n");
        empty = write("empty.ply", "ply\nformat ascii 1.0\nelement vertex 0\nproperty float x\nproperty float y\n"
                                   "property float z\nelement face 0\nproperty list uchar int vertex_indices\n"
                                   "end_header\n");
        oversized = write("large.stl", previewStlText(4.0f, 64));
        unreadable = write("broken.stl", "not a mesh");
        unknown = write("notes.txt", "0 0 0\n");
        folder = dir.filePath("sub");
        QDir().mkpath(folder);
    }

    QString write(const char *name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
        return path;
    }
};

using viewertest::waitFor;

// Whether any pixel differs from the corner's: something was drawn over the background.
inline bool previewDrawsSomething(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != image.pixel(0, 0))
                return true;
    return false;
}

// The dialog as shown, its viewer's picture painted in once the viewer has drawn something;
// a null image when it never does.
inline QImage previewDialogShot(QWidget *dialog, core::IViewer *viewer)
{
    auto *widget = dynamic_cast<QGLWidget *>(viewer->asWidget());
    QImage frame;
    if (!widget || !waitFor([&] {
            viewer->render();
            frame = widget->grabFrameBuffer();
            return !frame.isNull() && previewDrawsSomething(frame);
        }))
        return {};
    QImage shot = dialog->grab().toImage();
    QPainter(&shot).drawImage(widget->mapTo(dialog, QPoint(0, 0)), frame);
    return shot;
}

} // namespace previewtest
