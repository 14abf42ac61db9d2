#include "renderers/TriMeshMethods.h"
#include "mesh/CTriMesh.h"
#include "meshproc/NormalSplit.h"
#include "meshproc/NormalSplit2.h"
#include "renderers/RMVBO.h"
#include "scene/DrawableUtil.h"
#include <GL/gl.h>
#include <QDebug>
#include <QMutex>
#include <QMutexLocker>
#include <QOpenGLContext>
#include <cstring>

namespace core {

namespace {
using FaceHandle = OpenMesh::FaceHandle;
using VertexHandle = OpenMesh::VertexHandle;

Point3<float> toPoint(const TriMeshF::Point &p)
{
    return Point3<float>(p[0], p[1], p[2]);
}

Point3<float> faceNormal(const CTriMesh &m, FaceHandle f)
{
    return m.has_face_normals() ? toPoint(m.normal(f)) : Point3<float>(0, 0, 0);
}

Point3<float> vertexNormal(const CTriMesh &m, VertexHandle v)
{
    return m.has_vertex_normals() ? toPoint(m.normal(v)) : Point3<float>(0, 0, 0);
}

// The normal of one face corner: its split normal when the mesh has them, else the vertex's.
Point3<float> cornerNormal(const CTriMesh &m, VertexHandle v, FaceHandle f)
{
    const Point3<float> fallback = vertexNormal(m, v);
    const NormalSplit2 *split = m.getNormalSplit();
    if (!split || !split->hasSplitNormals())
        return fallback;
    auto it = split->getSplitNormalsMap().find(v.idx());
    return it == split->getSplitNormalsMap().end() ? fallback : PickSplitNormal(it->second, faceNormal(m, f), fallback);
}

bool faceDeleted(const CTriMesh &m, FaceHandle f)
{
    return m.has_face_status() && m.status(f).deleted();
}

ColorMode colorModeOf(const CTriMesh &m)
{
    const std::shared_ptr<DrawableRender> r = m.render();
    return r ? r->mode().colorMode : CMPerMesh;
}
} // namespace

// ---------------------------------------------------------------- RMGeneric2

RMGeneric2::RMGeneric2()
{
    setName("RMGeneric2");
}

void RMGeneric2::draw()
{
    drawFill(1, CMPerVert);
}

void RMGeneric2::drawFill(int nm, int cm)
{
    if (!m_mesh || m_mesh->n_faces() == 0)
        return;
    CTriMesh &m = *m_mesh;
    if (cm == CMPerVert && !m.has_vertex_colors()) {
        qWarning("RMGeneric2.DrawFill.HasVertexColors=False");
        return;
    }
    if (cm == CMPerVert && !m.has_vertex_normals()) {
        qWarning("RMGeneric2.DrawFill.HasVertexNormals=False");
        return;
    }
    const bool faceColors = cm == CMPerFace && m.has_face_colors();
    static const GLfloat grey[4] = {0.6784314f, 0.6784314f, 0.6784314f, 1.0f};
    glBegin(GL_TRIANGLES);
    for (FaceHandle f : m.faces()) {
        if (faceDeleted(m, f) && !m.getFaceDeleteRender())
            continue;
        if (nm == 2)
            glNormal3fv(faceNormal(m, f).V());
        if (faceColors)
            glColor4fv(m.color(f).data());
        for (VertexHandle v : m.fv_range(f)) {
            if (nm == 1)
                glNormal3fv(cornerNormal(m, v, f).V());
            if (cm == CMPerVert) {
                const TriMeshF::Color &c = m.color(v);
                const bool blank = c[0] <= 1e-6f && c[1] <= 1e-6f && c[2] <= 1e-6f && c[3] <= 1e-6f;
                glColor4fv(blank ? grey : c.data());
            }
            glVertex3fv(m.point(v).data());
        }
    }
    glEnd();
}

// ---------------------------------------------------------------- RMDisplayList2

RMDisplayList2::RMDisplayList2()
{
    setName("RMDisplayList2");
}

void RMDisplayList2::draw()
{
    if (!m_mesh || m_list.call())
        return;
    if (!m_list.begin(GL_COMPILE))
        return;
    drawFill(1, CMPerVert);
    m_list.end();
    m_list.call();
}

// ---------------------------------------------------------------- RMVBO2

namespace {
using Record24 = VertexRecord24;
using Record28 = VertexRecord28;

} // namespace

class RMVBO2::PImpl
{
public:
    VertexBufferPair buffers;
    CTriMesh *mesh = nullptr;
    std::vector<unsigned int> index;
    std::vector<Record24> records24;
    std::vector<Record28> records28;
    GLenum usage = GL_STREAM_DRAW;
    QMutex mutex;
    bool useLiveCount = true;
    int faceCount = 0;
    int lastDrawCount = 0;

    void build(ColorMode cm);
    void freeArrays()
    {
        std::vector<unsigned int>().swap(index);
        std::vector<Record24>().swap(records24);
        std::vector<Record28>().swap(records28);
    }
};

// Deleted faces give no triple, so a draw of the indices uploaded draws live faces only.
void RMVBO2::PImpl::build(ColorMode cm)
{
    freeArrays();
    CTriMesh &m = *mesh;
    const long vertices = long(m.n_vertices());
    const long faces = long(m.n_faces());
    const bool colors = m.has_vertex_colors();
    auto colour = [&](VertexHandle v, unsigned char *out) {
        if (!colors)
            return;
        const TriMeshF::Color &c = m.color(v);
        for (int k = 0; k < 4; ++k)
            out[k] = ColorByte(c[k]);
    };
    const NormalSplit2 *split = m.getNormalSplit();
    const bool corners = cm == CMPerVert && split && split->hasSplitNormals();
    if (corners) {
        records28.resize(size_t(faces) * 3);
#pragma omp parallel for schedule(static)
        for (long i = 0; i < faces; ++i) {
            const FaceHandle f{int(i)};
            if (faceDeleted(m, f))
                continue;
            int j = 0;
            for (VertexHandle v : m.fv_range(f)) {
                Record28 &r = records28[size_t(i) * 3 + size_t(j++)];
                putPoint(r.position, toPoint(m.point(v)));
                putPoint(r.normal, cornerNormal(m, v, f));
                colour(v, r.color);
            }
        }
    } else if (cm == CMPerVert) {
        records28.resize(size_t(vertices));
#pragma omp parallel for schedule(static)
        for (long i = 0; i < vertices; ++i) {
            const VertexHandle v{int(i)};
            putPoint(records28[size_t(i)].position, toPoint(m.point(v)));
            putPoint(records28[size_t(i)].normal, vertexNormal(m, v));
            colour(v, records28[size_t(i)].color);
        }
    } else if (cm == CMPerMesh) {
        records24.resize(size_t(vertices));
#pragma omp parallel for schedule(static)
        for (long i = 0; i < vertices; ++i) {
            const VertexHandle v{int(i)};
            putPoint(records24[size_t(i)].position, toPoint(m.point(v)));
            putPoint(records24[size_t(i)].normal, vertexNormal(m, v));
        }
    } else {
        return;
    }
    index.reserve(size_t(faces) * 3);
    for (long i = 0; i < faces; ++i) {
        const FaceHandle f{int(i)};
        if (faceDeleted(m, f))
            continue;
        int j = 0;
        for (VertexHandle v : m.fv_range(f))
            index.push_back(corners ? unsigned(3 * i + j++) : unsigned(v.idx()));
    }
}

RMVBO2::RMVBO2(bool) : d(std::make_shared<PImpl>())
{
    // Both uses stream; the render keeps its static or dynamic choice for itself.
    setName("RMVBO2");
}

RMVBO2::~RMVBO2()
{
    free();
}

void RMVBO2::dirtyRender()
{
    QMutexLocker lock(&d->mutex);
    if (m_mesh)
        dirty = true;
}

void RMVBO2::draw()
{
    d->mesh = m_mesh;
    if (!m_mesh || !QOpenGLContext::currentContext())
        return;
    QMutexLocker lock(&d->mutex);
    d->lastDrawCount = 0;
    d->useLiveCount = DrawableUtil::IsEnableDirtyRender(m_mesh);
    if (d->useLiveCount) {
        d->faceCount = int(m_mesh->n_faces());
        if (d->faceCount == 0)
            return;
    }
    if (dirty) {
        d->build(colorModeOf(*m_mesh));
        // Colour modes other than per mesh and per vertex build nothing to upload.
        const bool built = !d->records24.empty() || !d->records28.empty();
        if (built && d->buffers.uploadRecords(d->records24, d->records28, d->index, d->usage)) {
            dirty = false;
            ready = true;
        }
    }
    if (ready && d->faceCount != 0)
        d->lastDrawCount = d->buffers.draw();
}

void RMVBO2::free()
{
    QMutexLocker lock(&d->mutex);
    d->buffers.release();
    d->freeArrays();
    dirty = true;
}

unsigned int RMVBO2::vertexBuffer() const
{
    return d->buffers.vertexBuffer();
}

unsigned int RMVBO2::indexBuffer() const
{
    return d->buffers.indexBuffer();
}

int RMVBO2::uploadedIndexCount() const
{
    return d->buffers.uploadedIndexCount();
}

int RMVBO2::lastDrawCount() const
{
    return d->lastDrawCount;
}

} // namespace core
