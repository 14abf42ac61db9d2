#include "viewer/RenderUtil.h"
#include "renderers/IRender.h"
#include "renderers/LightNode.h"
#include "viewer/IViewer.h"
#include <map>
#include <string>

namespace core {

float RenderUtil::gShininess = 128.0f;
float RenderUtil::gSpecularFactor = 0.4f;
bool RenderUtil::EnableOpenMeshUsingFilterThread = true;
float RenderUtil::gDefaultTrackballRadius = 0.8f;

namespace {
// GUI thread only, as the viewers are.
std::map<IViewer *, std::unique_ptr<RenderUtil>> &renderUtilsByViewer()
{
    static std::map<IViewer *, std::unique_ptr<RenderUtil>> utils;
    return utils;
}
} // namespace

RenderUtil::RenderUtil() : m_lightHandle(std::make_unique<LightSourceHandle>())
{
    const struct { double x, y, z; float intensity; } lights[3] = {
        {0, 0, 1, 0.8f}, {-1, 1, 0.7, 0.8f}, {1, 1, 0.7, 0.4f}};
    for (int i = 0; i < 3; ++i) {
        m_lights[i] = std::make_unique<LightNode>("Light" + std::to_string(i));
        LightNode &light = *m_lights[i];
        light.setHandle(m_lightHandle.get());
        light.setDirection(lights[i].x, lights[i].y, lights[i].z);
        light.setDiffuse({0.55f, 0.55f, 0.55f, 0});
        light.setSpecular({0.55f, 0.55f, 0.55f, 0});
        light.enable();
        light.setAnchored(true);
        light.setIntensity(lights[i].intensity);
    }
}

RenderUtil::~RenderUtil() = default;

LightNode *RenderUtil::light(int index) const
{
    return index >= 0 && index < 3 ? m_lights[index].get() : nullptr;
}

void RenderUtil::enableLight(int index, bool on)
{
    if (LightNode *node = light(index))
        on ? node->enable() : node->disable();
}

RenderUtil *RenderUtil::instance(IViewer *viewer)
{
    if (!viewer)
        return nullptr;
    std::unique_ptr<RenderUtil> &util = renderUtilsByViewer()[viewer];
    if (!util) {
        util = std::make_unique<RenderUtil>();
        util->m_viewer = viewer;
    }
    return util.get();
}

void RenderUtil::forget(IViewer *viewer)
{
    renderUtilsByViewer().erase(viewer);
}

std::shared_ptr<IRender> RenderUtil::createRender(RenderType renderType, ShaderType shaderType)
{
    if (m_render && m_render->renderType == renderType && m_render->shaderType == shaderType)
        return m_render;
    if (m_render)
        m_render->release(m_viewer);
    m_render.reset();
    m_render = IRender::create(renderType, shaderType, m_viewer);
    if (m_viewer)
        m_viewer->update();
    return m_render;
}

std::shared_ptr<IRender> RenderUtil::createRender2(IViewer *viewer, RenderType renderType,
                                                   ShaderType shaderType)
{
    return IRender::create(renderType, shaderType, viewer);
}

} // namespace core
