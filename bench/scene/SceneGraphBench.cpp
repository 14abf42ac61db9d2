// Functor walks and finds over a scene of 10^5 nodes, and the bounds visitor over 10^4 transformed
// drawables, each against a plain recursive walk of the same tree without locks, snapshots or
// visitor dispatch, measured in the same run. "vs_plain" is our time over the
// plain walk's: the price of the per-node lock and snapshot.
#include "scene/ComputeBounds.h"
#include "scene/Drawable.h"
#include "scene/MatrixTransform.h"
#include "scene/Node.h"
#include <benchmark/benchmark.h>
#include <chrono>
#include <functional>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;

// Times the scene graph's walks, its bounds visitor and a dirtyBound call on generated trees.
// BoxDrawable supplies geometry as a plain stored box, so bounds cost no mesh work. Each row but
// the chain's hands compare two callables over one tree, the first going through the scene graph's
// own methods and the second through a plain recursive function, and compare turns their times
// into vs_plain. Both scenes are function-local statics, made once on first use ahead of the timed
// loop, while the chain is built and taken apart by its own benchmark.
class BoxDrawable : public core::Drawable
{
public:
    // Left default-constructed in buildScene, whose rows only count visits; TransformedScene fills
    // it before attaching the drawable.
    core::Box3<float> geometry;

protected:
    core::Box3<float> computeBoundingBox() override { return geometry; }
};

// 10 children per node, five levels: 111111 nodes, one drawable on each.
std::shared_ptr<core::Node> buildScene()
{
    // The lambda recurses through the std::function it captures by reference, which holds because
    // make only runs while buildScene is on the stack.
    std::function<std::shared_ptr<core::Node>(int, int &)> make = [&](int depth, int &counter) {
        auto n = std::make_shared<core::Node>();
        // Numbered before its children are made, so names follow pre-order: the root is n0, its
        // first child n1 with a subtree of 11111 nodes, and its second child n11112. BM_findNode
        // relies on this for its last name.
        n->setName(QString("n%1").arg(counter++));
        n->addDrawable(std::make_shared<BoxDrawable>());
        // Depths 0 to 5 hold 1 + 10 + 100 + 1000 + 10000 + 100000 = 111111 nodes.
        if (depth < 5)
            for (int i = 0; i < 10; ++i)
                n->addChild(make(depth + 1, counter));
        return n;
    };
    int counter = 0;
    return make(0, counter);
}

const std::shared_ptr<core::Node> &scene()
{
    static const std::shared_ptr<core::Node> s = buildScene();
    return s;
}

struct CountNodes : core::NodeFunctor
{
    // The pointer comes by value, so each visit pays for a reference count on both sides of the
    // comparison.
    bool operator()(std::shared_ptr<core::Node>) override
    {
        ++count;
        return true;
    }
    long count = 0;
};

struct CountDrawables : core::DrawableFunctor
{
    bool operator()(std::shared_ptr<core::Drawable>) override
    {
        ++count;
        return true;
    }
    long count = 0;
};

// The plain walks enter children as ours do; the flag is read once per family, before the
// children's own flags, which it spares reading while it is set.
void plainNodes(core::Node &n, CountNodes &f)
{
    // Makes the shared_ptr the functor asks for; the node must already be owned by one, as all
    // those from buildScene are.
    f(n.shared_from_this());
    const bool all = core::NodeControl::ControlTaverseDrawableVisible;
    for (const auto &c : n.nodeList())
        if (all || c->visible())
            plainNodes(*c, f);
}

void plainDrawables(core::Node &n, CountDrawables &f)
{
    for (const auto &d : n.drawableList())
        f(d);
    const bool all = core::NodeControl::ControlTaverseDrawableVisible;
    for (const auto &c : n.nodeList())
        if (all || c->visible())
            plainDrawables(*c, f);
}

core::Node *plainFind(core::Node &n, const QString &name)
{
    // The node is tested before its children, so the first match in pre-order wins; null means no
    // node entered has the name.
    if (n.getName() == name)
        return &n;
    const bool all = core::NodeControl::ControlTaverseDrawableVisible;
    for (const auto &c : n.nodeList())
        if (all || c->visible())
            if (core::Node *found = plainFind(*c, name))
                return found;
    return nullptr;
}

template <class F>
double seconds(F &&f)
{
    const auto t0 = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Runs both callables once per iteration, so slow drifts of the machine fall on both totals alike.
// With 30 ms of ours against 20 ms of plain, vs_plain is 1.5.
template <class Ours, class Plain>
void compare(benchmark::State &state, Ours ours, Plain plain)
{
    double oursTotal = 0, plainTotal = 0;
    for (auto _ : state) {
        oursTotal += seconds(ours);
        // The plain walk runs with the benchmark's timer stopped, so the row's reported time
        // covers ours alone; the ratio comes from the separate clock in seconds().
        state.PauseTiming();
        plainTotal += seconds(plain);
        state.ResumeTiming();
    }
    state.counters["vs_plain"] = plainTotal > 0 ? oursTotal / plainTotal : 0;
}

void BM_traverseNode(benchmark::State &state)
{
    core::Node &root = *scene();
    compare(
        state,
        [&] {
            // A new functor per run starts the count at zero, and DoNotOptimize keeps the
            // otherwise unused result from letting the walk be dropped.
            CountNodes f;
            root.traverseNode(f);
            benchmark::DoNotOptimize(f.count);
        },
        [&] {
            CountNodes f;
            plainNodes(root, f);
            benchmark::DoNotOptimize(f.count);
        });
}

void BM_traverseDrawable(benchmark::State &state)
{
    core::Node &root = *scene();
    compare(
        state,
        [&] {
            CountDrawables f;
            root.traverseDrawable(f);
            benchmark::DoNotOptimize(f.count);
        },
        [&] {
            CountDrawables f;
            plainDrawables(root, f);
            benchmark::DoNotOptimize(f.count);
        });
}

void BM_findNode(benchmark::State &state)
{
    core::Node &root = *scene();
    const QString last = "n111110";  // the last node in pre-order: a full walk
    compare(
        state, [&] { benchmark::DoNotOptimize(root.findNode(last)); },
        [&] { benchmark::DoNotOptimize(plainFind(root, last)); });
}

// 10^4 drawables: 100 transforms, each holding 10 nested transforms with 10 drawables apiece.
struct TransformedScene
{
    std::shared_ptr<core::Node> root = std::make_shared<core::Node>();
    TransformedScene()
    {
        int k = 0;
        for (int i = 0; i < 100; ++i) {
            core::Matrix44<float> m;
            m.setRotateRad(0.01f * float(i), core::Point3<float>(0, 0, 1));
            m(0, 3) = float(i);
            auto outer = std::make_shared<core::MatrixTransform>(m);
            root->addChild(outer);
            for (int j = 0; j < 10; ++j) {
                core::Matrix44<float> n;
                n.setTranslate(0, float(j), 0);
                auto inner = std::make_shared<core::MatrixTransform>(n);
                outer->addChild(inner);
                for (int d = 0; d < 10; ++d, ++k) {
                    auto drawable = std::make_shared<BoxDrawable>();
                    // Unit cubes stacked along z: d = 3 spans z from 3 to 4.
                    drawable->geometry = core::Box3<float>(core::Point3<float>(0, 0, float(d)),
                                                           core::Point3<float>(1, 1, float(d) + 1));
                    inner->addDrawable(drawable);
                }
            }
        }
    }
};

// Takes the parent's matrix by reference and extends a copy, so one transform never leaks into its
// siblings; box gathers the union across the whole recursion.
void plainUnion(core::Node &n, const core::Matrix44<float> &parent, core::Box3<float> &box)
{
    core::Matrix44<float> m = parent;
    // Parent on the left, so the inner transform acts first. For i = 0, j = 3, d = 4 the outer
    // matrix turns and shifts nothing, and corner (1, 1, 5) lands at (1, 4, 5).
    if (auto *t = dynamic_cast<core::MatrixTransform *>(&n))
        m = m * t->matrix();
    for (const auto &d : n.drawableList()) {
        const core::Box3<float> &b = d->getBoundingBox();
        // All eight corners are needed: under a rotation, the box's minimum and maximum corners
        // alone no longer give its extent.
        for (unsigned int k = 0; k < 8; ++k)
            box.add(m * b.corner(k));
    }
    for (const auto &c : n.nodeList())
        plainUnion(*c, m, box);
}

void BM_ComputeBoundsNested(benchmark::State &state)
{
    static TransformedScene scene;
    compare(
        state,
        [&] {
            // A fresh visitor per run, so no box carries over from the last iteration.
            core::ComputeBounds v;
            scene.root->accept(v);
            benchmark::DoNotOptimize(v.getBoundingBox());
        },
        [&] {
            core::Box3<float> box;
            plainUnion(*scene.root, core::Matrix44<float>(), box);
            benchmark::DoNotOptimize(box);
        });
}

// dirtyBound from the bottom of a chain 10^4 deep, every bound valid first.
void BM_dirtyBoundChain(benchmark::State &state)
{
    struct Chain : core::Node
    {
        static void validate(core::Node &n) { static_cast<Chain &>(n).m_boundValid = true; }
    };
    std::vector<std::shared_ptr<core::Node>> chain{std::make_shared<core::Node>()};
    for (int i = 1; i < 10000; ++i) {
        chain.push_back(std::make_shared<core::Node>());
        chain[size_t(i) - 1]->addChild(chain.back());
    }
    for (auto _ : state) {
        // The flags are set again with the timer stopped, so each call starts from the same state
        // and not from what the previous one left.
        state.PauseTiming();
        for (auto &n : chain)
            Chain::validate(*n);
        state.ResumeTiming();
        chain.back()->dirtyBound(false);
    }
    // Counts the whole chain as one call's work, so the item rate reads as nodes per second.
    state.SetItemsProcessed(state.iterations() * int64_t(chain.size()));
    // Children go first, so no destructor recurses through the whole chain.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        (*it)->clearChild();
}

} // namespace

// Rows run in this order, so the 111111-node scene is not built until BM_traverseNode first asks
// for it.
BENCHMARK(BM_ComputeBoundsNested)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_dirtyBoundChain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_traverseNode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_traverseDrawable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_findNode)->Unit(benchmark::kMillisecond);
