#pragma once
#include "foundation/IPara.h"
#include "foundation/RenderExport.h"
#include "scene/Color4.h"
#include "scene/MaterialData.h"
#include <QPointer>
#include <memory>
#include <mutex>

class QOpenGLContext;
class QPainter;

namespace core {

class Drawable;
class IViewer;
class Renderer;
class SubView;

enum RenderMethod { RM_GENERIC = 0, RM_DISPLAYLIST = 1, RM_VBO = 2, RM_VBO_DYNAMIC = 3, RM_ARRAY = 4 };
enum DrawMode { DMNone = 0, DMPoints = 1, DMWire = 2, DMHidden = 3, DMFlat = 4, DMSmooth = 5, DMFlatWire = 6 };
enum ColorMode { CMNone = 0, CMPerMesh = 1, CMPerFace = 2, CMPerVert = 3 };
// Texture coordinates: none, per vertex, per wedge, per wedge with a texture index per wedge.
enum TextureMode { TMNone = 0, TMPerVert = 1, TMPerWedge = 2, TMPerWedgeMulti = 3 };

// How a render object draws. A plain value: copies carry the material by value.
struct RenderMode
{
    RenderMethod renderMethod = RM_VBO;
    DrawMode drawMode = DMSmooth;
    int normalMode = 1;  // 0 none, 1 per vertex, 2 per face, 3 per wedge
    ColorMode colorMode = CMPerVert;
    TextureMode textureMode = TMNone;
    bool lighting = true;
    bool highlight = true;
    int cullBack = 0;
    int cullFront = 0;  // only when cullBack is off
    bool colorMaterial = true;
    bool blend = false;
    bool partiallyTransparent = false;
    bool latePass = false;
    MaterialData material;
    int labelTarget = 3;  // 2: a label drawn into the sub-view
};

// The per-view render context. Copies share one record.
class ZY_RENDER_EXPORT RenderInfo
{
public:
    RenderInfo();

    QPainter *painter() const;
    IViewer *viewer() const;
    SubView *subView() const;
    int id() const;
    void setPainter(QPainter *painter);
    // A viewer and a sub-view exclude each other: setting one clears the other.
    void setViewer(IViewer *viewer);
    void setSubView(SubView *subView);
    void setId(int id);
    bool isValid() const;

private:
    struct Record;
    std::shared_ptr<Record> d;
};

// The render object of a drawable: its render mode and material, the GL state around the
// subclass's own drawing, and the display list that caches it.
//
// dirtyRender may come from any thread (meshes load in workers without a GL context): it only
// marks the list stale; the next draw, on the thread of the GL context, frees it. A list is
// deleted only in the context that made it (or one sharing with it).
class ZY_RENDER_EXPORT DrawableRender : public IPara
{
public:
    DrawableRender();
    // Copies leave the source's display list with the source.
    DrawableRender(const DrawableRender &other);
    DrawableRender &operator=(const DrawableRender &other);
    ~DrawableRender() override;

    virtual void setDrawable(Drawable *drawable);
    Drawable *drawable() const { return m_drawable; }

    virtual void draw(RenderInfo *info);
    virtual bool renderSelectedFace();
    virtual bool renderSelectedVert();
    virtual void free();
    virtual void startRender();
    virtual bool render(RenderInfo *info) = 0;
    virtual void endRender();
    virtual void Render_OpenGLProperty(Renderer *renderer);
    virtual void Render_PostOpenGLProperty(Renderer *renderer);
    virtual void Render_OpenGLActor(RenderInfo *info, Renderer *renderer);
    virtual void Render_PolyDataMapper(RenderInfo *info, Renderer *renderer);
    virtual void Render_ScalarsToColorsPainter();
    virtual void Render_DisplayListPainter(RenderInfo *info);
    virtual void setColorMode(ColorMode mode);
    virtual void dirtyRender();
    virtual void setRenderMethod(RenderMethod method);

    RenderMode &mode() { return m_mode; }
    const RenderMode &mode() const { return m_mode; }
    MaterialData &material() { return m_mode.material; }
    const MaterialData &material() const { return m_mode.material; }

    // Colour from red, green and blue, opacity from alpha.
    void setColor(const Color4<float> &color);
    void setDrawMode(DrawMode mode);
    void setMaterial(const MaterialData &material);
    void setTextureMode(TextureMode mode);
    void toggleBlend(bool blend);
    void togglePartiallyTransparent(bool partially);
    void toggleShadeMode(bool smooth);
    void toggleHighLight(bool on, float specularFactor, float shininess);
    // Hide and show by the draw mode, without rebuilding anything.
    void disableRender();
    void enableRender();

    // The cached list's name; -1 when none (a stale list counts until the next draw frees it).
    int displayListId() const;
    // Whether the drawing was asked to be rebuilt since the last draw.
    bool isRenderDirty() const;

protected:
    void freeDisplayList();
    void startPropertyRender();
    void startPropertyPostRender();
    void startTextureRender() {}
    void startTexturePostRender() {}

    Drawable *m_drawable = nullptr;
    RenderMode m_mode;
    DrawMode m_savedDrawMode = DMSmooth;

private:
    void doRender(RenderInfo *info);
    // Deletes the list now when the context that made it is current; else leaves it stale.
    void releaseList(std::unique_lock<std::mutex> &lock);
    bool canDeleteList() const;
    void markListStale();
    float opacityFactor() const;

    mutable std::mutex m_listMutex;
    int m_displayListId = -1;
    bool m_listStale = false;
    bool m_renderDirty = true;
    QPointer<QOpenGLContext> m_listContext;
};

} // namespace core
