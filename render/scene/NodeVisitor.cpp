/*
 * Steers a walk over scene nodes: apply hands the node to traverse, whose mode leads to the
 * parents, the children or nowhere, while the path lists ancestors first in either direction.
 */
#include "scene/NodeVisitor.h"
#include "scene/Node.h"

namespace core {

NodeVisitor::NodeVisitor(TraversalMode mode) : m_traversalMode(mode) {}

NodeVisitor::NodeVisitor(VisitorType type, TraversalMode mode) : m_visitorType(type), m_traversalMode(mode) {}

NodeVisitor::NodeVisitor(const NodeVisitor &other) = default;

NodeVisitor &NodeVisitor::operator=(const NodeVisitor &other) = default;

NodeVisitor::~NodeVisitor() = default;

float NodeVisitor::getDistanceToEyePoint(const Point3<float> &, bool) const
{
    return 0.0f;
}

float NodeVisitor::getDistanceFromEyePoint(const Point3<float> &, bool) const
{
    return 0.0f;
}

float NodeVisitor::getDistanceToViewPoint(const Point3<float> &, bool) const
{
    return 0.0f;
}

void NodeVisitor::apply(IViewer &) {}

void NodeVisitor::apply(Node &node)
{
    traverse(node);
}

void NodeVisitor::traverse(Node &node)
{
    if (m_traversalMode == TRAVERSE_PARENTS)
        node.ascend(*this);
    else if (m_traversalMode != TRAVERSE_NONE)
        node.traverse(*this);
}

// The override can let a masked-out node through: mask 0 with override 1 passes a full traversal
// mask.
bool NodeVisitor::validNodeMask(const Node &node) const
{
    return ((node.getNodeMask() | m_nodeMaskOverride) & m_traversalMask) != 0;
}

void NodeVisitor::pushOntoNodePath(Node *node)
{
    // Walking upwards, each new node is an ancestor of the last and goes to the front.
    if (m_traversalMode == TRAVERSE_PARENTS)
        m_nodePath.insert(m_nodePath.begin(), node);
    else
        m_nodePath.push_back(node);
}

// Removes from the end that the push used, so the mode must not change between the two.
void NodeVisitor::popFromNodePath()
{
    if (m_nodePath.empty())
        return;
    if (m_traversalMode == TRAVERSE_PARENTS)
        m_nodePath.erase(m_nodePath.begin());
    else
        m_nodePath.pop_back();
}

} // namespace core
