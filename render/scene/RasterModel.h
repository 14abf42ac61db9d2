#pragma once
#include "foundation/RenderExport.h"
#include "mesh/Matrix44.h"
#include "mesh/Point3.h"
#include <QImage>
#include <QList>
#include <QString>

namespace core {

class Document;

// The camera of a raster layer: intrinsic values, a rotation and a translation.
struct RasterCamera
{
    float focalMm = 0;
    float pixelSizeMm[2] = {0, 0};
    float centerPx[2] = {0, 0};
    int viewportPx[2] = {0, 0};
    Matrix44<float> rotation;
    Point3<float> translation;
};

// One image of a raster layer.
struct RasterPlane
{
    RasterPlane(const QString &semantic, const QString &fileName);
    QString semantic;
    QString fullPathFileName;
    QImage image;
};

// A raster layer of a document: a camera and its images. Owns its planes.
class ZY_RENDER_EXPORT RasterModel
{
public:
    RasterModel(Document *document, const QString &label);
    RasterModel(const RasterModel &other);
    RasterModel &operator=(const RasterModel &other);
    ~RasterModel();

    int id() const { return m_id; }
    const QString &label() const { return m_label; }
    void setLabel(const QString &label) { m_label = label; }
    bool visible() const { return m_visible; }
    void setVisible(bool visible) { m_visible = visible; }
    Document *document() const { return m_document; }
    RasterCamera &camera() { return m_camera; }

    // Loads the image; the new plane becomes the current one.
    RasterPlane *addPlane(const QString &fileName, const QString &semantic);
    const QList<RasterPlane *> &planes() const { return m_planes; }
    RasterPlane *currentPlane() const { return m_currentPlane; }

private:
    void copyPlanes(const RasterModel &other);
    void clearPlanes();

    RasterCamera m_camera;
    QList<RasterPlane *> m_planes;
    RasterPlane *m_currentPlane = nullptr;
    Document *m_document;
    int m_id;
    QString m_label;
    bool m_visible = true;
};

} // namespace core
