#pragma once
#include "foundation/RenderExport.h"
#include "spatial/SpacePartition.h"
#include "renderers/GlMeshDrawer.h"
#include "renderers/RenderMethod.h"
#include <memory>

namespace core {

class CTriMesh;

// The draw back-ends of a core::CTriMesh share this.
class ZY_RENDER_EXPORT TriRenderMethod : public KindRenderMethod<CTriMesh>
{
public:
    void setTriMesh(CTriMesh *mesh) { bindMesh(mesh); }
    CTriMesh *triMesh() const { return m_mesh; }
};

// Immediate mode: split normals and per-vertex colours, whatever the render's colour mode.
class ZY_RENDER_EXPORT RMGeneric2 : public TriRenderMethod
{
public:
    RMGeneric2();
    void dirtyRender() override {}
    void draw() override;
    void free() override {}
    // Normal source (0 none, 1 vertex, 2 face), colour source (ColorMode), texture source
    // (TextureMode); the drawer's face list when it asks for part drawing.
    void drawFill(int nm, int cm, int tm = TMNone);

protected:
    // The faces given (all when null), with the checks, warnings and colours of drawFill.
    void drawFaces(int nm, int cm, int tm, const std::vector<int> *faces);
};

// The draw modes other than smooth, in immediate mode every frame.
class ZY_RENDER_EXPORT RMDebug2 : public RMGeneric2
{
public:
    explicit RMDebug2(DrawMode mode);
    void setRenderMode(RenderMode mode) { m_renderMode = mode; }
    const RenderMode &renderMode() const { return m_renderMode; }
    void draw() override;
    // Sized points of the live vertices; colours as stored.
    void drawPoints(int nm, int cm);

private:
    RenderMode m_renderMode;
};

// The smooth fill compiled once into a display list.
// The box form draws the faces whose centre lies in the box (bounds included), the space form
// the faces of one space.
class ZY_RENDER_EXPORT RMDisplayList2 : public RMGeneric2
{
public:
    RMDisplayList2();
    explicit RMDisplayList2(CTriMesh *mesh);
    RMDisplayList2(CTriMesh *mesh, float minX, float minY, float minZ, float maxX, float maxY, float maxZ);
    RMDisplayList2(CTriMesh *mesh, const std::shared_ptr<SpaceInfo> &space);
    void dirtyRender() override { m_list.retire(); }
    void draw() override;
    void free() override { m_list.drop(); }
    int listId() const { return m_list.id(); }
    bool enabled = true;

private:
    void drawFillBox(int nm, int cm, int tm);
    void drawFillSpace(int nm, int cm, int tm);
    DisplayListCache m_list;
    bool m_boxMode = false;
    float m_box[6] = {1, 1, 1, -1, -1, -1};
    bool m_boxCollected = false;
    std::vector<int> m_boxFaces;
    std::shared_ptr<SpaceInfo> m_space;
};

// Buffer objects for the whole mesh: 24-byte records (position, normal) under the material
// colour, or 28-byte records (position, split normal, RGBA bytes) for per-vertex colours.
class ZY_RENDER_EXPORT RMVBO2 : public TriRenderMethod
{
public:
    explicit RMVBO2(bool staticUse);
    RMVBO2(CTriMesh *mesh, bool staticUse);
    // One space: its faces, numbered locally over its vertex set.
    RMVBO2(CTriMesh *mesh, const std::shared_ptr<SpaceInfo> &space);
    ~RMVBO2() override;

    void dirtyRender() override;
    void draw() override;
    void free() override;
    // Any thread: the buffers are freed by the next draw, which then builds them again.
    void freeAtNextDraw();
    SpaceInfo *spaceInfo() const;

    unsigned int vertexBuffer() const;
    unsigned int indexBuffer() const;
    int uploadedIndexCount() const;
    int lastDrawCount() const;

    class PImpl;

private:
    std::shared_ptr<PImpl> d;
};

// The spaces of a triangle mesh from the space-partition service, by the mesh's "BridgeId";
// null without a service or spaces.
ZY_RENDER_EXPORT std::shared_ptr<SpaceMap> TriMeshSpaceMap(CTriMesh *mesh);

// One RMVBO2 per space of the mesh, or one for the whole mesh when it has none.
class ZY_RENDER_EXPORT TriVBOSpace : public TriRenderMethod
{
public:
    // The sub-methods keep the mesh they were made for.
    explicit TriVBOSpace(CTriMesh *mesh);
    void setDrawer(GlTriMesh2 *drawer) override;
    void dirtyRender() override;
    void draw() override;
    void free() override;
    // The spaces marked dirty give up their buffers (freed and rebuilt by the next draw) and
    // lose the mark. Any thread.
    void freeDirtySpaces();
    const std::vector<std::shared_ptr<RMVBO2>> &subMethods() const { return m_methods; }

private:
    std::vector<std::shared_ptr<RMVBO2>> m_methods;
    std::shared_ptr<SpaceMap> m_spaces;
};

} // namespace core
