/*
 * Makes a renderer from its type number and gives the virtual hooks empty defaults, so a subclass
 * overrides just the steps it needs and callers can still call the rest.
 */
#include "renderers/IRender.h"
#include "renderers/MeshShaderRender.h"
#include "renderers/RadianceScalingRenderer.h"

namespace core {

IRender::IRender() = default;
IRender::~IRender() = default;
void IRender::init(IViewer *) {}

std::shared_ptr<IRender> IRender::create(int renderType, int shaderType, IViewer *viewer)
{
    std::shared_ptr<IRender> render;
    if (renderType == 1)
        render = std::make_shared<MeshShaderRender>();
    else if (renderType == 2)
        render = std::make_shared<RadianceScalingRenderer>();
    if (!render)
        return nullptr;
    // Set before init, so that an override of init can already read it.
    render->shaderType = shaderType;
    render->init(viewer);
    return render;
}
void IRender::renderNode(IViewer *, Node *, DrawableFunctor *) {}
void IRender::renderDrawable(IViewer *, Drawable *) {}
void IRender::renderScene(IViewer *, IRenderDrawable *) {}
void IRender::release(IViewer *) {}
void IRender::setDrawableUniforms(Drawable *) {}
void IRender::updateParameters() {}

void IRender::renderDrawables(IViewer *viewer, const std::shared_ptr<IRender> &drawer)
{
    if (!drawer)
        return;
    for (Drawable *drawable : separateDrawables) {
        // The list belongs to this renderer while the drawing is done by the drawer. A drawer with
        // both types 1 gets each drawable's uniforms before that drawable is drawn.
        if (drawer->renderType == 1 && drawer->shaderType == 1)
            drawer->setDrawableUniforms(drawable);
        drawer->renderDrawable(viewer, drawable);
    }
}

} // namespace core
