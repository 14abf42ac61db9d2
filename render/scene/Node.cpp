/*
 * Holds the scene tree: each node's children and drawables, the bounds over them and the walks
 * through them. The lists are changed under a write lock per node, and a change sends dirtyBound
 * up the parents so that getBound computes afresh at its next call. The functor walks copy a list
 * under its read lock, let go of the lock and then call out, until the functor clears m_continue.
 * A node must be owned by a shared_ptr before it takes children or drawables or starts a functor
 * walk.
 */
#include "scene/Node.h"
#include "scene/GLClipPlanes.h"
#include "renderers/DrawableRender.h"
#include "scene/Drawable.h"
#include "scene/ComputeBounds.h"
#include "scene/GLInfo.h"
#include "scene/MatrixTransform.h"
#include "scene/NodeVisitor.h"
#include "scene/Plane.h"
#include <QtDebug>
#include <QOpenGLContext>
#include <GL/gl.h>
#include <algorithm>
#include <cstdint>
#include <limits>

namespace core {

// One switch for all nodes. While true, findNode, traverseNode and traverseDrawable enter hidden
// children too; when false, a hidden child is left out with its whole subtree. The two matrix
// walks do not read it.
bool NodeControl::ControlTaverseDrawableVisible = true;

NodeFunctor::~NodeFunctor() = default;

// The walks below ignore the returned value; a functor ends a walk by clearing m_continue.
bool NodeFunctor::operator()(std::shared_ptr<Node>)
{
    return false;
}

DrawableFunctor::~DrawableFunctor() = default;

bool DrawableFunctor::operator()(std::shared_ptr<Drawable>)
{
    return false;
}

namespace {
// Position of the first match, or -1. A null pointer is never found, even if the list holds null
// entries.
template <typename List, typename Ptr>
int indexIn(const List &list, const Ptr &p)
{
    if (!p)
        return -1;
    auto it = std::find(list.begin(), list.end(), p);
    return it == list.end() ? -1 : int(it - list.begin());
}

// An index outside the list gives null, which the remove methods taking an index turn into false.
template <typename List>
typename List::value_type entryAt(const List &list, int index)
{
    if (index < 0 || index >= int(list.size()))
        return nullptr;
    return list[size_t(index)];
}

// Frees the renderers but leaves the drawables in their nodes. The colour mode is stored as a
// parameter before free is called.
class ReleaseRenderFunctor : public DrawableFunctor
{
public:
    bool operator()(std::shared_ptr<Drawable> drawable) override
    {
        if (auto r = drawable->render()) {
            r->addPara("ColorMode", int(r->mode().colorMode));
            r->free();
        }
        return true;
    }
};

class FindDrawableFunctor : public DrawableFunctor
{
public:
    explicit FindDrawableFunctor(const QString &name) : m_name(name) {}
    bool operator()(std::shared_ptr<Drawable> drawable) override
    {
        if (drawable->getName() == m_name) {
            found = drawable;
            // Ends the walk, so found stays the first match in walk order.
            m_continue = false;
        }
        return true;
    }
    std::shared_ptr<Drawable> found;

private:
    // A reference, so the name must outlive the functor; findDrawable keeps both for the length of
    // its call.
    const QString &m_name;
};

// The flag first: while it is set the child's own flag, on a line of its own, is not read.
bool entered(const Node &child)
{
    return NodeControl::ControlTaverseDrawableVisible || child.visible();
}

// QString's equality is a call into Qt; most names of a tree differ in length already.
bool sameName(const QString &a, const QString &b)
{
    return a.size() == b.size() && a == b;
}
// A walk is a chain of dependent loads through separately made nodes and names. Fetching a
// family's nodes first, then the names and lists they point at, lets those misses overlap
// instead of coming one after another.
static_assert(sizeof(QString) == sizeof(void *), "a QString is its data pointer");

// A prefetch is a hint that does not fault on a bad address, which is why null and stale pointers
// may be passed here.
void nodePrefetch(const void *p)
{
    __builtin_prefetch(p);
    // A loop of prefetches alone counts as no work to the optimiser, which drops it.
    asm volatile("" : : "r"(p));
}

// The control block a shared pointer copy writes its count into; the pointer's second word.
static_assert(sizeof(std::shared_ptr<Node>) == 2 * sizeof(void *),
              "a shared pointer is its object and its control block");

// Word 0 is the object, word 1 the control block. The assert checks the size and not the order;
// with another order the prefetch would merely fetch a less useful address.
const void *countsOf(const std::shared_ptr<Node> &p)
{
    return reinterpret_cast<void *const *>(&p)[1];
}

} // namespace

// The copies of one functor walk: each node appends its snapshot to the walk's stack, walks it by
// index and drops it again, so a walk grows one buffer to the tree's depth instead of making a
// vector per node. A functor that starts a walk of its own gets stacks of its own.
struct Node::WalkStacks
{
    // Holds the snapshots of all levels being walked, a child's above its parent's.
    NodeList nodes;
    // Holds one node's drawables at a time: walkDrawables is done with them before it goes down.
    DrawableList drawables;
};

Node::Node() = default;

Node::~Node()
{
    {
        QWriteLocker lock(&m_childLock);
        m_children.clear();
    }
    QWriteLocker lock(&m_drawableLock);
    m_drawables.clear();
}

void Node::accept(NodeVisitor &visitor)
{
    // A rejected node cuts off its subtree as well, because the children are reached through
    // apply.
    if (!visitor.validNodeMask(*this))
        return;
    // Pushed before apply and popped after it, so during the visit the visitor's path ends at this
    // node.
    visitor.pushOntoNodePath(this);
    visitor.apply(*this);
    visitor.popFromNodePath();
}

// Visits the parent alone; whether the climb goes on is up to the visitor's apply.
void Node::ascend(NodeVisitor &visitor)
{
    if (auto p = parent())
        p->accept(visitor);
}

void Node::traverse(NodeVisitor &visitor)
{
    // By index with the size read anew, so a child appended during a visit is reached and no
    // iterator goes stale.
    for (size_t i = 0; i < m_children.size(); ++i)
        if (m_children[i])
            m_children[i]->accept(visitor);
}

// addDrawable uses this null to tell a plain node from a transform.
std::shared_ptr<MatrixTransform> Node::asMatrixTransform()
{
    return nullptr;
}

BoundingSphereImpl<Point3<float>> Node::computeBound()
{
    ComputeBoundsSphere visitor;
    accept(visitor);
    return visitor.getBoundingSphere();
}

// The sphere is cached until dirtyBound clears the flag. It encloses the box of the visible
// content, and getting that box overwrites m_boundingBox too.
const BoundingSphereImpl<Point3<float>> &Node::getBound()
{
    if (!m_boundValid) {
        const Box3<float> box = getBoundingBox(false);
        m_boundingSphere.init();
        m_boundingSphere.growBy(box);
        m_boundValid = true;
    }
    return m_boundingSphere;
}

// Nothing is cached here: each call visits the subtree again. The reference is to a member that
// the next call, also one from getBound, overwrites.
const Box3<float> &Node::getBoundingBox(bool includeHidden)
{
    ComputeBounds visitor(includeHidden);
    accept(visitor);
    m_boundingBox = visitor.getBoundingBox();
    return m_boundingBox;
}

// Covers this node's own drawables, not its children.
BoundingSphereImpl<Point3<float>> Node::initComputeDrawableBound()
{
    // The box starts inside out so that the first real box sets all its sides: for one from 1 to
    // 3, min(big, 1) = 1 and max(-big, 3) = 3.
    const float big = std::numeric_limits<float>::max();
    m_boundingBox = Box3<float>(Point3<float>(big, big, big), Point3<float>(-big, -big, -big));
    for (const auto &d : m_drawables) {
        if (!d)
            continue;
        const Box3<float> &b = d->getBoundingBox();
        if (b.isNull())
            continue;
        for (int i = 0; i < 3; ++i) {
            m_boundingBox.min[i] = std::min(m_boundingBox.min[i], b.min[i]);
            m_boundingBox.max[i] = std::max(m_boundingBox.max[i], b.max[i]);
        }
    }
    BoundingSphereImpl<Point3<float>> sphere;
    sphere.growBy(m_boundingBox);
    return sphere;
}

// The chain is gathered from this node upwards and multiplied from its far end. For C below B
// below A it holds C, B, A and the result is A x B x C.
Matrix44<float> Node::getWorldMatrix()
{
    std::vector<const MatrixTransform *> chain;
    for (Node *n = this; n;) {
        if (auto *t = dynamic_cast<const MatrixTransform *>(n))
            chain.push_back(t);
        const std::shared_ptr<Node> p = n->parent();
        n = p.get();  // the parent stays owned by its own parent or the caller
    }
    Matrix44<float> w;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        w = w * (*it)->matrix();
    return w;
}

void Node::addChild(const std::shared_ptr<Node> &child)
{
    if (!child)
        return;
    // Done before the duplicate test, so adding a present child again still hands the document
    // down its subtree.
    if (m_document)
        child->setDocument(m_document);
    if (containChild(child))
        return;
    {
        QWriteLocker lock(&m_childLock);
        // Tested again under the write lock, since another thread may have added the child after
        // containChild let go of the read lock.
        if (std::find(m_children.begin(), m_children.end(), child) != m_children.end())
            return;
        child->setParent(shared_from_this());
        m_children.push_back(child);
        // push_back may move the buffer, so the prefetch hint is stored again.
        m_childrenAt.store(m_children.data(), std::memory_order_relaxed);
    }
    dirtyBound(false);
}

void Node::addDrawable(const std::shared_ptr<Drawable> &drawable, int treeType)
{
    if (!drawable)
        return;
    drawable->setDocument(m_document);
    if (containDrawable(drawable))
        return;
    drawable->setParent(shared_from_this());
    // Type 0 leaves the drawable's tree type alone; another value is applied to meshes and
    // triangle meshes and marks their tree for rebuilding.
    if (treeType != 0 && (drawable->isMesh() || drawable->isTriMesh())) {
        drawable->setIntersectionTreeType(treeType);
        drawable->dirtyTree(false);
    }
    {
        QWriteLocker lock(&m_drawableLock);
        if (std::find(m_drawables.begin(), m_drawables.end(), drawable) != m_drawables.end())
            return;
        m_drawables.push_back(drawable);
        noteDrawables();
    }
    // On a transform the drawable's own box is forced stale; on a plain node the bounds of the
    // node and its ancestors are.
    if (asMatrixTransform())
        drawable->dirtyBound(true);
    else
        dirtyBound(true);
}

bool Node::removeChild(const QString &name)
{
    // Without this test an empty name would remove the first unnamed child.
    if (name.isEmpty())
        return false;
    return removeChildWhere([&](const std::shared_ptr<Node> &c) { return c && c->getName() == name; });
}

bool Node::removeChild(int index)
{
    return removeChild(getChildNode(index));
}

bool Node::removeChild(const std::shared_ptr<Node> &child)
{
    if (!child)
        return false;
    return removeChildWhere([&](const std::shared_ptr<Node> &c) { return c == child; });
}

bool Node::removeDrawable(const QString &name)
{
    if (name.isEmpty())
        return false;
    return removeDrawableWhere([&](const std::shared_ptr<Drawable> &d) { return d && d->getName() == name; });
}

bool Node::removeDrawable(int index)
{
    return removeDrawable(getDrawable(index));
}

bool Node::removeDrawable(const std::shared_ptr<Drawable> &drawable)
{
    if (!drawable)
        return false;
    return removeDrawableWhere([&](const std::shared_ptr<Drawable> &d) { return d == drawable; });
}

// Removes the first direct child that matches. The predicate must reject null, because the match
// is dereferenced, and must not lock this child list, because it runs under the write lock.
bool Node::removeChildWhere(const std::function<bool(const std::shared_ptr<Node> &)> &match)
{
    {
        QWriteLocker lock(&m_childLock);
        auto it = std::find_if(m_children.begin(), m_children.end(), match);
        if (it == m_children.end())
            return false;
        // Before the erase, which may drop the last reference to the child. The walk locks the
        // lists of the child's subtree, not the one locked here.
        releaseRenderers(**it);
        m_children.erase(it);
    }
    dirtyBound(false);
    return true;
}

// As with children, the predicate must reject null and runs under the write lock. The renderer is
// freed while the list still holds the drawable.
bool Node::removeDrawableWhere(const std::function<bool(const std::shared_ptr<Drawable> &)> &match)
{
    {
        QWriteLocker lock(&m_drawableLock);
        auto it = std::find_if(m_drawables.begin(), m_drawables.end(), match);
        if (it == m_drawables.end())
            return false;
        if (auto r = (*it)->render())
            r->free();
        m_drawables.erase(it);
        noteDrawables();
    }
    dirtyBound(false);
    return true;
}

// Works through the drawable's own parent, so it can be called on a node that does not hold the
// drawable.
bool Node::deleteDrawable(const std::shared_ptr<Drawable> &drawable)
{
    if (!drawable)
        return false;
    auto p = drawable->parent();
    return p ? p->removeDrawable(drawable) : false;
}

void Node::releaseRenderers(Node &node)
{
    ReleaseRenderFunctor release;
    node.traverseDrawable(release);
}

void Node::clearChild()
{
    // Must come before the clear, since the walk reaches the subtree through the child list. It
    // also frees the renderers of this node's own drawables, which stay in their list.
    releaseRenderers(*this);
    {
        QWriteLocker lock(&m_childLock);
        m_children.clear();
    }
    dirtyBound(false);
}

void Node::clearDrawable()
{
    {
        QWriteLocker lock(&m_drawableLock);
        for (const auto &d : m_drawables)
            if (d && d->render())
                d->render()->free();
        m_drawables.clear();
        noteDrawables();
    }
    dirtyBound(false);
}

void Node::clearAll()
{
    clearChild();
    clearDrawable();
}

// The count holds for the moment of the read; another thread may change the list right after.
int Node::childCount() const
{
    QReadLocker lock(&m_childLock);
    return int(m_children.size());
}

int Node::drawableCount() const
{
    QReadLocker lock(&m_drawableLock);
    return int(m_drawables.size());
}

bool Node::hasChild() const
{
    QReadLocker lock(&m_childLock);
    return !m_children.empty();
}

bool Node::hasDrawable() const
{
    QReadLocker lock(&m_drawableLock);
    return !m_drawables.empty();
}

std::shared_ptr<Node> Node::getChildNode(int index) const
{
    return entryAt(m_children, index);
}

std::shared_ptr<Drawable> Node::getDrawable(int index) const
{
    return entryAt(m_drawables, index);
}

int Node::getChildNodeIndex(const std::shared_ptr<Node> &child) const
{
    return indexIn(m_children, child);
}

int Node::getDrawableIndex(const std::shared_ptr<Drawable> &drawable) const
{
    return indexIn(m_drawables, drawable);
}

bool Node::containChild(const std::shared_ptr<Node> &child) const
{
    QReadLocker lock(&m_childLock);
    return indexIn(m_children, child) >= 0;
}

bool Node::containDrawable(const std::shared_ptr<Drawable> &drawable) const
{
    QReadLocker lock(&m_drawableLock);
    return indexIn(m_drawables, drawable) >= 0;
}

// The start node is tested whether visible or not; visibility counts from its children down.
std::shared_ptr<Node> Node::findNode(const QString &name)
{
    std::shared_ptr<Node> self = shared_from_this();
    if (getName() == name)
        return self;
    return findBelow(name);
}

// The node walk of findNode with the name test in place of the functor: the same visits in the
// same order. Nothing is called out, so each child list is walked under its read lock instead of
// through a copy.
std::shared_ptr<Node> Node::findBelow(const QString &name) const
{
    // Held during the descent, so the read locks from the start node to the current one are all
    // taken, parent before child.
    QReadLocker lock(&m_childLock);
    prefetchFamily(m_children.data(), m_children.data() + m_children.size(), Ahead::Names);
    for (const auto &child : m_children) {
        if (!child || !entered(*child))
            continue;
        // A child is tested before its subtree, and its subtree before the next sibling.
        if (sameName(child->getName(), name))
            return child;
        if (std::shared_ptr<Node> found = child->findBelow(name))
            return found;
    }
    return nullptr;
}

// A node's own drawables are tested before those of its children, so a match higher on the same
// branch wins.
std::shared_ptr<Drawable> Node::findDrawable(const QString &name)
{
    FindDrawableFunctor f(name);
    traverseDrawable(f);
    return f.found;
}

void Node::setDocument(Document *document)
{
    // Null is ignored, so a document once set can be replaced but not cleared here.
    if (!document)
        return;
    m_document = document;
    for (const auto &c : m_children)
        if (c)
            c->setDocument(document);
    for (const auto &d : m_drawables)
        if (d)
            d->setDocument(document);
}

void Node::setVisible(bool visible)
{
    m_visible = visible;
    // getBound leaves hidden content out, so a change of visibility changes the bounds above.
    dirtyBound(false);
    auto para = std::make_shared<IPara>();
    para->addPara("Visible", visible);
    // Sent on each call, even when the value is the same as before.
    emit signalNotify(0, para);
}

// Looks at the child's own flag, not at its ancestors'; an index outside the list gives false.
bool Node::isChildNodeVisible(int index) const
{
    auto c = getChildNode(index);
    return c ? c->visible() : false;
}

void Node::setChildNodeVisible(int index, bool visible)
{
    if (auto c = getChildNode(index))
        c->setVisible(visible);
}

bool Node::addClipPlaneEquation(const ClipPlaneEqu &equation)
{
    const int limit = GLInfoSource::instance()->maxClipPlanes();
    // At the limit the new plane is dropped and the caller gets false; the planes already there
    // stay.
    if (int(m_clipPlanes.size()) >= limit) {
        qDebug(" too many clip plane");
        return false;
    }
    m_clipPlanes.push_back(equation);
    return true;
}

bool Node::addClipPlane(const Point3<float> &point, const Point3<float> &normal)
{
    ClipPlaneEqu e;
    e[0] = normal[0];
    e[1] = normal[1];
    e[2] = normal[2];
    // Chosen so that the point satisfies the equation. Point (0, 0, 2) with normal (0, 0, 1) gives
    // -2; (0, 0, 5) then yields 5 - 2 = 3, on the normal's side. The normal is used at the length
    // given.
    e[3] = -(normal[0] * point[0] + normal[1] * point[1] + normal[2] * point[2]);
    return addClipPlaneEquation(e);
}

bool Node::addClipPlane(const Point4<double> &equation)
{
    ClipPlaneEqu e;
    for (int i = 0; i < 4; ++i)
        e[i] = equation[i];
    return addClipPlaneEquation(e);
}

bool Node::addClipPlane(const Plane &plane)
{
    ClipPlaneEqu e;
    for (unsigned int i = 0; i < 4; ++i)
        e[int(i)] = double(plane[i]);
    return addClipPlaneEquation(e);
}

void Node::dirtyBound(bool force)
{
    // Without force the climb ends at the first node already marked invalid; with force it goes on
    // to the root.
    if (!force && !m_boundValid)
        return;
    m_boundValid = false;
    if (auto p = parent())
        p->dirtyBound(force);
}

// The walks hold no lock while they call out: a functor may change the node it visits.
Node::NodeList Node::childrenSnapshot() const
{
    QReadLocker lock(&m_childLock);
    return m_children;
}

Node::DrawableList Node::drawablesSnapshot() const
{
    QReadLocker lock(&m_drawableLock);
    return m_drawables;
}

// Only addresses are read here: another node's lists are read under its lock, later, and the
// places of their entries come from the hints, which may be stale but never torn.
void Node::prefetchFamily(const std::shared_ptr<Node> *first, const std::shared_ptr<Node> *last, Ahead ahead)
{
    // The first pass asks for parts of the nodes themselves. The second reads pointers out of
    // those nodes, so doing both in one loop would wait for each node in turn.
    for (auto *p = first; p != last; ++p)
        if (Node *n = p->get()) {
            nodePrefetch(&n->m_children);
            // This takes the address of the node's name; the characters behind it are fetched in
            // the second pass.
            if (ahead == Ahead::Names)
                nodePrefetch(&n->getName());
            else
                nodePrefetch(countsOf(*p));
        }
    for (auto *p = first; p != last; ++p) {
        Node *n = p->get();
        if (!n)
            continue;
        nodePrefetch(n->m_childrenAt.load(std::memory_order_relaxed));
        if (ahead == Ahead::Names) {
            nodePrefetch(*reinterpret_cast<void *const *>(&n->getName()));
        } else if (ahead == Ahead::Drawables) {
            nodePrefetch(n->m_drawablesAt.load(std::memory_order_relaxed));
            // A drawable made by make_shared has its counts just before it; copying the
            // pointer writes there.
            const auto drawable = reinterpret_cast<uintptr_t>(n->m_firstDrawableAt.load(std::memory_order_relaxed));
            // Null when the node has no drawables. For a drawable not made by make_shared the
            // fetch before it is merely wasted.
            if (drawable) {
                nodePrefetch(reinterpret_cast<const void *>(drawable - sizeof(long)));
                nodePrefetch(reinterpret_cast<const void *>(drawable));
            }
        }
    }
}

// To be called under the write lock after a change of the list, as the buffer may have moved or
// the first entry changed.
void Node::noteDrawables()
{
    m_drawablesAt.store(m_drawables.data(), std::memory_order_relaxed);
    m_firstDrawableAt.store(m_drawables.empty() ? nullptr : m_drawables.front().get(), std::memory_order_relaxed);
}

// Returns where this node's copies begin. The caller walks from there to the size right after the
// call and then cuts the stack back to that index.
size_t Node::pushChildren(WalkStacks &stacks, Ahead ahead) const
{
    const size_t first = stacks.nodes.size();
    QReadLocker lock(&m_childLock);
    // Before the copy, whose count increments would otherwise wait for one child after another.
    prefetchFamily(m_children.data(), m_children.data() + m_children.size(), ahead);
    stacks.nodes.insert(stacks.nodes.end(), m_children.begin(), m_children.end());
    return first;
}

void Node::traverseNode(NodeFunctor &functor)
{
    // Keeps the node alive during the walk, even if the functor removes it from its parent. It is
    // passed to the functor whether visible or not.
    const std::shared_ptr<Node> self = shared_from_this();
    functor(self);
    if (!functor.m_continue)
        return;
    WalkStacks stacks;
    walkNodes(functor, stacks);
}

// This node is passed already; its entered descendants follow in pre-order.
bool Node::walkNodes(NodeFunctor &functor, WalkStacks &stacks)
{
    // With children A and B, and C below A, the stack goes [A, B], then [A, B, C] while A is
    // walked, then [A, B] again for B.
    const size_t first = pushChildren(stacks, Ahead::Lists), end = stacks.nodes.size();
    for (size_t i = first; i < end; ++i) {
        // The stack may grow under the child's walk: the entry is read again by index.
        Node *child = stacks.nodes[i].get();
        if (!child || !entered(*child))
            continue;
        functor(stacks.nodes[i]);
        // A stopped walk leaves its entries on the stack; they go when traverseNode destroys the
        // stacks.
        if (!functor.m_continue || !child->walkNodes(functor, stacks))
            return false;
    }
    stacks.nodes.resize(first);
    return true;
}

void Node::traverseDrawable(DrawableFunctor &functor)
{
    // Keeps the node alive and, like every functor walk, refuses a node nobody owns.
    const std::shared_ptr<Node> self = shared_from_this();
    WalkStacks stacks;
    walkDrawables(functor, stacks);
}

bool Node::walkDrawables(DrawableFunctor &functor, WalkStacks &stacks)
{
    {
        // The one buffer is reused by each node of the walk; its capacity stays after clear, so
        // few nodes need an allocation.
        DrawableList &own = stacks.drawables;
        own.clear();
        {
            QReadLocker lock(&m_drawableLock);
            own.insert(own.end(), m_drawables.begin(), m_drawables.end());
        }
        // Each copy goes to the functor as its argument: one count up and down per drawable.
        for (auto &d : own) {
            if (!d)
                continue;
            // The move leaves a null entry behind, which the next clear discards.
            functor(std::move(d));
            if (!functor.m_continue)
                return false;
        }
    }
    // Copied after the functor has seen the drawables, so children it adds to or removes from this
    // node there are taken into account.
    const size_t first = pushChildren(stacks, Ahead::Drawables), end = stacks.nodes.size();
    for (size_t i = first; i < end; ++i) {
        Node *child = stacks.nodes[i].get();
        if (child && entered(*child) && !child->walkDrawables(functor, stacks))
            return false;
    }
    stacks.nodes.resize(first);
    return true;
}

void Node::traverseDrawableAndMatrix(DrawableFunctor &functor)
{
    const std::shared_ptr<Node> self = shared_from_this();
    walkDrawablesAndMatrix(functor);
}

bool Node::walkDrawablesAndMatrix(DrawableFunctor &functor)
{
    // Both scopes last until this method returns, so they cover the drawables and the whole
    // subtree, and they end in reverse order. The flag tells them whether a GL context is current.
    GLNodeMatrixScope matrix(*this, QOpenGLContext::currentContext() != nullptr);
    // The node's planes hold for its children as well.
    GLClipPlaneScope clip(m_clipPlanes, QOpenGLContext::currentContext() != nullptr);
    {
        // The inner block drops this copy before the descent.
        const DrawableList snapshot = drawablesSnapshot();
        for (const auto &d : snapshot) {
            if (!d)
                continue;
            functor(d);
            if (!functor.m_continue)
                return false;
        }
    }
    const NodeList snapshot = childrenSnapshot();
    // Hidden children are entered too; a functor that cares must test visibility itself.
    for (const auto &child : snapshot)
        if (child && !child->walkDrawablesAndMatrix(functor))
            return false;
    return true;
}

// The functor gets the descendants but not the start node, unlike in traverseNode, and the start
// node's matrix is not applied here.
void Node::traverseNodeAndMatrix(NodeFunctor &functor)
{
    const std::shared_ptr<Node> self = shared_from_this();
    walkNodesAndMatrix(functor);
}

bool Node::walkNodesAndMatrix(NodeFunctor &functor)
{
    const NodeList snapshot = childrenSnapshot();
    for (const auto &child : snapshot) {
        if (!child)
            continue;
        // Stays in force for the child's own walk below, so matrices add up along the path.
        GLNodeMatrixScope matrix(*child, QOpenGLContext::currentContext() != nullptr);
        {
            // These are the parent's planes, in force for the functor's call on this child and
            // ended before the descent; the child's walk then sets its own planes for its
            // children.
            GLClipPlaneScope clip(m_clipPlanes, QOpenGLContext::currentContext() != nullptr);
            functor(child);
        }
        if (!functor.m_continue || !child->walkNodesAndMatrix(functor))
            return false;
    }
    return true;
}

} // namespace core
