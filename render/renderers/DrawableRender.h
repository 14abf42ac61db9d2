#pragma once
#include "foundation/IPara.h"
#include "foundation/RenderExport.h"
#include "scene/Color4.h"
#include "scene/MaterialData.h"

namespace core {

enum RenderMethod { RM_GENERIC = 0, RM_DISPLAYLIST = 1, RM_VBO = 2, RM_VBO_DYNAMIC = 3, RM_ARRAY = 4 };
enum DrawMode { DMNone = 0, DMPoints = 1, DMWire = 2, DMHidden = 3, DMFlat = 4, DMSmooth = 5, DMFlatWire = 6 };
enum ColorMode { CMNone = 0, CMPerMesh = 1, CMPerFace = 2, CMPerVert = 3 };

// How a render object draws.
struct RenderMode
{
    RenderMethod renderMethod = RM_DISPLAYLIST;
    DrawMode drawMode = DMSmooth;
    ColorMode colorMode = CMPerMesh;
    bool blend = false;
    bool partiallyTransparent = false;
};

// The render object of a drawable: its material, its render mode and the GL data it keeps.
class ZY_RENDER_EXPORT DrawableRender : public IPara
{
public:
    DrawableRender();
    ~DrawableRender() override;

    RenderMode &mode() { return m_mode; }
    const RenderMode &mode() const { return m_mode; }
    MaterialData &material() { return m_material; }
    const MaterialData &material() const { return m_material; }

    // Releases the GL resources; they are rebuilt at the next draw.
    virtual void free();
    // Rebuild what was drawn from the drawable at the next draw.
    virtual void dirtyRender();
    virtual void setColorMode(ColorMode mode);
    virtual void setRenderMethod(RenderMethod method);

    // Colour from red, green and blue, opacity from alpha.
    void setColor(const Color4<float> &color);
    void setMaterial(const MaterialData &material);
    void toggleBlend(bool blend);
    void togglePartiallyTransparent(bool partially);
    void setDrawMode(DrawMode mode);

    bool isRenderDirty() const { return m_renderDirty; }

protected:
    MaterialData m_material;
    RenderMode m_mode;
    unsigned int m_displayList = 0;  // the compiled drawing, 0 when none
    bool m_renderDirty = true;
};

} // namespace core
