/*
 * Holds the shared part of the primitive geometries: the arrays, their rebuild and their hand-over
 * to functors, plus free helpers for rotation and line widths. A change of shape or colour goes
 * through updateGeometryData, which lets the subclass refill the arrays before bounds and drawing
 * are marked stale. Index building relies on vertices stored ring after ring, so a subclass calls
 * it after writing them.
 */
#include "geometry/Geometry.h"
#include "foundation/Notify.h"
#include "meshproc/PrimitiveFunctor.h"
#include "renderers/DrawableRender.h"
#include "scene/GLInfo.h"
#include <algorithm>
#include <cmath>

namespace core {

Color4<float> Geometry::defaultColor()
{
    return Color4<float>(128.0f / 255.0f, 128.0f / 255.0f, 128.0f / 255.0f, 1.0f);
}

Geometry::Geometry(int primitiveType) : m_primitiveType(primitiveType)
{
    initArray();
    addPara("ClassName", QString("Geometry"));
}

Geometry::Geometry()
{
    initArray();
    m_colors->push_back(defaultColor());
    addPara("ClassName", QString("Geometry"));
}

Geometry::Geometry(bool hasWrapper, bool enableDrawWrapper) : Drawable(hasWrapper, enableDrawWrapper)
{
    initArray();
    m_colors->push_back(defaultColor());
    addPara("ClassName", QString("Geometry"));
}

Geometry::~Geometry() = default;

// Runs first in each constructor, since the array accessors dereference these pointers unchecked.
void Geometry::initArray()
{
    m_vertices = std::make_shared<VertexArray>();
    m_normals = std::make_shared<NormalArray>();
    m_colors = std::make_shared<ColorArray>();
    m_indices = std::make_shared<IndexArray>();
}

Color4<float> Geometry::getFrontColor() const
{
    return m_colors->empty() ? defaultColor() : m_colors->front();
}

void Geometry::dirtyGeometryRender()
{
    if (m_render)
        m_render->dirtyRender();
}

void Geometry::updateGeometryData()
{
    // The new vertices must be in place before the bounds and the render are marked, as both are
    // derived from them.
    generateNet();
    dirtyBound(false);
    dirtyGeometryRender();
}

void Geometry::setColor(const Color4<float> &color)
{
    Drawable::setColor(color);
    // Replaces a whole per-vertex colour list by this single entry.
    m_colors->assign(1, color);
    updateGeometryData();
}

void Geometry::accept(PrimitiveFunctor &functor)
{
    // Geometry without indices is passed over silently, even when it has vertices.
    if (!m_vertices || m_vertices->empty() || !m_indices || m_indices->empty())
        return;
    if (m_primitiveType == -1) {
        notify(WARN) << "Invalid Primitive Type" << std::endl;
        return;
    }
    functor.setVertexArray(unsigned(m_vertices->size()), m_vertices.get());
    functor.drawElements(m_primitiveType, int(m_indices->size()), m_indices.get());
}

Box3<float> Geometry::computeBoundingBox()
{
    Box3<float> box;
    // Null wrappers are skipped, but a list holding only nulls still gives an empty box; the
    // vertices are not used instead.
    if (hasWrapper() && !m_wrappers.empty()) {
        for (const std::shared_ptr<Drawable> &w : m_wrappers)
            if (w)
                box.add(w->getBoundingBox());
        return box;
    }
    for (const Point3<float> &p : *m_vertices)
        box.add(p);
    return box;
}

// Empty so that arrays filled directly by a caller survive updateGeometryData.
void Geometry::generateNet() {}

float Geometry::angleStep(int slices)
{
    // slices must not be zero; 10 gives about 0.628.
    return float(2.0 * M_PI / double(slices));
}

void Geometry::buildRingQuadIndex(int ringSize)
{
    if (m_primitiveType != 7 || ringSize <= 0)
        return;
    // Rings minus one is the number of bands, and an incomplete last ring is dropped: 40 vertices
    // in rings of 10 give 3 bands and 120 indices.
    const int rows = int(m_vertices->size()) / ringSize - 1;
    IndexArray &idx = *m_indices;
    // Cleared before the early return, so that too few rings leave no old indices pointing past
    // the vertices.
    idx.clear();
    if (rows <= 0)
        return;
    idx.reserve(size_t(4) * size_t(ringSize) * size_t(rows));
    for (int r = 0; r < rows; ++r) {
        const int s = r * ringSize;
        for (int k = 0; k < ringSize; ++k) {
            const int i = s + k;
            // The last quad wraps to the start of both rings: with rings of 10 the first quad is
            // 0, 10, 11, 1 and the tenth is 9, 19, 10, 0.
            const bool last = k == ringSize - 1;
            idx.push_back(i);
            idx.push_back(i + ringSize);
            idx.push_back(last ? s + ringSize : i + ringSize + 1);
            idx.push_back(last ? s : i + 1);
        }
    }
}

void rotateBetween(const Point3<float> &from, const Point3<float> &to, const Point3<float> &offset,
                   Point3<float> &point)
{
    // Rotation about the unit normal of both directions, with the sine taken from the cosine; the
    // angle lies between 0 and 180 degrees, so the positive root is right. Turning (0, 1, 0) to
    // (1, 0, 0) gives the axis (0, 0, -1) and carries (0, 5, 0) to (5, 0, 0) before the offset.
    const Point3<float> u = from.normalized();
    const Point3<float> v = to.normalized();
    const Point3<float> n = u.cross(v).normalized();
    // Rounding can put the cosine of near-parallel directions just outside [-1, 1].
    const float c = std::max(-1.0f, std::min(1.0f, u.dot(v)));
    const float s = std::sqrt(1.0f - c * c);
    const float t = 1.0f - c;
    const float x = n[0], y = n[1], z = n[2];
    const Point3<float> p = point;
    point.set((c + t * x * x) * p[0] + (t * x * y - s * z) * p[1] + (t * x * z + s * y) * p[2],
              (t * x * y + s * z) * p[0] + (c + t * y * y) * p[1] + (t * y * z - s * x) * p[2],
              (t * x * z - s * y) * p[0] + (t * y * z + s * x) * p[1] + (c + t * z * z) * p[2]);
    point += offset;
}

float snapLineWidth(float request, float minWidth, float maxWidth, float granularity)
{
    // Handled first, because an infinite request would make the step count infinite too.
    if (std::isinf(request))
        return request > 0 ? std::max(minWidth, maxWidth) : minWidth;
    // Written as a negation so that a NaN granularity also counts as no grid.
    if (!(granularity > 0.0f))
        return std::max(minWidth, std::min(maxWidth, request));
    // Counted in whole steps so that a tiny granularity cannot spin for long.
    if (!(request > minWidth))
        return minWidth;
    // The small subtraction keeps a quotient just above a whole number from costing an extra step.
    // From 1 in steps of 0.125, a request of 2.3 is 10.4 steps, taken as 11, giving 2.375.
    // maxWidth does not limit this result.
    const double steps = std::ceil((double(request) - double(minWidth)) / double(granularity) - 1e-6);
    return float(double(minWidth) + steps * double(granularity));
}

float snapLineWidth(float request)
{
    const std::shared_ptr<GLInfoSource> gl = GLInfoSource::instance();
    float minWidth = 1.0f, maxWidth = 1.0f;
    gl->lineWidthRange(minWidth, maxWidth);
    return snapLineWidth(request, minWidth, maxWidth, gl->lineWidthGranularity());
}

} // namespace core
