#pragma once
#include "foundation/RenderExport.h"
#include "renderers/DrawableRender.h"

class ZyMesh;

namespace core {

class Drawable;

// The render object of an index mesh. Keeps its render method and the mesh it draws, and
// counts the requests to rebuild its drawing.
class ZY_RENDER_EXPORT ZyMeshRender : public DrawableRender
{
public:
    // The method every new render object starts with.
    static RenderMethod DefaultRenderMethod;

    ZyMeshRender();
    ~ZyMeshRender() override;

    // Remembers the drawable; the mesh only when the drawable is an index mesh.
    void setDrawable(Drawable *drawable) override;
    ZyMesh *mesh() const { return m_mesh; }

    bool render(RenderInfo *info) override;
    void dirtyRender() override;
    int dirtyRenderCount() const { return m_dirtyRenderCount; }

private:
    ZyMesh *m_mesh = nullptr;
    int m_dirtyRenderCount = 0;
};

} // namespace core
