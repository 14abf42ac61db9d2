// Split normals recomputed on a loader thread while the GUI thread draws with them: every
// draw reads one published map from start to end, never one that the next publish frees.
// Run under AddressSanitizer by tools/run-sanitizers, which is where a draw that reads the
// map through references shows as a use after free. No GL context is made: without one the GL
// calls of the draw do nothing, and what this checks is the memory the draw reads (a context
// would bring the platform plugin's and Mesa's allocations into the leak check).
#include "MeshFixtures.h"
#include "mesh/Mesh.h"
#include "meshproc/NormalSplit.h"
#include "renderers/GlTrimesh.h"
#include <QOpenGLContext>
#include <gtest/gtest.h>
#include <atomic>
#include <thread>

namespace {

TEST(SplitNormalsRace, FillDrawsOneSnapshotWhileALoaderRecomputes)
{
    ASSERT_EQ(QOpenGLContext::currentContext(), nullptr);
    auto mesh = meshtest::cubeOfSize(0.8f);
    mesh->dirtyMesh(0x7);
    NormalSplit *split = mesh->getNormalSplit();
    split->dirty();
    ASSERT_EQ(split->snapshot()->size(), 8u);
    core::GlTrimesh drawer;
    drawer.mesh = mesh.get();
    std::atomic<bool> drawing{false};
    std::atomic<bool> done{false};
    std::thread loader([&] {
        // From the first draw on, so that the two overlap for the whole run.
        while (!drawing.load())
            std::this_thread::yield();
        for (int i = 0; i < 20000; ++i)
            split->dirty();
        done.store(true);
    });
    int draws = 0;
    while (!done.load()) {
        drawer.draw(core::DMSmooth, core::CMPerMesh, core::TMNone);
        ++draws;
        drawing.store(true);
    }
    loader.join();
    EXPECT_GT(draws, 1);
    EXPECT_EQ(split->snapshot()->size(), 8u);
}

} // namespace
