/*
 * Draws a mesh with fixed-function OpenGL: face by face in immediate mode, from cached display
 * lists, or from client-side vertex arrays. The list-based classes share one path: draw() calls
 * the cached list, and when that is missing or stale it opens a new one, records the
 * immediate-mode faces into it and closes it. Changes to the mesh only mark a list stale, so the
 * GL work waits for the next draw. List names are deleted only while a context that can see them
 * is current; until then they wait in a retired queue. Large meshes can be split into one list per
 * space, so that a local change re-records only its own part.
 */
#include "renderers/RenderMethod.h"
#include "foundation/GLUtil.h"
#include "mesh/Mesh.h"
#include "spatial/SpacePartition.h"
#include "meshproc/MeshFilter.h"
#include "meshproc/NormalSplit.h"
#include "renderers/GlTrimesh.h"
#include "renderers/MethodRender.h"
#include "renderers/MutexData.h"
#include <GL/gl.h>
#include <QDebug>
#include <QMutexLocker>
#include <QOpenGLContext>

namespace core {

IRenderMethod::~IRenderMethod() = default;

// A mesh without the value counts as off, and so does a null mesh; the existence test comes first
// so that the value is read only when present.
bool partRenderOf(Mesh *mesh)
{
    return mesh && mesh->exist("EnablePartRender") && mesh->valueBool("EnablePartRender");
}

// Two independent filters. A deleted face passes the first only when deleted faces are shown, and
// with part rendering on it must still have its IsV flag: deleted, shown, part rendering on and
// IsV false gives false.
bool faceDrawn(const Mesh &mesh, int face, bool partRender, bool deletedShown)
{
    const TFace &f = mesh.face[size_t(face)];
    if (f.IsD() && !deletedShown)
        return false;
    return !partRender || f.IsV();
}

// ---------------------------------------------------------------- DisplayListCache

namespace {
// List names mean something only in the context that made them or in one sharing with it. With no
// current context, or with the maker gone, the answer is false.
bool sameContext(QOpenGLContext *maker)
{
    QOpenGLContext *current = CurrentGLContext();
    return current && maker && (current == maker || QOpenGLContext::areSharing(current, maker));
}
} // namespace

DisplayListCache::~DisplayListCache()
{
    drop();
    flush();
}

// Deletes the retired names if the current context can see them; otherwise they stay queued for a
// later call. It runs at the start of call() and at the end of end() and drop(), so the queue
// empties as drawing goes on.
void DisplayListCache::flush()
{
    std::vector<int> names;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_retired.empty())
            return;
        if (!m_context) {
            // Its context is gone, and the lists with it.
            m_retired.clear();
            return;
        }
        if (!sameContext(m_context.data()))
            return;
        // Swapping the names out lets the GL calls below run without the lock, and no other thread
        // can take the same names again.
        names.swap(m_retired);
    }
    for (int name : names)
        glDeleteLists(GLuint(name), 1);
}

// Returns true when a list was drawn. A stale list is refused unless staleToo is set, which lets a
// caller keep the old picture while new data is not ready; a list still being recorded is not
// valid and is refused either way.
bool DisplayListCache::call(bool staleToo)
{
    flush();
    int id = -1;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_valid || (m_stale && !staleToo))
            return false;
        id = m_id;
    }
    glCallList(GLuint(id));
    return true;
}

// Opens a new list under a fresh name; a true return must be followed by end(). The previous name
// is retired, not reused. When no name can be had, the function returns before any state changes,
// so the old list survives.
bool DisplayListCache::begin(unsigned int mode)
{
    const int id = DisplayListIdGenerator::GenId();
    if (id <= 0)
        return false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_id != -1)
            m_retired.push_back(m_id);
        m_id = id;
        m_valid = false;
        // Cleared before recording, so a retire() that arrives while the list is being recorded
        // still marks the new list stale.
        m_stale = false;
        m_context = CurrentGLContext();
    }
    glNewList(GLuint(id), GLenum(mode));
    return true;
}

void DisplayListCache::end()
{
    glEndList();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_valid = true;
    }
    // The list replaced by begin() is deleted here, once its successor is complete.
    flush();
}

// Needs no GL context, as it only sets a flag. The name and the valid flag stay, so call(true) can
// still draw the old list.
void DisplayListCache::retire()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stale = true;
}

void DisplayListCache::drop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_id != -1)
            m_retired.push_back(m_id);
        m_id = -1;
        m_valid = false;
        m_stale = false;
    }
    flush();
}

int DisplayListCache::id() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_id;
}

bool DisplayListCache::isValid() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_valid && !m_stale;
}

// ---------------------------------------------------------------- ReleasedMethods

void ReleasedMethods::release(std::shared_ptr<IRenderMethod> method)
{
    if (!method)
        return;
    // With a context current the resources go at once. Without one the method is kept alive in the
    // queue until freeAll().
    if (CurrentGLContext()) {
        method->free();
        return;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_methods.push_back(std::move(method));
}

// The display list methods can delete their names only with a suitable context current, so call
// this on the GL thread. The queue is swapped out first, so free() runs without the lock held.
void ReleasedMethods::freeAll()
{
    std::vector<std::shared_ptr<IRenderMethod>> methods;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        methods.swap(m_methods);
    }
    for (auto &method : methods)
        method->free();
}

// ---------------------------------------------------------------- RMGeneric

RMGeneric::RMGeneric()
{
    setName("RMGeneric");
}

RMGeneric::RMGeneric(Mesh *mesh) : RMGeneric()
{
    m_mesh = mesh;
}

MutexData *RMGeneric::meshMutex()
{
    // Looked up once: a missing mutex is remembered too, as null. The flag stays unset while there
    // is no mesh, so the lookup can still happen after one is set.
    if (!m_mutexLooked && m_mesh) {
        m_mutexLooked = true;
        m_meshMutex = std::dynamic_pointer_cast<MutexData>(m_mesh->valueData("__Mutex__"));
    }
    return m_meshMutex.get();
}

bool RMGeneric::normalsBusy() const
{
    return m_mesh && m_mesh->getNormalSplit() && m_mesh->getNormalSplit()->isBusy();
}

void RMGeneric::draw()
{
    drawFill(1, CMPerVert, TMNone);
}

void RMGeneric::drawFill(int nm, int cm, int)
{
    drawFaces(nm, cm, nullptr);
}

// Sends triangles for the listed faces, or for the whole mesh when faces is null. nm 1 gives a
// normal per vertex, nm 2 one per face, and other values none; colours are sent only if cm asks
// for them and the mesh has them enabled. Called between a cache's begin() and end(), it records
// into that list.
void RMGeneric::drawFaces(int nm, int cm, const std::vector<int> *faces)
{
    if (!m_mesh || m_mesh->liveFaceCount() == 0 || normalsBusy())
        return;
    Mesh &mesh = *m_mesh;
    const bool partRender = partRenderOf(m_mesh);
    const bool deletedShown = mesh.getFaceDeleteRender();
    const bool vertexColors = cm == CMPerVert && mesh.getMeshFilter()->isVertexColorEnabled();
    const bool faceColors = cm == CMPerFace && mesh.face.IsColorEnabled();
    const NormalSplit *split = mesh.getNormalSplit();
    MutexData *mutex = meshMutex();
    // A null mutex makes the locker do nothing. Otherwise the lock is held until the function
    // returns, covering every read of the faces and vertices in the loop.
    QMutexLocker lock(mutex ? &mutex->mutex() : nullptr);
    const int count = faces ? int(faces->size()) : int(mesh.face.size());
    glBegin(GL_TRIANGLES);
    for (int k = 0; k < count; ++k) {
        const int i = faces ? (*faces)[size_t(k)] : k;
        // A list of faces may have been collected before the mesh changed, so each index is
        // checked against the present size and the face's present flags.
        if (i < 0 || size_t(i) >= mesh.face.size() || !faceDrawn(mesh, i, partRender, deletedShown))
            continue;
        TFace &f = mesh.face[size_t(i)];
        if (nm == 2)
            glNormal3fv(f.N().V());
        if (faceColors)
            glColor4ubv(f.C().data());
        for (int j = 0; j < 3; ++j) {
            TVertex *v = f.V(j);
            if (!v)
                continue;
            if (nm == 1) {
                // With a split, the normal is chosen from the vertex index, the face normal and
                // the vertex normal, so one vertex can get different normals in different faces.
                const Point3<float> n = split ? split->getNormal(int(v->Index()), f.N(), v->N()) : v->N();
                glNormal3fv(n.V());
            }
            if (vertexColors)
                glColor4ubv(v->C().data());
            glVertex3fv(v->P().V());
        }
    }
    glEnd();
}

// ---------------------------------------------------------------- RMDebug

RMDebug::RMDebug(DrawMode mode)
{
    m_renderMode.drawMode = mode;
}

RMDebug::RMDebug(Mesh *mesh, DrawMode mode) : RMDebug(mode)
{
    m_mesh = mesh;
}

void RMDebug::free()
{
    m_list.drop();
}

void RMDebug::draw()
{
    // Point size and smoothing are set outside the list, so changing them takes effect on the next
    // draw without recording again.
    if (m_renderMode.drawMode == DMPoints) {
        glPointSize(m_glTrimesh ? m_glTrimesh->pointSize : 1.0f);
        if (m_glTrimesh && m_glTrimesh->roundPoints) {
            glEnable(GL_BLEND);
            glEnable(GL_POINT_SMOOTH);
            glHint(GL_POINT_SMOOTH_HINT, GL_NICEST);
        } else {
            glDisable(GL_POINT_SMOOTH);
        }
    }
    // While the split normals are recomputed the last list is drawn, stale or not.
    const bool busy = normalsBusy();
    glPushMatrix();
    const bool called = m_list.call(busy);
    glPopMatrix();
    if (called || busy)
        return;
    // Compile-and-execute draws while it records, so this first frame needs no further call of the
    // list.
    if (!m_list.begin(GL_COMPILE_AND_EXECUTE))
        return;
    compile();
    m_list.end();
}

void RMDebug::compile()
{
    const ColorMode cm = m_renderMode.colorMode;
    switch (m_renderMode.drawMode) {
    case DMPoints: {
        if (!m_mesh)
            break;
        // Saves the enable and point state, so that turning multisampling off ends with the
        // matching pop and does not leak into later drawing.
        glPushAttrib(GL_ENABLE_BIT | GL_POINT_BIT);
        glDisable(GL_MULTISAMPLE);
        if (cm == CMPerMesh)
            glColor4ubv(m_mesh->C().data());
        glBegin(GL_POINTS);
        for (TVertex &v : m_mesh->vert) {
            if (v.IsD())
                continue;
            if (m_renderMode.normalMode == 1)
                glNormal3fv(v.N().V());
            if (cm == CMPerVert)
                glColor4ubv(v.C().data());
            glVertex3fv(v.P().V());
        }
        glEnd();
        glPopAttrib();
        break;
    }
    default:
        // The helper decides which passes the draw mode needs and hands back a normal and a colour
        // mode for each; the render mode's own colour and normal settings are not passed on.
        DrawDebugModes(m_renderMode.drawMode, [this](int nm, int cm) { drawFill(nm, cm, TMNone); });
        break;
    }
}

// ---------------------------------------------------------------- RMDisplayList

RMDisplayList::RMDisplayList()
{
    setName("RMDisplayList");
}

RMDisplayList::RMDisplayList(Mesh *mesh) : RMDisplayList()
{
    m_mesh = mesh;
}

RMDisplayList::RMDisplayList(Mesh *mesh, const Box3<float> &box) : RMDisplayList(mesh)
{
    setName("RMDisplayList-Box");
    m_boxMode = true;
    m_box = box;
}

RMDisplayList::RMDisplayList(Mesh *mesh, const std::shared_ptr<SpaceInfo> &space) : RMDisplayList(mesh)
{
    setName("RMDisplayList-Space");
    m_space = space;
}

void RMDisplayList::free()
{
    m_list.drop();
}

void RMDisplayList::draw()
{
    if (!m_mesh)
        return;
    const bool busy = normalsBusy();
    if (m_list.call(busy) || busy)
        return;
    // Recorded without drawing, unlike RMDebug, which is why the list is called once after it is
    // closed.
    if (!m_list.begin(GL_COMPILE))
        return;
    if (m_boxMode)
        drawFillBox(1, CMPerVert, TMNone, m_box);
    else if (m_space)
        drawSpace();
    else
        drawFill(1, CMPerVert, TMNone);
    m_list.end();
    m_list.call();
}

void RMDisplayList::drawFillBox(int nm, int cm, int, const Box3<float> &box)
{
    if (!m_mesh)
        return;
    // The faces are picked on the first call and reused afterwards, whatever box a later call
    // passes. Deleted or hidden faces are picked too, because drawFaces() filters them at each
    // recording.
    if (!m_facesCollected) {
        m_facesCollected = true;
        for (size_t i = 0; i < m_mesh->face.size(); ++i) {
            TFace &f = m_mesh->face[i];
            if (!f.V(0) || !f.V(1) || !f.V(2))
                continue;
            // The centroid decides, so a face crossing the border is not cut: corners at x = 0, 3
            // and 6 count as x = 3, and the whole face goes where that point lies.
            const Point3<float> c = (f.P(0) + f.P(1) + f.P(2)) / 3.0f;
            if (box.isIn(c))
                m_boxFaces.push_back(int(i));
        }
    }
    if (!m_boxFaces.empty())
        drawFaces(nm, cm, &m_boxFaces);
}

void RMDisplayList::drawSpace()
{
    qDebug("    RMDisplayList, ReDraw.ID=%d", m_space->id);
    // An empty space still leaves a valid empty list behind, so it is not recorded again until
    // marked dirty.
    if (m_space->faceSet.empty())
        return;
    const std::vector<int> faces(m_space->faceSet.begin(), m_space->faceSet.end());
    drawFaces(1, CMPerVert, &faces);
}

// ---------------------------------------------------------------- DisplayListSpace

DisplayListSpace::DisplayListSpace(Mesh *mesh) : RMGeneric(mesh)
{
    setName("DisplayListSpace");
    std::shared_ptr<SpaceMap> map = SpacePartition::FindSpaceMap(mesh);
    if (map && !map->empty()) {
        qDebug("DisplayListSpace, Create-Space-%d", int(map->size()));
        for (const auto &entry : *map) {
            if (!entry.second)
                continue;
            qDebug("   ID=%d, FaceSet=%d", entry.second->id, int(entry.second->faceSet.size()));
            m_lists.push_back(std::make_shared<RMDisplayList>(mesh, entry.second));
        }
    } else {
        qDebug("DisplayListSpace, Create-Normal");
        m_lists.push_back(std::make_shared<RMDisplayList>(mesh));
    }
}

void DisplayListSpace::setMesh(Mesh *mesh)
{
    RMGeneric::setMesh(mesh);
    for (auto &list : m_lists)
        list->setMesh(mesh);
}

void DisplayListSpace::setGlTrimesh(GlTrimesh *glTrimesh)
{
    RMGeneric::setGlTrimesh(glTrimesh);
    for (auto &list : m_lists)
        list->setGlTrimesh(glTrimesh);
}

void DisplayListSpace::dirtyRender()
{
    for (auto &list : m_lists)
        list->dirtyRender();
}

void DisplayListSpace::draw()
{
    for (auto &list : m_lists)
        list->draw();
}

void DisplayListSpace::free()
{
    for (auto &list : m_lists)
        list->free();
}

// Marks only the lists whose space changed and then clears the space's flag, so a change is
// handled once. The whole-mesh list has no space and is skipped; it needs dirtyRender().
void DisplayListSpace::updateDirtySpaces()
{
    for (auto &list : m_lists) {
        const std::shared_ptr<SpaceInfo> &space = list->space();
        if (space && space->renderDirty) {
            // Only marked here: the list is made again by the next draw, on the GL thread.
            list->dirtyRender();
            space->renderDirty = false;
        }
    }
}

// ---------------------------------------------------------------- RMArray

RMArray::RMArray() = default;

RMArray::RMArray(Mesh *mesh) : m_mesh(mesh) {}

// Rebuilds both arrays from the mesh: three indices per drawn face and four colour bytes per
// vertex. Faces with a missing corner are left out whole, which keeps the indices in triples.
void RMArray::dirtyRender()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_index.clear();
    m_color.clear();
    if (!m_mesh)
        return;
    Mesh &mesh = *m_mesh;
    const bool partRender = partRenderOf(m_mesh);
    m_index.reserve(mesh.face.size() * 3);
    for (size_t i = 0; i < mesh.face.size(); ++i) {
        if (!faceDrawn(mesh, int(i), partRender, false))
            continue;
        const TFace &f = mesh.face[i];
        if (!f.V(0) || !f.V(1) || !f.V(2))
            continue;
        for (int j = 0; j < 3; ++j)
            m_index.push_back(unsigned(f.V(j)->Index()));
    }
    m_color.reserve(mesh.vert.size() * 4);
    // Deleted vertices get a colour too, because the indices refer to positions in the full vertex
    // container: 100 vertices give 400 bytes.
    for (const TVertex &v : mesh.vert)
        m_color.insert(m_color.end(), v.C().data(), v.C().data() + 4);
}

void RMArray::draw()
{
    if (!m_mesh || m_mesh->liveFaceCount() == 0 || m_mesh->vert.empty())
        return;
    // Must come before the lock below, since dirtyRender() takes the same non-recursive mutex.
    if (m_index.empty() || m_color.empty())
        dirtyRender();
    std::lock_guard<std::mutex> lock(m_mutex);
    // Arrays made for another container size would be read past its end.
    if (m_color.size() != m_mesh->vert.size() * 4 || m_index.empty())
        return;
    // Normals and positions are read straight from the mesh's vertices, stepping one whole TVertex
    // at a time, so moved vertices show without a rebuild. Colours and indices are copies and need
    // dirtyRender().
    const GLsizei stride = GLsizei(sizeof(TVertex));
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glNormalPointer(GL_FLOAT, stride, m_mesh->vert[0].N().V());
    glVertexPointer(3, GL_FLOAT, stride, m_mesh->vert[0].P().V());
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, m_color.data());
    // The client arrays are read during this call, so the lock has to last at least until it
    // returns.
    glDrawElements(GL_TRIANGLES, GLsizei(m_index.size()), GL_UNSIGNED_INT, m_index.data());
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
}

// Leaves the arrays empty, which makes the next draw() fill them again.
void RMArray::free()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_index.clear();
    m_color.clear();
}

} // namespace core
