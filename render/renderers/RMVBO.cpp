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
struct Record24
{
    float position[3];
    float normal[3];
};
struct Record28
{
    float position[3];
    float normal[3];
    unsigned char color[4];
};
static_assert(sizeof(Record24) == 24, "24-byte vertex record");
static_assert(sizeof(Record28) == 28, "28-byte vertex record");

using GenBuffersFn = void (*)(GLsizei, GLuint *);
using BindBufferFn = void (*)(GLenum, GLuint);
using BufferDataFn = void (*)(GLenum, GLsizeiptr, const void *, GLenum);
using DeleteBuffersFn = void (*)(GLsizei, const GLuint *);

void put(float *out, const Point3<float> &p)
{
    std::memcpy(out, p.V(), 3 * sizeof(float));
}
} // namespace

class RMVBO::PImpl
{
public:
    GLuint vertexBuffer = 0;
    GLuint indexBuffer = 0;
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
    GenBuffersFn genBuffers = nullptr;
    BindBufferFn bindBuffer = nullptr;
    BufferDataFn bufferData = nullptr;
    DeleteBuffersFn deleteBuffers = nullptr;
    bool entryPointsChosen = false;
    QPointer<QOpenGLContext> context;
    int uploadedIndices = 0;
    int uploadedStride = 0;
    int lastDrawCount = 0;

    bool chooseEntryPoints();
    void build(ColorMode cm);
    void buildIndex(bool corners);
    bool upload();
    void freeArrays();
    void deleteBuffersNow();
};

bool RMVBO::PImpl::chooseEntryPoints()
{
    if (entryPointsChosen)
        return genBuffers != nullptr;
    QOpenGLContext *ctx = QOpenGLContext::currentContext();
    if (!ctx)
        return false;
    entryPointsChosen = true;
    const QPair<int, int> v = ctx->format().version();
    const bool core15 = v.first > 1 || (v.first == 1 && v.second >= 5);
    const char *suffix = core15 ? "" : (ctx->hasExtension("GL_ARB_vertex_buffer_object") ? "ARB" : nullptr);
    if (!suffix)
        return false;
    auto fn = [&](const char *name) {
        return ctx->getProcAddress(QByteArray(name) + suffix);
    };
    genBuffers = reinterpret_cast<GenBuffersFn>(fn("glGenBuffers"));
    bindBuffer = reinterpret_cast<BindBufferFn>(fn("glBindBuffer"));
    bufferData = reinterpret_cast<BufferDataFn>(fn("glBufferData"));
    deleteBuffers = reinterpret_cast<DeleteBuffersFn>(fn("glDeleteBuffers"));
    if (!genBuffers || !bindBuffer || !bufferData || !deleteBuffers) {
        genBuffers = nullptr;
        return false;
    }
    BufferIdGenerator::SetFunction(reinterpret_cast<void (*)(int, unsigned int *)>(genBuffers));
    return true;
}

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
        if (split && !split->getSplitNormalsMap().empty()) {
            records28.resize(size_t(faces) * 3);
#pragma omp parallel for
            for (long i = 0; i < faces; ++i) {
                const TFace &f = m.face[size_t(i)];
                for (int j = 0; j < 3; ++j) {
                    Record28 &r = records28[size_t(i) * 3 + size_t(j)];
                    const TVertex *v = f.V(j);
                    if (!v) {
                        std::memset(&r, 0, sizeof r);
                        continue;
                    }
                    put(r.position, v->P());
                    put(r.normal, split->getNormal(int(v->Index()), f.N(), v->N()));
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
            put(r.position, v.P());
            put(r.normal, v.N());
            std::memcpy(r.color, v.C().data(), 4);
        }
    } else {
        records24.resize(size_t(vertices));
#pragma omp parallel for
        for (long i = 0; i < vertices; ++i) {
            const TVertex &v = m.vert[size_t(i)];
            put(records24[size_t(i)].position, v.P());
            put(records24[size_t(i)].normal, v.N());
        }
    }
    buildIndex(false);
}

bool RMVBO::PImpl::upload()
{
    if (!chooseEntryPoints())
        return false;
    if (vertexBuffer == 0)
        vertexBuffer = BufferIdGenerator::GenId();
    if (indexBuffer == 0)
        indexBuffer = BufferIdGenerator::GenId();
    if (vertexBuffer == 0 || indexBuffer == 0)
        return false;
    context = QOpenGLContext::currentContext();
    const bool colors = !records28.empty();
    bindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    if (colors)
        bufferData(GL_ARRAY_BUFFER, GLsizeiptr(records28.size() * sizeof(Record28)), records28.data(), usage);
    else
        bufferData(GL_ARRAY_BUFFER, GLsizeiptr(records24.size() * sizeof(Record24)), records24.data(), usage);
    bindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
    bufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(index.size() * sizeof(unsigned int)), index.data(), usage);
    bindBuffer(GL_ARRAY_BUFFER, 0);
    bindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    uploadedIndices = int(index.size());
    uploadedStride = colors ? int(sizeof(Record28)) : int(sizeof(Record24));
    return true;
}

void RMVBO::PImpl::deleteBuffersNow()
{
    QOpenGLContext *current = QOpenGLContext::currentContext();
    const bool reachable = current && context &&
                           (current == context.data() || QOpenGLContext::areSharing(current, context.data()));
    if (reachable && deleteBuffers) {
        if (vertexBuffer)
            deleteBuffers(1, &vertexBuffer);
        if (indexBuffer)
            deleteBuffers(1, &indexBuffer);
    }
    vertexBuffer = 0;
    indexBuffer = 0;
    uploadedIndices = 0;
    uploadedStride = 0;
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
    if (!mesh || !QOpenGLContext::currentContext())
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
    if (d->uploadedIndices == 0 || d->faceCount == 0 || !d->bindBuffer)
        return;
    const bool colors = d->uploadedStride == int(sizeof(Record28));
    const GLsizei stride = GLsizei(d->uploadedStride);
    d->bindBuffer(GL_ARRAY_BUFFER, d->vertexBuffer);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    if (colors) {
        glEnableClientState(GL_COLOR_ARRAY);
        glColorPointer(4, GL_UNSIGNED_BYTE, stride, reinterpret_cast<const void *>(24));
    }
    glVertexPointer(3, GL_FLOAT, stride, nullptr);
    glNormalPointer(GL_FLOAT, stride, reinterpret_cast<const void *>(12));
    d->bindBuffer(GL_ELEMENT_ARRAY_BUFFER, d->indexBuffer);
    // Exactly what was uploaded: part rendering and deleted faces leave faces out.
    d->lastDrawCount = d->uploadedIndices;
    glDrawElements(GL_TRIANGLES, GLsizei(d->lastDrawCount), GL_UNSIGNED_INT, nullptr);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    if (colors)
        glDisableClientState(GL_COLOR_ARRAY);
    d->bindBuffer(GL_ARRAY_BUFFER, 0);
    d->bindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

void RMVBO::free()
{
    QMutexLocker lock(&d->mutex);
    d->deleteBuffersNow();
    d->freeArrays();
    dirty = true;
    ready = false;
}

unsigned int RMVBO::vertexBuffer() const
{
    return d->vertexBuffer;
}

unsigned int RMVBO::indexBuffer() const
{
    return d->indexBuffer;
}

int RMVBO::uploadedIndexCount() const
{
    return d->uploadedIndices;
}

int RMVBO::lastDrawCount() const
{
    return d->lastDrawCount;
}

int RMVBO::uploadedStride() const
{
    return d->uploadedStride;
}

} // namespace core
