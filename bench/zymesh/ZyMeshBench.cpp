// Edge collapse and edge split of the index mesh, one operation at a time on closed tori of
// 10^4 to 10^6 faces, against OpenMesh's collapse and split on the same tori in the same run.
// Time per operation should stay flat as the mesh grows; "vs_openmesh" is our time over
// OpenMesh's for the same number of operations on the same random edges.
#include "mesh/ZyMesh.h"
#include <OpenMesh/Core/Mesh/TriMesh_ArrayKernelT.hh>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using OmMesh = OpenMesh::TriMesh_ArrayKernelT<>;

constexpr int kBatch = 1000;
constexpr int kSplitIterations = 5;

struct Torus
{
    std::vector<core::Point3<float>> points;
    std::vector<std::array<int, 3>> tris;
};

// n x m quads, two faces each.
Torus torus(int n, int m)
{
    Torus t;
    for (int j = 0; j < m; ++j) {
        for (int i = 0; i < n; ++i) {
            const float u = 6.2831853f * float(i) / float(n), v = 6.2831853f * float(j) / float(m);
            const float r = 3.0f + std::cos(v);
            t.points.emplace_back(r * std::cos(u), r * std::sin(u), std::sin(v));
        }
    }
    auto at = [n, m](int i, int j) { return (j % m) * n + (i % n); };
    for (int j = 0; j < m; ++j) {
        for (int i = 0; i < n; ++i) {
            t.tris.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
            t.tris.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
        }
    }
    return t;
}

Torus torusOfFaces(int faces)
{
    const int m = int(std::lround(std::sqrt(double(faces) / 4.0)));
    return torus(faces / (2 * m), m);
}

std::shared_ptr<ZyMesh> toZy(const Torus &t)
{
    auto mesh = std::make_shared<ZyMesh>();
    mesh->reserveMemory(int(t.points.size()), int(t.tris.size()), int(t.tris.size() * 3 / 2));
    mesh->addV(t.points);
    for (const auto &f : t.tris)
        mesh->addF(f[0], f[1], f[2]);
    return mesh;
}

std::unique_ptr<OmMesh> toOm(const Torus &t)
{
    auto mesh = std::make_unique<OmMesh>();
    mesh->request_vertex_status();
    mesh->request_halfedge_status();
    mesh->request_edge_status();
    mesh->request_face_status();
    std::vector<OmMesh::VertexHandle> handles;
    handles.reserve(t.points.size());
    for (const auto &p : t.points)
        handles.push_back(mesh->add_vertex(OmMesh::Point(p[0], p[1], p[2])));
    for (const auto &f : t.tris)
        mesh->add_face(handles[size_t(f[0])], handles[size_t(f[1])], handles[size_t(f[2])]);
    return mesh;
}

template <class F>
double seconds(F &&f)
{
    const auto t0 = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// One batch of ours, timed as the iteration, then the same count of OpenMesh's.
template <class Ours, class Theirs>
void compare(benchmark::State &state, Ours ours, Theirs theirs)
{
    double oursTotal = 0, theirsTotal = 0;
    for (auto _ : state) {
        const double t = seconds(ours);
        oursTotal += t;
        state.SetIterationTime(t);
        theirsTotal += seconds(theirs);
    }
    state.counters["ns_per_op"] = oursTotal * 1e9 / double(state.iterations() * kBatch);
    state.counters["vs_openmesh"] = theirsTotal > 0 ? oursTotal / theirsTotal : 0;
}

void BM_collapse(benchmark::State &state)
{
    const Torus t = torusOfFaces(int(state.range(0)));
    auto zy = toZy(t);
    auto om = toOm(t);
    std::mt19937 zyRng(1), omRng(1);
    compare(
        state,
        [&] {
            for (int k = 0; k < kBatch; ++k)
                benchmark::DoNotOptimize(zy->collapseE(int(zyRng() % unsigned(zy->getENum()))));
        },
        [&] {
            for (int k = 0; k < kBatch; ++k) {
                const OmMesh::EdgeHandle e(int(omRng() % unsigned(om->n_edges())));
                if (om->status(e).deleted())
                    continue;
                const OmMesh::HalfedgeHandle h = om->halfedge_handle(e, 0);
                if (om->is_collapse_ok(h))
                    om->collapse(h);
            }
        });
}

void BM_split(benchmark::State &state)
{
    const Torus t = torusOfFaces(int(state.range(0)));
    auto zy = toZy(t);
    auto om = toOm(t);
    // Room for every split ahead, in both kernels, as a caller of a batch of splits does.
    const int extra = kSplitIterations * kBatch;
    zy->reserveMemory(zy->getVNum() + extra, zy->getFNum() + 2 * extra, zy->getENum() + 3 * extra);
    om->reserve(om->n_vertices() + size_t(extra), om->n_edges() + size_t(3 * extra),
                om->n_faces() + size_t(2 * extra));
    std::mt19937 zyRng(2), omRng(2);
    compare(
        state,
        [&] {
            for (int k = 0; k < kBatch; ++k) {
                const int e = int(zyRng() % unsigned(zy->getENum()));
                const ZyEdge &edge = zy->getE(e);
                benchmark::DoNotOptimize(
                    zy->splitE(e, (zy->getV(edge.v[0]).p + zy->getV(edge.v[1]).p) * 0.5f));
            }
        },
        [&] {
            for (int k = 0; k < kBatch; ++k) {
                const OmMesh::EdgeHandle e(int(omRng() % unsigned(om->n_edges())));
                const OmMesh::HalfedgeHandle h = om->halfedge_handle(e, 0);
                const OmMesh::Point p =
                    (om->point(om->from_vertex_handle(h)) + om->point(om->to_vertex_handle(h))) * 0.5f;
                om->split(e, p);
            }
        });
}

// Three batches fit the smallest torus without using up its vertices.
BENCHMARK(BM_collapse)->Arg(10000)->Arg(100000)->Arg(1000000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_split)->Arg(10000)->Arg(100000)->Arg(1000000)->Iterations(kSplitIterations)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
