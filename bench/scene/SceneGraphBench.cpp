// Functor walks and finds over a scene of 10^5 nodes, against a plain recursive walk of the same
// tree without locks or snapshots, measured in the same run. "vs_plain" is our time over the
// plain walk's: the price of the per-node lock and snapshot.
#include "scene/Drawable.h"
#include "scene/Node.h"
#include <benchmark/benchmark.h>
#include <chrono>
#include <functional>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;

class BoxDrawable : public core::Drawable
{
protected:
    core::Box3<float> computeBoundingBox() override { return core::Box3<float>(); }
};

// 10 children per node, five levels: 111111 nodes, one drawable on each.
std::shared_ptr<core::Node> buildScene()
{
    std::function<std::shared_ptr<core::Node>(int, int &)> make = [&](int depth, int &counter) {
        auto n = std::make_shared<core::Node>();
        n->setName(QString("n%1").arg(counter++));
        n->addDrawable(std::make_shared<BoxDrawable>());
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

void plainNodes(core::Node &n, CountNodes &f)
{
    f(n.shared_from_this());
    for (const auto &c : n.nodeList())
        if (c->visible() || core::NodeControl::ControlTaverseDrawableVisible)
            plainNodes(*c, f);
}

void plainDrawables(core::Node &n, CountDrawables &f)
{
    for (const auto &d : n.drawableList())
        f(d);
    for (const auto &c : n.nodeList())
        if (c->visible() || core::NodeControl::ControlTaverseDrawableVisible)
            plainDrawables(*c, f);
}

core::Node *plainFind(core::Node &n, const QString &name)
{
    if (n.getName() == name)
        return &n;
    for (const auto &c : n.nodeList())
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

template <class Ours, class Plain>
void compare(benchmark::State &state, Ours ours, Plain plain)
{
    double oursTotal = 0, plainTotal = 0;
    for (auto _ : state) {
        oursTotal += seconds(ours);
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

} // namespace

BENCHMARK(BM_traverseNode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_traverseDrawable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_findNode)->Unit(benchmark::kMillisecond);
