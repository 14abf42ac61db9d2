/*
 * Samples a cone as rows of points around its axis and draws it as quads. generateNet fills the
 * rows with sampleOnCone, from the inner base point out to the rim and on up to the apex, then
 * builds the quad indices over them. The rim row is stored once with the side's normals, and the
 * base's normals for it go to m_ridgeNormals, which ConeRender passes on so that the edge stays
 * sharp.
 */
#include "geometry/ConeGeometry.h"
#include <GL/gl.h>
#include <algorithm>
#include <cmath>

namespace core {

// The axis is normalised because the apex is computed as centre plus axis times height.
ConeGeometry::ConeGeometry(const Point3<float> &center, const Point3<float> &axis, float radius, float height,
                           float ratio)
    : m_center(center), m_radius(radius), m_axis(axis.normalized()), m_height(height), m_ratio(ratio)
{
    addPara("ClassName", QString("ConeGeometry"));
    m_primitiveType = GL_QUADS;
    attachRender<ConeRender>();
    updateGeometryData();
}

ConeGeometry::~ConeGeometry() = default;

void ConeGeometry::getNetDensity(int &slices, int &innerRows, int &outerRows) const
{
    slices = m_slices;
    innerRows = m_innerRows;
    outerRows = m_outerRows;
}

void ConeGeometry::getPointOnCone(float angle, float h, float r, Point3<float> &point) const
{
    // The radius shrinks linearly to 0 at the apex: radius 2 and height 10 give 1 at h = 5. At h =
    // 0 the caller's r is used and nothing is divided by the height.
    const float rho = h != 0.0f ? (m_height - h) * m_radius / m_height : r;
    point.set(rho * std::sin(angle), h, rho * std::cos(angle));
    rotateBetween(Point3<float>(0, 1, 0), m_axis, m_center, point);
}

void ConeGeometry::setCenter(const Point3<float> &center)
{
    changeShape(m_center, center);
}

void ConeGeometry::setAxis(const Point3<float> &axis)
{
    if (axis == m_axis)
        return;
    m_axis = axis.normalized();
    updateGeometryData();
}

void ConeGeometry::setRadius(float radius)
{
    changeShape(m_radius, radius);
}

void ConeGeometry::setHeight(float height)
{
    changeShape(m_height, height);
}

void ConeGeometry::setNetDensity(int slices, int innerRows, int outerRows)
{
    m_slices = std::max(3, slices);
    m_innerRows = std::max(1, innerRows);
    m_outerRows = std::max(1, outerRows);
    updateGeometryData();
}

void ConeGeometry::setRatio(float ratio)
{
    m_ratio = ratio;
    updateGeometryData();
}

void ConeGeometry::setOpacity(float opacity)
{
    if (m_render)
        m_render->material().setOpacity(opacity);
}

void ConeGeometry::sampleOnCone()
{
    const int n = m_slices, s1 = m_innerRows, s2 = m_outerRows;
    const float step = angleStep(n);
    const Point3<float> c = m_center;
    const Point3<float> apex = c + m_axis * m_height;
    // The base's middle point moves along the axis with the ratio: at height 10 a ratio of 0.5
    // puts it 5 above the centre, a negative one below.
    const Point3<float> q = c + (apex - c) * m_ratio;
    std::vector<Point3<float>> ring(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j)
        getPointOnCone(float(j) * step, 0.0f, m_radius, ring[size_t(j)]);

    VertexArray &v = *m_vertices;
    NormalArray &nn = *m_normals;
    v.clear();
    nn.clear();
    v.reserve(size_t(s1 + s2 + 1) * size_t(n));
    nn.reserve(v.capacity());
    m_ridgeNormals.clear();
    const auto baseNormal = [&](const Point3<float> &x, const Point3<float> &r) {
        // On a flat base x - c and d lie on one radius, so their cross product is zero and gives
        // no direction.
        if (m_ratio == 0.0f)
            return -m_axis;
        const Point3<float> d = q - r;
        const Point3<float> normal = ((x - c).cross(d)).cross(d).normalized();
        // With the middle point below the centre the products point into the solid, hence the sign
        // change.
        return m_ratio < 0.0f ? -normal : normal;
    };
    for (int i = 0; i < s1; ++i)
        for (int j = 0; j < n; ++j) {
            const Point3<float> &r = ring[size_t(j)];
            const Point3<float> x = q + (r - q) * (float(i) / float(s1));
            v.push_back(x);
            nn.push_back(baseNormal(x, r));
        }
    for (int j = 0; j < n; ++j)
        m_ridgeNormals.push_back(baseNormal(ring[size_t(j)], ring[size_t(j)]));
    for (int i = 0; i <= s2; ++i)
        for (int j = 0; j < n; ++j) {
            const Point3<float> &r = ring[size_t(j)];
            const Point3<float> x = r + (apex - r) * (float(i) / float(s2));
            const Point3<float> d = apex - r;
            v.push_back(x);
            // At the apex all slices share one position, but each vertex keeps its own slice's
            // normal.
            nn.push_back(d.cross((x - c).cross(d)).normalized());
        }
}

void ConeGeometry::generateNet()
{
    sampleOnCone();
    buildRingQuadIndex(m_slices);
}

void ConeRender::drawGeometry()
{
    auto *cone = dynamic_cast<ConeGeometry *>(drawable());
    if (!cone)
        return;
    int slices = 0, inner = 0, outer = 0;
    cone->getNetDensity(slices, inner, outer);
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    drawRingQuads(cone->getVertexArray(), cone->getNormalArray(), slices, cone->getRidgeNormalList(),
                  {{inner, 0}});
    glPopAttrib();
}

} // namespace core
