#pragma once
#include "foundation/ICommon.h"
#include "foundation/IPara.h"
#include "foundation/RenderExport.h"
#include "mesh/Box3.h"
#include "mesh/Matrix44.h"
#include "mesh/Point3.h"
#include "mesh/Point4.h"
#include "scene/BoundingSphere.h"
#include <QObject>
#include <QReadWriteLock>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace core {

using std::shared_ptr;

class Document;
class Drawable;
class MatrixTransform;
class Node;
class NodeVisitor;
class Plane;

// A clip plane a*x + b*y + c*z + d = 0 in the form glClipPlane takes.
struct ClipPlaneEqu
{
    double v[4] = {0, 0, 0, 0};
    double &operator[](int i) { return v[i]; }
    double operator[](int i) const { return v[i]; }
};

// Callback of the node functor walks; clearing m_continue ends the walk.
class ZY_RENDER_EXPORT NodeFunctor
{
public:
    NodeFunctor() = default;
    virtual ~NodeFunctor();
    virtual bool operator()(std::shared_ptr<Node> node);
    bool m_continue = true;
};

// Callback of the drawable functor walks; clearing m_continue ends the walk.
class ZY_RENDER_EXPORT DrawableFunctor
{
public:
    DrawableFunctor() = default;
    virtual ~DrawableFunctor();
    virtual bool operator()(std::shared_ptr<Drawable> drawable);
    bool m_continue = true;
};

class ZY_RENDER_EXPORT NodeControl
{
public:
    // While true the functor walks enter invisible children too; drawing walks clear it.
    static bool ControlTaverseDrawableVisible;
};

// An interior element of the scene tree: ordered children and drawables, each list under its
// own read-write lock, a weak parent link and the document it belongs to. Owned through
// std::shared_ptr.
class ZY_RENDER_EXPORT Node : public QObject,
                              public std::enable_shared_from_this<Node>,
                              public IPara,
                              public ICommon
{
    Q_OBJECT
public:
    using NodeList = std::vector<std::shared_ptr<Node>>;
    using DrawableList = std::vector<std::shared_ptr<Drawable>>;
    using ClipPlaneList = std::vector<ClipPlaneEqu>;

    Node();
    ~Node() override;

    virtual void accept(NodeVisitor &visitor);
    virtual void ascend(NodeVisitor &visitor);
    virtual void traverse(NodeVisitor &visitor);
    // Null for a plain node.
    virtual std::shared_ptr<MatrixTransform> asMatrixTransform();
    // The sphere of the visible drawables below, in this node's frame; nothing is cached.
    virtual BoundingSphereImpl<Point3<float>> computeBound();

    void addChild(const std::shared_ptr<Node> &child);
    // treeType: the intersection tree a mesh gets, built at once; 0 for none.
    void addDrawable(const std::shared_ptr<Drawable> &drawable, int treeType = 0);
    bool removeChild(const QString &name);
    bool removeChild(int index);
    bool removeChild(const std::shared_ptr<Node> &child);
    bool removeDrawable(const QString &name);
    bool removeDrawable(int index);
    bool removeDrawable(const std::shared_ptr<Drawable> &drawable);
    static bool deleteDrawable(const std::shared_ptr<Drawable> &drawable);
    void clearChild();
    void clearDrawable();
    void clearAll();

    int childCount() const;
    int drawableCount() const;
    bool hasChild() const;
    bool hasDrawable() const;
    std::shared_ptr<Node> getChildNode(int index) const;
    std::shared_ptr<Drawable> getDrawable(int index) const;
    int getChildNodeIndex(const std::shared_ptr<Node> &child) const;
    int getDrawableIndex(const std::shared_ptr<Drawable> &drawable) const;
    bool containChild(const std::shared_ptr<Node> &child) const;
    bool containDrawable(const std::shared_ptr<Drawable> &drawable) const;
    // Direct access without the locks: for the thread that owns the scene.
    NodeList &nodeList() { return m_children; }
    DrawableList &drawableList() { return m_drawables; }

    std::shared_ptr<Node> findNode(const QString &name);
    std::shared_ptr<Drawable> findDrawable(const QString &name);

    std::shared_ptr<Node> parent() const { return m_parent.lock(); }
    void setParent(const std::shared_ptr<Node> &parent) { m_parent = parent; }
    Document *getDocument() const { return m_document; }
    void setDocument(Document *document);

    bool visible() const { return m_visible; }
    void setVisible(bool visible);
    bool isChildNodeVisible(int index) const;
    void setChildNodeVisible(int index, bool visible);
    unsigned int getNodeMask() const { return m_nodeMask; }
    void setNodeMask(unsigned int mask) { m_nodeMask = mask; }
    int id() const { return getId(); }

    // Each refuses a plane beyond the GL's clip-plane count and returns false.
    bool addClipPlane(const Point3<float> &point, const Point3<float> &normal);
    bool addClipPlane(const Point4<double> &equation);
    bool addClipPlane(const Plane &plane);
    ClipPlaneList &getClipPlanelList() { return m_clipPlanes; }
    void clearAllClipPlanes() { m_clipPlanes.clear(); }

    void dirtyBound(bool force = false);
    bool boundValid() const { return m_boundValid; }
    // The sphere around getBoundingBox(false), cached until dirtyBound.
    const BoundingSphereImpl<Point3<float>> &getBound();
    // Recomputed on every call and stored in the node.
    const Box3<float> &getBoundingBox(bool includeHidden = false);

    // The product of the transforms from the root-most one down to this node.
    Matrix44<float> getWorldMatrix();

    // Pre-order walks over snapshots of the lists, taken under their read locks.
    void traverseNode(NodeFunctor &functor);
    void traverseDrawable(DrawableFunctor &functor);
    // For drawing with the current GL context: each transform's matrix is pushed onto the GL
    // matrix for its subtree and the node's clip planes are on while each of its drawables is
    // passed. No visibility test. The node walk passes the descendants only, each with its
    // parent's clip planes on.
    void traverseDrawableAndMatrix(DrawableFunctor &functor);
    void traverseNodeAndMatrix(NodeFunctor &functor);

signals:
    void signalNotify(int code, shared_ptr<IPara> para);

protected:
    struct WalkStacks;
    bool walkNodes(NodeFunctor &functor, WalkStacks &stacks);
    bool walkDrawables(DrawableFunctor &functor, WalkStacks &stacks);
    std::shared_ptr<Node> findBelow(const QString &name) const;
    // Sets the drawable hints; under the drawable write lock.
    void noteDrawables();
    // What a walk reads next of each child besides its child list: its name or its drawables.
    enum class Ahead { Lists, Names, Drawables };
    // Asks for the nodes' own data and their lists ahead of the walk that reads them.
    static void prefetchFamily(const std::shared_ptr<Node> *first, const std::shared_ptr<Node> *last, Ahead ahead);
    // Appends a copy of the child list, taken under its read lock, asking ahead for what the walk
    // reads of each child; the stack's old size.
    size_t pushChildren(WalkStacks &stacks, Ahead ahead) const;
    bool walkDrawablesAndMatrix(DrawableFunctor &functor);
    bool walkNodesAndMatrix(NodeFunctor &functor);
    // The union of this node's own drawable boxes into the node's box, and the sphere around it.
    BoundingSphereImpl<Point3<float>> initComputeDrawableBound();
    bool addClipPlaneEquation(const ClipPlaneEqu &equation);
    bool removeChildWhere(const std::function<bool(const std::shared_ptr<Node> &)> &match);
    bool removeDrawableWhere(const std::function<bool(const std::shared_ptr<Drawable> &)> &match);
    // The renderers of every drawable below the node let go of their GL data.
    static void releaseRenderers(Node &node);

    NodeList childrenSnapshot() const;
    DrawableList drawablesSnapshot() const;

    NodeList m_children;
    mutable QReadWriteLock m_childLock;
    DrawableList m_drawables;
    mutable QReadWriteLock m_drawableLock;
    // Where the lists keep their entries, set where they grow: only ever an address to fetch
    // ahead from, so the walks need no lock to read them.
    std::atomic<const void *> m_childrenAt{nullptr};
    std::atomic<const void *> m_drawablesAt{nullptr};
    std::atomic<const void *> m_firstDrawableAt{nullptr};
    bool m_visible = true;
    unsigned int m_nodeMask = 0xFFFFFFFFu;
    std::weak_ptr<Node> m_parent;
    BoundingSphereImpl<Point3<float>> m_boundingSphere;
    Box3<float> m_boundingBox;
    bool m_boundValid = false;
    ClipPlaneList m_clipPlanes;
    Document *m_document = nullptr;
};

} // namespace core
