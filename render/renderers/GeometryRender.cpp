#include "renderers/GeometryRender.h"
#include <GL/gl.h>

namespace core {

GeometryRender::GeometryRender()
{
    setRenderMethod(RM_DISPLAYLIST);
}

// The base destructor deletes the cached list in the context that made it.
GeometryRender::~GeometryRender() = default;

bool GeometryRender::render(RenderInfo *)
{
    glPushMatrix();
    drawGeometry();
    glPopMatrix();
    return true;
}

void GeometryRender::drawQuad(const Point3<float> &a, const Point3<float> &b, const Point3<float> &c,
                              const Point3<float> &d, const Point3<float> &na, const Point3<float> &nb,
                              const Point3<float> &nc, const Point3<float> &nd)
{
    const DrawMode m = m_mode.drawMode;
    glBegin(m == DMPoints ? GL_POINTS : (m == DMWire ? GL_LINE_LOOP : GL_QUADS));
    glNormal3fv(na.V());
    glVertex3fv(a.V());
    glNormal3fv(nb.V());
    glVertex3fv(b.V());
    glNormal3fv(nc.V());
    glVertex3fv(c.V());
    glNormal3fv(nd.V());
    glVertex3fv(d.V());
    glEnd();
}

} // namespace core
