#pragma once
#include "foundation/RenderExport.h"
#include <memory>

namespace core {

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

    // The viewer's render utility, made on first use; null for a null viewer. It lives until
    // the viewer is destroyed.
    static RenderUtil *instance(IViewer *viewer);
    // Drops the viewer's render utility; the viewer's destructor calls it.
    static void forget(IViewer *viewer);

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
};

} // namespace core
