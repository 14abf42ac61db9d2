/*
 * Draws primitive shapes in immediate mode: render() wraps the subclass's drawGeometry() in a
 * matrix push and pop, and a subclass can hand a net of vertices to drawRingQuads(), which sends
 * each cell through drawQuad().
 */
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

void GeometryRender::drawRingQuads(const std::vector<Point3<float>> &v, const std::vector<Point3<float>> &n,
                                   int ringSize, const std::vector<Point3<float>> &ridge,
                                   const std::vector<std::pair<int, int>> &ridgeRows)
{
    if (ringSize <= 0 || n.size() < v.size())
        return;
    // Vertices that do not fill a whole row are ignored, and fewer than two rows draw nothing.
    const int rows = int(v.size()) / ringSize;
    for (int r = 0; r + 1 < rows; ++r) {
        int offset = -1;
        for (const auto &rr : ridgeRows)
            if (rr.first == r + 1)
                offset = rr.second;
        for (int j = 0; j < ringSize; ++j) {
            // The ring closes on itself: with ringSize 4 and r = 0, column 3 gives k = 0 and the
            // corners a = 3, b = 7, c = 4, d = 0.
            const int k = (j + 1) % ringSize;
            const size_t a = size_t(r * ringSize + j), b = size_t((r + 1) * ringSize + j);
            const size_t c = size_t((r + 1) * ringSize + k), d = size_t(r * ringSize + k);
            // Corners b and c lie on row r + 1, so only they switch. The next band reads that
            // row's normals from n, which makes a crease there. A ridge too short for a full ring
            // falls back to n.
            const bool fromRidge = offset >= 0 && size_t(offset + ringSize) <= ridge.size();
            const Point3<float> &nb = fromRidge ? ridge[size_t(offset + j)] : n[b];
            const Point3<float> &nc = fromRidge ? ridge[size_t(offset + k)] : n[c];
            drawQuad(v[a], v[b], v[c], v[d], n[a], nb, nc, n[d]);
        }
    }
}

} // namespace core
