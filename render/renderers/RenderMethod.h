#pragma once
#include "foundation/ICommon.h"
#include "foundation/RenderExport.h"
#include "mesh/Box3.h"
#include "renderers/DrawableRender.h"
#include <QPointer>
#include <memory>
#include <mutex>
#include <vector>

class MutexData;
struct SpaceInfo;
class QOpenGLContext;

namespace core {

class GlTrimesh;
class Mesh;

// An exchangeable draw back-end of a mesh render.
class ZY_RENDER_EXPORT IRenderMethod : public ICommon
{
public:
    ~IRenderMethod() override;
    virtual void setMesh(Mesh *mesh) = 0;
    virtual Mesh *mesh() = 0;
    virtual void setGlTrimesh(GlTrimesh *glTrimesh) = 0;
    // The mesh changed. May come from any thread: GL objects are only marked stale and are
    // freed by the next draw.
    virtual void dirtyRender() = 0;
    virtual void draw() = 0;
    // Releases the GL data; with no context current it is released at the next draw.
    virtual void free() = 0;

    bool dirty = true;
    bool ready = false;
};

// One display list that any thread may mark stale. A stale list stays callable until the next
// one is compiled; the names given up are deleted on the thread whose context made them.
class ZY_RENDER_EXPORT DisplayListCache
{
public:
    ~DisplayListCache();
    // Calls the list when it is valid and, unless stale ones are wanted, not stale.
    bool call(bool staleToo = false);
    // Opens a new list; false without a name.
    bool begin(unsigned int mode);
    void end();
    void retire();
    // Gives the list up; it is deleted now when its context is current, else later.
    void drop();
    // Deletes the names given up when their context is current.
    void flush();
    int id() const;
    bool isValid() const;

private:
    mutable std::mutex m_mutex;
    int m_id = -1;
    bool m_valid = false;
    bool m_stale = false;
    std::vector<int> m_retired;
    QPointer<QOpenGLContext> m_context;
};

// Back-ends given up by a render: freed now when a GL context is current on the calling thread,
// else by the next draw (freeAll on the GUI thread).
class ZY_RENDER_EXPORT ReleasedMethods
{
public:
    void release(std::shared_ptr<IRenderMethod> method);
    void freeAll();

private:
    std::mutex m_mutex;
    std::vector<std::shared_ptr<IRenderMethod>> m_methods;
};

// Immediate mode: per-vertex (split) normals and per-vertex colours.
class ZY_RENDER_EXPORT RMGeneric : public IRenderMethod
{
public:
    RMGeneric();
    explicit RMGeneric(Mesh *mesh);

    void setMesh(Mesh *mesh) override { m_mesh = mesh; }
    Mesh *mesh() override { return m_mesh; }
    void setGlTrimesh(GlTrimesh *glTrimesh) override { m_glTrimesh = glTrimesh; }
    void dirtyRender() override {}
    void draw() override;
    void free() override {}

    // Normal source (0 none, 1 vertex, 2 face), colour source (ColorMode); textures are not
    // used by the mesh methods.
    void drawFill(int nm, int cm, int tm);

protected:
    // Whether the split normals are being recomputed: the drawing keeps what it has.
    bool normalsBusy() const;
    // The faces given, or all, drawn as triangles under the mesh mutex.
    void drawFaces(int nm, int cm, const std::vector<int> *faces);

    Mesh *m_mesh = nullptr;
    GlTrimesh *m_glTrimesh = nullptr;

private:
    MutexData *meshMutex();
    std::shared_ptr<MutexData> m_meshMutex;
    bool m_mutexLooked = false;
};

// The non-smooth draw modes, through one display list.
class ZY_RENDER_EXPORT RMDebug : public RMGeneric
{
public:
    explicit RMDebug(DrawMode mode);
    RMDebug(Mesh *mesh, DrawMode mode);

    void setRenderMode(const RenderMode &mode) { m_renderMode = mode; }
    const RenderMode &renderMode() const { return m_renderMode; }
    void dirtyRender() override { m_list.retire(); }
    void draw() override;
    void free() override;
    int listId() const { return m_list.id(); }

private:
    void compile();
    RenderMode m_renderMode;
    DisplayListCache m_list;
};

// One display list over the whole mesh, the faces inside a box, or one space.
class ZY_RENDER_EXPORT RMDisplayList : public RMGeneric
{
public:
    RMDisplayList();
    explicit RMDisplayList(Mesh *mesh);
    RMDisplayList(Mesh *mesh, const Box3<float> &box);
    RMDisplayList(Mesh *mesh, const std::shared_ptr<SpaceInfo> &space);

    void dirtyRender() override { m_list.retire(); }
    void draw() override;
    void free() override;
    void drawFillBox(int nm, int cm, int tm, const Box3<float> &box);
    int listId() const { return m_list.id(); }
    const std::shared_ptr<SpaceInfo> &space() const { return m_space; }

private:
    void drawSpace();
    DisplayListCache m_list;
    bool m_boxMode = false;
    Box3<float> m_box;
    bool m_facesCollected = false;
    std::vector<int> m_boxFaces;
    std::shared_ptr<SpaceInfo> m_space;
};

// One display list per space of the mesh.
class ZY_RENDER_EXPORT DisplayListSpace : public RMGeneric
{
public:
    explicit DisplayListSpace(Mesh *mesh);

    void setMesh(Mesh *mesh) override;
    void setGlTrimesh(GlTrimesh *glTrimesh) override;
    void dirtyRender() override;
    void draw() override;
    void free() override;
    // Frees the lists of the spaces marked dirty and clears their marks.
    void updateDirtySpaces();
    const std::vector<std::shared_ptr<RMDisplayList>> &lists() const { return m_lists; }

private:
    std::vector<std::shared_ptr<RMDisplayList>> m_lists;
};

// Client vertex arrays straight from the vertex container.
class ZY_RENDER_EXPORT RMArray : public IRenderMethod
{
public:
    RMArray();
    explicit RMArray(Mesh *mesh);

    void setMesh(Mesh *mesh) override { m_mesh = mesh; }
    Mesh *mesh() override { return m_mesh; }
    void setGlTrimesh(GlTrimesh *glTrimesh) override { m_glTrimesh = glTrimesh; }
    // Builds the arrays again at once (no GL call).
    void dirtyRender() override;
    void draw() override;
    void free() override;
    size_t indexCount() const { return m_index.size(); }

private:
    std::mutex m_mutex;
    std::vector<unsigned int> m_index;
    std::vector<unsigned char> m_color;
    Mesh *m_mesh = nullptr;
    GlTrimesh *m_glTrimesh = nullptr;
};

// Whether a face is drawn: live (or deleted faces are shown) and, with part rendering, visited.
ZY_RENDER_EXPORT bool faceDrawn(const Mesh &mesh, int face, bool partRender, bool deletedShown);
// Whether the mesh asks for part rendering ("EnablePartRender").
ZY_RENDER_EXPORT bool partRenderOf(Mesh *mesh);

} // namespace core
