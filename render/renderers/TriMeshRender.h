#pragma once
#include "foundation/RenderExport.h"
#include "renderers/DrawableRender.h"
#include <QMutex>

namespace core {

class CTriMesh;
class Drawable;

// The render object of a core::CTriMesh. Keeps its render method, colour mode and the mesh it
// draws, and counts the requests to rebuild its drawing.
class ZY_RENDER_EXPORT TriMeshRender : public DrawableRender
{
public:
    // The method every new render object starts with.
    static RenderMethod DefaultRenderMethod;

    TriMeshRender();
    ~TriMeshRender() override;

    // Remembers the drawable; the mesh only when the drawable is a core::CTriMesh.
    void setDrawable(Drawable *drawable) override;
    CTriMesh *mesh() const { return m_mesh; }

    bool render(RenderInfo *info) override;
    void dirtyRender() override;
    // Stores the mode and its parameter "ColorMode", then rebuilds; the same mode does nothing.
    void setColorMode(ColorMode mode) override;
    int dirtyRenderCount() const { return m_dirtyRenderCount; }

private:
    QMutex m_mutex;
    CTriMesh *m_mesh = nullptr;
    int m_dirtyRenderCount = 0;
};

} // namespace core
