#pragma once
#include "foundation/RenderExport.h"
#include <QMutex>
#include <map>
#include <memory>
#include <vector>

class QWidget;

namespace core {

class Drawable;
class IRender;
class IViewer;
class LightNode;
class LightSourceHandle;

// Process-wide render settings that new materials start from, and each viewer's render
// utility, which holds its shading renderer.
class ZY_RENDER_EXPORT RenderUtil
{
public:
    static float gShininess;       // 128 at start
    static float gSpecularFactor;  // 0.4 at start; the viewer's settings dialog stores into it
    // Mesh reads run on a worker thread while the caller keeps its events going; true at start.
    static bool EnableOpenMeshUsingFilterThread;
    // Size of a new trackball's sphere in model space; 0.8 at start.
    static float gDefaultTrackballRadius;
    // Each new viewer widget takes the current value as its id and increments it.
    static int RenderId;
    // While set, a double click on a graphics item of the graphics-view viewer is not queued for
    // the viewer; true at start.
    static bool gIsBlockGraphEvent;

    // The viewer's render utility, made on first use; null for a null viewer. It lives until
    // the viewer is destroyed.
    static RenderUtil *instance(IViewer *viewer);
    // Drops the viewer's render utility; the viewer's destructor calls it.
    static void forget(IViewer *viewer);
    // The same, as the widget forms' destructors call it; an unknown viewer is ignored.
    static void RemoveViewer(IViewer *viewer);
    // Records the viewer's widget once the widget is fully made (inside the viewer's own set-up
    // the widget does not exist yet).
    static void registerWidget(IViewer *viewer, QWidget *widget);
    // The widget recorded for the viewer; null when none.
    static QWidget *registeredWidget(IViewer *viewer);

    // While set, viewers that are not a main render skip their frames.
    static void SetBlockChildRender(bool block);
    static bool IsBlockChildRender();
    // Repaint requests to every registered viewer with a widget that is not a main render.
    static void UpdateAllChildRender();
    // Returns after the seconds, delivering Qt events meanwhile; at once for 0 or less.
    static void sleep(int seconds);

    // Drawables removed from their parents at the viewer's next frame, in queued order.
    void addDelayDeleteDrawable(const std::shared_ptr<Drawable> &drawable);
    void applyDelayDeleteDrawable();
    void clearDelayDeleteDrawable();
    int delayDeleteDrawableCount() const;

    // The updates-enabled state of the viewer's widget; false and nothing without one.
    void enableUpdate(bool enable);
    bool isUpdate() const;
    void setTrackballRadius(float radius);
    void setViewer(IViewer *viewer) { m_viewer = viewer; }
    IViewer *viewer() const { return m_viewer; }

    // While false the viewer neither drains its events nor draws.
    bool enableRender = true;
    // The main viewer of the block-child-render protocol.
    bool mainRender = false;

    enum RenderType { RT_MESH_SHADER = 1, RT_RADIANCE_SCALING = 2 };
    enum ShaderType { ST_PHONG = 1, ST_PHONG2 = 2, ST_DIMPLE = 3 };

    // The cached shading renderer when both types match; otherwise the cached one is released
    // and replaced by a new one, and the viewer repaints.
    std::shared_ptr<IRender> createRender(RenderType renderType, ShaderType shaderType);
    // A new shading renderer for the viewer, not cached.
    static std::shared_ptr<IRender> createRender2(IViewer *viewer, RenderType renderType,
                                                  ShaderType shaderType);

    RenderUtil();
    ~RenderUtil();

    // The three lights "Light0" to "Light2", all on at start.
    LightNode *light(int index) const;  // null outside 0..2
    LightSourceHandle *lightHandle() const { return m_lightHandle.get(); }
    // Switches one light; an index outside 0..2 is ignored.
    void enableLight(int index, bool on);

    // The cached shading renderer; empty when none.
    std::shared_ptr<IRender> getRender() const { return m_render; }
    void setRender(const std::shared_ptr<IRender> &render) { m_render = render; }

private:
    IViewer *m_viewer = nullptr;
    std::unique_ptr<LightSourceHandle> m_lightHandle;
    std::unique_ptr<LightNode> m_lights[3];
    std::shared_ptr<IRender> m_render;
    std::vector<std::shared_ptr<Drawable>> m_delayDelete;
};

} // namespace core
