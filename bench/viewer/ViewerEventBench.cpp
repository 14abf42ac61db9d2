// 1,000 queued mouse moves drained through the viewer's dispatch into ten handlers and a
// trackball, against calling the same handlers and trackball directly in a loop; and a progress
// report with no receiver against an empty function call. Both measured in the same run;
// "vs_plain" is our time over the plain loop's.
#include "viewer/EventQueue.h"
#include "viewer/IDesign.h"
#include "viewer/IEventHandler.h"
#include "viewer/Trackball.h"
#include <QGuiApplication>
#include <QMouseEvent>
#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// QGuiApplication keeps references to argc and argv, so both are static and live as long as it
// does. The platform is chosen in its constructor, hence qputenv before it; later calls find the
// application made and do nothing.
void ensureApplication()
{
    static int argc = 1;
    static char name[] = "ViewerEventBench";
    static char *argv[] = {name, nullptr};
    static std::unique_ptr<QGuiApplication> app;
    if (!app) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
    }
}

class Counting : public core::IEventHandler
{
public:
    bool handle(QEvent *event, core::IViewer *) override
    {
        seen += event->type() == QEvent::MouseMove;
        return false;
    }
    long seen = 0;
};

class TrackballFeed : public core::IEventHandler
{
public:
    TrackballFeed()
    {
        tb.setActionMask(15);
        tb.setDefaultMapping();
        core::Matrix44<float> model;
        model.setTranslate(0, 0, -5);
        const int viewport[4] = {0, 0, 800, 600};
        tb.camera.SetView(core::Matrix44<float>(), model, viewport);
        // The right button goes down once and is not released, so each later MouseMove continues a
        // drag.
        tb.MouseDown(400, 300, core::TB_RIGHT);
    }
    bool handle(QEvent *event, core::IViewer *) override
    {
        if (event->type() == QEvent::MouseMove) {
            const QPointF p = static_cast<QMouseEvent *>(event)->localPos();
            // Qt counts y downwards from the top, and the trackball is given it from the bottom: y
            // = 310 becomes 290. The 600 must match the viewport height set in the constructor.
            tb.MouseMove(int(p.x()), 600 - int(p.y()));
        }
        return false;
    }
    core::Trackball tb;
};

template <class F>
double seconds(F &&f)
{
    const auto t0 = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Runs both callables once per iteration and sums their times separately; the plain one runs with
// the benchmark's timing paused, so the reported time is that of ours. Totals of 3 ms and 2 ms
// give vs_plain = 1.5.
template <class Ours, class Plain>
void compare(benchmark::State &state, Ours ours, Plain plain)
{
    double oursTotal = 0, plainTotal = 0;
    for (auto _ : state) {
        oursTotal += seconds(ours);
        state.PauseTiming();
        plainTotal += seconds(plain);
        state.ResumeTiming();
    }
    state.counters["vs_plain"] = plainTotal > 0 ? oursTotal / plainTotal : 0;
}

void BM_drainMouseMoves(benchmark::State &state)
{
    ensureApplication();
    constexpr int kMoves = 1000;
    core::EventHandlerRegistry registry;
    std::vector<std::shared_ptr<Counting>> handlers;
    for (int i = 0; i < 10; ++i) {
        handlers.push_back(std::make_shared<Counting>());
        registry.addEventHandler(handlers.back());
    }
    auto feed = std::make_shared<TrackballFeed>();
    registry.setTrackballHandler(feed);
    std::vector<QMouseEvent> moves;
    // Consecutive moves differ in position, so the trackball gets a real motion each time: move 49
    // is at (449, 319), move 50 at (400, 320). The pattern repeats after 150 moves and stays
    // inside the 800 x 600 viewport.
    for (int i = 0; i < kMoves; ++i)
        moves.emplace_back(QEvent::MouseMove, QPointF(400 + i % 50, 300 + i % 30), Qt::NoButton, Qt::RightButton,
                           Qt::NoModifier);
    core::EventQueue queue;
    compare(
        state,
        [&] {
            // Filling the queue is timed along with draining it. The events are built once
            // beforehand and used again by both sides, so their construction is in neither time.
            for (QMouseEvent &m : moves)
                queue.mouseMoveEvent(&m);
            registry.eventTraversal(queue, nullptr);
        },
        [&] {
            // The same feed and handler objects serve both sides, so the ratio shows what queue
            // and registry add to the handlers' own work.
            for (QMouseEvent &m : moves) {
                feed->handle(&m, nullptr);
                for (const auto &h : handlers)
                    h->handle(&m, nullptr);
            }
        });
    benchmark::DoNotOptimize(handlers.front()->seen);
    state.SetItemsProcessed(state.iterations() * kMoves);
}
BENCHMARK(BM_drainMouseMoves)->Unit(benchmark::kMicrosecond);

// noinline keeps a real call in the plain loop, and DoNotOptimize makes the compiler treat both
// arguments as used; otherwise the whole loop could vanish and leave nothing to compare with.
__attribute__((noinline)) void emptyReport(int position, const QString &text)
{
    benchmark::DoNotOptimize(position);
    benchmark::DoNotOptimize(text);
}

void BM_reportWithoutReceiver(benchmark::State &state)
{
    core::IDesign *design = core::IDesign::instance();
    design->registerObject(nullptr);
    const QString text;
    constexpr int kReports = 100000;
    compare(
        state,
        [&] {
            // Positions run from 0 to 100 and start over, report 101 being 0 again; the plain loop
            // passes the same values.
            for (int i = 0; i < kReports; ++i)
                design->pos(i % 101, text);
        },
        [&] {
            for (int i = 0; i < kReports; ++i)
                emptyReport(i % 101, text);
        });
    state.SetItemsProcessed(state.iterations() * kReports);
}
BENCHMARK(BM_reportWithoutReceiver)->Unit(benchmark::kMicrosecond);

} // namespace
