#pragma once
#include "foundation/RenderExport.h"
#include "scene/Color4.h"

namespace core {

class Drawable;

// The re-render switch of a drawable ("__EDR__", absent means on) and shared drawing constants.
class ZY_RENDER_EXPORT DrawableUtil
{
public:
    static Color4<float> ColorSelectedFace;
    static Color4<float> ColorSelectedVertex;
    static float LineWrapperThreshold;

    static void EnableDirtyRender(Drawable *drawable, bool enable, bool dirtyNow);
    static bool IsEnableDirtyRender(Drawable *drawable);
    static void RemoveEnableDirtyRender(Drawable *drawable);
};

} // namespace core
