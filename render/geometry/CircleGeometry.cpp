/*
 * Builds a disc as a ring of points and draws it as a rim line plus a filled fan. The setters
 * store their value and call updateGeometryData, and generateNet rebuilds the ring from centre,
 * radius, normal and slice count. Normal and face colour live as single entries in the inherited
 * arrays, while edge colour and width are members that CircleRender reads through their getters.
 */
#include "geometry/CircleGeometry.h"
#include <GL/gl.h>
#include <algorithm>
#include <cmath>

namespace core {

CircleGeometry::CircleGeometry(const Point3<float> &center, float radius, const Point3<float> &normal,
                               const Color4<float> &faceColor, int triangleSlice, float thickEdge,
                               const Color4<float> &edgeColor)
    : m_triangleSlice(std::max(3, triangleSlice)), m_center(center), m_radius(radius), m_edgeColor(edgeColor),
      m_thickEdge(snapLineWidth(thickEdge))
{
    // Stored before updateGeometryData because generateNet takes its axis from this entry.
    m_normals->assign(1, normal);
    m_colors->assign(1, faceColor);
    m_vertices->clear();
    addPara("ClassName", QString("CircleGeometry"));
    attachRender<CircleRender>();
    updateGeometryData();
}

CircleGeometry::~CircleGeometry() = default;

Point3<float> CircleGeometry::getNormal() const
{
    return m_normals->empty() ? Point3<float>(0, 1, 0) : m_normals->front();
}

void CircleGeometry::setCenter(const Point3<float> &center)
{
    m_center = center;
    updateGeometryData();
}

void CircleGeometry::setRadius(float radius)
{
    m_radius = radius;
    updateGeometryData();
}

void CircleGeometry::setColorEdge(const Color4<float> &color)
{
    m_edgeColor = color;
    updateGeometryData();
}

void CircleGeometry::setTriangleSlice(int slices)
{
    m_triangleSlice = std::max(3, slices);
    updateGeometryData();
}

void CircleGeometry::setColorFace(const Color4<float> &color)
{
    m_colors->assign(1, color);
    updateGeometryData();
}

void CircleGeometry::setNormal(const Point3<float> &normal)
{
    m_normals->assign(1, normal);
    updateGeometryData();
}

void CircleGeometry::setThickEdge(float width)
{
    m_thickEdge = snapLineWidth(width);
    updateGeometryData();
}

void CircleGeometry::setOpacity(float opacity)
{
    // The face keeps its other channels, and the rim keeps its own alpha.
    Color4<float> c = getFrontColor();
    c[3] = opacity;
    m_colors->assign(1, c);
    updateGeometryData();
}

void CircleGeometry::generateNet()
{
    VertexArray &v = *m_vertices;
    v.clear();
    const int n = m_triangleSlice;
    const float step = angleStep(n);
    const Point3<float> axis = getNormal();
    v.reserve(size_t(n) + 1);
    // One point more than there are slices: with 4 slices the points lie 1 to 5 steps round, and
    // the fifth meets the first so that the fan closes.
    for (int i = 1; i <= n + 1; ++i) {
        const float a = float(i) * step;
        // The point starts in the XZ plane round the origin, whose normal is +Y; rotateBetween
        // then takes it to the circle's own normal and centre.
        Point3<float> p(m_radius * std::cos(a), 0, m_radius * std::sin(a));
        rotateBetween(Point3<float>(0, 1, 0), axis, m_center, p);
        v.push_back(p);
    }
}

void CircleRender::drawGeometry()
{
    auto *circle = dynamic_cast<CircleGeometry *>(drawable());
    if (!circle)
        return;
    const Geometry::VertexArray &v = circle->getVertexArray();
    // A line loop closes itself, so the repeated last point is left out; the vertex count guards
    // against a shorter array.
    const int n = std::min(circle->getTriangleSlice(), int(v.size()));
    const Point3<float> normal = circle->getNormal();
    glEnable(GL_COLOR_MATERIAL);
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glColor4fv(circle->getColorEdge().data());
    glLineWidth(circle->getThickEdge());
    glEnable(GL_LINE_SMOOTH);
    glBegin(GL_LINE_LOOP);
    glNormal3fv(normal.V());
    for (int i = 0; i < n; ++i)
        glVertex3fv(v[size_t(i)].V());
    glEnd();
    glColor4fv(circle->getFrontColor().data());
    glBegin(GL_TRIANGLE_FAN);
    glNormal3fv(normal.V());
    glVertex3fv(circle->getCenter().V());
    for (const Point3<float> &p : v)
        glVertex3fv(p.V());
    glEnd();
    glPopAttrib();
}

} // namespace core
