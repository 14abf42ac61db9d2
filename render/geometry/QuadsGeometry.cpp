/*
 * Holds vertices and indices supplied by the caller and draws them in the geometry's front colour.
 * Quads are drawn through their index array alone, so vertices without indices show nothing.
 * Triangles use the indices when there are some and otherwise take the vertices in stored order.
 * Both renderers share the helper that turns indices into vertices.
 */
#include "geometry/QuadsGeometry.h"
#include <GL/gl.h>

namespace core {

namespace {
// The indexed vertices in index order; indices outside the vertex array are skipped.
void sendIndexed(const Geometry &g)
{
    // A skipped index leaves no gap: with four vertices, the indices 0, 1, 9, 2, 3 send 0, 1, 2,
    // 3, so the later ones move up a corner.
    const Geometry::VertexArray &v = g.getVertexArray();
    for (int i : g.getIndexArray())
        if (i >= 0 && size_t(i) < v.size())
            glVertex3fv(v[size_t(i)].V());
}

void withAlpha(Geometry &g, float opacity)
{
    // Works on a copy and hands it back through setColor(), so red, green and blue stay as they
    // are.
    Color4<float> c = g.getFrontColor();
    c[3] = opacity;
    g.setColor(c);
}
} // namespace

QuadsGeometry::QuadsGeometry(QuadsType type) : Geometry(int(type))
{
    addPara("ClassName", QString("QuadsGeometry"));
    m_colors->assign(1, defaultColor());
    attachRender<QuadsRender>();
}

QuadsGeometry::~QuadsGeometry() = default;

void QuadsGeometry::addVertex(const Point3<float> &point)
{
    m_vertices->push_back(point);
    dirtyBound(false);
    dirtyGeometryRender();
}

void QuadsGeometry::addElement(int index)
{
    m_indices->push_back(index);
}

void QuadsGeometry::addElement(int a, int b, int c, int d)
{
    m_indices->insert(m_indices->end(), {a, b, c, d});
}

void QuadsGeometry::setOpacity(float opacity)
{
    withAlpha(*this, opacity);
}

TriangleGeometry::TriangleGeometry(int type) : Geometry(type)
{
    addPara("ClassName", QString("TriangleGeometry"));
    attachRender<TriangleRender>();
}

TriangleGeometry::~TriangleGeometry() = default;

void TriangleGeometry::addVertex(const Point3<float> &point)
{
    m_vertices->push_back(point);
    dirtyBound(false);
    dirtyGeometryRender();
}

void TriangleGeometry::addElement(int a, int b, int c)
{
    m_indices->insert(m_indices->end(), {a, b, c});
    dirtyBound(false);
    dirtyGeometryRender();
}

void TriangleGeometry::setOpacity(float opacity)
{
    withAlpha(*this, opacity);
}

QuadsRender::QuadsRender()
{
    setRenderMethod(RM_DISPLAYLIST);
}

bool QuadsRender::render(RenderInfo *)
{
    auto *quads = dynamic_cast<QuadsGeometry *>(drawable());
    if (!quads || !quads->primitiveTypeValid())
        return false;
    glPushMatrix();
    glColor4fv(quads->getFrontColor().data());
    const int type = quads->getPrimitiveType();
    // Another valid type sends no vertices, yet the method still returns true.
    if (type == QuadsGeometry::QUADS || type == QuadsGeometry::QUAD_STRIP) {
        // A strip is drawn from its indices like the quads.
        glBegin(type == QuadsGeometry::QUADS ? GL_QUADS : GL_QUAD_STRIP);
        sendIndexed(*quads);
        glEnd();
    }
    glPopMatrix();
    return true;
}

TriangleRender::TriangleRender()
{
    setRenderMethod(RM_DISPLAYLIST);
}

bool TriangleRender::render(RenderInfo *)
{
    auto *tri = dynamic_cast<TriangleGeometry *>(drawable());
    if (!tri || !tri->primitiveTypeValid())
        return false;
    glPushMatrix();
    glPushAttrib(GL_ENABLE_BIT);
    // Without a colour of its own the geometry grey.
    glColor4fv(tri->getFrontColor().data());
    // The stored type goes to glBegin() unchanged, so it has to be a GL primitive mode.
    glBegin(GLenum(tri->getPrimitiveType()));
    // As TRIANGLES, four vertices without indices give one triangle and a leftover point; with the
    // indices 0, 1, 2, 0, 2, 3 they give two.
    if (tri->getIndexArray().empty()) {
        for (const Point3<float> &p : tri->getVertexArray())
            glVertex3fv(p.V());
    } else {
        sendIndexed(*tri);
    }
    glEnd();
    glPopAttrib();
    glPopMatrix();
    return true;
}

} // namespace core
