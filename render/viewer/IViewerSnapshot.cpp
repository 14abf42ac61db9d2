// Snapshots: the view rendered again in tiles, assembled and saved as one PNG.
#include "foundation/GLUtil.h"
#include "scene/Document.h"
#include "scene/RasterModel.h"
#include "viewer/IViewer.h"
#include "viewer/Shot.h"
#include "viewer/ViewerFrameState.h"
#include <GL/gl.h>
#include <QDir>
#include <QGLWidget>
#include <QRegularExpression>
#include <climits>
#include <cmath>
#include <cstring>

namespace core {

namespace {

// Pads to at least two digits: 7 becomes "07", while 123 stays "123".
QString snapshotNumber(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

// The camera of the view, given to the raster at the size of its image.
void giveRasterTheView(IViewer *viewer, RasterModel &raster)
{
    const RasterPlane *plane = raster.currentPlane();
    Shotf shot = shotFromTrackball(viewer).first;
    if (!plane || plane->image.isNull() || shot.Intrinsics.ViewportPx[1] <= 0)
        return;
    const QImage &image = plane->image;
    // The pixel size shrinks as the pixel count grows. For a view 600 pixels high and an image of
    // 1200, s is 2 and the pixels are half as large, so the sensor height in mm, and with it the
    // vertical angle at the same focal length, stays the same.
    const float s = float(image.height()) / float(shot.Intrinsics.ViewportPx[1]);
    RasterCamera &camera = raster.camera();
    camera.focalMm = shot.Intrinsics.FocalMm;
    camera.viewportPx[0] = image.width();
    camera.viewportPx[1] = image.height();
    camera.pixelSizeMm[0] = shot.Intrinsics.PixelSizeMm[0] / s;
    camera.pixelSizeMm[1] = shot.Intrinsics.PixelSizeMm[1] / s;
    // Cut to a whole pixel: a width of 1201 gives 600.
    camera.centerPx[0] = float(int(image.width() * 0.5));
    camera.centerPx[1] = float(int(image.height() * 0.5));
    camera.rotation = shot.Extrinsics.rot;
    camera.translation = shot.Extrinsics.tra;
}

} // namespace

// Gives names such as "snap07_01-02.png" for counter 7, column 1, row 2; row 0 is the bottom one.
// All parts go into one arg() call, so a "%1" inside the folder or base name is not replaced in
// turn.
QString SnapshotSetting::tileFileName(int column, int row) const
{
    return QStringLiteral("%1/%2%3_%4-%5.png")
        .arg(outputFolder, fileBaseName, snapshotNumber(fileCounter), snapshotNumber(column), snapshotNumber(row));
}

QString SnapshotSetting::finalFileName(int layer) const
{
    if (layerNaming)
        return QStringLiteral("%1/%2%3_L%4.png")
            .arg(outputFolder, fileBaseName, snapshotNumber(fileCounter), snapshotNumber(layer));
    return QStringLiteral("%1/%2%3.png").arg(outputFolder, fileBaseName, snapshotNumber(fileCounter));
}

// Gives one more than the highest counter found in the folder, but never less than fileCounter.
// With fileCounter 3, "snap05.png" and "snap07_01-02.png" give 8. The base name is escaped so that
// a dot in it matches just a dot.
int SnapshotSetting::firstFreeCounter() const
{
    const QRegularExpression pattern(QStringLiteral("^%1(\\d+)(_L\\d+|_\\d+-\\d+)?\\.png$")
                                         .arg(QRegularExpression::escape(fileBaseName)));
    int next = fileCounter;
    const QStringList names = QDir(outputFolder).entryList({fileBaseName + QStringLiteral("*.png")}, QDir::Files);
    for (const QString &name : names) {
        const QRegularExpressionMatch match = pattern.match(name);
        if (!match.hasMatch())
            continue;
        bool ok = false;
        const int n = match.captured(1).toInt(&ok);
        // A number too long for int fails the conversion and is skipped; INT_MAX itself is left
        // out because n + 1 would overflow.
        if (ok && n < INT_MAX && n + 1 > next)
            next = n + 1;
    }
    return next;
}

std::shared_ptr<SnapshotSetting> IViewer::getSnapshotSetting()
{
    if (!m_frame->snapshotSetting)
        m_frame->snapshotSetting = std::make_shared<SnapshotSetting>();
    return m_frame->snapshotSetting;
}

bool IViewer::isTakeSnapTile() const
{
    return m_frame->takingSnapTile;
}

// Saves nothing yet: it sets the tile state and asks for a repaint. While the flag is on,
// setView() projects one tile and pasteTile() stores it and moves on, so two tiles per side take
// four repaints.
void IViewer::saveSnapshot()
{
    ViewerFrameState &f = *m_frame;
    const int tiles = getSnapshotSetting()->tilesPerSide;
    f.tileColumn = 0;
    f.tileRow = 0;
    f.tileColumns = tiles;
    f.tileRows = tiles;
    f.layerIndex = 0;
    f.takingSnapTile = true;
    update();
}

void IViewer::setTiledView(double fov, float ratio, float aspect, double nearPlane, double farPlane, float distance)
{
    const ViewerFrameState &f = *m_frame;
    const int c = f.tileColumn, r = f.tileRow;
    // A count of 0 is taken as 1, which gives the whole view and avoids a division by zero.
    const int C = f.tileColumns > 0 ? f.tileColumns : 1, R = f.tileRows > 0 ? f.tileRows : 1;
    if (fov <= 5) {
        const float h = ratio, w = ratio * aspect;
        // Cuts the full view into equal parts. With ratio 1.75, aspect 2 and two columns, w and tw
        // are both 3.5, so column 0 spans -3.5 to 0 and column 1 spans 0 to 3.5.
        const float tw = 2 * w / C, th = 2 * h / R;
        const ViewerSetting *s = setting();
        glOrtho(-w + c * tw, -w + (c + 1) * tw, -h + r * th, -h + (r + 1) * th, distance - 2 * s->nearClipMargin,
                distance + 2 * s->farClipMargin);
        qDebug("setTiledView");
    } else {
        // The near-plane rectangle is cut while the eye stays in place, so neighbouring tiles
        // share an edge and the perspective runs on across it.
        const double h = std::tan(fov * 0.5 * M_PI / 180.0) * nearPlane, w = aspect * h;
        const double tw = 2 * w / C, th = 2 * h / R;
        glFrustum(-w + c * tw, -w + (c + 1) * tw, -h + r * th, -h + (r + 1) * th, nearPlane, farPlane);
    }
}

// Must run after the tile is drawn, since it reads the frame buffer. It stores the tile, steps to
// the next and, after the last one, writes the image and ends the snapshot.
void IViewer::pasteTile()
{
    ViewerFrameState &f = *m_frame;
    if (!f.takingSnapTile)
        return;
    auto *widget = dynamic_cast<QGLWidget *>(asWidget());
    if (!widget) {
        f.takingSnapTile = false;
        f.snapshotImage = QImage();
        return;
    }
    SnapshotSetting &setting = *getSnapshotSetting();
    // Comes after the early returns, so each push is matched by the pop at the end.
    glPushAttrib(GL_ENABLE_BIT);
    // Bottom row first, as the assembled image is kept.
    const QImage tile = widget->grabFrameBuffer(true).mirrored(false, true);
    if (setting.separateTiles) {
        // The counter is chosen at the first tile, so no tile of an earlier snapshot is replaced.
        if (f.tileColumn == 0 && f.tileRow == 0)
            setting.fileCounter = setting.firstFreeCounter();
        tile.mirrored(false, true).save(setting.tileFileName(f.tileColumn, f.tileRow), "PNG");
    } else {
        // The size is known only once a tile has been grabbed, so the image is made here.
        if (f.snapshotImage.isNull())
            f.snapshotImage = QImage(tile.width() * setting.tilesPerSide, tile.height() * setting.tilesPerSide,
                                     tile.format());
        // A tile that does not fit the image (the window changed size meanwhile) is left out.
        const qsizetype line = tile.bytesPerLine();
        if (f.snapshotImage.format() == tile.format() && line * f.tileColumns == f.snapshotImage.bytesPerLine() &&
            tile.height() * f.tileRows == f.snapshotImage.height()) {
            // Skips the full rows of tiles below, then the tiles to the left. For 800 x 600 tiles
            // of 4 bytes a pixel, two per side, tile (1, 1) starts at 1920000 * 2 + 3200 =
            // 3843200.
            uchar *dest = f.snapshotImage.bits() + tile.sizeInBytes() * f.tileColumns * f.tileRow + line * f.tileColumn;
            for (int y = 0; y < tile.height(); ++y) {
                std::memcpy(dest, tile.constScanLine(y), size_t(line));
                // One line of the whole image, which lands in the same tile column one line
                // higher.
                dest += line * f.tileColumns;
            }
        }
    }
    if (++f.tileColumn >= f.tileColumns) {
        f.tileColumn = 0;
        ++f.tileRow;
    }
    if (f.tileRow >= f.tileRows) {
        // Never over a snapshot already in the folder, also one an earlier viewer saved; separate
        // tiles took their counter at the first tile.
        if (!setting.separateTiles)
            setting.fileCounter = setting.firstFreeCounter();
        // Built before the counter moves on, so the file gets the free number and the next
        // snapshot starts from the one after it.
        const QString name = setting.finalFileName(f.layerIndex);
        if (!setting.layerNaming)
            ++setting.fileCounter;
        if (!setting.separateTiles) {
            if (f.snapshotImage.mirrored(false, true).save(name, "PNG")) {
                Logf(0, "Snapshot saved to %s", name.toLocal8Bit().constData());
                Document *doc = getDocument();
                if (setting.updateRaster && doc && doc->currentRaster())
                    giveRasterTheView(this, *doc->currentRaster());
            } else {
                Logf(1, "Error saving %s", name.toLocal8Bit().constData());
            }
        }
        // Cleared before update(), so that the next repaint shows the full view again.
        f.takingSnapTile = false;
        f.snapshotImage = QImage();
    }
    update();
    glPopAttrib();
    GLError::listen(__LINE__, __FILE__);
}

} // namespace core
