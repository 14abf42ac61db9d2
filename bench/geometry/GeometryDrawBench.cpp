// A frame of 1,000 primitive geometries (cones, cylinders, spheres) drawn through their render
// objects' cached display lists, against a raw loop of glCallList on lists prebuilt from the
// same nets, measured in the same run. "vs_raw" is our time over the raw loop's: the price of
// the state push, the property set-up and the matrix around each list. Run under xvfb-run -a.
#include "geometry/ConeGeometry.h"
#include "geometry/CylinderGeometry.h"
#include "geometry/SphereGeometry.h"
#include "renderers/DrawableRender.h"
#include <benchmark/benchmark.h>
#include <GL/gl.h>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QSurfaceFormat>
#include <chrono>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using P3 = core::Point3<float>;

// Holds the same 1,000 shapes in two forms, render objects and plain display lists. The
// constructor already issues GL calls, so a context must be current when a Scene is made.
struct Scene
{
    std::vector<std::shared_ptr<core::Geometry>> geometries;
    std::vector<GLuint> rawLists;
    core::RenderInfo info;

    Scene()
    {
        for (int i = 0; i < 1000; ++i) {
            // Spreads the shapes over a grid of 10 by 10 by 10. For i = 357 the digits 7, 5 and 3
            // give x = 0.4, y = 0 and z = -0.2.
            const P3 at(float(i % 10) * 0.2f - 1.0f, float((i / 10) % 10) * 0.2f - 1.0f, float(i / 100) * 0.1f - 0.5f);
            std::shared_ptr<core::Geometry> g;
            // The remainder deals out the shapes in turn: 334 cones, 333 cylinders and 333
            // spheres.
            if (i % 3 == 0)
                g = std::make_shared<core::ConeGeometry>(at, P3(0, 1, 0), 0.08f, 0.15f, 0.0f);
            else if (i % 3 == 1)
                g = std::make_shared<core::CylinderGeometry>(at, at + P3(0, 0.15f, 0), 0.06f);
            else
                g = std::make_shared<core::SphereGeometry>(at, 0.08f, 0.0f);
            geometries.push_back(g);
        }
        for (const auto &g : geometries) {
            const GLuint id = glGenLists(1);
            glNewList(id, GL_COMPILE);
            glBegin(GL_QUADS);
            // Each run of four indices forms one quad. An index picks the same slot in both
            // arrays, so they must run in parallel, and the normal goes first because glVertex
            // takes whatever normal is current.
            for (int k : g->getIndexArray()) {
                glNormal3fv(g->getNormalArray()[size_t(k)].V());
                glVertex3fv(g->getVertexArray()[size_t(k)].V());
            }
            glEnd();
            glEndList();
            rawLists.push_back(id);
        }
        ours();  // compiles every render object's list
    }
    void ours()
    {
        for (const auto &g : geometries)
            g->render()->draw(&info);
        // Waits until the drawing is complete, so the timing covers the execution of the commands
        // and not just their queueing. raw() ends the same way to keep the two comparable.
        glFinish();
    }
    void raw()
    {
        for (GLuint id : rawLists)
            glCallList(id);
        glFinish();
    }
};

template <class F>
double seconds(F &&f)
{
    const auto t0 = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

void BM_cachedPrimitiveFrame(benchmark::State &state)
{
    // Built on the first call, before the timed loop, and kept if the library calls this function
    // again with another iteration count. Being static, it is usable in the lambdas without a
    // capture.
    static Scene scene;
    double oursTotal = 0, rawTotal = 0;
    for (auto _ : state) {
        oursTotal += seconds([] { scene.ours(); });
        // Keeps the raw loop out of the time the library reports. The ratio rests on the two
        // totals taken by seconds().
        state.PauseTiming();
        rawTotal += seconds([] { scene.raw(); });
        state.ResumeTiming();
    }
    state.counters["vs_raw"] = rawTotal > 0 ? oursTotal / rawTotal : 0;
}

BENCHMARK(BM_cachedPrimitiveFrame)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QSurfaceFormat format;
    // Display lists and glBegin do not exist in a core profile.
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setDepthBufferSize(24);
    QOpenGLContext context;
    context.setFormat(format);
    QOffscreenSurface surface;
    if (!context.create())
        return 1;
    // Uses the format the context really received, which may differ from the one requested, so
    // that the surface matches it.
    surface.setFormat(context.format());
    surface.create();
    if (!context.makeCurrent(&surface))
        return 1;
    {
        // The inner scope destroys the framebuffer object while the context is still current, as
        // releasing its GL resources requires. Drawing goes to this 256 by 256 target, as an
        // offscreen surface offers no dependable framebuffer of its own.
        QOpenGLFramebufferObject fbo(256, 256, QOpenGLFramebufferObject::CombinedDepthStencil);
        fbo.bind();
        glViewport(0, 0, 256, 256);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT0);
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    context.doneCurrent();
    return 0;
}
