#pragma once
#include "foundation/IPara.h"
#include "foundation/RenderExport.h"
#include "mesh/Box3.h"
#include "mesh/ViewerSetting.h"
#include "scene/Color4.h"
#include "viewer/IGraphPosition.h"
#include <QString>
#include "mesh/Point3.h"
#include <map>
#include <memory>

class QWidget;

namespace core {

class Document;
class GLExtensionManager;
class IRenderDrawable;
class RenderInfo;
class Renderer;

// The interactive 3D viewer: settings, background and overlay placements. The widget forms
// derive from it and repaint in refreshView.
class ZY_RENDER_EXPORT IViewer : public IPara
{
public:
    enum BackgroundMode { BM_GRADIENT = 1, BM_GRID = 2, BM_IMAGE = 3 };
    using GraphPositionMap = std::map<QString, std::shared_ptr<IGraphPosition>>;

    IViewer();
    ~IViewer() override;

    // The live record: writes take effect at the next repaint. Never null.
    ViewerSetting *getSetting();

    void setBackgroundMode(BackgroundMode mode);  // 1..3; other values are ignored
    BackgroundMode getBackgroundMode() const;
    void setClearColor(const Color4<float> &color);
    void setBackImagePath(const QString &path);    // empty is ignored
    const QString &getBackImagePath() const;
    bool backImageNeedsReload() const;
    void setBackImageAlpha(unsigned int alpha);    // clamped to 255
    unsigned int getBackImageAlpha() const;
    void setImageBackColor(const Color4<float> &color);
    const Color4<float> &getImageBackColor() const;
    void setGridNum(unsigned int count);
    unsigned int getGridNum() const;
    void showPanel(bool panel, bool systemPanel);

    // The scene this viewer shows; made at construction as "Viewer". Never null.
    Document *getDocument() const;
    // Ignores null; the document gets this viewer.
    void setDocument(const std::shared_ptr<Document> &document);
    // The box the trackball works on: the manipulator node's box (the root's when there is no
    // node), or the document's fixed manipulator box.
    Box3<float> getManipulatorBox() const;

    // The view size in pixels; 0 for a viewer without a widget.
    virtual int width() const;
    virtual int height() const;
    // Makes the viewer's GL context current; nothing for a viewer without one.
    virtual void makeCurrent();
    // Schedules a repaint.
    virtual void update();
    // Set once the viewer's first GL initialisation has finished.
    bool isGLInitialized() const;
    void setGLInitialized(bool initialized);
    // Whether the GL vendor is NVIDIA, as the GL information source tells.
    static bool gIsNvidia();
    // This viewer's extension manager, made and attached on the first call. Never null.
    GLExtensionManager *getExtensionManager();

    // Repaints after a change of the scene.
    virtual void render();
    // The viewer's widget; null for a viewer without one.
    virtual QWidget *asWidget();
    // Fits the trackball to the manipulator box: scale = size / diagonal, centre = -box centre.
    // A box without a finite diagonal is logged and changes nothing.
    virtual void resetTrackball(float size, bool reset);
    float trackballScale() const;
    Point3<float> trackballCenter() const;

    // Overlay placements by lower-cased name; empty pointer when there is none.
    virtual std::shared_ptr<IGraphPosition> findGraphPosition(const QString &name);
    // Null when this viewer keeps no placements.
    virtual GraphPositionMap *graphPositionMap();

    // Render pass and its context.
    // The viewer's render context; never null.
    RenderInfo *getRenderInfo();
    // The scene render pass; possibly null.
    std::shared_ptr<IRenderDrawable> getRenderDrawable() const { return m_renderDrawable; }
    void setRenderDrawable(const std::shared_ptr<IRenderDrawable> &renderDrawable);
    // The render pass as a Renderer; null when it is none.
    Renderer *getRenderer() const;

protected:
    // Repaint request; the widget forms schedule a repaint.
    virtual void refreshView();

private:
    struct PImpl;
    std::shared_ptr<PImpl> m_impl;
    std::shared_ptr<RenderInfo> m_renderInfo;
    std::shared_ptr<IRenderDrawable> m_renderDrawable;
};

} // namespace core
