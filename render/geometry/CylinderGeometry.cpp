/*
 * Builds a cylinder as equal-sized rings of vertices stacked from bottom to top and draws the
 * quads between them. Shape changes go through updateGeometryData, which calls generateNet; that
 * picks the rings for the type, sample writes them, and buildRingQuadIndex joins neighbouring
 * rings. A rim shared by cap and side needs two normals, so the second one is kept in
 * m_ridgeNormals, and the render lists the rows it belongs to. The row order in sample and the
 * rows in drawGeometry must therefore change together.
 */
#include "geometry/CylinderGeometry.h"
#include <GL/gl.h>
#include <algorithm>
#include <cmath>

namespace core {

CylinderGeometry::CylinderGeometry(const Point3<float> &start, const Point3<float> &end, float radius)
    : CylinderGeometry(start, end - start, radius, (end - start).norm(), CLOSED_CYLINDER)
{
}

CylinderGeometry::CylinderGeometry(const Point3<float> &center, const Point3<float> &axis, float radius,
                                   float height, CYLINDER_TYPE type)
    : m_center(center), m_radius(radius), m_axis(axis.normalized()), m_height(height), m_type(type)
{
    addPara("ClassName", QString("CylinderGeometry"));
    // Set before updateGeometryData, because buildRingQuadIndex makes no indices for any other
    // primitive type.
    m_primitiveType = GL_QUADS;
    attachRender<CylinderRender>();
    // A virtual call in a constructor stops at this class, so a subclass with its own generateNet
    // has to rebuild again itself.
    updateGeometryData();
}

CylinderGeometry::~CylinderGeometry() = default;

void CylinderGeometry::getNetDensity(int &slices, int &capRows, int &sideRows) const
{
    slices = m_slices;
    capRows = m_capRows;
    sideRows = m_sideRows;
}

void CylinderGeometry::getPointOnCylinder(float angle, float h, float r, Point3<float> &point) const
{
    // r counts only at exactly h = 0 or h = m_height, where it can reach inside a cap. At other
    // heights the point lies on the side and r is ignored.
    const float rho = (h == 0.0f || h == m_height) ? r : m_radius;
    point.set(rho * std::sin(angle), h, rho * std::cos(angle));
    // The point is built around the y axis with the base at the origin, then turned onto m_axis
    // and shifted, so m_center is the centre of the bottom end, not of the body.
    rotateBetween(Point3<float>(0, 1, 0), m_axis, m_center, point);
}

void CylinderGeometry::setCenter(const Point3<float> &center)
{
    changeShape(m_center, center);
}

void CylinderGeometry::setAxis(const Point3<float> &axis)
{
    if (axis == m_axis)
        return;
    m_axis = axis.normalized();
    updateGeometryData();
}

void CylinderGeometry::setRadius(float radius)
{
    changeShape(m_radius, radius);
}

void CylinderGeometry::setHeight(float height)
{
    changeShape(m_height, height);
}

void CylinderGeometry::setNetDensity(int slices, int capRows, int sideRows)
{
    // Sampling divides by these counts, so zero must not get through.
    m_slices = std::max(3, slices);
    m_capRows = std::max(1, capRows);
    m_sideRows = std::max(1, sideRows);
    updateGeometryData();
}

void CylinderGeometry::setCylinderType(CYLINDER_TYPE type)
{
    m_type = type;
    updateGeometryData();
}

void CylinderGeometry::setOpacity(float opacity)
{
    if (m_render)
        m_render->material().setOpacity(opacity);
}

void CylinderGeometry::sample(bool bottomCap, bool topRim, bool topCap)
{
    const int n = m_slices, s1 = m_capRows, s2 = m_sideRows;
    const float step = angleStep(n);
    const Point3<float> c = m_center, a = m_axis;
    const Point3<float> top = c + a * m_height;
    std::vector<Point3<float>> bottom(static_cast<size_t>(n)), radial(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j) {
        getPointOnCylinder(float(j) * step, 0.0f, m_radius, bottom[size_t(j)]);
        radial[size_t(j)] = (bottom[size_t(j)] - c).normalized();
    }
    // With 10 slices and one row each, a closed cylinder has 1 + 1 + 0 + 2 = 4 rings, or 40
    // vertices: bottom centre, bottom rim, top rim, top centre.
    const int rows = (bottomCap ? s1 : 0) + s2 + (topRim ? 1 : 0) + (topCap ? s1 + 1 : 0);
    VertexArray &v = *m_vertices;
    NormalArray &nn = *m_normals;
    v.clear();
    nn.clear();
    m_ridgeNormals.clear();
    v.reserve(size_t(rows) * size_t(n));
    nn.reserve(v.capacity());
    if (bottomCap) {
        // Stops short of the rim, which the first side row supplies. Row 0 repeats the centre n
        // times so that the ring size stays constant.
        for (int i = 0; i < s1; ++i)
            for (int j = 0; j < n; ++j) {
                v.push_back(c + (bottom[size_t(j)] - c) * (float(i) / float(s1)));
                nn.push_back(-a);
            }
        m_ridgeNormals.assign(size_t(n), -a);
    }
    // Without a top cap the side needs its own ring at full height; with one, the first cap ring
    // takes that place.
    const int sideRows = s2 + (topRim ? 1 : 0);
    for (int i = 0; i < sideRows; ++i)
        for (int j = 0; j < n; ++j) {
            v.push_back(bottom[size_t(j)] + a * (float(i) * (m_height / float(s2))));
            nn.push_back(radial[size_t(j)]);
        }
    if (topCap) {
        // Appended after the n bottom normals, so the top rim's set starts at offset n.
        m_ridgeNormals.insert(m_ridgeNormals.end(), radial.begin(), radial.end());
        for (int i = 0; i <= s1; ++i)
            for (int j = 0; j < n; ++j) {
                const Point3<float> t = bottom[size_t(j)] + a * m_height;
                v.push_back(t + (top - t) * (float(i) / float(s1)));
                nn.push_back(a);
            }
    }
}

void CylinderGeometry::sampleOnClosedCylinder()
{
    sample(true, false, true);
}

void CylinderGeometry::sampleOnCupCylinder()
{
    sample(true, true, false);
}

void CylinderGeometry::sampleOnTubeCylinder()
{
    sample(false, true, false);
}

void CylinderGeometry::generateNet()
{
    if (m_type == CUP_CYLINDER)
        sampleOnCupCylinder();
    else if (m_type == TUBE_CYLINDER)
        sampleOnTubeCylinder();
    else
        sampleOnClosedCylinder();
    buildRingQuadIndex(m_slices);
}

void CylinderRender::drawGeometry()
{
    auto *cylinder = dynamic_cast<CylinderGeometry *>(drawable());
    if (!cylinder)
        return;
    int slices = 0, caps = 0, sides = 0;
    cylinder->getNetDensity(slices, caps, sides);
    std::vector<std::pair<int, int>> ridgeRows;
    // Each pair is a rim's row and the offset of its extra normals. One cap row, one side row and
    // 10 slices give {1, 0} and {2, 10} for the closed type.
    switch (cylinder->getCylinderType()) {
    case CylinderGeometry::CLOSED_CYLINDER:
        ridgeRows = {{caps, 0}, {caps + sides, slices}};
        break;
    case CylinderGeometry::CUP_CYLINDER:
        ridgeRows = {{caps, 0}};
        break;
    case CylinderGeometry::TUBE_CYLINDER:
        break;
    default:
        return;
    }
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    drawRingQuads(cylinder->getVertexArray(), cylinder->getNormalArray(), slices, cylinder->getRidgeNormalList(),
                  ridgeRows);
    glPopAttrib();
}

} // namespace core
