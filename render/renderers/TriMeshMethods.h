#pragma once
#include "foundation/RenderExport.h"
#include "renderers/RenderMethod.h"
#include <memory>

namespace core {

class CTriMesh;

// The draw back-ends of a core::CTriMesh share this: the mesh is a triangle mesh, not a
// core::Mesh.
class ZY_RENDER_EXPORT TriRenderMethod : public IRenderMethod
{
public:
    void setMesh(Mesh *) override {}
    Mesh *mesh() override { return nullptr; }
    void setGlTrimesh(GlTrimesh *) override {}
    virtual void setTriMesh(CTriMesh *mesh) { m_mesh = mesh; }
    CTriMesh *triMesh() const { return m_mesh; }

protected:
    CTriMesh *m_mesh = nullptr;
};

// Immediate mode: split normals and per-vertex colours, whatever the render's colour mode.
class ZY_RENDER_EXPORT RMGeneric2 : public TriRenderMethod
{
public:
    RMGeneric2();
    void dirtyRender() override {}
    void draw() override;
    void free() override {}
    // Normal source (0 none, 1 vertex, 2 face), colour source (ColorMode).
    void drawFill(int nm, int cm);
};

// The smooth fill compiled once into a display list.
class ZY_RENDER_EXPORT RMDisplayList2 : public RMGeneric2
{
public:
    RMDisplayList2();
    void dirtyRender() override { m_list.retire(); }
    void draw() override;
    void free() override { m_list.drop(); }
    int listId() const { return m_list.id(); }

private:
    DisplayListCache m_list;
};

// Buffer objects for the whole mesh: 24-byte records (position, normal) under the material
// colour, or 28-byte records (position, split normal, RGBA bytes) for per-vertex colours.
class ZY_RENDER_EXPORT RMVBO2 : public TriRenderMethod
{
public:
    explicit RMVBO2(bool staticUse);
    ~RMVBO2() override;

    void dirtyRender() override;
    void draw() override;
    void free() override;

    unsigned int vertexBuffer() const;
    unsigned int indexBuffer() const;
    int uploadedIndexCount() const;
    int lastDrawCount() const;

    class PImpl;

private:
    std::shared_ptr<PImpl> d;
};

} // namespace core
