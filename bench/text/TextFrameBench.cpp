// A frame with 100 painter labels and 100 image texts against the same frame without text, in
// the same run ("vs_no_text": the frame's time over the text-free frame's), at 256 x 256 under
// llvmpipe. Argument 0: labels only, 1: image texts only, 2: both. Run under xvfb-run -a.
#include "geometry/TextDrawable.h"
#include "geometry/gl_label.h"
#include <benchmark/benchmark.h>
#include <GL/gl.h>
#include <QGuiApplication>
#include <QOpenGLPaintDevice>
#include <QPainter>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>
#include <zytest/GLFixture.h>

namespace {

using TextBenchClock = std::chrono::steady_clock;
// Used for the paint device, the viewport and the GL context alike, so that the three agree in
// size.
constexpr int kTextBenchSize = 256;
// textBenchPoint lays the texts out ten to a row; from index 110 on they would be above the top of
// the view.
constexpr int kTextBenchCount = 100;

// The text-free part of the frame: a few overlapping lit quads.
void drawTextBenchScene()
{
    glEnable(GL_DEPTH_TEST);
    for (int i = 0; i < 8; ++i) {
        // z runs from -0.8 to 0.6. Under the glOrtho call in the frame a larger z is nearer, so
        // each later quad passes the depth test and paints over the one before.
        const float z = -0.8f + 0.2f * float(i);
        glColor3f(0.2f + 0.1f * float(i), 0.3f, 0.5f);
        glBegin(GL_QUADS);
        glVertex3f(-0.9f, -0.9f, z);
        glVertex3f(0.9f, -0.9f, z);
        glVertex3f(0.9f, 0.9f, z);
        glVertex3f(-0.9f, 0.9f, z);
        glEnd();
    }
}

// The last digit of i picks the column and the tens the row: i = 37 gives x = 0.36, y = -0.36.
core::Point3<float> textBenchPoint(int i)
{
    return core::Point3<float>(-0.9f + 1.8f * float(i % 10) / 10.0f, -0.9f + 1.8f * float(i / 10) / 10.0f, 0.5f);
}

void BM_textFrame(benchmark::State &state)
{
    const bool labels = state.range(0) != 1;
    const bool images = state.range(0) != 0;
    std::vector<std::shared_ptr<core::TextDrawable>> texts;
    // Without images the list stays empty and the draw loop does nothing. The strings all differ,
    // for example 3.75mm for i = 3.
    for (int i = 0; images && i < kTextBenchCount; ++i) {
        auto text = std::make_shared<core::TextDrawable>();
        text->setSize(12);
        text->setText(QString::asprintf("%.2fmm", 1.25 * i));
        text->setPosition(textBenchPoint(i));
        texts.push_back(text);
    }
    const GlLabel::Style style;
    QOpenGLPaintDevice device(kTextBenchSize, kTextBenchSize);
    core::RenderInfo info;
    auto frame = [&](bool withText) {
        glClearColor(0.1f, 0.1f, 0.1f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        QPainter painter(&device);
        painter.beginNativePainting();
        // Paired with glPopAttrib, which puts back the viewport, depth test and matrix mode before
        // the painter takes over again. The matrices are not among these attributes, so both are
        // loaded anew in each frame.
        glPushAttrib(0xFFFFF);
        glViewport(0, 0, kTextBenchSize, kTextBenchSize);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-1, 1, -1, 1, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        drawTextBenchScene();
        if (withText) {
            for (const auto &text : texts)
                text->render()->draw(&info);
            for (int i = 0; labels && i < kTextBenchCount; ++i)
                GlLabel::drawAtPoint(&painter, textBenchPoint(i), QString::number(i), style);
        }
        glPopAttrib();
        painter.endNativePainting();
        painter.end();
        // Waits for the drawing to end; without it the clock could stop while work is still
        // queued.
        glFinish();
    };
    frame(true);  // the image texts paint their images once
    double textTotal = 0, plainTotal = 0;
    for (auto _ : state) {
        auto t0 = TextBenchClock::now();
        frame(true);
        textTotal += std::chrono::duration<double>(TextBenchClock::now() - t0).count();
        // The plain frame runs while the benchmark's timer is paused, so the reported time is that
        // of the text frame alone. Taking turns puts both frames under like conditions; totals of
        // 60 ms and 20 ms give a ratio of 3.
        state.PauseTiming();
        t0 = TextBenchClock::now();
        frame(false);
        plainTotal += std::chrono::duration<double>(TextBenchClock::now() - t0).count();
        state.ResumeTiming();
    }
    state.counters["vs_no_text"] = plainTotal > 0 ? textTotal / plainTotal : 0;
}

BENCHMARK(BM_textFrame)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // The last argument 0 keeps a value the caller has already set. This has to come before the GL
    // context, as llvmpipe reads it when it starts.
    setenv("LP_NUM_THREADS", "2", 0);
    QGuiApplication app(argc, argv);
    zytest::GLContext gl(kTextBenchSize, kTextBenchSize);
    if (!gl.isValid())
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
