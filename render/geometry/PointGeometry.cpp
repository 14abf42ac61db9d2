/*
 * Draws a set of points as GL points of one size and colour. With the wrapper flag the constructor
 * also makes one sphere per point, in the same order, and names this geometry as its source.
 * PointRender reads the vertices, colour and size back from the geometry when it draws.
 */
#include "geometry/PointGeometry.h"
#include "geometry/SphereGeometry.h"
#include <GL/gl.h>

namespace core {

PointGeometry::PointGeometry(const Point3<float> &point, const Color4<float> &color, float pointSize,
                             bool hasWrapper, float wrapperRadius)
    : PointGeometry(std::vector<Point3<float>>{point}, color, pointSize, hasWrapper, wrapperRadius)
{
}

PointGeometry::PointGeometry(const std::vector<Point3<float>> &points, const Color4<float> &color,
                             float pointSize, bool hasWrapper, float wrapperRadius)
    : Geometry(hasWrapper, false), m_wrapperRadius(wrapperRadius), m_pointSize(pointSize)
{
    init(color);
    *m_vertices = points;
    if (!hasWrapper)
        return;
    for (const Point3<float> &p : points) {
        // A wrapper scale of 1 is not above 1, so the sphere makes no wrapper of its own.
        auto sphere = std::make_shared<SphereGeometry>(p, wrapperRadius, 1.0f);
        sphere->setWrapperSource(this);
        m_wrappers.push_back(sphere);
    }
}

PointGeometry::~PointGeometry() = default;

void PointGeometry::init(const Color4<float> &color)
{
    addPara("ClassName", QString("PointGeometry"));
    attachRender<PointRender>();
    m_colors->assign(1, color);
}

PointRender::PointRender()
{
    setRenderMethod(RM_DISPLAYLIST);
}

bool PointRender::render(RenderInfo *)
{
    auto *points = dynamic_cast<PointGeometry *>(drawable());
    if (!points)
        return false;
    glPushMatrix();
    glPushAttrib(GL_CURRENT_BIT | GL_DEPTH_BUFFER_BIT | GL_VIEWPORT_BIT | GL_ENABLE_BIT);
    glDisable(GL_LIGHTING);
    glEnable(GL_POINT_SMOOTH);
    glColor4fv(points->getFrontColor().data());
    // Squeezes depths slightly towards the viewer: 0.5 becomes 0.49995. The viewport bit pushed
    // above is what brings the old range back.
    glDepthRange(0.0, 0.9999);
    glDepthFunc(GL_LEQUAL);
    glPointSize(points->pointSize());
    glBegin(GL_POINTS);
    for (const Point3<float> &p : points->getVertexArray())
        glVertex3fv(p.V());
    glEnd();
    glPopAttrib();
    glPopMatrix();
    return true;
}

} // namespace core
