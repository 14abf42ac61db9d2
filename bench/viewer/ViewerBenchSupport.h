#pragma once
// What the GL viewer benchmarks share: a flat triangle grid and a main with a QApplication.
#include "mesh/Point3.h"
#include "viewer/UGLViewer.h"
#include <benchmark/benchmark.h>
#include <QApplication>
#include <QElapsedTimer>
#include <cstdlib>
#include <vector>

namespace viewerbench {

struct Grid
{
    std::vector<core::Point3f> points;
    std::vector<int> corners;
};

// side^2 points over [-1, 1]^2 at z = 0, two triangles per quad: 2 * (side - 1)^2 triangles.
inline Grid makeGrid(int side)
{
    Grid g;
    const float step = 2.0f / float(side - 1);
    for (int j = 0; j < side; ++j)
        for (int i = 0; i < side; ++i)
            g.points.emplace_back(-1.0f + step * float(i), -1.0f + step * float(j), 0.0f);
    for (int j = 0; j + 1 < side; ++j) {
        for (int i = 0; i + 1 < side; ++i) {
            const int a = j * side + i, b = a + 1, c = a + side, d = c + 1;
            g.corners.insert(g.corners.end(), {a, b, d, a, d, c});
        }
    }
    return g;
}

// Shows the viewer and waits, at most 20 s, for its GL set-up; false (the benchmark skipped)
// when it gets no context.
inline bool showViewer(core::UGLViewer &viewer, benchmark::State &state)
{
    viewer.show();
    QElapsedTimer wait;
    wait.start();
    while (!viewer.isGLInitialized() && wait.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (viewer.isGLInitialized())
        return true;
    state.SkipWithError("the viewer got no GL context");
    return false;
}

// LP_NUM_THREADS is fixed to 2 unless set, so llvmpipe runs alike from run to run.
inline int run(int argc, char **argv)
{
    setenv("LP_NUM_THREADS", "2", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace viewerbench
