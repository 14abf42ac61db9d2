#include "renderers/ZyMeshMethods.h"
#include "foundation/GLUtil.h"
#include "mesh/ZyMesh.h"
#include "mesh/ZyMeshNormalSplit.h"
#include "renderers/MethodRender.h"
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
const unsigned char kZyGreyBytes[4] = {173, 173, 173, 255};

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
        if (nm == 2)
            glNormal3fv(f.getNorm().V());
        int v[3];
        f.get3V(v);
        for (int j = 0; j < 3; ++j) {
            if (!m.isValidV(v[j]))
                continue;
            if (nm == 1)
                glNormal3fv(zyCornerNormal(m, v[j], i).V());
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
    if (!m_mesh || m_list.call())
        return;
    if (!m_list.begin(GL_COMPILE))
        return;
    drawFill(1, CMPerVert);
    m_list.end();
    m_list.call();
}

class ZyMeshRMVBO::PImpl
{
public:
    VertexBufferPair buffers;
    std::vector<unsigned int> index;
    std::vector<VertexRecord24> records24;
    std::vector<VertexRecord28> records28;
    QMutex mutex;
    int faceCount = 0;
    int lastDrawCount = 0;

    bool build(ZyMesh &m, ColorMode cm);
};

// Faces with a vertex number outside the mesh give no triple.
bool ZyMeshRMVBO::PImpl::build(ZyMesh &m, ColorMode cm)
{
    index.clear();
    records24.clear();
    records28.clear();
    const int vertices = m.getVNum();
    const int faces = m.getFNum();
    const ZyMeshNormalSplit *split = m.getNormalSplit();
    const bool corners = cm == CMPerVert && split && !split->getSplitNormalsMap().empty();
    if (corners) {
        records28.resize(size_t(faces) * 3);
#pragma omp parallel for schedule(static)
        for (int i = 0; i < faces; ++i) {
            int v[3];
            m.getF(i).get3V(v);
            for (int j = 0; j < 3; ++j) {
                if (!m.isValidV(v[j]))
                    continue;
                VertexRecord28 &r = records28[size_t(i) * 3 + size_t(j)];
                putPoint(r.position, m.getV(v[j]).getP());
                putPoint(r.normal, zyCornerNormal(m, v[j], i));
                std::memcpy(r.color, kZyGreyBytes, 4);
            }
        }
    } else if (cm == CMPerVert) {
        records28.resize(size_t(vertices));
#pragma omp parallel for schedule(static)
        for (int i = 0; i < vertices; ++i) {
            putPoint(records28[size_t(i)].position, m.getV(i).getP());
            putPoint(records28[size_t(i)].normal, m.getVNorm(i));
            std::memcpy(records28[size_t(i)].color, kZyGreyBytes, 4);
        }
    } else {
        records24.resize(size_t(vertices));
#pragma omp parallel for schedule(static)
        for (int i = 0; i < vertices; ++i) {
            putPoint(records24[size_t(i)].position, m.getV(i).getP());
            putPoint(records24[size_t(i)].normal, m.getVNorm(i));
        }
    }
    index.reserve(size_t(faces) * 3);
    for (int i = 0; i < faces; ++i) {
        int v[3];
        m.getF(i).get3V(v);
        if (!m.isValidV(v[0]) || !m.isValidV(v[1]) || !m.isValidV(v[2]))
            continue;
        for (int j = 0; j < 3; ++j)
            index.push_back(corners ? unsigned(3 * i + j) : unsigned(v[j]));
    }
    return buffers.uploadRecords(records24, records28, index, GL_STREAM_DRAW);
}

ZyMeshRMVBO::ZyMeshRMVBO(bool) : d(std::make_shared<PImpl>())
{
    setName("ZyMeshRMVBO");
}

ZyMeshRMVBO::~ZyMeshRMVBO()
{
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
    QMutexLocker lock(&d->mutex);
    d->lastDrawCount = 0;
    if (DrawableUtil::IsEnableDirtyRender(m_mesh)) {
        d->faceCount = m_mesh->getFNum();
        if (d->faceCount == 0)
            return;
    }
    if (dirty) {
        const std::shared_ptr<DrawableRender> r = m_mesh->render();
        if (d->build(*m_mesh, r ? r->mode().colorMode : CMPerMesh)) {
            dirty = false;
            ready = true;
        }
        std::vector<VertexRecord24>().swap(d->records24);
        std::vector<VertexRecord28>().swap(d->records28);
    }
    if (ready && d->faceCount != 0)
        d->lastDrawCount = d->buffers.draw();
}

void ZyMeshRMVBO::free()
{
    QMutexLocker lock(&d->mutex);
    d->buffers.release();
    d->index.clear();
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
