/*
 * Draws the scene graph in several passes and hands the drawables that fit the current pass to a
 * functor. The pass is not an argument: renderGeometry() sets member flags before a walk, and
 * selectedByPass() and visitNode() read them during it. The walk under mask bit 2 also sorts the
 * drawables into sets, which the later passes of the same call use to decide whether they have
 * work. The functor then chooses between the drawable's own render and the viewer's shading
 * renderer.
 */
#include "renderers/Renderer.h"
#include "foundation/GLUtil.h"
#include "renderers/DrawableRender.h"
#include "renderers/FBOFilter.h"
#include "renderers/GlTrimesh.h"
#include "renderers/IRender.h"
#include "renderers/MeshRender.h"
#include "renderers/UGL.h"
#include "scene/Document.h"
#include "scene/Drawable.h"
#include "scene/GLClipPlanes.h"
#include "scene/MatrixTransform.h"
#include "viewer/IViewer.h"
#include "viewer/RenderUtil.h"
#include "viewer/SubView.h"
#include <GL/gl.h>
#include <GL/glext.h>
#include <QDebug>
#include <algorithm>

namespace core {

ImplRenderFunctor::ImplRenderFunctor(RenderInfo *info) : renderInfo(info) {}

// Tests visibility and label mode first, then looks up the viewer's active shading renderer.
// Without a viewer, or when that renderer is not valid, activeType is 0 and the drawable's own
// render does the work.
bool ImplRenderFunctor::operator()(std::shared_ptr<Drawable> drawable)
{
    if (!drawable || !drawable->visible())
        return false;
    const std::shared_ptr<DrawableRender> render = drawable->render();
    if (!render || render->mode().labelTarget == 2)
        return false;
    IViewer *viewer = renderInfo ? renderInfo->viewer() : nullptr;
    const std::shared_ptr<IRender> shading = viewer ? RenderUtil::instance(viewer)->getRender()
                                                    : nullptr;
    const int activeType = shading && shading->valid ? shading->renderType : 0;
    const bool phongUniforms = activeType == 1 && shading->shaderType == 1;

    if (drawable->isMesh() || drawable->isTriMesh()) {
        if (viewer) {
            // The viewer's point settings are copied into the mesh's GL data before each draw, so
            // a changed setting shows in the next frame without a rebuild.
            if (auto *meshRender = dynamic_cast<MeshRender *>(render.get())) {
                if (const std::shared_ptr<GlTrimesh> gl = meshRender->glTrimesh()) {
                    const ViewerSetting *setting = viewer->getSetting();
                    gl->pointSize = setting->pointSize;
                    gl->pointAttenuation = setting->pointAttenuation ? 1 : 0;
                    gl->roundPoints = setting->pointSmooth ? 1 : 0;
                }
            }
        }
        if (phongUniforms)
            shading->setDrawableUniforms(drawable.get());
        // Under type 2 a mesh goes to the shading renderer only if it carries the UseRidgeFalse
        // property; other meshes still draw themselves. Drawables that are not meshes are handed
        // over without that condition further down.
        if (activeType == 2 && drawable->exist(QStringLiteral("UseRidgeFalse")))
            shading->addDrawable(drawable.get());
        else
            render->draw(renderInfo);
        GLError::listen(__LINE__, __FILE__);
        // The byte arrays made by toLocal8Bit() are temporaries that live until the end of this
        // statement, so their constData() pointers may be used only inside the call.
        if (drawable->isMesh() && GLError::ErrorCode == GL_OUT_OF_MEMORY)
            qDebug("Drawable.ClassName=%s, Name=%s",
                   drawable->value(QStringLiteral("ClassName")).toString().toLocal8Bit().constData(),
                   drawable->getName().toLocal8Bit().constData());
        return true;
    }
    if (activeType == 2) {
        shading->addDrawable(drawable.get());
        return true;
    }
    if (phongUniforms)
        shading->setDrawableUniforms(drawable.get());
    render->draw(renderInfo);
    // Wrappers are drawn straight through their own render after their owner, so the visibility
    // and label tests above are not repeated for them. Meshes and drawables handed to the shading
    // renderer have returned by now.
    if (drawable->hasWrapper() && drawable->enableDrawWrapper())
        for (const std::shared_ptr<Drawable> &wrapper : drawable->wrapperDrawableList())
            if (wrapper && wrapper->render())
                wrapper->render()->draw(renderInfo);
    return true;
}

// ---------------------------------------------------------------------------------------------

Renderer::Renderer() = default;
Renderer::~Renderer() = default;

void Renderer::render()
{
    // The functor is created on the first frame and kept, so renderInfo is copied into it again
    // below on each call; otherwise it would go on using the one it was built with.
    if (!functor) {
        functor = std::make_shared<ImplRenderFunctor>(renderInfo);
        functor->renderer = this;
    }
    functor->renderInfo = renderInfo;
    if (renderInfo && renderInfo->viewer())
        renderInfo->viewer()->makeCurrent();
    deviceRender();
}

void Renderer::renderTranslucent()
{
    lastRenderingUsedDepthPeeling = false;
    renderTranslucentGeometry();
}

void Renderer::setOcclusionRatio(double ratio)
{
    // Out of range values are pulled to the nearest bound: 0.8 becomes 0.5 and -1 becomes 0.
    const float clamped = float(std::min(0.5, std::max(0.0, ratio)));
    if (clamped != occlusionRatio)
        occlusionRatio = clamped;
}

double Renderer::getOcclusionRatioMinValue() const { return 0.0; }
double Renderer::getOcclusionRatioMaxValue() const { return 0.5; }
double Renderer::getOcclusionRatio() const { return occlusionRatio; }

void Renderer::walkScene()
{
    if (!renderInfo)
        return;
    if (IViewer *viewer = renderInfo->viewer()) {
        traverse(viewer->getDocument()->rootNode());
        return;
    }
    // A sub-view's own pass: its roots instead of a document.
    if (SubView *subView = renderInfo->subView())
        for (const std::shared_ptr<Node> &root : subView->getRootNode())
            traverse(root);
}

// The number returned is the size of the set filled by the last collecting walk, not a count of
// what this walk drew. translucentPass stays true afterwards, so a caller that goes on with
// another pass must set it again.
int Renderer::renderTranslucentGeometry()
{
    translucentPass = true;
    walkScene();
    return int(translucentSet.size());
}

int Renderer::renderGeometry()
{
    // The sets hold shared pointers, so clearing them also drops the hold on drawables that have
    // left the scene since the last frame.
    opaqueSet.clear();
    translucentSet.clear();
    lateSet.clear();
    partialSet.clear();

    // With the three pass flags false this walk draws what is neither blended nor late, while the
    // collect flags make classify() sort each drawable it visits, drawn or not.
    if (passMask & 2) {
        translucentPass = partialPass = latePassActive = false;
        collectOpaque = collectLate = collectTranslucent = collectPartial = true;
        walkScene();
        collectOpaque = collectLate = collectTranslucent = collectPartial = false;
    }
    // The set is empty unless bit 2 ran in this same call, and then renderTranslucent() is
    // skipped. The second walk, under the depth state pushed here, runs either way.
    if (passMask & 4) {
        translucentPass = true;
        partialPass = latePassActive = false;
        if (!translucentSet.empty())
            renderTranslucent();

        pushTranslucentDepthState();
        translucentPass = true;
        partialPass = false;
        walkScene();
        glPopAttrib();
    }
    if (passMask & 8) {
        translucentPass = false;
        latePassActive = true;
        walkScene();
    }
    if ((passMask & 16) && !partialSet.empty()) {
        // The layer is bound through the entry-point table; without the entry point it is unused.
        if (offscreenLayer && offscreenLayer->isValid() && ugl::glBindFramebuffer) {
            // The frame may be drawn into a widget's own framebuffer: that one is bound again after.
            GLint previous = 0;
            // glPopAttrib() does not bring back a framebuffer binding, so it is queried here and
            // bound again by hand.
            glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &previous);
            ugl::glBindFramebuffer(GL_FRAMEBUFFER_EXT, offscreenLayer->frameBuffer());
            glPushAttrib(0xFFFFF);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            translucentPass = partialPass = true;
            latePassActive = false;
            glEnable(GL_DEPTH_TEST);
            glDepthMask(GL_TRUE);
            glDisable(GL_BLEND);
            // The layer gets two walks, the ordinary drawables first and then the late ones, over
            // the same depth buffer.
            walkScene();
            latePassActive = true;
            walkScene();
            partialPass = latePassActive = false;
            glPopAttrib();
            ugl::glBindFramebuffer(GL_FRAMEBUFFER_EXT, GLuint(previous));
        } else {
            glPushAttrib(0xFFFFF);
            translucentPass = partialPass = true;
            // Without the layer one walk per depth test draws the late ones as well.
            partialAnyLate = true;
            latePassActive = false;
            // The first walk blends in the parts that lie behind the depth already stored and
            // leaves that depth alone. The second draws the parts in front without blending and
            // writes depth. In reverse order the first walk would compare against depth written by
            // these same drawables.
            glDepthMask(GL_FALSE);
            glDepthFunc(GL_GREATER);
            glEnable(GL_BLEND);
            walkScene();
            glDepthMask(GL_TRUE);
            glDepthFunc(GL_LESS);
            glDisable(GL_BLEND);
            walkScene();
            translucentPass = partialPass = latePassActive = partialAnyLate = false;
            glPopAttrib();
        }
    }
    return 1;
}

void Renderer::traverse(const std::shared_ptr<Node> &node)
{
    // An invisible node cuts off its whole subtree. The clip scope lives until visitNode()
    // returns, so it spans the node's children too.
    if (!node || !node->visible())
        return;
    GLClipPlaneScope clip(node->getClipPlanelList());
    visitNode(node);
}

bool Renderer::selectedByPass(const RenderMode &mode) const
{
    // Partially transparent drawables are picked by a loop of their own in visitNode(), so the
    // ordinary choice is switched off in that pass.
    if (partialPass)
        return false;
    // Both properties must match the flags. In the translucent pass a blended drawable that is not
    // late is taken, while a blended late one fails on latePass and waits for the last return.
    if (mode.blend == translucentPass && mode.latePass == latePassActive)
        return true;
    // Blended late drawables belong to the late pass; no other pass selects them.
    return latePassActive && !translucentPass && mode.blend && mode.latePass;
}

void Renderer::visitNode(const std::shared_ptr<Node> &node)
{
    // The matrix scope stays alive through the recursion at the end, so children are drawn under
    // this node's matrix as well as their own.
    GLNodeMatrixScope matrix(*node);
    const int drawables = node->drawableCount();
    for (int i = 0; i < drawables; ++i) {
        const std::shared_ptr<Drawable> drawable = node->getDrawable(i);
        const std::shared_ptr<DrawableRender> render = drawable ? drawable->render() : nullptr;
        if (!render || !drawable->visible())
            continue;
        const RenderMode &mode = render->mode();
        if (selectedByPass(mode)) {
            // This is reached only by blended late drawables in the late pass, which runs without
            // a blending state of its own. The push and pop keep blending from leaking into the
            // next drawable.
            if (mode.blend && !translucentPass) {
                glPushAttrib(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
                glEnable(GL_BLEND);
                glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
                (*functor)(drawable);
                glPopAttrib();
            } else {
                (*functor)(drawable);
            }
        }
        classify(drawable, mode);
    }
    if (partialPass && !partialSet.empty()) {
        for (int i = 0; i < drawables; ++i) {
            const std::shared_ptr<Drawable> drawable = node->getDrawable(i);
            const std::shared_ptr<DrawableRender> render = drawable ? drawable->render() : nullptr;
            if (render && drawable->visible() && render->mode().partiallyTransparent &&
                (partialAnyLate || render->mode().latePass == latePassActive))
                (*functor)(drawable);
        }
    }
    const int children = node->childCount();
    for (int i = 0; i < children; ++i)
        traverse(node->getChildNode(i));
}

// The tests are independent, so one drawable can land in several sets: an unblended, late,
// partially transparent one goes into three. One that is reached through two nodes is still held
// once per set.
void Renderer::classify(const std::shared_ptr<Drawable> &drawable, const RenderMode &mode)
{
    if (!drawable)
        return;
    if (collectOpaque && !mode.blend)
        opaqueSet.insert(drawable);
    if (collectTranslucent && mode.blend)
        translucentSet.insert(drawable);
    if (collectLate && mode.latePass)
        lateSet.insert(drawable);
    if (collectPartial && mode.partiallyTransparent)
        partialSet.insert(drawable);
}

} // namespace core
