/*
 * Stores a per-drawable switch for re-rendering as a parameter on the drawable itself, so that
 * removing the parameter brings back the default, which is on.
 */
#include "scene/DrawableUtil.h"
#include "renderers/DrawableRender.h"
#include "scene/Drawable.h"

namespace core {

namespace {
const char *const kEnableDirtyRender = "__EDR__";
} // namespace

Color4<float> DrawableUtil::ColorSelectedFace(1.0f, 0.0f, 0.0f, 0.8f);
Color4<float> DrawableUtil::ColorSelectedVertex(1.0f, 0.0f, 0.0f, 0.8f);
float DrawableUtil::LineWrapperThreshold = 0.5f;

void DrawableUtil::EnableDirtyRender(Drawable *drawable, bool enable, bool dirtyNow)
{
    drawable->addPara(kEnableDirtyRender, enable);
    // dirtyNow counts only when switching on, and the switch is stored first so that it already
    // reads as on during dirtyRender.
    if (enable && dirtyNow)
        if (auto r = drawable->render())
            r->dirtyRender();
}

bool DrawableUtil::IsEnableDirtyRender(Drawable *drawable)
{
    return !drawable->exist(kEnableDirtyRender) || drawable->valueBool(kEnableDirtyRender);
}

void DrawableUtil::RemoveEnableDirtyRender(Drawable *drawable)
{
    drawable->removePara(kEnableDirtyRender);
}

} // namespace core
