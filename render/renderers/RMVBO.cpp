#include "renderers/RMVBO.h"
#include "foundation/GLUtil.h"
#include "mesh/Mesh.h"
#include "meshproc/NormalSplit.h"
#include "renderers/DrawableRender.h"
#include "scene/DrawableUtil.h"
#include <GL/gl.h>
#include <GL/glext.h>
#include <QMutex>
#include <QMutexLocker>
#include <QOpenGLContext>
#include <QPointer>
#include <cstring>

namespace core {

namespace {
using Record24 = VertexRecord24;
using Record28 = VertexRecord28;

} // namespace

// ---------------------------------------------------------------- VertexBufferPair

VertexBufferPair::~VertexBufferPair()
{
    release();
}

bool VertexBufferPair::upload(const void *records, size_t bytes, int stride, const std::vector<unsigned int> &index,
                              unsigned int usage)
{
    if (!m_gl.resolve())
        return false;
    if (m_vertexBuffer == 0)
        m_vertexBuffer = BufferIdGenerator::GenId();
    if (m_indexBuffer == 0)
        m_indexBuffer = BufferIdGenerator::GenId();
    if (m_vertexBuffer == 0 || m_indexBuffer == 0)
        return false;
    m_context = CurrentGLContext();
    m_gl.bindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
    m_gl.bufferData(GL_ARRAY_BUFFER, std::ptrdiff_t(bytes), records, usage);
    m_gl.bindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_indexBuffer);
    m_gl.bufferData(GL_ELEMENT_ARRAY_BUFFER, std::ptrdiff_t(index.size() * sizeof(unsigned int)), index.data(), usage);
    m_gl.bindBuffer(GL_ARRAY_BUFFER, 0);
    m_gl.bindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    m_indices = int(index.size());
    m_stride = stride;
    return true;
}

bool VertexBufferPair::uploadRecords(const std::vector<VertexRecord24> &plain,
                                     const std::vector<VertexRecord28> &coloured,
                                     const std::vector<unsigned int> &index, unsigned int usage)
{
    if (!coloured.empty())
        return upload(coloured.data(), coloured.size() * sizeof(VertexRecord28), 28, index, usage);
    return upload(plain.data(), plain.size() * sizeof(VertexRecord24), 24, index, usage);
}

int VertexBufferPair::draw()
{
    if (m_indices == 0 || !m_gl.bindBuffer)
        return 0;
    const bool colors = m_stride == int(sizeof(Record28));
    const GLsizei stride = GLsizei(m_stride);
    m_gl.bindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    if (colors) {
        glEnableClientState(GL_COLOR_ARRAY);
        glColorPointer(4, GL_UNSIGNED_BYTE, stride, reinterpret_cast<const void *>(24));
    }
    glVertexPointer(3, GL_FLOAT, stride, nullptr);
    glNormalPointer(GL_FLOAT, stride, reinterpret_cast<const void *>(12));
    m_gl.bindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_indexBuffer);
    // Exactly what was uploaded: part rendering and deleted faces leave faces out.
    glDrawElements(GL_TRIANGLES, GLsizei(m_indices), GL_UNSIGNED_INT, nullptr);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    if (colors)
        glDisableClientState(GL_COLOR_ARRAY);
    m_gl.bindBuffer(GL_ARRAY_BUFFER, 0);
    m_gl.bindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    return m_indices;
}

void VertexBufferPair::release()
{
    QOpenGLContext *current = CurrentGLContext();
    const bool reachable = current && m_context &&
                           (current == m_context.data() || QOpenGLContext::areSharing(current, m_context.data()));
    if (reachable && m_gl.deleteBuffers) {
        if (m_vertexBuffer)
            m_gl.deleteBuffers(1, &m_vertexBuffer);
        if (m_indexBuffer)
            m_gl.deleteBuffers(1, &m_indexBuffer);
    }
    m_vertexBuffer = 0;
    m_indexBuffer = 0;
    m_indices = 0;
    m_stride = 0;
}

// ---------------------------------------------------------------- RMVBO

class RMVBO::PImpl
{
public:
    VertexBufferPair buffers;
    RMVBO *owner = nullptr;
    Mesh *mesh = nullptr;
    GlTrimesh *glTrimesh = nullptr;
    std::vector<unsigned int> index;
    std::vector<Record24> records24;
    std::vector<Record28> records28;
    GLenum usage = GL_STREAM_DRAW;
    QMutex mutex;
    bool useLiveCount = true;
    unsigned int faceCount = 0;
    int lastDrawCount = 0;

    void build(ColorMode cm);
    void buildIndex(bool corners);
    bool upload();
    void freeArrays();
};

void RMVBO::PImpl::freeArrays()
{
    std::vector<unsigned int>().swap(index);
    std::vector<Record24>().swap(records24);
    std::vector<Record28>().swap(records28);
}

// Indices of the faces drawn only: deleted faces, and unvisited ones with part rendering, give
// none. corners: the records are per face corner (3f, 3f + 1, 3f + 2).
void RMVBO::PImpl::buildIndex(bool corners)
{
    const bool partRender = partRenderOf(mesh);
    index.clear();
    index.reserve(mesh->face.size() * 3);
    for (size_t i = 0; i < mesh->face.size(); ++i) {
        const TFace &f = mesh->face[i];
        if (!faceDrawn(*mesh, int(i), partRender, false) || !f.V(0) || !f.V(1) || !f.V(2))
            continue;
        for (int j = 0; j < 3; ++j)
            index.push_back(corners ? unsigned(3 * i + size_t(j)) : unsigned(f.V(j)->Index()));
    }
}

void RMVBO::PImpl::build(ColorMode cm)
{
    freeArrays();
    Mesh &m = *mesh;
    const long vertices = long(m.vert.size());
    const long faces = long(m.face.size());
    if (cm == CMPerVert) {
        const NormalSplit *split = m.getNormalSplit();
        const std::shared_ptr<const NormalSplit::SplitNormalsMap> splitNormals = split ? split->snapshot() : nullptr;
        if (splitNormals && !splitNormals->empty()) {
            records28.resize(size_t(faces) * 3);
#pragma omp parallel for
            for (long i = 0; i < faces; ++i) {
                const TFace &f = m.face[size_t(i)];
                for (int j = 0; j < 3; ++j) {
                    Record28 &r = records28[size_t(i) * 3 + size_t(j)];
                    const TVertex *v = f.V(j);
                    if (!v) {
                        // All 28 bytes zero, colour too (the record has no padding).
                        r = Record28{{0, 0, 0}, {0, 0, 0}, {0, 0, 0, 0}};
                        continue;
                    }
                    putPoint(r.position, v->P());
                    putPoint(r.normal, split->getNormal(int(v->Index()), f.N(), v->N()));
                    std::memcpy(r.color, v->C().data(), 4);
                }
            }
            buildIndex(true);
            return;
        }
        records28.resize(size_t(vertices));
#pragma omp parallel for
        for (long i = 0; i < vertices; ++i) {
            const TVertex &v = m.vert[size_t(i)];
            Record28 &r = records28[size_t(i)];
            putPoint(r.position, v.P());
            putPoint(r.normal, v.N());
            std::memcpy(r.color, v.C().data(), 4);
        }
    } else {
        records24.resize(size_t(vertices));
#pragma omp parallel for
        for (long i = 0; i < vertices; ++i) {
            const TVertex &v = m.vert[size_t(i)];
            putPoint(records24[size_t(i)].position, v.P());
            putPoint(records24[size_t(i)].normal, v.N());
        }
    }
    buildIndex(false);
}

bool RMVBO::PImpl::upload()
{
    return buffers.uploadRecords(records24, records28, index, usage);
}

RMVBO::RMVBO(bool staticUse) : d(std::make_shared<PImpl>())
{
    setName("RMVBO");
    d->owner = this;
    // Every instance streams; the static or dynamic choice reaches the drawing object only.
    d->usage = staticUse ? GL_STATIC_DRAW : GL_DYNAMIC_DRAW;
    d->usage = GL_STREAM_DRAW;
}

RMVBO::RMVBO(Mesh *mesh, bool staticUse) : RMVBO(staticUse)
{
    d->mesh = mesh;
}

RMVBO::~RMVBO()
{
    free();
}

void RMVBO::setMesh(Mesh *mesh)
{
    d->mesh = mesh;
}

Mesh *RMVBO::mesh()
{
    return d->mesh;
}

void RMVBO::setGlTrimesh(GlTrimesh *glTrimesh)
{
    d->glTrimesh = glTrimesh;
}

void RMVBO::dirtyRender()
{
    QMutexLocker lock(&d->mutex);
    if (!d->mesh)
        return;
    dirty = true;
    ready = false;
}

void RMVBO::draw()
{
    Mesh *mesh = d->mesh;
    if (!mesh || !CurrentGLContext())
        return;
    QMutexLocker lock(&d->mutex);
    d->lastDrawCount = 0;
    d->useLiveCount = DrawableUtil::IsEnableDirtyRender(mesh);
    if (d->useLiveCount) {
        d->faceCount = mesh->liveFaceCount();
        if (d->faceCount == 0)
            return;
    }
    // While the split normals are recomputed the last upload is drawn and the update waits.
    const NormalSplit *split = mesh->getNormalSplit();
    if (dirty && !(split && split->isBusy())) {
        const std::shared_ptr<DrawableRender> render = mesh->render();
        d->build(render ? render->mode().colorMode : CMPerMesh);
        if (d->upload()) {
            dirty = false;
            ready = true;
        }
        d->freeArrays();
    }
    if (d->faceCount != 0)
        d->lastDrawCount = d->buffers.draw();
}

void RMVBO::free()
{
    QMutexLocker lock(&d->mutex);
    d->buffers.release();
    d->freeArrays();
    dirty = true;
    ready = false;
}

unsigned int RMVBO::vertexBuffer() const
{
    return d->buffers.vertexBuffer();
}

unsigned int RMVBO::indexBuffer() const
{
    return d->buffers.indexBuffer();
}

int RMVBO::uploadedIndexCount() const
{
    return d->buffers.uploadedIndexCount();
}

int RMVBO::lastDrawCount() const
{
    return d->lastDrawCount;
}

int RMVBO::uploadedStride() const
{
    return d->buffers.uploadedStride();
}

} // namespace core
