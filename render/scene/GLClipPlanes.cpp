/*
 * Scopes that set GL clip planes and the matrix on construction and undo it on destruction. A
 * shared count of open planes gives each nested scope its first free number.
 */
#include "scene/GLClipPlanes.h"
#include "scene/GLInfo.h"
#include "scene/MatrixTransform.h"
#include <GL/gl.h>
#include <algorithm>

namespace core {

namespace {
int gOpenClipPlanes = 0;
} // namespace

GLClipPlaneScope::GLClipPlaneScope(const Node::ClipPlaneList &planes, bool apply)
    : m_first(gOpenClipPlanes)
{
    if (!apply || planes.empty())
        return;
    const int limit = GLInfoSource::instance()->maxClipPlanes();
    // With a limit of 6 and 4 planes open, a node with 3 planes gets min(3, 2) = 2. The max keeps
    // the count from going negative.
    m_count = std::max(0, std::min(int(planes.size()), limit - m_first));
    for (int i = 0; i < m_count; ++i) {
        glClipPlane(GLenum(GL_CLIP_PLANE0 + m_first + i), planes[size_t(i)].v);
        glEnable(GLenum(GL_CLIP_PLANE0 + m_first + i));
    }
    gOpenClipPlanes += m_count;
}

GLClipPlaneScope::~GLClipPlaneScope()
{
    for (int i = m_count; i-- > 0;)
        glDisable(GLenum(GL_CLIP_PLANE0 + m_first + i));
    // Going back to m_first is right only if scopes close in reverse order of opening.
    gOpenClipPlanes = m_first;
}

int GLClipPlaneScope::activePlanes()
{
    return gOpenClipPlanes;
}

GLNodeMatrixScope::GLNodeMatrixScope(Node &node, bool apply)
{
    auto *transform = dynamic_cast<MatrixTransform *>(&node);
    if (!transform || !apply)
        return;
    m_pushed = true;
    glPushMatrix();
    glMultMatrixf(transform->matrix().transposed().V());  // GL takes columns
}

GLNodeMatrixScope::~GLNodeMatrixScope()
{
    if (m_pushed)
        glPopMatrix();
}

} // namespace core
