#pragma once

namespace core {

class RenderCore;

// Mix-in for objects that are handed the render core they work with.
class IRenderCore
{
public:
    virtual void setRenderCore(RenderCore *renderCore) { m_renderCore = renderCore; }

protected:
    RenderCore *m_renderCore = nullptr;
};

} // namespace core
