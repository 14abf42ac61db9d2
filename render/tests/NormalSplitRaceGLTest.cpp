// Split normals recomputed on a loader thread while the GUI thread draws with them: every
// draw reads one published map from start to end, never one that the next publish frees.
// Run under AddressSanitizer by tools/run-sanitizers.
#include "GLScene.h"
#include "MeshFixtures.h"
#include "mesh/Mesh.h"
#include "meshproc/NormalSplit.h"
#include "renderers/GlTrimesh.h"
#include <atomic>
#include <thread>

namespace {

class SplitNormalsRaceGL : public gltest::OrthoScene
{
protected:
    // A lit cube seen corner on, every corner split in three.
    void SetUp() override
    {
        gltest::OrthoScene::SetUp();
        if (HasFatalFailure())
            return;
        mesh = meshtest::cubeOfSize(0.8f);
        mesh->dirtyMesh(0x7);
        mesh->getNormalSplit()->dirty();
        ASSERT_EQ(mesh->getNormalSplit()->snapshot()->size(), 8u);
        drawer.mesh = mesh.get();
        glRotatef(30, 1, 0, 0);
        glRotatef(45, 0, 1, 0);
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT0);
    }
    QImage drawn()
    {
        clear();
        drawer.draw(core::DMSmooth, core::CMPerMesh, core::TMNone);
        return gl->image();
    }

    std::shared_ptr<core::Mesh> mesh;
    core::GlTrimesh drawer;
};

TEST_F(SplitNormalsRaceGL, FillDrawsOneSnapshotWhileALoaderRecomputes)
{
    const QImage before = drawn();
    NormalSplit *split = mesh->getNormalSplit();
    std::atomic<bool> done{false};
    std::thread loader([&] {
        for (int i = 0; i < 3000; ++i)
            split->dirty();
        done.store(true);
    });
    int draws = 0;
    while (!done.load() || draws == 0) {
        drawer.draw(core::DMSmooth, core::CMPerMesh, core::TMNone);
        ++draws;
    }
    loader.join();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_GT(draws, 1);
    // The recomputed map draws the picture the first one drew.
    EXPECT_EQ(drawn(), before);
}

} // namespace
