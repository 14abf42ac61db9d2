/*
 * Draws an OpenMesh triangle mesh through interchangeable back-ends: immediate mode, debug modes,
 * display lists and vertex buffers. Immediate mode and the display lists share drawFaces(), which
 * takes an optional list of face numbers, so a box or a space is just another list. RMVBO2 instead
 * fills record and index arrays, for the whole mesh or one space, and leaves upload and drawing to
 * KindBufferData. TriVBOSpace owns one RMVBO2 per space and forwards calls to them. A request to
 * free buffers may be left as a flag, which the next draw with a current GL context carries out.
 */
#include "renderers/TriMeshMethods.h"
#include "foundation/GLUtil.h"
#include "mesh/CTriMesh.h"
#include "meshproc/NormalSplit.h"
#include "meshproc/NormalSplit2.h"
#include "renderers/MethodRender.h"
#include "renderers/KindBuffers.h"
#include "renderers/RMVBO.h"
#include "scene/DrawableUtil.h"
#include <GL/gl.h>
#include <QDebug>
#include <QMutex>
#include <QMutexLocker>
#include <QOpenGLContext>
#include <atomic>
#include <cstring>
#include <unordered_map>

namespace core {

namespace {
using FaceHandle = OpenMesh::FaceHandle;
using VertexHandle = OpenMesh::VertexHandle;

Point3<float> toPoint(const TriMeshF::Point &p)
{
    return Point3<float>(p[0], p[1], p[2]);
}

// OpenMesh keeps normals as optional properties that must not be read unless they were requested,
// so a mesh without them yields a zero vector.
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
    // The vertex normal is worked out first because it serves three cases: no split data, no entry
    // for this vertex, and as the last argument of PickSplitNormal().
    const Point3<float> fallback = vertexNormal(m, v);
    const NormalSplit2 *split = m.getNormalSplit();
    if (!split || !m.hasSplitNormals())
        return fallback;
    const NormalSplit2::SplitNormals *normals = split->splitNormals(v.idx());
    return !normals || normals->empty() ? fallback : PickSplitNormal(*normals, faceNormal(m, f), fallback);
}

// Without the status property no face can carry a deleted mark, so the face counts as live.
bool faceDeleted(const CTriMesh &m, FaceHandle f)
{
    return m.has_face_status() && m.status(f).deleted();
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

void RMGeneric2::drawFill(int nm, int cm, int tm)
{
    // A null list means the whole mesh, while an empty list means no faces. A partial drawer with
    // an empty faceList therefore draws nothing.
    const bool partial = m_drawer && m_drawer->partial;
    drawFaces(nm, cm, tm, partial ? &m_drawer->faceList : nullptr);
}

// Sends the listed faces, or the whole mesh for a null list, as immediate mode triangles. The
// properties are checked before glBegin(), so a refusal never leaves a primitive open. Per-vertex
// colour needs vertex normals as well, whatever nm asks for.
void RMGeneric2::drawFaces(int nm, int cm, int tm, const std::vector<int> *faces)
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
    if (!m.has_face_status()) {
        qWarning("RMGeneric2.DrawFill.HasFaceStatus=False");
        return;
    }
    if (cm == CMPerMesh)
        qDebug("RMGeneric2.PerMesh");
    if (tm == TMPerWedge || tm == TMPerWedgeMulti) {
        glDisable(GL_TEXTURE_2D);
        if (tm == TMPerWedge)
            glEnable(GL_TEXTURE_2D);
    } else if (tm == TMPerVert && m_drawer && !m_drawer->textureIds.empty()) {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, m_drawer->textureIds.front());
    }
    const bool faceColors = cm == CMPerFace && m.has_face_colors();
    // The grey is 173/255 in each colour channel with full alpha.
    static const GLfloat grey[4] = {0.6784314f, 0.6784314f, 0.6784314f, 1.0f};
    const int faceCount = int(m.n_faces());
    const int count = faces ? int(faces->size()) : faceCount;
    glBegin(GL_TRIANGLES);
    for (int k = 0; k < count; ++k) {
        const int i = faces ? (*faces)[size_t(k)] : k;
        // The list may hold numbers that do not fit the mesh's present face count; they are passed
        // over, since the handle built from them would index outside the mesh's arrays.
        if (i < 0 || i >= faceCount)
            continue;
        const FaceHandle f(i);
        if (faceDeleted(m, f) && !m.getFaceDeleteRender())
            continue;
        // Normal and colour are current GL state, so setting them once before the corners covers
        // the whole triangle. With nm 0 no normal is sent and the one already current applies.
        if (nm == 2)
            glNormal3fv(faceNormal(m, f).V());
        if (faceColors)
            glColor4fv(m.color(f).data());
        for (VertexHandle v : m.fv_range(f)) {
            if (nm == 1)
                glNormal3fv(cornerNormal(m, v, f).V());
            if (cm == CMPerVert) {
                const TriMeshF::Color &c = m.color(v);
                // A colour counts as unset only when all four components are about zero. (0, 0, 0,
                // 0) is drawn grey, while opaque black (0, 0, 0, 1) stays black.
                const bool blank = c[0] <= 1e-6f && c[1] <= 1e-6f && c[2] <= 1e-6f && c[3] <= 1e-6f;
                glColor4fv(blank ? grey : c.data());
            }
            glVertex3fv(m.point(v).data());
        }
    }
    glEnd();
}

// ---------------------------------------------------------------- RMDebug2

RMDebug2::RMDebug2(DrawMode mode)
{
    m_renderMode.drawMode = mode;
}

void RMDebug2::draw()
{
    DrawDebugMethod(*this, m_renderMode);
}

// Walks the vertices rather than the faces, so points that belong to no face are drawn too. Unlike
// drawFaces(), absent normals or colours do not stop the drawing; those attributes are just not
// sent.
void RMDebug2::drawPoints(int nm, int cm)
{
    if (!m_mesh)
        return;
    CTriMesh &m = *m_mesh;
    const bool status = m.has_vertex_status();
    const bool normals = nm == 1 && m.has_vertex_normals();
    const bool colors = cm == CMPerVert && m.has_vertex_colors();
    // The lambda sends no glBegin() or glEnd() and leaves them to DrawDrawerPoints(). It captures
    // locals by reference, so it must not be kept beyond this call.
    DrawDrawerPoints(m_drawer, [&] {
        for (VertexHandle v : m.vertices()) {
            // The vertices() range also visits vertices marked deleted but not yet collected as
            // garbage, so they are filtered here.
            if (status && m.status(v).deleted())
                continue;
            if (normals)
                glNormal3fv(m.normal(v).data());
            if (colors)
                glColor4fv(m.color(v).data());
            glVertex3fv(m.point(v).data());
        }
    });
}

// ---------------------------------------------------------------- RMDisplayList2

RMDisplayList2::RMDisplayList2()
{
    setName("RMDisplayList2");
}

RMDisplayList2::RMDisplayList2(CTriMesh *mesh) : RMDisplayList2()
{
    m_mesh = mesh;
}

RMDisplayList2::RMDisplayList2(CTriMesh *mesh, float minX, float minY, float minZ, float maxX, float maxY,
                               float maxZ)
    : RMDisplayList2(mesh)
{
    setName("RMDisplayList2-Box");
    m_boxMode = true;
    // The bounds are stored as three minima followed by three maxima, so axis k runs from m_box[k]
    // to m_box[3 + k].
    const float box[6] = {minX, minY, minZ, maxX, maxY, maxZ};
    std::memcpy(m_box, box, sizeof box);
}

RMDisplayList2::RMDisplayList2(CTriMesh *mesh, const std::shared_ptr<SpaceInfo> &space) : RMDisplayList2(mesh)
{
    setName("RMDisplayList2-Space");
    m_space = space;
}

void RMDisplayList2::draw()
{
    // call() both tests and draws: when it succeeds the frame is done, and when it fails the list
    // is compiled below.
    if (!enabled || !m_mesh || m_list.call())
        return;
    if (!m_list.begin(GL_COMPILE))
        return;
    // GL_COMPILE records without drawing, hence the explicit call() after end(). The order of the
    // tests gives a box precedence over a space. The draw functions may return early without
    // sending anything, but control still reaches end(), so the list is always closed.
    if (m_boxMode) {
        drawFillBox(1, CMPerVert, TMNone);
    } else if (m_space) {
        qDebug("    RMDisplayList2, ReDraw.ID=%d", m_space->id);
        drawFillSpace(1, CMPerVert, TMNone);
    } else {
        drawFill(1, CMPerVert);
    }
    m_list.end();
    m_list.call();
}

void RMDisplayList2::drawFillBox(int nm, int cm, int tm)
{
    // The faces are picked on the first compile and reused while m_boxCollected is set, so a later
    // compile draws the same faces at their new positions even if their centres have left the box.
    if (!m_boxCollected) {
        m_boxCollected = true;
        CTriMesh &m = *m_mesh;
        // A quarter of the faces is just a starting capacity; the vector grows if the box holds
        // more.
        m_boxFaces.reserve(m.n_faces() / 4);
        for (FaceHandle f : m.faces()) {
            TriMeshF::Point c(0, 0, 0);
            int corners = 0;
            for (VertexHandle v : m.fv_range(f)) {
                c += m.point(v);
                ++corners;
            }
            // This keeps the division below from running with a zero count.
            if (corners == 0)
                continue;
            c /= float(corners);
            bool inside = true;
            // A face belongs to the box that holds the mean of its corners, so corners at x = 0, 3
            // and 6 are tested as x = 3. Both bounds are inclusive, so a centre lying exactly on a
            // wall shared by two boxes counts for both.
            for (int k = 0; k < 3; ++k)
                inside = inside && c[k] >= m_box[k] && c[k] <= m_box[3 + k];
            if (inside)
                m_boxFaces.push_back(f.idx());
        }
    }
    if (!m_boxFaces.empty())
        drawFaces(nm, cm, tm, &m_boxFaces);
}

void RMDisplayList2::drawFillSpace(int nm, int cm, int tm)
{
    if (!m_space || m_space->faceSet.empty())
        return;
    // drawFaces() takes a vector, so the set is copied. Deleted or out of range faces need no
    // filter here, as drawFaces() tests them one by one.
    const std::vector<int> faces(m_space->faceSet.begin(), m_space->faceSet.end());
    drawFaces(nm, cm, tm, &faces);
}

// ---------------------------------------------------------------- RMVBO2

class RMVBO2::PImpl : public KindBufferData
{
public:
    // Set again at the start of each RMVBO2::draw(), so the build functions work on the mesh the
    // method holds at that moment.
    CTriMesh *mesh = nullptr;
    std::shared_ptr<SpaceInfo> space;
    // Atomic because it is set and read without taking the mutex.
    std::atomic<bool> freePending{false};

    // Whether there is anything to upload.
    bool build(ColorMode cm);
    void buildSpace(ColorMode cm);
    void colour(VertexHandle v, unsigned char *out) const
    {
        // Without vertex colours the output bytes are left as the caller had them.
        if (!mesh->has_vertex_colors())
            return;
        const TriMeshF::Color &c = mesh->color(v);
        for (int k = 0; k < 4; ++k)
            out[k] = ColorByte(c[k]);
    }
    bool splitInUse(ColorMode cm) const
    {
        // Split normals matter only for per-vertex colour; in the material colour mode vertices
        // stay shared even if the mesh has split normals.
        return cm == CMPerVert && mesh->getNormalSplit() && mesh->hasSplitNormals();
    }
};

namespace {
// The triangle mesh for KindBufferData::buildWhole: a deleted face gives no record and no
// triple; plain records only for the material colour.
struct TriBufferAccess
{
    // Both members are references, so an accessor must not outlive the build call that creates it.
    const RMVBO2::PImpl &d;
    const CTriMesh &m;

    int vertexCount() const { return int(m.n_vertices()); }
    int faceCount() const { return int(m.n_faces()); }
    int corners(int face, int *v) const
    {
        const FaceHandle f(face);
        if (faceDeleted(m, f))
            return 0;
        int j = 0;
        for (VertexHandle h : m.fv_range(f)) {
            // Corners beyond the third are counted but not stored, so v needs room for three. A
            // face that does not have exactly three returns 0, the same as a deleted one.
            if (j < 3)
                v[j] = h.idx();
            ++j;
        }
        return j == 3 ? 7 : 0;
    }
    Point3<float> position(int v) const { return toPoint(m.point(VertexHandle(v))); }
    Point3<float> normal(int v) const { return vertexNormal(m, VertexHandle(v)); }
    // The qualified name is needed because this member hides the free function of the same name.
    Point3<float> cornerNormal(int v, int face) const { return core::cornerNormal(m, VertexHandle(v), FaceHandle(face)); }
    void colour(int v, unsigned char *out) const { d.colour(VertexHandle(v), out); }
    bool plainRecords(ColorMode cm) const { return cm == CMPerMesh; }
};
} // namespace

// Deleted faces give no triple, so a draw of the indices uploaded draws live faces only.
bool RMVBO2::PImpl::build(ColorMode cm)
{
    return buildWhole(TriBufferAccess{*this, *mesh}, cm, splitInUse(cm)) && (!records24.empty() || !records28.empty());
}

// The faces of the space in set order; without split normals its vertices are numbered locally
// in the order of its vertex set, which is filled from the faces when empty. A face number
// outside the mesh, or a corner outside the vertex set, leaves the face out.
void RMVBO2::PImpl::buildSpace(ColorMode cm)
{
    // Clearing first means an unsupported colour mode leaves the arrays empty, which draw()
    // reports as nothing to upload.
    freeArrays();
    if (cm != CMPerVert && cm != CMPerMesh)
        return;
    CTriMesh &m = *mesh;
    const int faceCount = int(m.n_faces());
    const int vertexCount = int(m.n_vertices());
    std::vector<FaceHandle> faces;
    faces.reserve(space->faceSet.size());
    for (int i : space->faceSet) {
        if (i >= 0 && i < faceCount)
            faces.emplace_back(i);
    }
    if (splitInUse(cm)) {
        // Split normals can differ between the faces around a vertex, so corners share no records
        // and each face gets three slots. Corner 1 of the face at position 2 goes to record 2 * 3
        // + 1 = 7. A deleted face keeps its slots, but no index points at them.
        records28.resize(faces.size() * 3);
        for (size_t k = 0; k < faces.size(); ++k) {
            if (faceDeleted(m, faces[k]))
                continue;
            int j = 0;
            for (VertexHandle v : m.fv_range(faces[k])) {
                VertexRecord28 &r = records28[k * 3 + size_t(j)];
                putPoint(r.position, toPoint(m.point(v)));
                putPoint(r.normal, cornerNormal(m, v, faces[k]));
                colour(v, r.color);
                index.push_back(unsigned(k * 3 + size_t(j++)));
            }
        }
        return;
    }
    // The set belongs to the shared SpaceInfo, so what is filled in here stays there and later
    // builds use it as it is.
    if (space->vertexSet.empty()) {
        for (FaceHandle f : faces) {
            for (VertexHandle v : m.fv_range(f))
                space->vertexSet.insert(v.idx());
        }
    }
    std::unordered_map<int, unsigned> local;
    local.reserve(space->vertexSet.size());
    for (int v : space->vertexSet) {
        if (v < 0 || v >= vertexCount)
            continue;
        const VertexHandle h(v);
        // The number is taken before the insertion and one record is appended per number, so a
        // local number is also the record's position. If the set yields 4, 9, 12 they become 0, 1,
        // 2, and a face with corners 9, 12, 4 gets the triple 1, 2, 0. Skipping an invalid vertex
        // before this point keeps the two in step.
        const unsigned n = unsigned(local.size());
        local.emplace(v, n);
        if (cm == CMPerVert) {
            records28.emplace_back();
            putPoint(records28.back().position, toPoint(m.point(h)));
            putPoint(records28.back().normal, vertexNormal(m, h));
            colour(h, records28.back().color);
        } else {
            records24.emplace_back();
            putPoint(records24.back().position, toPoint(m.point(h)));
            putPoint(records24.back().normal, vertexNormal(m, h));
        }
    }
    for (FaceHandle f : faces) {
        if (faceDeleted(m, f))
            continue;
        // The triple is gathered apart and appended only when complete, so a face with an unknown
        // corner cannot leave one or two stray indices that would shift the triangles after it.
        unsigned triple[3];
        int j = 0;
        for (VertexHandle v : m.fv_range(f)) {
            auto it = local.find(v.idx());
            if (it == local.end() || j == 3)
                break;
            triple[j++] = it->second;
        }
        if (j == 3)
            index.insert(index.end(), triple, triple + 3);
    }
}

RMVBO2::RMVBO2(bool) : d(std::make_shared<PImpl>())
{
    // Both uses stream; the render keeps its static or dynamic choice for itself.
    setName("RMVBO2");
}

RMVBO2::RMVBO2(CTriMesh *mesh, bool staticUse) : RMVBO2(staticUse)
{
    m_mesh = mesh;
}

RMVBO2::RMVBO2(CTriMesh *mesh, const std::shared_ptr<SpaceInfo> &space) : RMVBO2(mesh, true)
{
    setName("RMVBO2-Space");
    d->space = space;
}

RMVBO2::~RMVBO2()
{
    // In a destructor the virtual call resolves to this class's own free().
    free();
}

void RMVBO2::dirtyRender()
{
    // Takes the same mutex as free(), so the mark cannot be set in the middle of a release. No GL
    // call is made, so no context is needed.
    QMutexLocker lock(&d->mutex);
    if (m_mesh)
        dirty = true;
}

void RMVBO2::freeAtNextDraw()
{
    d->freePending = true;
}

SpaceInfo *RMVBO2::spaceInfo() const
{
    return d->space.get();
}

void RMVBO2::draw()
{
    d->mesh = m_mesh;
    // Returning here before freePending is read keeps a pending request alive until a draw that
    // has a context.
    if (!m_mesh || !CurrentGLContext())
        return;
    // exchange() reads and clears the flag in one step, so a request that arrives during free()
    // stays set for the next draw. free() locks the mutex itself and so is called without holding
    // it.
    if (d->freePending.exchange(false))
        free();
    // Colour modes other than per mesh and per vertex build nothing to upload.
    d->drawFrame(*this, m_mesh, int(m_mesh->n_faces()), true, [this](ColorMode cm) {
        // With a space only its faces are built, otherwise the whole mesh. Either way the result
        // tells drawFrame() whether any records came out.
        if (!d->space)
            return d->build(cm);
        d->buildSpace(cm);
        return !d->records24.empty() || !d->records28.empty();
    });
}

void RMVBO2::free()
{
    QMutexLocker lock(&d->mutex);
    d->buffers.release();
    d->freeArrays();
    // The arrays and buffers are gone, so the mark makes a later draw build them again.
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

// ---------------------------------------------------------------- spaces

std::shared_ptr<SpaceMap> TriMeshSpaceMap(CTriMesh *mesh)
{
    // A triangle mesh's spaces come from the registered space service.
    const std::shared_ptr<ISpacePartition> service = ISpacePartition::GetInstance();
    return mesh && service ? service->FindSpaceMap(mesh) : nullptr;
}

TriVBOSpace::TriVBOSpace(CTriMesh *mesh)
{
    setName("TriVBOSpace");
    m_mesh = mesh;
    // The spaces are read once, here: entries with a null space get no method, and without a
    // usable map a single RMVBO2 covers the whole mesh.
    m_spaces = TriMeshSpaceMap(mesh);
    if (m_spaces && !m_spaces->empty()) {
        qDebug("TriVBOSpace, Create-Space-%d", int(m_spaces->size()));
        for (const auto &entry : *m_spaces) {
            if (entry.second)
                m_methods.push_back(std::make_shared<RMVBO2>(mesh, entry.second));
        }
    } else {
        qDebug("TriVBOSpace, Create-Normal");
        m_methods.push_back(std::make_shared<RMVBO2>(mesh, true));
    }
}

void TriVBOSpace::setDrawer(GlTriMesh2 *drawer)
{
    TriRenderMethod::setDrawer(drawer);
    // The inner methods do the drawing and hold their own drawer pointer, so setting it on this
    // object alone would not reach them.
    for (auto &method : m_methods)
        method->setDrawer(drawer);
}

void TriVBOSpace::dirtyRender()
{
    for (auto &method : m_methods)
        method->dirtyRender();
}

void TriVBOSpace::draw()
{
    for (auto &method : m_methods)
        method->draw();
}

void TriVBOSpace::free()
{
    for (auto &method : m_methods)
        method->free();
}

// Turns the dirty marks of the spaces into requests that the matching methods carry out in their
// next draw, so this needs no GL context. The mark is cleared at once, so one change leads to one
// request. A method covering the whole mesh has no space and is passed over.
void TriVBOSpace::freeDirtySpaces()
{
    for (auto &method : m_methods) {
        SpaceInfo *space = method->spaceInfo();
        if (space && space->renderDirty) {
            method->freeAtNextDraw();
            space->renderDirty = false;
        }
    }
}

} // namespace core
