// Depth peeling of 1 to 5 full-view translucent layers against one blended pass of the same
// layers, in the same run ("vs_blend": our time over the blended pass's), at a fixed 256 x 256
// view; and the extension manager's support query, which re-reads the GL strings each call,
// against a lookup in a set built once ("vs_cached"). Run under xvfb-run -a; LP_NUM_THREADS is
// fixed to 2 unless set.
#include "renderers/DrawableRender.h"
#include "renderers/GLExtensionManager.h"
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
#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_set>
#include <zytest/GLFixture.h>

namespace {

using PeelClock = std::chrono::steady_clock;
constexpr int kPeelBenchSize = 256;

class PeelBenchRender : public core::DrawableRender
{
public:
    explicit PeelBenchRender(float z_) : z(z_) { mode().blend = true; }
    bool render(core::RenderInfo *) override { return true; }
    void draw(core::RenderInfo *) override
    {
        glColor4f(0.8f, 0.4f, 0.2f, 0.5f);
        glBegin(GL_QUADS);
        glVertex3f(-1, -1, z);
        glVertex3f(1, -1, z);
        glVertex3f(1, 1, z);
        glVertex3f(-1, 1, z);
        glEnd();
    }
    float z;
};

class PeelBenchDrawable : public core::Drawable
{
public:
    PeelBenchDrawable() : core::Drawable(false, false) {}

protected:
    core::Box3<float> computeBoundingBox() override { return core::Box3<float>(); }
};

class PeelBenchViewer : public core::IViewer
{
public:
    int width() const override { return kPeelBenchSize; }
    int height() const override { return kPeelBenchSize; }
};

template <class F>
double peelSeconds(F &&f)
{
    const auto t0 = PeelClock::now();
    f();
    glFinish();
    return std::chrono::duration<double>(PeelClock::now() - t0).count();
}

void BM_depthPeeling(benchmark::State &state)
{
    PeelBenchViewer viewer;
    QPainter painter;
    core::RenderInfo info;
    info.setViewer(&viewer);
    info.setPainter(&painter);
    info.setId(0);
    std::vector<std::shared_ptr<PeelBenchRender>> renders;
    for (int i = 0; i < state.range(0); ++i) {
        auto drawable = std::make_shared<PeelBenchDrawable>();
        renders.push_back(std::make_shared<PeelBenchRender>(0.8f - 0.3f * float(i)));
        drawable->setRender(renders.back());
        viewer.getDocument()->rootNode()->addDrawable(drawable);
    }
    core::RenderDrawable peeler;
    peeler.setRenderInfo(&info);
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
            glPushAttrib(0xFFFFF);
            peeler.render();
            glPopAttrib();
        });
        state.PauseTiming();
        clear();
        blendTotal += peelSeconds([&] {
            glPushAttrib(0xFFFFF);
            glDepthMask(GL_FALSE);
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            for (const auto &r : renders)
                r->draw(&info);
            glPopAttrib();
        });
        state.ResumeTiming();
    }
    state.counters["vs_blend"] = blendTotal > 0 ? peelTotal / blendTotal : 0;
}

BENCHMARK(BM_depthPeeling)->DenseRange(1, 5)->Unit(benchmark::kMillisecond);

void BM_extensionSupported(benchmark::State &state)
{
    core::GLExtensionManager manager;
    manager.Update();
    std::unordered_set<std::string> cached;
    for (const QByteArray &token : manager.extensionList().split(' '))
        if (!token.isEmpty())
            cached.insert(token.toStdString());
    const std::string name = "GL_ARB_texture_rectangle";
    double queryTotal = 0, cachedTotal = 0;
    for (auto _ : state) {
        auto t0 = PeelClock::now();
        benchmark::DoNotOptimize(manager.ExtensionSupported(name.c_str()));
        queryTotal += std::chrono::duration<double>(PeelClock::now() - t0).count();
        state.PauseTiming();
        t0 = PeelClock::now();
        for (int i = 0; i < 100; ++i)
            benchmark::DoNotOptimize(cached.count(name));
        cachedTotal += std::chrono::duration<double>(PeelClock::now() - t0).count() / 100;
        state.ResumeTiming();
    }
    state.counters["vs_cached"] = cachedTotal > 0 ? queryTotal / cachedTotal : 0;
}

BENCHMARK(BM_extensionSupported)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    setenv("LP_NUM_THREADS", "2", 0);
    QGuiApplication app(argc, argv);
    zytest::GLContext gl(kPeelBenchSize, kPeelBenchSize);
    if (!gl.isValid())
        return 1;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-1, 1, -1, 1, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
