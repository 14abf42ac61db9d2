/*
 * Manages the image planes that a raster layer owns through raw pointers. Copying a layer
 * duplicates its planes, so each layer deletes only its own, while the document pointer and the id
 * are carried over unchanged.
 */
#include "scene/RasterModel.h"
#include "scene/Document.h"

namespace core {

RasterPlane::RasterPlane(const QString &semanticName, const QString &fileName)
    : semantic(semanticName), fullPathFileName(fileName), image(fileName)
{
}

// Without a document the id is -1.
RasterModel::RasterModel(Document *document, const QString &label)
    : m_document(document), m_id(document ? document->newRasterId() : -1), m_label(label)
{
}

RasterModel::RasterModel(const RasterModel &other)
    : m_camera(other.m_camera), m_document(other.m_document), m_id(other.m_id),
      m_label(other.m_label), m_visible(other.m_visible)
{
    copyPlanes(other);
}

RasterModel &RasterModel::operator=(const RasterModel &other)
{
    if (this == &other)
        return *this;
    // The old planes must go first, because copyPlanes appends to the list.
    clearPlanes();
    m_camera = other.m_camera;
    m_document = other.m_document;
    m_id = other.m_id;
    m_label = other.m_label;
    m_visible = other.m_visible;
    copyPlanes(other);
    return *this;
}

RasterModel::~RasterModel()
{
    clearPlanes();
}

RasterPlane *RasterModel::addPlane(const QString &fileName, const QString &semantic)
{
    // An image that fails to load is null, but its plane is still added.
    auto *plane = new RasterPlane(semantic, fileName);
    m_planes.append(plane);
    m_currentPlane = plane;
    return plane;
}

void RasterModel::copyPlanes(const RasterModel &other)
{
    for (RasterPlane *p : other.m_planes) {
        auto *copy = new RasterPlane(*p);
        m_planes.append(copy);
        // The current plane must point at this layer's own copy, not at the source's plane.
        if (p == other.m_currentPlane)
            m_currentPlane = copy;
    }
}

void RasterModel::clearPlanes()
{
    // qDeleteAll leaves the dangling pointers in the list, hence the clear.
    qDeleteAll(m_planes);
    m_planes.clear();
    m_currentPlane = nullptr;
}

} // namespace core
