#pragma once
#include "foundation/RenderExport.h"
#include "renderers/GlMeshDrawer.h"
#include "renderers/RenderMethod.h"
#include <memory>

class ZyMesh;

namespace core {

// The draw back-ends of an index mesh. It carries no colours: every vertex is drawn grey.
class ZY_RENDER_EXPORT ZyRenderMethod : public KindRenderMethod<ZyMesh>
{
public:
    void setZyMesh(ZyMesh *mesh) { bindMesh(mesh); }
    ZyMesh *zyMesh() const { return m_mesh; }
};

class ZY_RENDER_EXPORT ZyMeshRMGeneric : public ZyRenderMethod
{
public:
    ZyMeshRMGeneric();
    void dirtyRender() override {}
    void draw() override;
    void free() override {}
    void drawFill(int nm, int cm);
};

// The draw modes other than smooth, in immediate mode every frame.
class ZY_RENDER_EXPORT ZyMeshRMDebug : public ZyMeshRMGeneric
{
public:
    explicit ZyMeshRMDebug(DrawMode mode = DMPoints);
    void setRenderMode(RenderMode mode) { m_renderMode = mode; }
    void draw() override;
    // Sized points of every vertex, in grey for per-vertex colours.
    void drawPoints(int nm, int cm);

private:
    RenderMode m_renderMode;
};

class ZY_RENDER_EXPORT ZyMeshRMDisplayList : public ZyMeshRMGeneric
{
public:
    ZyMeshRMDisplayList();
    void dirtyRender() override { m_list.retire(); }
    void draw() override;
    void free() override { m_list.drop(); }
    int listId() const { return m_list.id(); }

private:
    DisplayListCache m_list;
};

// Buffer objects: 24-byte records, or 28-byte ones in grey for per-vertex colours.
class ZY_RENDER_EXPORT ZyMeshRMVBO : public ZyRenderMethod
{
public:
    explicit ZyMeshRMVBO(bool staticUse);
    ~ZyMeshRMVBO() override;
    void dirtyRender() override;
    void draw() override;
    void free() override;

    unsigned int vertexBuffer() const;
    unsigned int indexBuffer() const;
    int lastDrawCount() const;

    class PImpl;

private:
    std::shared_ptr<PImpl> d;
};

} // namespace core
