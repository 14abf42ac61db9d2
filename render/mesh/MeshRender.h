#pragma once
#include "foundation/RenderExport.h"
#include "renderers/DrawableRender.h"

namespace core {

class Drawable;

// The render object of a core::Mesh: keeps colour mode, material and render method for the
// mesh and counts how often its drawing was dropped.
class ZY_RENDER_EXPORT MeshRender : public DrawableRender
{
public:
    MeshRender();
    ~MeshRender() override;

    // Whether the GL vendor is NVIDIA; the vendor rules of the drawing read it.
    static bool IsNvidia();

    bool render(RenderInfo *info) override;
    void setColorMode(ColorMode mode) override;
    void dirtyRender() override;
    int dirtyCount() const { return m_dirtyCount; }

private:
    int m_dirtyCount = 0;
};

} // namespace core
