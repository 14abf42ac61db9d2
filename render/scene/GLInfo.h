#pragma once
#include "foundation/RenderExport.h"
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

    static std::shared_ptr<GLInfoSource> instance();
    // Null restores the default source.
    static void setInstance(const std::shared_ptr<GLInfoSource> &source);
};

} // namespace core
