// One frame of a scene of opaque, translucent and late drawables through the OpenGL renderer
// against drawing the same drawables directly through their render objects in the same run
// ("vs_direct": the renderer's time over the direct draw's); and the radiance-scaling frame of a
// sphere against the phong frame of the same sphere ("vs_phong"). Fixed 256 x 256 view. Run
// under xvfb-run -a; LP_NUM_THREADS is fixed to 2 unless set.
#include "renderers/DrawableRender.h"
#include "renderers/IRender.h"
#include "renderers/OpenGLRenderer.h"
#include "renderers/RadianceScalingRenderer.h"
#include "scene/Document.h"
#include "scene/Drawable.h"
#include "scene/Node.h"
#include "viewer/IViewer.h"
#include <benchmark/benchmark.h>
#include <GL/gl.h>
#include <QGuiApplication>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>
#include <zytest/GLFixture.h>

namespace {

using FrameBenchClock = std::chrono::steady_clock;
// The viewer, the GL context and the viewport all take their size from this constant, so they
// cannot disagree.
constexpr int kFrameBenchSize = 256;

// A quad of a quarter of the view at a depth, in a flat colour; or a smooth sphere.
class FrameBenchRender : public core::DrawableRender
{
public:
    // With sphere_ set, the position and alpha are stored but have no effect on the drawing.
    FrameBenchRender(float x_, float y_, float z_, float alpha_, bool sphere_)
        : x(x_), y(y_), z(z_), alpha(alpha_), sphere(sphere_)
    {
    }
    // Nothing to prepare: all the GL work is in draw(), which the direct measurement also calls.
    bool render(core::RenderInfo *) override { return true; }
    void draw(core::RenderInfo *) override
    {
        if (sphere) {
            drawSphere();
            return;
        }
        glColor4f(0.8f, 0.4f, 0.2f, alpha);
        glNormal3f(0, 0, 1);
        // The side is 1 in a view 2 units wide, so a quad covers up to 128 x 128 of the 256 x 256
        // pixels.
        glBegin(GL_QUADS);
        glVertex3f(x - 0.5f, y - 0.5f, z);
        glVertex3f(x + 0.5f, y - 0.5f, z);
        glVertex3f(x + 0.5f, y + 0.5f, z);
        glVertex3f(x - 0.5f, y + 0.5f, z);
        glEnd();
    }
    float x, y, z, alpha;
    bool sphere;

private:
    // Draws 64 strips from pole to pole in immediate mode, each of 65 x 2 vertices, 8320 in all.
    // The centre is the origin and the radius 0.8, so the unit direction serves as the normal and,
    // scaled, as the vertex.
    static void drawSphere()
    {
        const int rings = 64, sectors = 64;
        const double pi = 3.14159265358979323846;
        glColor3f(0.8f, 0.8f, 0.8f);
        for (int i = 0; i < rings; ++i) {
            glBegin(GL_QUAD_STRIP);
            // j runs up to and including sectors: the last column repeats the first direction and
            // closes the strip.
            for (int j = 0; j <= sectors; ++j)
                for (int k : {i, i + 1}) {
                    // k = 32, j = 16 gives theta = phi = pi / 2, hence the normal (0, 1, 0) and
                    // the vertex (0, 0.8, 0).
                    const double theta = pi * k / rings, phi = 2 * pi * j / sectors;
                    const double nx = std::sin(theta) * std::cos(phi);
                    const double ny = std::sin(theta) * std::sin(phi);
                    const double nz = std::cos(theta);
                    glNormal3d(nx, ny, nz);
                    glVertex3d(0.8 * nx, 0.8 * ny, 0.8 * nz);
                }
            glEnd();
        }
    }
};

// The least a scene node accepts: it only carries a render object, and its bounding box is a
// default one that says nothing of the geometry drawn.
class FrameBenchDrawable : public core::Drawable
{
public:
    FrameBenchDrawable() : core::Drawable(false, false) {}

protected:
    core::Box3<float> computeBoundingBox() override { return core::Box3<float>(); }
};

// Gives the renderers a fixed view size without a window.
class FrameBenchViewer : public core::IViewer
{
public:
    int width() const override { return kFrameBenchSize; }
    int height() const override { return kFrameBenchSize; }
};

// glFinish comes before the second clock reading because GL calls may return before their work is
// done; without it mostly the submission would be timed. Work still pending from before, such as
// the clear, can fall into the figure on either side.
template <class F>
double frameBenchSeconds(F &&f)
{
    const auto t0 = FrameBenchClock::now();
    f();
    glFinish();
    return std::chrono::duration<double>(FrameBenchClock::now() - t0).count();
}

void frameBenchClear()
{
    glClearColor(0.2f, 0.2f, 0.2f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// Sets the mode flags, wraps the render object in a drawable and hangs it under the document's
// root. The same object is returned so that the direct draw issues exactly the geometry the
// renderer gets.
std::shared_ptr<FrameBenchRender> frameBenchAdd(FrameBenchViewer &viewer, std::shared_ptr<FrameBenchRender> render,
                                                bool blend, bool late)
{
    render->mode().blend = blend;
    render->mode().latePass = late;
    auto drawable = std::make_shared<FrameBenchDrawable>();
    drawable->setRender(render);
    viewer.getDocument()->rootNode()->addDrawable(drawable);
    return render;
}

// range(0) drawables of each kind: opaque, translucent, late.
void BM_openGLRendererFrame(benchmark::State &state)
{
    const int perKind = int(state.range(0));
    FrameBenchViewer viewer;
    auto renderer = std::make_shared<core::OpenGLRenderer>();
    viewer.setRenderDrawable(renderer);
    std::vector<std::shared_ptr<FrameBenchRender>> opaque, translucent, late;
    // With perKind = 2, t is 0 and 0.5: the opaque quads lie at z = -0.6 and -0.1, the translucent
    // ones at 0.4 and -0.1. The late ones all lie at 0.8, nearest to the eye.
    for (int i = 0; i < perKind; ++i) {
        const float t = float(i) / float(perKind);
        const float x = -0.5f + t, y = 0.5f - t;
        opaque.push_back(frameBenchAdd(viewer, std::make_shared<FrameBenchRender>(x, y, -0.6f + t, 1.0f, false),
                                       false, false));
        translucent.push_back(frameBenchAdd(
            viewer, std::make_shared<FrameBenchRender>(x, -y, 0.4f - t, 0.5f, false), true, false));
        late.push_back(frameBenchAdd(viewer, std::make_shared<FrameBenchRender>(-x, y, 0.8f, 1.0f, false),
                                     false, true));
    }
    core::RenderInfo info;
    info.setViewer(&viewer);
    renderer->passMask = 30;
    frameBenchClear();
    renderer->render();  // the first frame checks the GL and compiles the peeling program
    double rendererTotal = 0, directTotal = 0;
    for (auto _ : state) {
        frameBenchClear();
        rendererTotal += frameBenchSeconds([&] {
            // The attributes are saved and restored around each side, so that state set by one
            // does not leak into the other's frame.
            glPushAttrib(0xFFFFF);
            renderer->render();
            glPopAttrib();
        });
        // The direct draw stays out of the benchmark's own time; the ratio comes from the two
        // totals kept here.
        state.PauseTiming();
        frameBenchClear();
        directTotal += frameBenchSeconds([&] {
            glPushAttrib(0xFFFFF);
            glEnable(GL_DEPTH_TEST);
            for (const auto &r : opaque)
                r->draw(&info);
            // Translucent quads are still tested against the opaque depths but write none, so they
            // do not hide one another.
            glDepthMask(GL_FALSE);
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            for (const auto &r : translucent)
                r->draw(&info);
            glDisable(GL_BLEND);
            // Depth writes must be on again before the clear, since glClear obeys the depth mask.
            // With the depths gone, the late quads are drawn over all that came before.
            glDepthMask(GL_TRUE);
            glClear(GL_DEPTH_BUFFER_BIT);
            for (const auto &r : late)
                r->draw(&info);
            glPopAttrib();
        });
        state.ResumeTiming();
    }
    // Tells which path the last frame took, without which vs_direct cannot be compared between
    // machines.
    state.counters["peeled"] = renderer->lastRenderingUsedDepthPeeling ? 1 : 0;
    state.counters["vs_direct"] = directTotal > 0 ? rendererTotal / directTotal : 0;
}

BENCHMARK(BM_openGLRendererFrame)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond);

void BM_radianceScalingFrame(benchmark::State &state)
{
    FrameBenchViewer viewer;
    auto drawable = std::make_shared<FrameBenchDrawable>();
    drawable->setRender(std::make_shared<FrameBenchRender>(0, 0, 0, 1, true));
    const std::shared_ptr<core::IRender> radiance = core::IRender::create(2, 0, &viewer);
    const std::shared_ptr<core::IRender> phong = core::IRender::create(1, 1, &viewer);
    // This exit comes before the matrices are pushed, so the stacks stay balanced for the next
    // benchmark.
    if (!radiance || !radiance->valid || !phong || !phong->valid) {
        state.SkipWithError("a shading renderer is not valid on this GL");
        return;
    }
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // The sphere is moved to z = -3 and spans distances 2.2 to 3.8 from the eye, inside the 1 to 5
    // range. The matrices set in main are pushed first and restored at the end.
    glOrtho(-1, 1, -1, 1, 1, 5);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(0, 0, -3);
    glEnable(GL_DEPTH_TEST);
    double radianceTotal = 0, phongTotal = 0;
    for (auto _ : state) {
        frameBenchClear();
        radianceTotal += frameBenchSeconds([&] { radiance->renderDrawable(&viewer, drawable.get()); });
        state.PauseTiming();
        frameBenchClear();
        phongTotal += frameBenchSeconds([&] { phong->renderDrawable(&viewer, drawable.get()); });
        state.ResumeTiming();
    }
    radiance->release(&viewer);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    state.counters["vs_phong"] = phongTotal > 0 ? radianceTotal / phongTotal : 0;
}

BENCHMARK(BM_radianceScalingFrame)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // The last argument 0 keeps a value already in the environment. It must be set before the GL
    // context exists, because the software rasteriser reads it when it starts.
    setenv("LP_NUM_THREADS", "2", 0);
    QGuiApplication app(argc, argv);
    // Declared after the application, so it is destroyed before it; the benchmarks below need this
    // context current.
    zytest::GLContext gl(kFrameBenchSize, kFrameBenchSize);
    if (!gl.isValid())
        return 1;
    glViewport(0, 0, kFrameBenchSize, kFrameBenchSize);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // This projection negates z, so a larger z is nearer: z = 0.8 gets depth 0.1, z = 0.4 gets 0.3
    // and z = -0.6 gets 0.8.
    glOrtho(-1, 1, -1, 1, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
