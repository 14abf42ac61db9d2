// The decoration analyses (extraordinary vertices, boundary lists, face quality histogram) on a
// million-face grid against one plain loop over the faces that computes the same counts: real
// edges per vertex, border edges from the face-face links and the 256 bin counts. "vs_plain_loop"
// is an analysis's time over that loop's, both measured in the same run. "vs_same_answer" is an
// analysis's time over a plain face loop that makes the same list (the corner triangles from the
// real-edge counts; the border lists from the face-face links, current on these meshes), the two
// run in alternating rounds, best of each. That loop trusts the links; "vs_checked_links" is the
// boundary's time over a plain loop that checks each link as the analysis must.
#include "../mesh/MeshGrids.h"
#include "meshproc/MeshAnalyses.h"
#include <QtGlobal>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
#include <cfloat>
#include <vector>

namespace {

using namespace meshbench;
using AnalysisClock = std::chrono::steady_clock;

// The valence analysis writes its counts as debug lines on every call.
const bool analysisQuietLog =
    (qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &msg) {
         if (type != QtDebugMsg && type != QtInfoMsg)
             fprintf(stderr, "%s\n", qPrintable(msg));
     }),
     true);

constexpr long kAnalysisFaces = 1000000L;

core::Mesh &analysisMesh()
{
    static core::Mesh *mesh = [] {
        core::Mesh *m = zyGrid(kAnalysisFaces).get();
        m->dirtyMesh(55);
        m->enableFaceQuality(true);
        for (core::TFace &f : m->face)
            f.Q() = f.P(0)[0] * 0.37f + f.P(0)[1] * 0.11f;
        return m;
    }();
    return *mesh;
}

float analysisQuadFlat(int, int)
{
    return 0.0f;
}

// The same grid with each square's diagonal faux, as a quad mesh: interior vertices have four
// real edges and are not listed, so this measures the counting rather than the list.
core::Mesh &analysisQuadMesh()
{
    static core::Mesh *mesh = [] {
        core::Mesh *m = zyGrid(kAnalysisFaces, analysisQuadFlat).get();
        m->dirtyMesh(55);
        // The grid's squares are (a, c, b), (b, c, d): the diagonal b-c is edge 1 of the first
        // and edge 0 of the second.
        for (size_t f = 0; f < m->face.size(); ++f)
            m->face[f].Flags() |= f % 2 == 0 ? core::ElementFlags::FauxEdge1 : core::ElementFlags::FauxEdge0;
        return m;
    }();
    return *mesh;
}

struct PlainCounts
{
    std::vector<int> realEdges;
    long borderEdges = 0;
    std::vector<int> bins;
};

void plainFaceLoop(core::Mesh &m, PlainCounts &out)
{
    out.realEdges.assign(m.vert.size(), 0);
    out.bins.assign(258, 0);
    out.borderEdges = 0;
    float lo = FLT_MAX, hi = -FLT_MAX;
    for (core::TFace &f : m.face) {
        lo = std::min(lo, f.Q());
        hi = std::max(hi, f.Q());
    }
    const float scale = hi > lo ? 256.0f / (hi - lo) : 0.0f;
    for (core::TFace &f : m.face) {
        if (f.IsD())
            continue;
        for (int i = 0; i < 3; ++i) {
            if (!(f.Flags() & (core::ElementFlags::FauxEdge0 << i))) {
                ++out.realEdges[f.V(i)->Index()];
                ++out.realEdges[f.V((i + 1) % 3)->Index()];
            }
            out.borderEdges += f.FFp(i) == &f ? 1 : 0;
        }
        ++out.bins[size_t(std::min(256.0f, std::ceil((f.Q() - lo) * scale)))];
    }
}

double plainLoopSeconds()
{
    static const double seconds = [] {
        double best = 1e30;
        PlainCounts counts;
        for (int i = 0; i < 3; ++i) {
            const auto start = AnalysisClock::now();
            plainFaceLoop(analysisMesh(), counts);
            best = std::min(best, std::chrono::duration<double>(AnalysisClock::now() - start).count());
        }
        benchmark::DoNotOptimize(counts.bins.data());
        return best;
    }();
    return seconds;
}

// The corner triangles of the valence analysis, plainly: count, then list.
void plainExtraordinaryLoop(core::Mesh &m, std::vector<int> &counter, core::ColoredPointList &list)
{
    counter.assign(m.vert.size(), 0);
    for (core::TFace &f : m.face) {
        if (f.IsD())
            continue;
        for (int i = 0; i < 3; ++i)
            if (!(f.Flags() & (core::ElementFlags::FauxEdge0 << i))) {
                ++counter[f.V(i)->Index()];
                ++counter[f.V((i + 1) % 3)->Index()];
            }
    }
    list.clear();
    for (core::TFace &f : m.face) {
        if (f.IsD())
            continue;
        for (int j = 0; j < 3; ++j) {
            const int c = counter[f.V(j)->Index()];
            if (c > 6 && c < 10)
                continue;
            const unsigned char r = c <= 6 ? 255 : 0, b = c <= 6 ? 0 : 255;
            const unsigned char alpha = (c == 6 || c == 10) ? 128 : 192;
            const core::Point3f &v = f.P(j), mid0 = (v + f.P((j + 2) % 3)) * 0.5f, mid1 = (v + f.P((j + 1) % 3)) * 0.5f;
            list.push_back({mid0[0], mid0[1], mid0[2], r, 0, b, 0});
            list.push_back({v[0], v[1], v[2], r, 0, b, alpha});
            list.push_back({mid1[0], mid1[1], mid1[2], r, 0, b, 0});
        }
    }
}

// The border lists, plainly, with border(f, i) telling the border sides.
template <typename Border>
void plainBorderLists(core::Mesh &m, core::DecorationPointList &edges, core::DecorationPointList &faces, Border border)
{
    edges.clear();
    faces.clear();
    for (core::TFace &f : m.face) {
        if (f.IsD())
            continue;
        bool any = false;
        for (int i = 0; i < 3; ++i)
            if (border(f, i)) {
                edges.push_back(f.P(i));
                edges.push_back(f.P((i + 1) % 3));
                any = true;
            }
        if (any)
            for (int j = 0; j < 3; ++j)
                faces.push_back(f.P(j));
    }
}

// The border lists, plainly, from the face-face links.
void plainBoundaryLoop(core::Mesh &m, core::DecorationPointList &edges, core::DecorationPointList &faces)
{
    plainBorderLists(m, edges, faces, [](core::TFace &f, int i) { return f.FFp(i) == &f; });
}

// The border lists, plainly, from links that are checked: a side is shared when the side its link
// names joins the same two vertices, a border otherwise, and its border bit is written where it
// changes. On these meshes no side is left that a count of all sides would have to settle, so
// this makes the same lists and flags with less work than any loop that must also be right on
// stale links.
void plainCheckedBoundaryLoop(core::Mesh &m, core::DecorationPointList &edges, core::DecorationPointList &faces)
{
    plainBorderLists(m, edges, faces, [](core::TFace &f, int i) {
        const core::TFace *g = f.FFp(i);
        const int k = f.FFi(i);
        const core::TVertex *a = f.V(i), *b = f.V((i + 1) % 3);
        const bool shared = g != &f && !g->IsD() &&
                            ((g->V(k) == a && g->V((k + 1) % 3) == b) || (g->V(k) == b && g->V((k + 1) % 3) == a));
        if (f.IsB(i) == shared) {
            if (shared)
                f.ClearB(i);
            else
                f.SetB(i);
        }
        return !shared;
    });
}

// Best seconds of the analysis and of its plain loop, in alternating rounds.
template <typename Run, typename Plain>
double analysisVsSameAnswer(core::Mesh &m, Run run, Plain plain)
{
    double mine = 1e30, anchor = 1e30;
    for (int round = 0; round < 5; ++round) {
        auto start = AnalysisClock::now();
        plain(m);
        anchor = std::min(anchor, std::chrono::duration<double>(AnalysisClock::now() - start).count());
        start = AnalysisClock::now();
        run(m);
        mine = std::min(mine, std::chrono::duration<double>(AnalysisClock::now() - start).count());
    }
    return mine / anchor;
}

template <typename Run>
void analysisTimed(benchmark::State &state, Run run, core::Mesh &m = analysisMesh())
{
    const double reference = plainLoopSeconds();
    double total = 0.0;
    for (auto _ : state) {
        const auto start = AnalysisClock::now();
        run(m);
        total += std::chrono::duration<double>(AnalysisClock::now() - start).count();
    }
    state.SetItemsProcessed(state.iterations() * long(m.numFace()));
    state.counters["vs_plain_loop"] = total / double(state.iterations()) / reference;
}

void BM_PlainFaceLoop(benchmark::State &state)
{
    PlainCounts counts;
    analysisTimed(state, [&](core::Mesh &m) { plainFaceLoop(m, counts); });
    state.counters["border_edges"] = double(counts.borderEdges);
}

void extraordinaryVsSameAnswer(benchmark::State &state, core::Mesh &mesh)
{
    std::vector<int> counter;
    core::ColoredPointList list;
    const auto run = [](core::Mesh &m) { core::MeshAnalyses::computeExtraordinaryVertices(m); };
    analysisTimed(state, run, mesh);
    state.counters["vs_same_answer"] =
        analysisVsSameAnswer(mesh, run, [&](core::Mesh &m) { plainExtraordinaryLoop(m, counter, list); });
    state.counters["listed"] = double(list.size());
}

void BM_ExtraordinaryVertices(benchmark::State &state)
{
    extraordinaryVsSameAnswer(state, analysisMesh());
}

void BM_ExtraordinaryVerticesQuads(benchmark::State &state)
{
    extraordinaryVsSameAnswer(state, analysisQuadMesh());
}

void BM_Boundary(benchmark::State &state)
{
    int edges = 0;
    const auto run = [&](core::Mesh &m) { edges = core::MeshAnalyses::computeBoundary(m); };
    analysisTimed(state, run);
    core::DecorationPointList plainEdges, plainFaces;
    state.counters["vs_same_answer"] = analysisVsSameAnswer(
        analysisMesh(), run, [&](core::Mesh &m) { plainBoundaryLoop(m, plainEdges, plainFaces); });
    state.counters["vs_checked_links"] = analysisVsSameAnswer(
        analysisMesh(), run, [&](core::Mesh &m) { plainCheckedBoundaryLoop(m, plainEdges, plainFaces); });
    state.counters["border_edges"] = double(edges);
    state.counters["plain_border_edges"] = double(plainEdges.size() / 2);
}

void BM_FaceQualityHistogram(benchmark::State &state)
{
    analysisTimed(state, [](core::Mesh &m) { core::MeshAnalyses::computeQualityHistogram(m, true); });
}

void BM_AllThreeAnalyses(benchmark::State &state)
{
    analysisTimed(state, [](core::Mesh &m) {
        core::MeshAnalyses::computeExtraordinaryVertices(m);
        core::MeshAnalyses::computeBoundary(m);
        core::MeshAnalyses::computeQualityHistogram(m, true);
    });
}

} // namespace

BENCHMARK(BM_PlainFaceLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtraordinaryVertices)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtraordinaryVerticesQuads)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Boundary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FaceQualityHistogram)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllThreeAnalyses)->Unit(benchmark::kMillisecond);
