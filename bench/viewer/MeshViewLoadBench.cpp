// A 2,000,000-triangle binary STL (100 MB) opened in the example viewer's window, as a user opens
// it: the longest time the GUI thread served no event (a timer that fires whenever the thread is
// free records the gaps between its calls) against the 100 ms goal, and the resident size per
// stage against the mesh's own size. Needs an X display with GLX (tools/with-xvfb).
#include "MeshFile.h"
#include "MeshViewWindow.h"
#include "mesh/Mesh.h"
#include "renderers/MeshRender.h"
#include "renderers/RMVBO.h"
#include "scene/Document.h"
#include "scene/Node.h"
#include "viewer/IViewer.h"
#include "ViewerBenchSupport.h"
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

constexpr int kLoadGridSide = 1001;  // 2 * 1000^2 = 2,000,000 triangles
constexpr double kLoadGoalMs = 100.0;

// The binary STL of a gently waved grid, written once per process.
const QString &largeStl()
{
    static QTemporaryDir dir;
    static QString path;
    if (!path.isEmpty())
        return path;
    path = dir.filePath(QStringLiteral("large.stl"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        path.clear();
        return path;
    }
    const int cells = kLoadGridSide - 1;
    const quint32 count = quint32(2 * cells * cells);
    QByteArray header(80, ' ');
    file.write(header);
    file.write(reinterpret_cast<const char *>(&count), 4);
    auto at = [](int i, int j, float *p) {
        p[0] = float(i) * 0.05f;
        p[1] = float(j) * 0.05f;
        p[2] = 0.2f * float((i * 7 + j * 13) % 11) / 11.0f;
    };
    QByteArray row(50 * 2 * cells, '\0');
    for (int j = 0; j < cells; ++j) {
        char *out = row.data();
        for (int i = 0; i < cells; ++i) {
            float a[3], b[3], c[3], d[3];
            at(i, j, a);
            at(i + 1, j, b);
            at(i, j + 1, c);
            at(i + 1, j + 1, d);
            const float *triangles[2][3] = {{a, b, d}, {a, d, c}};
            for (const auto &tri : triangles) {
                float record[12] = {0, 0, 1};
                for (int k = 0; k < 3; ++k)
                    std::memcpy(record + 3 + 3 * k, tri[k], 12);
                std::memcpy(out, record, 48);
                std::memset(out + 48, 0, 2);
                out += 50;
            }
        }
        file.write(row);
    }
    return path;
}

// Resident and peak resident size of this process, in MB.
double statusMb(const char *key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(key);
    while (std::getline(in, line))
        if (line.compare(0, n, key) == 0)
            return std::stod(line.substr(n + 1)) / 1024.0;
    return 0.0;
}

// Records the longest gap between two calls of a timer that runs whenever the thread is free.
class GapWatch
{
public:
    GapWatch()
    {
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const double now = double(m_clock.nsecsElapsed()) / 1e6;
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
        m_clock.start();
        m_timer.start();
    }
    double longestMs()
    {
        const double now = double(m_clock.nsecsElapsed()) / 1e6;
        return std::max(m_longest, now - m_last);
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    double m_last = 0.0;
    double m_longest = 0.0;
};

void pumpFor(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The buffer back-end of the first mesh of the viewer's shown node.
std::shared_ptr<core::RMVBO> shownBuffers(core::IViewer &viewer)
{
    core::Document *document = viewer.getDocument();
    const std::shared_ptr<core::Node> node = document ? document->manipulatorNode() : nullptr;
    const auto mesh = node && node->hasDrawable() ? std::dynamic_pointer_cast<core::Mesh>(node->getDrawable(0)) : nullptr;
    const auto render = mesh ? std::dynamic_pointer_cast<core::MeshRender>(mesh->render()) : nullptr;
    return render ? std::dynamic_pointer_cast<core::RMVBO>(render->renderMethodObject()) : nullptr;
}

// Serves events until a frame has drawn the shown mesh (the first upload may take several
// frames), at most 20 s.
void pumpUntilDrawn(core::IViewer &viewer)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 20000) {
        const std::shared_ptr<core::RMVBO> buffers = shownBuffers(viewer);
        if (buffers && buffers->lastDrawCount() > 0)
            return;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

// The window on screen with its GL set-up done, and settled.
bool showWindow(meshview::MeshViewWindow &window, benchmark::State &state)
{
    window.show();
    if (!viewerbench::showViewer(*static_cast<core::UGLViewer *>(window.viewer()), state))
        return false;
    pumpFor(200);
    return true;
}

// The window's own open, read to the first frame that draws the mesh.
void BM_OpenLargeStlInTheViewer(benchmark::State &state)
{
    const QString &path = largeStl();
    if (path.isEmpty()) {
        state.SkipWithError("the STL could not be written");
        return;
    }
    double gap = 0.0, seconds = 0.0;
    for (auto _ : state) {
        meshview::MeshViewWindow window{meshview::ViewOptions()};
        if (!showWindow(window, state))
            return;
        QElapsedTimer clock;
        clock.start();
        GapWatch watch;
        const bool opened = window.openFiles({path}, true);
        window.viewer()->render();
        pumpUntilDrawn(*window.viewer());
        seconds = double(clock.nsecsElapsed()) / 1e9;
        pumpFor(300);
        gap = std::max(gap, watch.longestMs());
        if (!opened || !window.hasModel())
            state.SkipWithError("the file was not shown");
        state.SetIterationTime(seconds);
    }
    state.counters["longest_gap_ms"] = gap;
    state.counters["ratio_gap_to_goal"] = gap / kLoadGoalMs;
    state.counters["open_to_frame_s"] = seconds;
    state.counters["peak_rss_mb"] = statusMb("VmHWM:");
}

// The same steps one by one, with the resident size after each and the gap within each.
void BM_LargeStlStages(benchmark::State &state)
{
    const QString &path = largeStl();
    if (path.isEmpty()) {
        state.SkipWithError("the STL could not be written");
        return;
    }
    for (auto _ : state) {
        meshview::MeshViewWindow window{meshview::ViewOptions()};
        if (!showWindow(window, state))
            return;
        const double base = statusMb("VmRSS:");
        GapWatch readWatch;
        const meshview::MeshFile read = meshview::readMeshFile(path, true);
        state.counters["read_gap_ms"] = readWatch.longestMs();
        if (!read.mesh) {
            state.SkipWithError("the file was not read");
            return;
        }
        const double afterRead = statusMb("VmRSS:");
        state.counters["read_peak_mb"] = statusMb("VmHWM:") - base;
        GapWatch treeWatch;
        meshview::preparePickTree(read.mesh);
        state.counters["tree_gap_ms"] = treeWatch.longestMs();
        const double afterTree = statusMb("VmRSS:");
        auto node = std::make_shared<core::Node>();
        window.viewer()->addChild(node);
        GapWatch showWatch;
        node->addDrawable(read.mesh, 0);
        window.viewer()->setManipulatorNode(node, core::VIEW_FRONT);
        state.counters["join_gap_ms"] = showWatch.longestMs();
        GapWatch frameWatch;
        window.viewer()->render();
        pumpUntilDrawn(*window.viewer());
        pumpFor(300);
        state.counters["first_frame_gap_ms"] = frameWatch.longestMs();
        const double afterFrame = statusMb("VmRSS:");
        // A frame of the mesh with its buffers up: the draw alone, which every frame pays.
        GapWatch redrawWatch;
        window.viewer()->render();
        pumpFor(300);
        state.counters["redraw_gap_ms"] = redrawWatch.longestMs();
        const core::Mesh &m = *read.mesh;
        // Positions and corner indices: what the mesh is, as the file's own content without normals.
        state.counters["mesh_own_mb"] = (double(m.vn) * 12.0 + double(m.fn) * 12.0) / (1024.0 * 1024.0);
        state.counters["mesh_rss_mb"] = afterRead - base;
        state.counters["tree_rss_mb"] = afterTree - afterRead;
        state.counters["upload_rss_mb"] = afterFrame - afterTree;
        state.counters["faces"] = double(m.fn);
        // The element containers alone; optional components and adjacency lie beside them.
        state.counters["vertex_container_mb"] = double(sizeof(core::TVertex)) * double(m.vert.size()) / (1024.0 * 1024.0);
        state.counters["face_container_mb"] = double(sizeof(core::TFace)) * double(m.face.size()) / (1024.0 * 1024.0);
    }
}

} // namespace

BENCHMARK(BM_OpenLargeStlInTheViewer)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(3);
BENCHMARK(BM_LargeStlStages)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char **argv)
{
    return viewerbench::run(argc, argv);
}
