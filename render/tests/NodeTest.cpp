// Scene nodes: structure, walks, finds, masks, clip planes and concurrent functor walks.
#include "SceneDoubles.h"
#include "scene/GLInfo.h"
#include "scene/Node.h"
#include "scene/NodeVisitor.h"
#include "scene/Plane.h"
#include "zytest/MessageCapture.h"
#include <gtest/gtest.h>
#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <tuple>

using namespace scenetest;
using core::Node;
using core::NodeVisitor;
using P3 = core::Point3<float>;

namespace {
// Nodes are created with make_shared because findNode hands out shared pointers to the nodes
// themselves; one made on the stack throws there.
std::shared_ptr<Node> node(const QString &name)
{
    auto n = std::make_shared<Node>();
    n->setName(name);
    return n;
}

std::shared_ptr<PlainDrawable> drawable(const QString &name)
{
    auto d = std::make_shared<PlainDrawable>();
    d->setName(name);
    return d;
}

// Collects node names in walk order. It ends a walk by clearing m_continue, while the return value
// stays true, so the stop tests exercise that flag alone.
class NameCollector : public core::NodeFunctor
{
public:
    // The default of -1 can never equal a list size, so a collector made without an argument runs
    // to the end of the walk.
    explicit NameCollector(int stopAfter = -1) : m_stopAfter(stopAfter) {}
    bool operator()(std::shared_ptr<Node> n) override
    {
        names << n->getName();
        // The check comes after the append, so the name that reaches the limit is still recorded:
        // NameCollector(3) on the sample tree ends with root, a and a_x.
        if (names.size() == m_stopAfter)
            m_continue = false;
        return true;
    }
    QStringList names;

private:
    int m_stopAfter;
};

class DrawableCollector : public core::DrawableFunctor
{
public:
    bool operator()(std::shared_ptr<core::Drawable> d) override
    {
        names << d->getName();
        return true;
    }
    QStringList names;
};

// Records the nodes that apply reaches, with the path seen there.
class RecordingVisitor : public NodeVisitor
{
public:
    using NodeVisitor::NodeVisitor;
    void apply(Node &n) override
    {
        // Name and path are noted before traverse, so visited is in the order of arrival and each
        // path is the one that led to this node, with the node itself included.
        visited << n.getName();
        QStringList path;
        for (Node *p : getNodePath())
            path << p->getName();
        paths << path.join("/");
        // The visitor moves on only through this call; without it a walk in any mode would end at
        // the node accept was called on.
        traverse(n);
    }
    QStringList visited;
    QStringList paths;
};

// root
//   a (drawables a1, a2)
//     a_x
//   b (hidden; drawable b1)
//     b_y (drawable y1)
//   c
struct Tree
{
    // The members keep their own shared pointers to the nodes, so a node taken out of the tree
    // stays alive and can still be inspected.
    std::shared_ptr<Node> root = node("root"), a = node("a"), ax = node("a_x"), b = node("b"),
                          by = node("b_y"), c = node("c");
    Tree()
    {
        root->addChild(a);
        a->addChild(ax);
        root->addChild(b);
        b->addChild(by);
        root->addChild(c);
        // The root has a drawable too, so a full drawable walk yields r1, a1, a2, b1, y1.
        root->addDrawable(drawable("r1"));
        a->addDrawable(drawable("a1"));
        a->addDrawable(drawable("a2"));
        b->addDrawable(drawable("b1"));
        by->addDrawable(drawable("y1"));
        // Only b carries the hidden flag. b_y stays visible itself, which lets the tests tell
        // skipping a subtree from skipping a single node.
        b->setVisible(false);
    }
};

// Resets the process-wide switch whatever a test does.
struct ControlScope
{
    explicit ControlScope(bool v) { core::NodeControl::ControlTaverseDrawableVisible = v; }
    // This writes true, not the former value, so scopes must not be nested: the end of an inner
    // one would also end the effect of the outer.
    ~ControlScope() { core::NodeControl::ControlTaverseDrawableVisible = true; }
};

// Reports a chosen clip plane limit, so that the refusal can be tested without a GL context.
class FixedClipPlanes : public core::GLInfoSource
{
public:
    explicit FixedClipPlanes(int n) : m_n(n) {}
    int maxClipPlanes() const override { return m_n; }

private:
    int m_n;
};
} // namespace

// Adding the same pointer again must not create a second entry, and adding null must leave the
// count at 1. Both kinds of addition also set the parent link.
TEST(Node, AddingTwiceLeavesOneEntry)
{
    auto root = node("root");
    auto child = node("child");
    auto d = drawable("d");
    root->addChild(child);
    root->addChild(child);
    root->addDrawable(d);
    root->addDrawable(d);
    EXPECT_EQ(root->childCount(), 1);
    EXPECT_EQ(root->drawableCount(), 1);
    EXPECT_EQ(child->parent(), root);
    EXPECT_EQ(d->parent(), root);
    root->addChild(nullptr);
    root->addDrawable(nullptr);
    EXPECT_EQ(root->childCount(), 1);
}

// Each call gets something the root does not hold: a null name, an unknown name, an index out of
// range, a null pointer or a stranger. The root has children 0 to 2 and one drawable, so index 3
// and drawable index 1 are the first ones past the end.
TEST(Node, BadInputIsANoOp)
{
    Tree t;
    EXPECT_FALSE(t.root->removeChild(QString()));
    EXPECT_FALSE(t.root->removeChild(QString("nobody")));
    EXPECT_FALSE(t.root->removeChild(7));
    EXPECT_FALSE(t.root->removeChild(-1));
    EXPECT_FALSE(t.root->removeChild(std::shared_ptr<Node>()));
    EXPECT_FALSE(t.root->removeChild(node("stranger")));
    EXPECT_FALSE(t.root->removeDrawable(QString()));
    EXPECT_FALSE(t.root->removeDrawable(3));
    EXPECT_FALSE(t.root->removeDrawable(std::shared_ptr<core::Drawable>()));
    EXPECT_FALSE(Node::deleteDrawable(nullptr));
    // The static call is given no node, and a drawable without a parent offers none to remove it
    // from, so the answer is false.
    EXPECT_FALSE(Node::deleteDrawable(drawable("orphan")));
    EXPECT_EQ(t.root->childCount(), 3);
    EXPECT_EQ(t.root->getChildNode(3), nullptr);
    EXPECT_EQ(t.root->getChildNode(-1), nullptr);
    EXPECT_EQ(t.root->getDrawable(1), nullptr);
    EXPECT_EQ(t.root->getChildNodeIndex(node("x")), -1);
    EXPECT_EQ(t.root->getDrawableIndex(nullptr), -1);
    EXPECT_FALSE(t.root->isChildNodeVisible(9));
    // Nothing is returned here, so the check is simply that an index past the end does no harm.
    t.root->setChildNodeVisible(9, false);
    EXPECT_EQ(t.root->findNode("nobody"), nullptr);
    EXPECT_EQ(t.root->findDrawable("nobody"), nullptr);
}

TEST(Node, RemovalKeepsOrderAndLinks)
{
    Tree t;
    EXPECT_TRUE(t.root->removeChild(QString("b")));
    // With b gone from the middle, c moves from index 2 to index 1, and after the removal of a to
    // index 0.
    EXPECT_EQ(t.root->getChildNodeIndex(t.c), 1);
    EXPECT_EQ(t.b->parent(), t.root);  // the removed node keeps its link
    EXPECT_TRUE(t.root->removeChild(0));
    EXPECT_EQ(t.root->getChildNode(0), t.c);
    // Held in a local pointer so that the drawable outlives its removal from a.
    auto a2 = t.a->getDrawable(1);
    EXPECT_TRUE(Node::deleteDrawable(a2));
    EXPECT_EQ(t.a->drawableCount(), 1);
    EXPECT_TRUE(t.a->removeDrawable(QString("a1")));
    EXPECT_FALSE(t.a->hasDrawable());
    // The root still has c and r1 at this point, so clearAll has one child and one drawable to
    // take out.
    t.root->clearAll();
    EXPECT_FALSE(t.root->hasChild());
    EXPECT_FALSE(t.root->hasDrawable());
}

TEST(Node, RemovingASubtreeReleasesItsRenderers)
{
    Tree t;
    auto mesh = std::make_shared<TestMesh>();
    auto render = std::make_shared<RecordingRender>();
    render->mode().colorMode = core::CMPerVert;
    mesh->setRender(render);
    // The mesh hangs on b_y, one level below the node that is removed, so its renderer is freed
    // only if the release goes down the whole subtree.
    t.by->addDrawable(mesh);
    ControlScope hidden(false);  // the hidden subtree is released all the same
    ASSERT_TRUE(t.root->removeChild(t.b));
    EXPECT_EQ(render->frees, 1);
    EXPECT_EQ(render->value("ColorMode").toInt(), int(core::CMPerVert));
}

// Covers the two ways a drawable leaves its node. The first count is read before clearDrawable
// runs, so the free of r1 is known to come from removeDrawable.
TEST(Node, RemovingAndClearingDrawablesFreesTheirRenderers)
{
    auto n = node("n");
    auto d1 = drawable("d1"), d2 = drawable("d2");
    auto r1 = std::make_shared<RecordingRender>(), r2 = std::make_shared<RecordingRender>();
    d1->setRender(r1);
    d2->setRender(r2);
    n->addDrawable(d1);
    n->addDrawable(d2);
    n->removeDrawable(d1);
    EXPECT_EQ(r1->frees, 1);
    n->clearDrawable();
    EXPECT_EQ(r2->frees, 1);
}

TEST(Node, DocumentIsHandedDown)
{
    auto *doc = reinterpret_cast<core::Document *>(0x1000);  // only stored, never used
    Tree t;
    t.root->setDocument(doc);
    EXPECT_EQ(t.by->getDocument(), doc);
    EXPECT_EQ(t.by->getDrawable(0)->getDocument(), doc);
    // Null does not take a document away: the root keeps the one it was given before.
    t.root->setDocument(nullptr);
    EXPECT_EQ(t.root->getDocument(), doc);
    auto late = node("late");
    auto lateChild = node("lateChild");
    auto d = drawable("d");
    // The small subtree is complete before it gets a document. Attaching its top to c must then
    // hand the document down two levels, to the drawable of lateChild.
    late->addChild(lateChild);
    lateChild->addDrawable(d);
    t.c->addChild(late);
    EXPECT_EQ(d->getDocument(), doc);
}

TEST(Node, DirtyBoundStopsAtTheFirstDirtyAncestor)
{
    Tree t;
    struct Validate : Node
    {
        static void mark(Node &n) { static_cast<Validate &>(n).m_boundValid = true; }
    };
    Validate::mark(*t.root);
    // With false the climb ends at a node that is already dirty, so it never gets to the root,
    // which was just marked valid.
    t.ax->dirtyBound(false);  // a_x and a are already dirty
    EXPECT_TRUE(t.root->boundValid());
    // With true the climb goes on past the dirty a_x and a, and the root loses its valid mark.
    t.ax->dirtyBound(true);
    EXPECT_FALSE(t.root->boundValid());
}

TEST(Node, FunctorWalksArePreOrderAndFollowTheVisibilitySwitch)
{
    Tree t;
    {
        // The switch is still true in this block, so the walks enter the hidden b and what lies
        // under it.
        NameCollector all;
        t.root->traverseNode(all);
        EXPECT_EQ(all.names.join(","), "root,a,a_x,b,b_y,c");
        DrawableCollector drawables;
        t.root->traverseDrawable(drawables);
        EXPECT_EQ(drawables.names.join(","), "r1,a1,a2,b1,y1");
    }
    ControlScope drawing(false);
    NameCollector visible;
    t.root->traverseNode(visible);
    // Leaving out b drops b_y as well, although b_y is itself visible: the walk does not look
    // beneath a skipped node.
    EXPECT_EQ(visible.names.join(","), "root,a,a_x,c");
    DrawableCollector fromHidden;
    t.b->traverseDrawable(fromHidden);  // the start node's own drawables always pass
    EXPECT_EQ(fromHidden.names.join(",").toStdString(), "b1,y1");
    t.a->getDrawable(0)->setVisible(false);  // a drawable's own flag is not looked at
    DrawableCollector drawables;
    t.root->traverseDrawable(drawables);
    EXPECT_EQ(drawables.names.join(","), "r1,a1,a2");
}

// A functor may change the node it visits: the walks take their copies under the lock and call
// out without it (a held read lock made the removal wait for ever).
TEST(Node, FunctorsMayRemoveWhatTheyVisit)
{
    Tree t;
    struct RemoveDrawables : core::DrawableFunctor {
        std::shared_ptr<Node> owner;
        bool operator()(std::shared_ptr<core::Drawable> d) override
        {
            owner->removeDrawable(d);
            return true;
        }
    } removeDrawables;
    removeDrawables.owner = t.a;
    // The first removal shortens the live list, yet a2 is still visited, because the walk goes
    // over its copy.
    t.a->traverseDrawable(removeDrawables);
    EXPECT_FALSE(t.a->hasDrawable());

    struct RemoveChildren : core::NodeFunctor {
        std::shared_ptr<Node> parent;
        bool operator()(std::shared_ptr<Node> n) override
        {
            // The walk calls the functor for the start node first, and the root is not its own
            // child. For deeper nodes such as a_x the removal finds nothing in the root and does
            // nothing.
            if (n != parent)
                parent->removeChild(n);
            return true;
        }
    } removeChildren;
    removeChildren.parent = t.root;
    t.root->traverseNode(removeChildren);
    EXPECT_FALSE(t.root->hasChild());
}

TEST(Node, FunctorThatStopsGetsNoFurtherCall)
{
    Tree t;
    NameCollector first(1);
    t.root->traverseNode(first);
    EXPECT_EQ(first.names, QStringList{"root"});
    // Here the stop comes two levels down, so it must pass through the levels above and also keep
    // b and c from being visited.
    NameCollector three(3);
    t.root->traverseNode(three);
    EXPECT_EQ(three.names.join(","), "root,a,a_x");
}

TEST(Node, FindsTestTheStartFirstAndRespectTheSwitch)
{
    Tree t;
    // In pre-order a comes before c, so the search by this name must give the first child and not
    // the last.
    t.c->setName("a");  // a second "a": the first in pre-order wins
    EXPECT_EQ(t.root->findNode("root"), t.root);
    EXPECT_EQ(t.root->findNode("a"), t.a);
    EXPECT_EQ(t.root->findNode("b_y"), t.by);
    EXPECT_EQ(t.root->findDrawable("y1"), t.by->getDrawable(0));
    ControlScope drawing(false);
    // A find obeys the same switch as the walks: b_y exists, but it sits under a hidden node that
    // is now not entered.
    EXPECT_EQ(t.root->findNode("b_y"), nullptr);
    EXPECT_EQ(t.root->findDrawable("y1"), nullptr);
    // This node is on the stack and no shared pointer owns it, so asking it for a shared pointer
    // to itself throws bad_weak_ptr.
    Node unowned;
    EXPECT_THROW(unowned.findNode("x"), std::bad_weak_ptr);
}

TEST(Node, VisitorModes)
{
    Tree t;
    RecordingVisitor none;  // mode 0: only the node accept was called on
    t.root->accept(none);
    EXPECT_EQ(none.visited, QStringList{"root"});
    RecordingVisitor down(NodeVisitor::TRAVERSE_ALL_CHILDREN);
    t.root->accept(down);
    EXPECT_EQ(down.visited.join(","), "root,a,a_x,b,b_y,c");  // the visitor walk ignores visibility
    // Entry 4 belongs to b_y, the fifth node visited. Its path runs from the start node down to
    // the node itself.
    EXPECT_EQ(down.paths[4], "root/b/b_y");
    // Each node put on the path is taken off again when its visit ends, so nothing is left over
    // after the walk.
    EXPECT_TRUE(down.getNodePath().empty());
    RecordingVisitor other(NodeVisitor::TraversalMode(7));  // anything else acts as children
    t.a->accept(other);
    EXPECT_EQ(other.visited.join(","), "a,a_x");
    RecordingVisitor up(NodeVisitor::TRAVERSE_PARENTS);
    t.by->accept(up);
    EXPECT_EQ(up.visited.join(","), "b_y,b,root");
    // Going up, the nodes are visited from b_y to the root, but the path still reads from the root
    // downwards. Parents are therefore put in front, and the last visit sees the complete path.
    EXPECT_EQ(up.paths[2], "root/b/b_y");
    EXPECT_TRUE(up.getNodePath().empty());
}

TEST(Node, VisitorMasks)
{
    Tree t;
    // A mask of 0 shares no bit with any traversal mask, so b is refused and b_y, reachable only
    // through it, is not visited either.
    t.b->setNodeMask(0);
    RecordingVisitor v(NodeVisitor::TRAVERSE_ALL_CHILDREN);
    t.root->accept(v);
    EXPECT_EQ(v.visited.join(","), "root,a,a_x,c");
    RecordingVisitor overridden(NodeVisitor::TRAVERSE_ALL_CHILDREN);
    // The override is combined with the node's own mask before the test. For b that makes 0 |
    // 0x10, which meets the default traversal mask of all ones, so all six nodes are visited.
    overridden.setNodeMaskOverride(0x10);
    t.root->accept(overridden);
    EXPECT_EQ(overridden.visited.size(), 6);
    RecordingVisitor blind(NodeVisitor::TRAVERSE_ALL_CHILDREN);
    // A traversal mask of 0 has no bit to share, so even an override of all ones lets nothing
    // through, not even the start node.
    blind.setTraversalMask(0);
    blind.setNodeMaskOverride(0xFFFFFFFF);
    t.root->accept(blind);
    EXPECT_TRUE(blind.visited.isEmpty());
    EXPECT_TRUE(blind.getNodePath().empty());
    t.a->setNodeMask(0x2);
    RecordingVisitor disjoint(NodeVisitor::TRAVERSE_ALL_CHILDREN);
    // 0x2 and 0x1 have no common bit. The test applies to the node accept is called on, not just
    // to its children.
    disjoint.setTraversalMask(0x1);
    t.a->accept(disjoint);
    EXPECT_TRUE(disjoint.visited.isEmpty());
}

TEST(NodeVisitor, DefaultsAndCopies)
{
    // Overrides the eye point alone, to show that the view point falls back on it.
    struct Eye : NodeVisitor
    {
        core::Point3<float> getEyePoint() const override { return P3(1, 2, 3); }
    };
    NodeVisitor v;
    EXPECT_EQ(v.getTraversalMode(), NodeVisitor::TRAVERSE_NONE);
    EXPECT_EQ(v.getVisitorType(), NodeVisitor::NODE_VISITOR);
    EXPECT_EQ(v.getTraversalNumber(), 0xFFFFFFFFu);
    EXPECT_EQ(v.getTraversalMask(), 0xFFFFFFFFu);
    EXPECT_EQ(v.getNodeMaskOverride(), 0u);
    EXPECT_STREQ(v.libraryName(), "core");
    EXPECT_STREQ(v.className(), "NodeVisitor");
    EXPECT_EQ(Eye().getViewPoint(), P3(1, 2, 3));
    // The base visitor has no eye of its own and answers 0 for this point.
    EXPECT_EQ(v.getDistanceToEyePoint(P3(5, 5, 5), true), 0.0f);
    v.setTraversalMask(6);
    v.setNodeMaskOverride(1);
    Node n;
    // The path holds plain pointers, so the node must outlive its use there. One entry is pushed
    // to show that a copied visitor takes the current path along with its masks.
    v.pushOntoNodePath(&n);
    NodeVisitor copy(v);
    EXPECT_EQ(copy.getTraversalMask(), 6u);
    EXPECT_EQ(copy.getNodeMaskOverride(), 1u);
    EXPECT_EQ(copy.getNodePath().size(), 1u);
}

TEST(Node, VisibilityIsAnnouncedAndDirtiesTheBound)
{
    Tree t;
    int calls = 0;
    // The parameter object carries the new state, so hiding c must announce Visible as false, and
    // must do so once.
    QObject::connect(t.c.get(), &Node::signalNotify, [&](int code, std::shared_ptr<IPara> p) {
        ++calls;
        EXPECT_EQ(code, 0);
        EXPECT_FALSE(p->valueBool("Visible"));
    });
    t.root->setChildNodeVisible(2, false);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(t.root->isChildNodeVisible(2));
    EXPECT_STREQ(t.c->metaObject()->className(), "core::Node");
    // Qt keeps signal signatures and class names as text and compares them as such. Lookups by
    // string therefore depend on this exact spelling, without std:: in front of shared_ptr.
    EXPECT_NE(t.c->metaObject()->indexOfSignal("signalNotify(int,shared_ptr<IPara>)"), -1);
    EXPECT_NE(t.c->qt_metacast("std::enable_shared_from_this<Node>"), nullptr);
}

TEST(Node, AddingAMeshWithATreeTypeBuildsItsIntersectionTree)
{
    // The scope must be in place before the mesh is added, since it records the trees made and how
    // often each was built.
    TreeFactoryScope factory;
    auto n = node("n");
    auto mesh = std::make_shared<TestMesh>();
    auto plain = drawable("plain");
    n->addDrawable(mesh, 5);
    // A drawable that is not a mesh is accepted with the same argument, but gets no tree and its
    // type stays 0.
    n->addDrawable(plain, 5);
    ASSERT_NE(mesh->tree(), nullptr);
    EXPECT_EQ(mesh->intersectionTreeType(), 5);
    EXPECT_EQ(factory.made.at(0)->builds, 1);
    EXPECT_EQ(plain->intersectionTreeType(), 0);
}

TEST(Node, ClipPlaneFormsAndTheLimit)
{
    auto n = node("n");
    ASSERT_TRUE(n->addClipPlane(P3(0, 0, 5), P3(0, 0, 2)));
    // The last term is minus the dot product of the two points: 5 * 2 gives -10. Scaling the
    // normal to unit length would have given a smaller number.
    EXPECT_DOUBLE_EQ(n->getClipPlanelList()[0][3], -10.0);  // normal kept as given
    ASSERT_TRUE(n->addClipPlane(core::Point4<double>(0.1, 0.2, 0.3, 0.4)));
    // 0.1 has no exact float form, so this comparison would fail if the value passed through a
    // float on its way into the list.
    EXPECT_DOUBLE_EQ(n->getClipPlanelList()[1][0], 0.1);
    ASSERT_TRUE(n->addClipPlane(core::Plane(1, 0, 0, -0.5f)));
    EXPECT_DOUBLE_EQ(n->getClipPlanelList()[2][3], -0.5);
    // The three planes above would count towards the limit, so the loop has to start from an empty
    // list.
    n->clearAllClipPlanes();
    // Without a context the GL minimum applies.
    for (int i = 0; i < core::GLInfoSource::MinClipPlanes; ++i)
        EXPECT_TRUE(n->addClipPlane(core::Plane(0, 0, 1, float(i))));
    // Capturing starts after the accepted planes, so the one expected line belongs to the plane
    // that is refused.
    zytest::MessageCapture capture;
    EXPECT_FALSE(n->addClipPlane(core::Plane(0, 0, 1, 99)));
    EXPECT_EQ(capture.lines(), QStringList{" too many clip plane"});
    EXPECT_EQ(n->getClipPlanelList().size(), 6u);
}

TEST(Node, FifthClipPlaneOnAGLWithFourIsRefused)
{
    // The source is set for the whole process. It is reset before the last checks, and the checks
    // in between do not end the test, so later tests do not inherit the limit of 4.
    core::GLInfoSource::setInstance(std::make_shared<FixedClipPlanes>(4));
    auto n = node("n");
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(n->addClipPlane(core::Plane(0, 0, 1, float(i))));
    zytest::MessageCapture capture;
    EXPECT_FALSE(n->addClipPlane(P3(0, 0, 0), P3(1, 0, 0)));
    core::GLInfoSource::setInstance(nullptr);
    EXPECT_EQ(capture.count(" too many clip plane"), 1);
    EXPECT_EQ(n->getClipPlanelList().size(), 4u);
}

// One thread adds and removes drawables while another walks: every walk sees a prefix
// d0..dk of the drawables in order, never a torn list.
TEST(Node, FunctorWalksSeeConsistentSnapshotsWhileAnotherThreadEdits)
{
    auto root = node("root");
    auto edited = node("edited");
    root->addChild(node("before"));
    root->addChild(edited);
    std::vector<std::shared_ptr<PlainDrawable>> pool;
    // Each name carries its position in the pool, so a reader can test a list for being a prefix
    // by comparing names with indexes.
    for (int i = 0; i < 16; ++i)
        pool.push_back(drawable(QString("d%1").arg(i)));
    std::atomic<bool> stop{false};
    std::atomic<int> walks{0}, bad{0};
    std::thread writer([&] {
        // Edits go on until the walker has walked a while, however late its thread starts.
        for (int round = 0; round < 3000 || walks < 200; ++round) {
            for (auto &d : pool)
                edited->addDrawable(d);
            // Removal runs from the back, so between any two edits the list is d0 to some dk
            // without a gap. Removing from the front would leave lists that fail the walker's
            // check.
            for (int i = int(pool.size()) - 1; i >= 0; --i)
                edited->removeDrawable(pool[size_t(i)]);
        }
        stop = true;
    });
    std::thread walker([&] {
        while (!stop) {
            DrawableCollector c;
            root->traverseDrawable(c);
            // An empty result passes, as the walk may come between two rounds when no drawable is
            // present.
            for (int i = 0; i < c.names.size(); ++i)
                if (c.names[i] != QString("d%1").arg(i))
                    ++bad;
            NameCollector nodes;
            // The nodes themselves are not edited, so this walk has one right answer throughout.
            root->traverseNode(nodes);
            if (nodes.names.join(",") != "root,before,edited")
                ++bad;
            ++walks;
        }
    });
    // The writer waits for 200 walks and the walker runs until stop is set, so the writer ends
    // first and its join must not wait for the walker's.
    writer.join();
    walker.join();
    EXPECT_EQ(bad, 0);
    EXPECT_GT(walks, 0);
    // A round ends with the whole pool removed, so nothing may remain.
    EXPECT_EQ(edited->drawableCount(), 0);
}

namespace {

// Pre-order by plain recursion over the lists: the order the functor walks must keep.
void plainNodeOrder(Node &n, bool top, QStringList &out)
{
    // The start node is entered even when hidden, hence top. Below it, a hidden node ends the
    // recursion unless the switch lets walks in.
    if (!top && !(n.visible() || core::NodeControl::ControlTaverseDrawableVisible))
        return;
    out << n.getName();
    for (const auto &c : n.nodeList())
        plainNodeOrder(*c, false, out);
}

void plainDrawableOrder(Node &n, bool top, QStringList &out)
{
    if (!top && !(n.visible() || core::NodeControl::ControlTaverseDrawableVisible))
        return;
    for (const auto &d : n.drawableList())
        out << d->getName();
    for (const auto &c : n.nodeList())
        plainDrawableOrder(*c, false, out);
}

// Tests a node before its children and returns the first match in pre-order, which settles which
// of several equal names is meant.
std::shared_ptr<Node> plainFind(Node &n, bool top, const QString &name)
{
    if (!top && !(n.visible() || core::NodeControl::ControlTaverseDrawableVisible))
        return nullptr;
    if (n.getName() == name)
        return n.shared_from_this();
    for (const auto &c : n.nodeList())
        if (auto found = plainFind(*c, false, name))
            return found;
    return nullptr;
}

// A seeded tree of a few hundred nodes: fans of none to five, hidden nodes, repeated, null and
// empty names, and drawables and children taken out again after the lists grew.
struct RandomTree
{
    std::shared_ptr<Node> root = node("n0");
    // Serves as the queue of nodes still to be filled and also keeps removed nodes alive.
    std::vector<std::shared_ptr<Node>> all{root};
    explicit RandomTree(unsigned seed)
    {
        // The standard fixes the numbers mt19937 gives for a seed, and plain remainders are taken
        // from them, so a seed yields the same tree with any standard library.
        std::mt19937 rng(seed);
        for (size_t at = 0; at < all.size() && all.size() < 400; ++at) {
            // The first three nodes get at least two children each, so that a run of zeros cannot
            // end the growth at once. The size is checked before a node is filled, so the total
            // may pass 400 by a few.
            const int children = int(rng() % 6) + (at < 3 ? 2 : 0), drawables = int(rng() % 4);
            for (int k = 0; k < drawables; ++k)
                all[at]->addDrawable(drawable(QString("d%1_%2").arg(at).arg(k)));
            for (int k = 0; k < children; ++k) {
                // Names repeat after 150 nodes, so 1 and 151 are both n1. Node 3 gets a null name
                // and node 4 an empty one.
                const size_t i = all.size();
                // Null and empty names, which compare equal.
                auto c = node(i % 41 == 3 ? QString() : i % 43 == 4 ? QString("") : QString("n%1").arg(i % 150));
                c->setVisible(rng() % 5 != 0);
                all[at]->addChild(c);
                all.push_back(c);
            }
            if (drawables > 1 && rng() % 3 == 0)
                all[at]->removeDrawable(0);
            // The removed child stays in all and is filled in its turn, so the list can also hold
            // the tops of detached trees.
            if (children > 2 && rng() % 4 == 0)
                all[at]->removeChild(int(rng() % unsigned(children)));
        }
    }
};

// Counts down and clears m_continue at zero, after recording the name. The count must start at 1
// or more; from 0 it would step to -1 and not stop the walk there.
class StopAfter : public core::DrawableFunctor
{
public:
    explicit StopAfter(int n) : m_left(n) {}
    bool operator()(std::shared_ptr<core::Drawable> d) override
    {
        names << d->getName();
        if (--m_left == 0)
            m_continue = false;
        return true;
    }
    QStringList names;

private:
    int m_left;
};

class NodeWalkAgreement : public ::testing::TestWithParam<std::tuple<unsigned, bool>>
{
};

TEST_P(NodeWalkAgreement, WalksAndFindsMatchAPlainRecursiveWalk)
{
    RandomTree t(std::get<0>(GetParam()));
    ControlScope control(std::get<1>(GetParam()));
    // Guards the fixed start indexes below, which need at least eight nodes.
    ASSERT_GT(t.all.size(), 100u);
    for (size_t start : {size_t(0), size_t(1), size_t(7), t.all.size() / 2}) {
        Node &s = *t.all[start];
        QStringList nodes, drawables;
        plainNodeOrder(s, true, nodes);
        plainDrawableOrder(s, true, drawables);
        NameCollector walkedNodes;
        s.traverseNode(walkedNodes);
        EXPECT_EQ(walkedNodes.names, nodes) << "from " << start;
        DrawableCollector walkedDrawables;
        s.traverseDrawable(walkedDrawables);
        EXPECT_EQ(walkedDrawables.names, drawables) << "from " << start;
        // Where fewer than k names exist, the walk runs to its end and mid gives the whole list,
        // so short subtrees need no special case.
        for (int k : {1, 2, int(drawables.size()) / 2 + 1}) {
            StopAfter stop(k);
            s.traverseDrawable(stop);
            EXPECT_EQ(stop.names, drawables.mid(0, k));
            NameCollector first(k);
            s.traverseNode(first);
            EXPECT_EQ(first.names, nodes.mid(0, k));
        }
        // The first node of that name in the walk's order, for every name there and some that are
        // not: longer, of a name's length but other letters, null and empty.
        for (const QString &name : nodes + QStringList{"missing", "n1000", "m12", QString(), QString("")}) {
            // Compares pointers and not names, so finding a different node with the same name
            // counts as a failure.
            EXPECT_EQ(s.findNode(name), plainFind(s, true, name)) << name.toStdString();
        }
    }
}

// Three seeds with the switch off and on make six cases.
INSTANTIATE_TEST_SUITE_P(Trees, NodeWalkAgreement, ::testing::Combine(::testing::Values(1u, 2u, 3u), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<unsigned, bool>> &info) {
                             // Test names may hold only letters, digits and underscores and must
                             // differ, so seed and switch are spelled out, as in
                             // Seed1SkippingHidden.
                             return "Seed" + std::to_string(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) ? "EnteringHidden" : "SkippingHidden");
                         });

} // namespace
