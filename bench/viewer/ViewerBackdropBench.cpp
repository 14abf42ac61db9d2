// Frames of the GL widget viewer with the picture background against the gradient background in
// the same run ("vs_gradient": picture frame time over gradient frame time; the picture is
// uploaded once), and tiled snapshots of 1, 2 and 4 tiles per side against one frame with one
// frame-buffer grab saved as PNG ("vs_grab"). Run under xvfb-run -a; LP_NUM_THREADS is fixed to
// 2 unless set.
#include "viewer/IViewer.h"
#include "viewer/SnapshotSetting.h"
#include "viewer/UGLViewer.h"
#include <benchmark/benchmark.h>
#include <GL/gl.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <chrono>
#include <cstdlib>
#include <memory>

namespace {

using BackdropClock = std::chrono::steady_clock;
constexpr int kBackdropViewSide = 256;

// The using-declaration gives isTakeSnapTile public access here, so that BM_tiledSnapshot can poll
// it between repaints.
class BackdropBenchViewer : public core::UGLViewer
{
public:
    using core::IViewer::isTakeSnapTile;
};

// Returns null once the benchmark has been marked as skipped, so a caller must check the pointer
// and return before it touches the viewer.
std::unique_ptr<BackdropBenchViewer> shownBackdropViewer(benchmark::State &state)
{
    auto viewer = std::make_unique<BackdropBenchViewer>();
    viewer->resize(kBackdropViewSide, kBackdropViewSide);
    viewer->show();
    QElapsedTimer wait;
    wait.start();
    // Events have to be served while waiting, since showing the widget only queues the work that
    // leads to its GL set-up; the 20 s limit ends the wait where no context comes.
    while (!viewer->isGLInitialized() && wait.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (!viewer->isGLInitialized()) {
        state.SkipWithError("the viewer got no GL context");
        return nullptr;
    }
    return viewer;
}

// glFinish blocks until the GL commands issued so far are complete, so the time covers the drawing
// and not just its submission; makeCurrent comes first so that it acts on this viewer's context.
double timedBackdropFrame(BackdropBenchViewer &viewer)
{
    const auto t0 = BackdropClock::now();
    viewer.repaint();
    viewer.makeCurrent();
    glFinish();
    return std::chrono::duration<double>(BackdropClock::now() - t0).count();
}

void BM_pictureBackground(benchmark::State &state)
{
    QTemporaryDir folder;
    QImage picture(1024, 768, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    const QString path = folder.path() + "/back.png";
    picture.save(path);
    auto viewer = shownBackdropViewer(state);
    if (!viewer)
        return;
    viewer->setBackImagePath(path);
    viewer->setBackgroundMode(core::IViewer::BM_IMAGE);
    viewer->repaint();  // reads and uploads the picture
    double pictureTotal = 0, gradientTotal = 0;
    // Picture and gradient frames alternate, so a slow spell of the machine falls on both totals.
    // The mode is set before each clock starts, and the gradient frame runs with the benchmark's
    // own timing paused.
    for (auto _ : state) {
        viewer->setBackgroundMode(core::IViewer::BM_IMAGE);
        pictureTotal += timedBackdropFrame(*viewer);
        state.PauseTiming();
        viewer->setBackgroundMode(core::IViewer::BM_GRADIENT);
        gradientTotal += timedBackdropFrame(*viewer);
        state.ResumeTiming();
    }
    state.counters["vs_gradient"] = gradientTotal > 0 ? pictureTotal / gradientTotal : 0;
}
BENCHMARK(BM_pictureBackground)->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_tiledSnapshot(benchmark::State &state)
{
    QTemporaryDir folder;
    auto viewer = shownBackdropViewer(state);
    if (!viewer)
        return;
    viewer->getSnapshotSetting()->outputFolder = folder.path();
    viewer->getSnapshotSetting()->tilesPerSide = int(state.range(0));
    viewer->repaint();
    double tiledTotal = 0, grabTotal = 0;
    for (auto _ : state) {
        auto t0 = BackdropClock::now();
        viewer->saveSnapshot();
        // Each repaint carries the snapshot on until the flag clears, so the tiled time runs from
        // the request to the last tile; the loop has no time limit of its own.
        while (viewer->isTakeSnapTile())
            viewer->repaint();
        tiledTotal += std::chrono::duration<double>(BackdropClock::now() - t0).count();
        state.PauseTiming();
        t0 = BackdropClock::now();
        viewer->repaint();
        // The reference pays for the PNG encoding and the file write too, and overwrites the same
        // file in each iteration.
        viewer->grabFrameBuffer(true).save(folder.path() + "/grab.png", "PNG");
        grabTotal += std::chrono::duration<double>(BackdropClock::now() - t0).count();
        state.ResumeTiming();
    }
    state.counters["vs_grab"] = grabTotal > 0 ? tiledTotal / grabTotal : 0;
}
BENCHMARK(BM_tiledSnapshot)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    // The last argument 0 keeps a value already in the environment. This must precede the first GL
    // context, as llvmpipe reads the variable when it starts.
    setenv("LP_NUM_THREADS", "2", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
