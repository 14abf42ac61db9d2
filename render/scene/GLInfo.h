#pragma once
#include "foundation/RenderExport.h"
#include <QString>
#include <memory>

namespace core {

// What the scene graph asks of the GL implementation. The default reads the current context;
// without one it answers the minimum every GL guarantees.
class ZY_RENDER_EXPORT GLInfoSource
{
public:
    static constexpr int MinClipPlanes = 6;

    virtual ~GLInfoSource();
    virtual int maxClipPlanes() const;
    // GL_VENDOR, GL_RENDERER and GL_VERSION; empty without a context.
    virtual QString vendor() const;
    virtual QString renderer() const;
    virtual QString version() const;
    // The smooth line-width range and its step; without a context (1, 1) and 0.
    virtual void lineWidthRange(float &minWidth, float &maxWidth) const;
    virtual float lineWidthGranularity() const;

    static std::shared_ptr<GLInfoSource> instance();
    // Null restores the default source.
    static void setInstance(const std::shared_ptr<GLInfoSource> &source);
};

} // namespace core
