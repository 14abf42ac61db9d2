// One frame of the GL widget viewer showing a mesh of about 10^6 triangles, against a raw loop
// that draws the same triangles from one VBO in the same context and run ("vs_raw_vbo": the
// viewer's time over the raw loop's, the toolkit's overhead per frame). Run under xvfb-run -a;
// LP_NUM_THREADS is fixed to 2 unless set.
#include "mesh/Mesh.h"
#include "renderers/DrawableRender.h"
#include "scene/Document.h"
#include "scene/Node.h"
#include "viewer/IViewer.h"
#include "viewer/UGLViewer.h"
#include "ViewerBenchSupport.h"
#include <benchmark/benchmark.h>
#include <GL/gl.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using FrameClock = std::chrono::steady_clock;
// Sets the size of both sides of the square viewer; at 256 by 256 pixels the frame holds far fewer
// pixels than triangles, so the work per triangle weighs most.
constexpr int kFrameBenchSize = 256;
constexpr int kFrameGridSide = 708;  // 2 * 707 * 707 = 999,698 triangles

void BM_viewerFrame(benchmark::State &state)
{
    const viewerbench::Grid grid = viewerbench::makeGrid(kFrameGridSide);
    std::unique_ptr<core::UGLViewer> viewer(static_cast<core::UGLViewer *>(core::IViewer::CreateViewer(0, 15)));
    viewer->resize(kFrameBenchSize, kFrameBenchSize);
    auto mesh = std::make_shared<core::Mesh>();
    mesh->addVertex(grid.points);
    mesh->addFace(grid.corners);
    // The raw loop draws one flat colour, so lighting goes off here too; otherwise the ratio would
    // include shading that only one side does.
    mesh->render()->mode().lighting = false;
    auto node = std::make_shared<core::Node>();
    node->addDrawable(mesh);
    viewer->addChild(node);
    viewer->setManipulatorNode(node, core::VIEW_FRONT);
    if (!viewerbench::showViewer(*viewer, state))
        return;
    viewer->repaint();  // the first frame builds the mesh's buffers

    // The function table below is resolved from the current context, and the two buffers must be
    // made in the context that later draws them.
    viewer->makeCurrent();
    QOpenGLFunctions gl(QOpenGLContext::currentContext());
    GLuint buffers[2] = {0, 0};
    gl.glGenBuffers(2, buffers);
    gl.glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    gl.glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(grid.points.size() * sizeof(core::Point3f)), grid.points.data(),
                    GL_STATIC_DRAW);
    gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    gl.glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(grid.corners.size() * sizeof(int)), grid.corners.data(),
                    GL_STATIC_DRAW);
    // Unbound again before the viewer draws: with a buffer left bound, a client-side pointer would
    // be taken as an offset into it.
    gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);

    double viewerTotal = 0, rawTotal = 0;
    for (auto _ : state) {
        auto t0 = FrameClock::now();
        viewer->repaint();
        viewer->makeCurrent();
        // Waits until the GL has carried out the frame; without it the clock would stop once the
        // commands were queued.
        glFinish();
        viewerTotal += std::chrono::duration<double>(FrameClock::now() - t0).count();
        // The raw loop stays out of the reported time; both totals come from FrameClock, not from
        // the benchmark's timer.
        state.PauseTiming();
        viewer->makeCurrent();
        t0 = FrameClock::now();
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        gl.glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
        gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
        glEnableClientState(GL_VERTEX_ARRAY);
        // With a buffer bound the null pointer means offset 0, and stride 0 means that each point
        // is exactly three packed floats.
        glVertexPointer(3, GL_FLOAT, 0, nullptr);
        glColor3f(0.8f, 0.8f, 0.8f);
        // The grid has 708 * 708 = 501,264 points, more than 16-bit indices can reach.
        glDrawElements(GL_TRIANGLES, GLsizei(grid.corners.size()), GL_UNSIGNED_INT, nullptr);
        glDisableClientState(GL_VERTEX_ARRAY);
        gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
        gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        viewer->swapBuffers();
        glFinish();
        rawTotal += std::chrono::duration<double>(FrameClock::now() - t0).count();
        state.ResumeTiming();
    }
    gl.glDeleteBuffers(2, buffers);
    state.counters["triangles"] = double(grid.corners.size() / 3);
    // A ratio of 1.2 means the viewer needs 20 percent more time than the raw loop.
    state.counters["vs_raw_vbo"] = rawTotal > 0 ? viewerTotal / rawTotal : 0;
}

BENCHMARK(BM_viewerFrame)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char **argv)
{
    return viewerbench::run(argc, argv);
}
