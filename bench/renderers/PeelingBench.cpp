// Depth peeling of 1 to 5 full-view translucent layers against one blended pass of the same
// layers, in the same run ("vs_blend": our time over the blended pass's), at a fixed 256 x 256
// view; the extension manager's support query, which re-reads the GL strings each call,
// against a lookup in a set built once ("vs_cached"); one frame of opaque, translucent and late
// drawables through the OpenGL renderer against drawing them directly through their render
// objects ("vs_direct"); and the radiance-scaling frame of a sphere against the phong frame
// ("vs_phong"). Run under xvfb-run -a; LP_NUM_THREADS is fixed to 2 unless set.
#include "renderers/DrawableRender.h"
#include "renderers/GLExtensionManager.h"
#include "renderers/IRender.h"
#include "renderers/OpenGLRenderer.h"
#include "renderers/RenderDrawable.h"
#include "scene/Document.h"
#include "scene/Drawable.h"
#include "scene/Node.h"
#include "viewer/IViewer.h"
#include <benchmark/benchmark.h>
#include <GL/gl.h>
#include <QGuiApplication>
#include <QPainter>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>
#include <zytest/GLFixture.h>

namespace {

using PeelClock = std::chrono::steady_clock;
// Shared by the viewer and the GL context, so that the size the renderers are told matches the
// surface drawn to.
constexpr int kPeelBenchSize = 256;

// One translucent layer: a quad over the whole view at depth z. All layers have the same colour
// and an alpha of 0.5, so only their number changes the cost and the picture.
class PeelBenchRender : public core::DrawableRender
{
public:
    // The blend flag is set here so that the layer is marked translucent before it enters a scene.
    explicit PeelBenchRender(float z_) : z(z_) { mode().blend = true; }
    // Has nothing to prepare; draw() does all the GL work and is called directly for the blended
    // reference.
    bool render(core::RenderInfo *) override { return true; }
    void draw(core::RenderInfo *) override
    {
        glColor4f(0.8f, 0.4f, 0.2f, 0.5f);
        glBegin(GL_QUADS);
        // The corners are those of the projection set in main, so each layer touches every pixel
        // of the view.
        glVertex3f(-1, -1, z);
        glVertex3f(1, -1, z);
        glVertex3f(1, 1, z);
        glVertex3f(-1, 1, z);
        glEnd();
    }
    float z;
};

// Carries a render object into the scene and nothing more; the default bounding box does not
// describe the quads or the sphere.
class PeelBenchDrawable : public core::Drawable
{
public:
    PeelBenchDrawable() : core::Drawable(false, false) {}

protected:
    core::Box3<float> computeBoundingBox() override { return core::Box3<float>(); }
};

// Supplies the fixed view size and, through its base, the document that the benchmarks fill with
// drawables.
class PeelBenchViewer : public core::IViewer
{
public:
    int width() const override { return kPeelBenchSize; }
    int height() const override { return kPeelBenchSize; }
};

// Times one call together with the GL work it causes: glFinish waits for the commands to complete
// before the clock is read again. Commands issued just before the call may still be pending and
// then count as well, for both sides alike.
template <class F>
double peelSeconds(F &&f)
{
    const auto t0 = PeelClock::now();
    f();
    glFinish();
    return std::chrono::duration<double>(PeelClock::now() - t0).count();
}

// Builds a scene of range(0) layers, renders it once untimed, then in each iteration draws it by
// peeling and by plain blending. Both sides use the same render objects and start from the same
// cleared buffers.
void BM_depthPeeling(benchmark::State &state)
{
    PeelBenchViewer viewer;
    QPainter painter;
    core::RenderInfo info;
    info.setViewer(&viewer);
    info.setPainter(&painter);
    info.setId(0);
    std::vector<std::shared_ptr<PeelBenchRender>> renders;
    // Five layers lie at z = 0.8, 0.5, 0.2, -0.1 and -0.4, all within the projection's range of -1
    // to 1. A larger z is nearer, so they are added from front to back.
    for (int i = 0; i < state.range(0); ++i) {
        auto drawable = std::make_shared<PeelBenchDrawable>();
        renders.push_back(std::make_shared<PeelBenchRender>(0.8f - 0.3f * float(i)));
        drawable->setRender(renders.back());
        viewer.getDocument()->rootNode()->addDrawable(drawable);
    }
    // Declared after the viewer, the painter and the info, so it is destroyed before the objects
    // it was given.
    core::RenderDrawable peeler;
    peeler.setRenderInfo(&info);
    // Run before each side, outside the measured call, so that neither sees the colours or depths
    // the other left.
    auto clear = [] {
        glClearColor(0.2f, 0.2f, 0.2f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    };
    clear();
    peeler.render();  // the first frame compiles the shaders
    double peelTotal = 0, blendTotal = 0;
    for (auto _ : state) {
        clear();
        peelTotal += peelSeconds([&] {
            // Saving the attributes keeps the peeler's state changes out of the blended pass that
            // follows, and out of the next iteration.
            glPushAttrib(0xFFFFF);
            peeler.render();
            glPopAttrib();
        });
        // Only the peeling counts in the benchmark's reported time; the blended pass is measured
        // by its own clock.
        state.PauseTiming();
        clear();
        blendTotal += peelSeconds([&] {
            glPushAttrib(0xFFFFF);
            // Without depth writes a near layer drawn first cannot reject the farther ones, so
            // every layer is blended.
            glDepthMask(GL_FALSE);
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            // The draw order does not matter for equal colours and alphas: over the 0.2
            // background, red becomes 0.5 after one layer and 0.65 after two, whichever comes
            // first.
            for (const auto &r : renders)
                r->draw(&info);
            glPopAttrib();
        });
        state.ResumeTiming();
    }
    state.counters["vs_blend"] = blendTotal > 0 ? peelTotal / blendTotal : 0;
}

BENCHMARK(BM_depthPeeling)->DenseRange(1, 5)->Unit(benchmark::kMillisecond);

// Times a single support query against a hash lookup of the same name, so the ratio shows what
// keeping the names in a set would save.
void BM_extensionSupported(benchmark::State &state)
{
    core::GLExtensionManager manager;
    manager.Update();
    std::unordered_set<std::string> cached;
    // Consecutive or trailing spaces in the list give empty tokens, which are dropped.
    for (const QByteArray &token : manager.extensionList().split(' '))
        if (!token.isEmpty())
            cached.insert(token.toStdString());
    // A std::string, so that the cached lookup does not have to build one each time; the query
    // takes its characters.
    const std::string name = "GL_ARB_texture_rectangle";
    double queryTotal = 0, cachedTotal = 0;
    for (auto _ : state) {
        // The clock is read inside the loop as well, because the ratio needs the query's time
        // apart from the lookups'.
        auto t0 = PeelClock::now();
        benchmark::DoNotOptimize(manager.ExtensionSupported(name.c_str()));
        queryTotal += std::chrono::duration<double>(PeelClock::now() - t0).count();
        state.PauseTiming();
        t0 = PeelClock::now();
        // One lookup is too short for the clock, so 100 are timed and the total is divided by 100
        // to give the cost of one.
        for (int i = 0; i < 100; ++i)
            benchmark::DoNotOptimize(cached.count(name));
        cachedTotal += std::chrono::duration<double>(PeelClock::now() - t0).count() / 100;
        state.ResumeTiming();
    }
    state.counters["vs_cached"] = cachedTotal > 0 ? queryTotal / cachedTotal : 0;
}

BENCHMARK(BM_extensionSupported)->Unit(benchmark::kMicrosecond);

// A quad of a quarter of the view at a depth, in a flat colour; or a smooth sphere.
class FrameBenchRender : public core::DrawableRender
{
public:
    // A sphere ignores the position and alpha given here; only the quad uses them.
    FrameBenchRender(float x_, float y_, float z_, float alpha_, bool sphere_)
        : x(x_), y(y_), z(z_), alpha(alpha_), sphere(sphere_)
    {
    }
    bool render(core::RenderInfo *) override { return true; }
    void draw(core::RenderInfo *) override
    {
        if (sphere) {
            drawSphere();
            return;
        }
        glColor4f(0.8f, 0.4f, 0.2f, alpha);
        glNormal3f(0, 0, 1);
        // A side of 1 in a view 2 units wide: half the width and half the height, less whatever
        // lies outside the view.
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
    // Each of the 64 rings is one quad strip between the polar angles of k = i and k = i + 1.
    // Neighbouring rings compute their common edge from the same k, so they meet without gaps.
    static void drawSphere()
    {
        const int rings = 64, sectors = 64;
        const double pi = 3.14159265358979323846;
        glColor3f(0.8f, 0.8f, 0.8f);
        for (int i = 0; i < rings; ++i) {
            glBegin(GL_QUAD_STRIP);
            // The extra column at j = sectors has phi = 2 pi, the direction of j = 0, and closes
            // the ring.
            for (int j = 0; j <= sectors; ++j)
                for (int k : {i, i + 1}) {
                    // k = 0 is the pole (0, 0, 1) for every j; k = 32 is the equator, where j = 0
                    // gives the normal (1, 0, 0) and the vertex (0.8, 0, 0).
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

// The depth clear takes effect only while depth writes are enabled, so a caller must not leave the
// depth mask off.
void frameBenchClear()
{
    glClearColor(0.2f, 0.2f, 0.2f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// Marks the render object as translucent or late, adds it to the scene through a new drawable and
// returns it, so that one object serves both the renderer and the direct draw.
std::shared_ptr<FrameBenchRender> frameBenchAdd(PeelBenchViewer &viewer, std::shared_ptr<FrameBenchRender> render,
                                                bool blend, bool late)
{
    render->mode().blend = blend;
    render->mode().latePass = late;
    auto drawable = std::make_shared<PeelBenchDrawable>();
    drawable->setRender(render);
    viewer.getDocument()->rootNode()->addDrawable(drawable);
    return render;
}

// range(0) drawables of each kind: opaque, translucent, late.
void BM_openGLRendererFrame(benchmark::State &state)
{
    const int perKind = int(state.range(0));
    PeelBenchViewer viewer;
    auto renderer = std::make_shared<core::OpenGLRenderer>();
    viewer.setRenderDrawable(renderer);
    std::vector<std::shared_ptr<FrameBenchRender>> opaque, translucent, late;
    // With perKind = 8, t goes from 0 to 0.875 in steps of 0.125: opaque quads come forward from z
    // = -0.6 to 0.275 while translucent ones recede from 0.4 to -0.475, so the two kinds
    // interleave in depth.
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
        rendererTotal += peelSeconds([&] {
            // Whatever state the renderer changes within the saved groups is undone here, so the
            // direct draw starts from the same state in each iteration.
            glPushAttrib(0xFFFFF);
            renderer->render();
            glPopAttrib();
        });
        state.PauseTiming();
        frameBenchClear();
        directTotal += peelSeconds([&] {
            glPushAttrib(0xFFFFF);
            // The direct draw sets up its three stages by hand: opaque with depth, translucent
            // blended over it, then late on a cleared depth buffer.
            glEnable(GL_DEPTH_TEST);
            for (const auto &r : opaque)
                r->draw(&info);
            // The translucent quads stay hidden behind nearer opaque ones but leave no depth, so
            // they do not cut each other off.
            glDepthMask(GL_FALSE);
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            for (const auto &r : translucent)
                r->draw(&info);
            glDisable(GL_BLEND);
            // glClear skips the depth buffer while the mask is off, so writes must be enabled
            // first. The cleared depth then puts the late quads over the rest.
            glDepthMask(GL_TRUE);
            glClear(GL_DEPTH_BUFFER_BIT);
            for (const auto &r : late)
                r->draw(&info);
            glPopAttrib();
        });
        state.ResumeTiming();
    }
    // Reports whether the last frame was peeled, since vs_direct means something different on the
    // two paths.
    state.counters["peeled"] = renderer->lastRenderingUsedDepthPeeling ? 1 : 0;
    state.counters["vs_direct"] = directTotal > 0 ? rendererTotal / directTotal : 0;
}

BENCHMARK(BM_openGLRendererFrame)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond);

void BM_radianceScalingFrame(benchmark::State &state)
{
    PeelBenchViewer viewer;
    auto drawable = std::make_shared<PeelBenchDrawable>();
    drawable->setRender(std::make_shared<FrameBenchRender>(0, 0, 0, 1, true));
    const std::shared_ptr<core::IRender> radiance = core::IRender::create(2, 0, &viewer);
    const std::shared_ptr<core::IRender> phong = core::IRender::create(1, 1, &viewer);
    // Checked before the matrix stacks are touched, so this return needs no pops.
    if (!radiance || !radiance->valid || !phong || !phong->valid) {
        state.SkipWithError("a shading renderer is not valid on this GL");
        return;
    }
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // With the translation by -3, the sphere of radius 0.8 lies 2.2 to 3.8 in front of the eye,
    // between the planes at 1 and 5.
    glOrtho(-1, 1, -1, 1, 1, 5);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(0, 0, -3);
    glEnable(GL_DEPTH_TEST);
    // The first frames make the radiance renderer's targets.
    radiance->renderDrawable(&viewer, drawable.get());
    phong->renderDrawable(&viewer, drawable.get());
    // Waits for the untimed frames, so that their work does not run into the first measured one.
    glFinish();
    double radianceTotal = 0, phongTotal = 0;
    for (auto _ : state) {
        frameBenchClear();
        radianceTotal += peelSeconds([&] { radiance->renderDrawable(&viewer, drawable.get()); });
        state.PauseTiming();
        frameBenchClear();
        phongTotal += peelSeconds([&] { phong->renderDrawable(&viewer, drawable.get()); });
        state.ResumeTiming();
    }
    radiance->release(&viewer);
    // Each stack is popped in its own matrix mode, which gives back the projection and model view
    // set in main.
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
    // A value the caller has set wins, as the last argument is 0. The call precedes the GL context
    // because the software rasteriser takes its thread count at start-up.
    setenv("LP_NUM_THREADS", "2", 0);
    QGuiApplication app(argc, argv);
    // Needs the application above to exist first and, being declared later, is destroyed before
    // it.
    zytest::GLContext gl(kPeelBenchSize, kPeelBenchSize);
    if (!gl.isValid())
        return 1;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Maps z to its negative, so a larger z is nearer to the eye; the layer and quad depths above
    // rely on this.
    glOrtho(-1, 1, -1, 1, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
