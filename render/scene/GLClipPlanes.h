#pragma once
// GL state scopes of the scene walks that draw.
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

// Multiplies the GL matrix by a transform node's matrix for the scope's lifetime; nothing for
// other nodes.
class ZY_RENDER_EXPORT GLNodeMatrixScope
{
public:
    // apply false: a scope that touches no GL state (no current context).
    explicit GLNodeMatrixScope(Node &node, bool apply = true);
    ~GLNodeMatrixScope();
    GLNodeMatrixScope(const GLNodeMatrixScope &) = delete;
    GLNodeMatrixScope &operator=(const GLNodeMatrixScope &) = delete;

private:
    bool m_pushed = false;
};

} // namespace core
