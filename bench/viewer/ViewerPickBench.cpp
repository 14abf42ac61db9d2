// Picking through the GL widget viewer. BM_pickKdTree: one computeIntersections on a grid of
// about 10^5 or 10^6 triangles held by a kd-tree, against a brute-force loop over every triangle
// on the same segment in the same run ("vs_brute": the pick's time over the loop's).
// BM_project10k: 10,000 project calls against one MVPW and a matrix product per point
// ("vs_product": the calls' time over the products'). Run under xvfb-run -a; LP_NUM_THREADS is
// fixed to 2 unless set.
#include "mesh/Mesh.h"
#include "renderers/DrawableRender.h"
#include "scene/Document.h"
#include "scene/Node.h"
#include "spatial/LineSegmentIntersector.h"
#include "viewer/IViewer.h"
#include "viewer/UGLViewer.h"
#include <benchmark/benchmark.h>
#include <QApplication>
#include <QElapsedTimer>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using PickClock = std::chrono::steady_clock;
constexpr int kPickBenchSize = 256;
constexpr int kProjectCalls = 10000;

struct PickGrid
{
    std::vector<core::Point3f> points;
    std::vector<int> corners;
};

// A (side-1)^2 grid of quads over [-1, 1]^2 at z = 0, two triangles each, slightly bumped so
// that the kd-tree is not handed a flat set.
PickGrid makePickGrid(int side)
{
    PickGrid g;
    const float step = 2.0f / float(side - 1);
    for (int j = 0; j < side; ++j)
        for (int i = 0; i < side; ++i)
            g.points.emplace_back(-1.0f + step * float(i), -1.0f + step * float(j), 0.01f * float((i * 7 + j * 3) % 5));
    for (int j = 0; j + 1 < side; ++j) {
        for (int i = 0; i + 1 < side; ++i) {
            const int a = j * side + i, b = a + 1, c = a + side, d = c + 1;
            g.corners.insert(g.corners.end(), {a, b, d, a, d, c});
        }
    }
    return g;
}

std::unique_ptr<core::UGLViewer> makePickViewer(benchmark::State &state)
{
    std::unique_ptr<core::UGLViewer> viewer(static_cast<core::UGLViewer *>(core::IViewer::CreateViewer(0, 15)));
    viewer->resize(kPickBenchSize, kPickBenchSize);
    viewer->show();
    QElapsedTimer wait;
    wait.start();
    while (!viewer->isGLInitialized() && wait.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (!viewer->isGLInitialized()) {
        state.SkipWithError("the viewer got no GL context");
        return nullptr;
    }
    return viewer;
}

void BM_pickKdTree(benchmark::State &state)
{
    const PickGrid grid = makePickGrid(int(state.range(0)));
    std::unique_ptr<core::UGLViewer> viewer = makePickViewer(state);
    if (!viewer)
        return;
    auto mesh = std::make_shared<core::Mesh>();
    mesh->addVertex(grid.points);
    mesh->addFace(grid.corners);
    auto node = std::make_shared<core::Node>();
    node->addDrawable(mesh, 1);
    viewer->addChild(node);
    viewer->setManipulatorNode(node, core::VIEW_FRONT);
    viewer->repaint();

    core::LineSegmentIntersector::Intersections hits;
    core::LineSegmentIntersectorUtils::TriangleIntersector brute;
    double pickTotal = 0, bruteTotal = 0;
    int probe = 0, disagreements = 0;
    for (auto _ : state) {
        const float x = float(kPickBenchSize / 4 + (probe * 37) % (kPickBenchSize / 2));
        const float y = float(kPickBenchSize / 4 + (probe * 53) % (kPickBenchSize / 2));
        ++probe;
        auto t0 = PickClock::now();
        viewer->computeIntersections(x, y, hits);
        pickTotal += std::chrono::duration<double>(PickClock::now() - t0).count();

        state.PauseTiming();
        const double wy = double(kPickBenchSize) - y;
        const core::Point3<double> s = viewer->unProject(core::Point3<double>(x, wy, 0.0));
        const core::Point3<double> e = viewer->unProject(core::Point3<double>(x, wy, 1.0));
        t0 = PickClock::now();
        brute.hits.clear();
        brute.set(core::Point3f(float(s[0]), float(s[1]), float(s[2])),
                  core::Point3f(float(e[0]), float(e[1]), float(e[2])), false);
        for (size_t f = 0; f + 2 < grid.corners.size(); f += 3)
            brute(&grid.points[size_t(grid.corners[f])], &grid.points[size_t(grid.corners[f + 1])],
                  &grid.points[size_t(grid.corners[f + 2])], false);
        bruteTotal += std::chrono::duration<double>(PickClock::now() - t0).count();
        // Single-precision edge contacts may count differently; the count shows how often.
        if (hits.size() != brute.hits.size())
            ++disagreements;
        state.ResumeTiming();
    }
    state.counters["triangles"] = double(grid.corners.size() / 3);
    state.counters["disagreements"] = disagreements;
    state.counters["vs_brute"] = bruteTotal > 0 ? pickTotal / bruteTotal : 0;
}

// 225^2 grid points: 100,352 triangles; 708^2: 999,698.
BENCHMARK(BM_pickKdTree)->Arg(225)->Arg(708)->Unit(benchmark::kMicrosecond)->Iterations(200);

void BM_project10k(benchmark::State &state)
{
    std::unique_ptr<core::UGLViewer> viewer = makePickViewer(state);
    if (!viewer)
        return;
    std::vector<core::Point3f> points;
    for (int i = 0; i < kProjectCalls; ++i)
        points.emplace_back(float(i % 100) * 0.01f - 0.5f, float(i / 100) * 0.01f - 0.5f, 0.1f);
    double callTotal = 0, productTotal = 0;
    float sink = 0;
    for (auto _ : state) {
        auto t0 = PickClock::now();
        for (const core::Point3f &p : points)
            sink += viewer->project(p)[0];
        callTotal += std::chrono::duration<double>(PickClock::now() - t0).count();
        state.PauseTiming();
        t0 = PickClock::now();
        const core::Matrix44<float> mvpw = viewer->MVPW();
        for (const core::Point3f &p : points)
            sink += (mvpw * p)[0];
        productTotal += std::chrono::duration<double>(PickClock::now() - t0).count();
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(sink);
    state.counters["vs_product"] = productTotal > 0 ? callTotal / productTotal : 0;
}

BENCHMARK(BM_project10k)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char **argv)
{
    setenv("LP_NUM_THREADS", "2", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
