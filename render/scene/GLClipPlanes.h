#pragma once
#include "foundation/RenderExport.h"
#include "scene/Node.h"

namespace core {

// Enables a node's clip planes for the scope's lifetime, numbered after the planes that the
// enclosing scopes hold, so a child adds to its parent's planes instead of re-programming them.
// Planes past the implementation's limit are left out. GUI thread only.
class ZY_RENDER_EXPORT GLClipPlaneScope
{
public:
    // apply false: a scope that touches no GL state (no current context).
    GLClipPlaneScope(const Node::ClipPlaneList &planes, bool apply = true);
    ~GLClipPlaneScope();
    GLClipPlaneScope(const GLClipPlaneScope &) = delete;
    GLClipPlaneScope &operator=(const GLClipPlaneScope &) = delete;

    // Planes held by all open scopes.
    static int activePlanes();

private:
    int m_first = 0;
    int m_count = 0;
};

} // namespace core
