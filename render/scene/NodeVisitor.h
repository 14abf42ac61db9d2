#pragma once
#include "foundation/RenderExport.h"
#include "mesh/Point3.h"
#include <vector>

namespace core {

class IViewer;
class Node;

// Base of the visitors that walk the scene through Node::accept, ascend and traverse. It holds
// the walk's settings and the path from the walk's start to the node being visited.
class ZY_RENDER_EXPORT NodeVisitor
{
public:
    enum VisitorType : int { NODE_VISITOR = 0, UPDATE_VISITOR, EVENT_VISITOR, COLLECT_OCCLUDER_VISITOR, CULL_VISITOR };
    enum TraversalMode : int { TRAVERSE_NONE = 0, TRAVERSE_PARENTS = 1, TRAVERSE_ALL_CHILDREN = 2, TRAVERSE_ACTIVE_CHILDREN = 3 };
    using NodePath = std::vector<Node *>;

    explicit NodeVisitor(TraversalMode mode = TRAVERSE_NONE);
    NodeVisitor(VisitorType type, TraversalMode mode = TRAVERSE_NONE);
    NodeVisitor(const NodeVisitor &other);
    NodeVisitor &operator=(const NodeVisitor &other);
    virtual ~NodeVisitor();

    virtual const char *libraryName() const { return "core"; }
    virtual const char *className() const { return "NodeVisitor"; }
    virtual void reset() {}
    virtual Point3<float> getEyePoint() const { return Point3<float>(0, 0, 0); }
    virtual Point3<float> getViewPoint() const { return getEyePoint(); }
    virtual float getDistanceToEyePoint(const Point3<float> &pos, bool useLODScale) const;
    virtual float getDistanceFromEyePoint(const Point3<float> &pos, bool useLODScale) const;
    virtual float getDistanceToViewPoint(const Point3<float> &pos, bool useLODScale) const;
    virtual void apply(IViewer &viewer);
    // Continues the walk from the node; subclasses do their work, then call this.
    virtual void apply(Node &node);

    // Continues the walk from the node according to the traversal mode.
    void traverse(Node &node);
    // (node mask | override) & traversal mask is not zero.
    bool validNodeMask(const Node &node) const;

    void pushOntoNodePath(Node *node);
    void popFromNodePath();
    NodePath &getNodePath() { return m_nodePath; }
    const NodePath &getNodePath() const { return m_nodePath; }

    VisitorType getVisitorType() const { return m_visitorType; }
    void setVisitorType(VisitorType type) { m_visitorType = type; }
    unsigned int getTraversalNumber() const { return m_traversalNumber; }
    void setTraversalNumber(unsigned int number) { m_traversalNumber = number; }
    TraversalMode getTraversalMode() const { return m_traversalMode; }
    void setTraversalMode(TraversalMode mode) { m_traversalMode = mode; }
    unsigned int getTraversalMask() const { return m_traversalMask; }
    void setTraversalMask(unsigned int mask) { m_traversalMask = mask; }
    unsigned int getNodeMaskOverride() const { return m_nodeMaskOverride; }
    void setNodeMaskOverride(unsigned int mask) { m_nodeMaskOverride = mask; }

protected:
    VisitorType m_visitorType = NODE_VISITOR;
    unsigned int m_traversalNumber = 0xFFFFFFFFu;
    TraversalMode m_traversalMode = TRAVERSE_NONE;
    unsigned int m_traversalMask = 0xFFFFFFFFu;
    unsigned int m_nodeMaskOverride = 0;
    NodePath m_nodePath;
};

} // namespace core
