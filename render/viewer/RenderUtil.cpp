#include "viewer/RenderUtil.h"
#include "renderers/IRender.h"
#include "viewer/IViewer.h"
#include <map>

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
