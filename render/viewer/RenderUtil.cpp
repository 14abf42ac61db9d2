#include "viewer/RenderUtil.h"
#include "renderers/IRender.h"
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
    if (!util)
        util = std::make_unique<RenderUtil>();
    return util.get();
}

void RenderUtil::forget(IViewer *viewer)
{
    renderUtilsByViewer().erase(viewer);
}

} // namespace core
