/*
 * Draws an index mesh in immediate mode, from a display list or from buffer objects. The display
 * list records the same drawFill that immediate mode runs each frame, so the two give the same
 * picture. The buffer back-end describes the mesh to KindBufferData through ZyBufferAccess, and
 * its mutex covers both marking it dirty and freeing it. Fill and buffers share zyCornerNormal for
 * split normals.
 */
#include "renderers/ZyMeshMethods.h"
#include "foundation/GLUtil.h"
#include "mesh/ZyMesh.h"
#include "mesh/ZyMeshNormalSplit.h"
#include "renderers/MethodRender.h"
#include "renderers/KindBuffers.h"
#include "renderers/RMVBO.h"
#include "scene/DrawableUtil.h"
#include <GL/gl.h>
#include <QMutex>
#include <QMutexLocker>
#include <QOpenGLContext>
#include <cstring>

namespace core {

namespace {
const GLfloat kZyGrey[4] = {0.6784314f, 0.6784314f, 0.6784314f, 1.0f};
// The same grey in bytes: 173 / 255 = 0.6784314.
const unsigned char kZyGreyBytes[4] = {173, 173, 173, 255};

// The normal of one corner: looked up by vertex and face when the mesh has a normal split,
// otherwise the vertex normal that all its faces share.
Point3<float> zyCornerNormal(ZyMesh &m, int v, int face)
{
    const ZyMeshNormalSplit *split = m.getNormalSplit();
    return split ? split->findNormal(v, face) : m.getVNorm(v);
}

} // namespace

ZyMeshRMGeneric::ZyMeshRMGeneric()
{
    setName("ZyMeshRMGeneric");
}

void ZyMeshRMGeneric::draw()
{
    drawFill(1, CMPerVert);
}

void ZyMeshRMGeneric::drawFill(int nm, int cm)
{
    if (!m_mesh || m_mesh->getFNum() == 0)
        return;
    ZyMesh &m = *m_mesh;
    glBegin(GL_TRIANGLES);
    for (int i = 0; i < m.getFNum(); ++i) {
        const ZyFace &f = m.getF(i);
        // One call per face is enough, since GL keeps the current normal for the vertices that
        // follow.
        if (nm == 2)
            glNormal3fv(f.getNorm().V());
        int v[3];
        f.get3V(v);
        for (int j = 0; j < 3; ++j) {
            if (!m.isValidV(v[j]))
                continue;
            if (nm == 1)
                glNormal3fv(zyCornerNormal(m, v[j], i).V());
            // Per face, the colour goes out with the first corner and GL holds it for the other
            // two.
            if (cm == CMPerVert || (cm == CMPerFace && j == 0))
                glColor4fv(kZyGrey);
            glVertex3fv(m.getV(v[j]).getP().V());
        }
    }
    glEnd();
}

ZyMeshRMDebug::ZyMeshRMDebug(DrawMode mode)
{
    m_renderMode.drawMode = mode;
}

void ZyMeshRMDebug::draw()
{
    DrawDebugMethod(*this, m_renderMode);
}

void ZyMeshRMDebug::drawPoints(int nm, int cm)
{
    if (!m_mesh)
        return;
    ZyMesh &m = *m_mesh;
    // Runs over the vertices rather than the faces, so vertices no face uses show up too. A point
    // has no face to look a split normal up with, hence the plain vertex normal.
    DrawDrawerPoints(m_drawer, [&] {
        for (int v = 0; v < m.getVNum(); ++v) {
            if (nm == 1)
                glNormal3fv(m.getVNorm(v).V());
            if (cm == CMPerVert)
                glColor4fv(kZyGrey);
            glVertex3fv(m.getV(v).getP().V());
        }
    });
}

ZyMeshRMDisplayList::ZyMeshRMDisplayList()
{
    setName("ZyMeshRMDisplayList");
}

void ZyMeshRMDisplayList::draw()
{
    // A true result from call() means the compiled list has been replayed and the frame is done.
    if (!m_mesh || m_list.call())
        return;
    // GL_COMPILE records without drawing, so the list must be called once after end() or this
    // frame would stay blank.
    if (!m_list.begin(GL_COMPILE))
        return;
    drawFill(1, CMPerVert);
    m_list.end();
    m_list.call();
}

class ZyMeshRMVBO::PImpl : public KindBufferData
{
};

namespace {
// The index mesh for KindBufferData::buildWhole: a corner outside the mesh gives no record, a
// face with one no triple; every record grey, plain records for every colour mode but per
// vertex.
struct ZyBufferAccess
{
    ZyMesh &m;

    int vertexCount() const { return m.getVNum(); }
    int faceCount() const { return m.getFNum(); }
    int corners(int face, int *v) const
    {
        m.getF(face).get3V(v);
        // Bit j is set when corner j is a valid vertex: corners 0 and 2 alone give 1 | 4 = 5, a
        // whole triangle gives 7. The indices in v are written either way, so the mask has to be
        // checked before they are used.
        return (m.isValidV(v[0]) ? 1 : 0) | (m.isValidV(v[1]) ? 2 : 0) | (m.isValidV(v[2]) ? 4 : 0);
    }
    Point3<float> position(int v) const { return m.getV(v).getP(); }
    Point3<float> normal(int v) const { return m.getVNorm(v); }
    Point3<float> cornerNormal(int v, int face) const { return zyCornerNormal(m, v, face); }
    void colour(int, unsigned char *out) const { std::memcpy(out, kZyGreyBytes, 4); }
    bool plainRecords(ColorMode) const { return true; }
};
} // namespace

ZyMeshRMVBO::ZyMeshRMVBO(bool) : d(std::make_shared<PImpl>())
{
    setName("ZyMeshRMVBO");
}

ZyMeshRMVBO::~ZyMeshRMVBO()
{
    // During destruction the virtual call resolves to this class's own free(), so the buffers go
    // under the mutex as usual.
    free();
}

void ZyMeshRMVBO::dirtyRender()
{
    QMutexLocker lock(&d->mutex);
    if (m_mesh)
        dirty = true;
}

void ZyMeshRMVBO::draw()
{
    if (!m_mesh || !CurrentGLContext())
        return;
    ZyMesh &m = *m_mesh;
    d->drawFrame(*this, m_mesh, m.getFNum(), false, [&m, this](ColorMode cm) {
        const ZyMeshNormalSplit *split = m.getNormalSplit();
        // Corner records are needed only when per-vertex colours are asked for and the split map
        // has entries; otherwise the faces can share one record per vertex.
        const bool corners = cm == CMPerVert && split && !split->getSplitNormalsMap().empty();
        d->buildWhole(ZyBufferAccess{m}, cm, corners);
        return true;
    });
}

void ZyMeshRMVBO::free()
{
    QMutexLocker lock(&d->mutex);
    d->buffers.release();
    d->freeArrays();
    // Set even without a mesh, unlike in dirtyRender(): the arrays are gone, so whatever is drawn
    // next has to be built first.
    dirty = true;
}

unsigned int ZyMeshRMVBO::vertexBuffer() const
{
    return d->buffers.vertexBuffer();
}

unsigned int ZyMeshRMVBO::indexBuffer() const
{
    return d->buffers.indexBuffer();
}

int ZyMeshRMVBO::lastDrawCount() const
{
    return d->lastDrawCount;
}

} // namespace core
