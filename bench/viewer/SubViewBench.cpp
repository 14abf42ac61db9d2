// One frame of the GL widget viewer with two sub-views over its scene, against the same viewer
// with no sub-view in the same context and run ("vs_main_alone": the frame's time with the
// sub-views over its time without). Each sub-view shows the mesh again, and its overlay.
// Run under xvfb-run -a; LP_NUM_THREADS is fixed to 2 unless set.
#include "mesh/Mesh.h"
#include "renderers/DrawableRender.h"
#include "scene/Node.h"
#include "viewer/IViewer.h"
#include "viewer/SubView.h"
#include "viewer/UGLViewer.h"
#include "ViewerBenchSupport.h"
#include <benchmark/benchmark.h>
#include <GL/gl.h>
#include <chrono>
#include <memory>

namespace {

using SubViewClock = std::chrono::steady_clock;
constexpr int kSubViewBenchSize = 256;
constexpr int kSubViewGridSide = 300;  // 2 * 299 * 299 = 178,802 triangles

double subViewFrameSeconds(core::UGLViewer &viewer)
{
    const auto t0 = SubViewClock::now();
    viewer.repaint();
    viewer.makeCurrent();
    glFinish();
    return std::chrono::duration<double>(SubViewClock::now() - t0).count();
}

void BM_subViewFrame(benchmark::State &state)
{
    const viewerbench::Grid grid = viewerbench::makeGrid(kSubViewGridSide);
    std::unique_ptr<core::UGLViewer> viewer(static_cast<core::UGLViewer *>(core::IViewer::CreateViewer(0, 15)));
    viewer->resize(kSubViewBenchSize, kSubViewBenchSize);
    auto mesh = std::make_shared<core::Mesh>();
    mesh->addVertex(grid.points);
    mesh->addFace(grid.corners);
    mesh->render()->mode().lighting = false;
    auto node = std::make_shared<core::Node>();
    node->addDrawable(mesh);
    viewer->addChild(node);
    viewer->setManipulatorNode(node, core::VIEW_FRONT);
    if (!viewerbench::showViewer(*viewer, state))
        return;

    core::SubViewInfo info;
    info.width = info.height = kSubViewBenchSize / 3;
    info.showTitle = true;
    info.title = QStringLiteral("Sub-view");
    info.backgroundColor = core::Color4<unsigned char>(40, 40, 40, 200);
    std::vector<std::shared_ptr<core::SubView>> subViews;
    for (int i = 0; i < 2; ++i) {
        info.x = 8 + i * (info.width + 8);
        info.y = 8;
        auto own = std::make_shared<core::Mesh>();
        own->addVertex(grid.points);
        own->addFace(grid.corners);
        own->render()->mode().lighting = false;
        auto ownNode = std::make_shared<core::Node>();
        ownNode->addDrawable(own);
        subViews.push_back(std::make_shared<core::SubView>(info, state.range(0) ? node : ownNode));
        subViews.back()->resetTrackball();
    }
    const auto attach = [&](bool on) {
        viewer->removeSubView();
        if (on)
            for (const auto &subView : subViews)
                viewer->addSubView(subView);
    };
    // The first frames build the mesh's buffers and the overlays.
    attach(true);
    viewer->repaint();
    attach(false);
    viewer->repaint();

    double withTotal = 0, aloneTotal = 0;
    for (auto _ : state) {
        attach(true);
        withTotal += subViewFrameSeconds(*viewer);
        state.PauseTiming();
        attach(false);
        aloneTotal += subViewFrameSeconds(*viewer);
        state.ResumeTiming();
    }
    state.counters["triangles"] = double(grid.corners.size() / 3);
    state.counters["vs_main_alone"] = aloneTotal > 0 ? withTotal / aloneTotal : 0;
}

// 0: each sub-view shows a copy of the mesh; 1: both show the scene's own node.
BENCHMARK(BM_subViewFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char **argv)
{
    return viewerbench::run(argc, argv);
}
