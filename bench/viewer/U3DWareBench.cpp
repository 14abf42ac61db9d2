// One second of a 125 Hz 3D-mouse stream decoded through the shared connection into a viewer's
// trackball, drained once per 60 Hz display frame so repaints coalesce. Counters: events and
// repaints per stream second, repaints per event, and decoded events per wall second.
#include "viewer/IViewer.h"
#include "viewer/U3DWareFilter.h"
#include <QGuiApplication>
#include <benchmark/benchmark.h>
#include <deque>
#include <memory>

namespace {

constexpr int kStreamHz = 125;
constexpr int kFrameHz = 60;

void ensureWareApplication()
{
    static int argc = 1;
    static char name[] = "U3DWareBench";
    static char *argv[] = {name, nullptr};
    static std::unique_ptr<QGuiApplication> app;
    if (!app) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
        // Each motion writes debug lines; the measurement is of the decoding.
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    }
}

class ScriptedWareSource : public core::U3DEventSource
{
public:
    explicit ScriptedWareSource(std::deque<core::U3DRawEvent> *queue) : m_queue(queue) {}
    bool open() override { return true; }
    void close() override {}
    int fd() const override { return -1; }
    bool poll(core::U3DRawEvent &event) override
    {
        if (m_queue->empty())
            return false;
        event = m_queue->front();
        m_queue->pop_front();
        return true;
    }
    bool connected() const override { return true; }

private:
    std::deque<core::U3DRawEvent> *m_queue;
};

class RepaintCounter : public core::IViewer
{
public:
    long repaints = 0;

protected:
    void refreshView() override { ++repaints; }
};

void BM_WareStream125HzCoalesced(benchmark::State &state)
{
    ensureWareApplication();
    std::deque<core::U3DRawEvent> queue;
    core::U3DWareConnection &connection = core::U3DWareConnection::instance();
    connection.setSourceFactory([&queue] { return std::make_unique<ScriptedWareSource>(&queue); });
    RepaintCounter viewer;
    viewer.getTrackball().setActionMask(15);
    viewer.getTrackball().setDefaultMapping();
    core::U3DWareFilter filter;
    filter.setViewer(&viewer);
    if (!filter.open()) {
        state.SkipWithError("the scripted source did not open");
        return;
    }
    long events = 0;
    long seconds = 0;
    for (auto _ : state) {
        // Event i arrives at i / 125 s; frame f drains what arrived before f / 60 s.
        int next = 0;
        for (int frame = 1; frame <= kFrameHz; ++frame) {
            while (next < kStreamHz && next * kFrameHz < frame * kStreamHz) {
                core::U3DRawEvent e;
                e.type = core::U3DRawEvent::Motion;
                const int v[6] = {40, -25, next % 3 ? 0 : 60, 10, 5, -8};
                std::copy(v, v + 6, e.axis);
                e.period = 8;
                queue.push_back(e);
                ++next;
            }
            events += connection.dispatchPending();
        }
        ++seconds;
    }
    state.SetItemsProcessed(events);
    state.counters["events_per_s"] = double(events) / double(seconds);
    state.counters["repaints_per_s"] = double(viewer.repaints) / double(seconds);
    state.counters["repaints_per_event"] = events ? double(viewer.repaints) / double(events) : 0.0;
    connection.setSourceFactory({});
}
BENCHMARK(BM_WareStream125HzCoalesced)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
