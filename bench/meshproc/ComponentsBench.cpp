// Edge-connected components of a million faces against CGAL's Polygon_mesh_processing
// connected_components on the same triangles loaded into a Surface_mesh, in the same run. Each
// iteration runs one round of CleanFilter::ConnectedComponents and one of CGAL's, alternating;
// the counters give the fastest round of each and ratio = ours / CGAL's. "Torus" is one closed
// wavy torus of 2 * 1000 * 500 faces; "Tetrahedra" is 250,000 closed tetrahedra, one component
// each, so the per-component work shows too.
#include "meshproc/CleanFilter.h"
#include "mesh/Mesh.h"
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/connected_components.h>
#include <CGAL/Surface_mesh.h>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using CcKernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using CcSurface = CGAL::Surface_mesh<CcKernel::Point_3>;

// Both meshes are built from the same points and corners, three corners to a face, so their
// component counts can be compared. Fill both vectors before build(), and call it once: a second
// call would add the surface's vertices and faces again.
struct CcBenchData
{
    std::vector<core::Point3f> points;
    std::vector<int> corners;
    core::Mesh mesh;
    CcSurface surface;

    void build()
    {
        mesh.addVertex(points);
        mesh.addFace(corners);
        mesh.dirtyTopology();
        std::vector<CcSurface::Vertex_index> v;
        v.reserve(points.size());
        for (const core::Point3f &p : points)
            v.push_back(surface.add_vertex(CcKernel::Point_3(p[0], p[1], p[2])));
        // add_face adds nothing and returns a null face when an edge is already taken in the same
        // direction, so neighbouring triangles in corners must be wound consistently.
        for (size_t f = 0; f < corners.size(); f += 3)
            surface.add_face(v[size_t(corners[f])], v[size_t(corners[f + 1])], v[size_t(corners[f + 2])]);
    }
};

CcBenchData *ccTorus()
{
    auto *d = new CcBenchData;  // kept to the end: no teardown after Qt's
    const int nu = 1000, nv = 500;
    for (int i = 0; i < nu; ++i)
        for (int j = 0; j < nv; ++j) {
            // Dividing by nu and nv leaves the last ring one step short of a full turn, so it does
            // not repeat the first ring's points.
            const double u = 2 * M_PI * i / nu, w = 2 * M_PI * j / nv;
            // r stays within 0.38 to 0.42, and the whole multiples 7 and 5 make the wave meet
            // itself at both seams.
            const double r = 0.4 + 0.02 * std::sin(7 * u) * std::cos(5 * w);
            d->points.emplace_back(float((1 + r * std::cos(w)) * std::cos(u)), float((1 + r * std::cos(w)) * std::sin(u)),
                                   float(r * std::sin(w)));
        }
    // Matches the row by row order of points; the remainders close the seams, so at(1000, 3) is 3
    // and at(2, 500) is 1000.
    auto at = [&](int i, int j) { return (i % nu) * nv + (j % nv); };
    for (int i = 0; i < nu; ++i)
        for (int j = 0; j < nv; ++j) {
            d->corners.insert(d->corners.end(), {at(i, j), at(i + 1, j), at(i + 1, j + 1)});
            d->corners.insert(d->corners.end(), {at(i, j), at(i + 1, j + 1), at(i, j + 1)});
        }
    d->build();
    return d;
}

CcBenchData *ccTetrahedra()
{
    auto *d = new CcBenchData;
    const int side = 500, count = 250000;
    for (int k = 0; k < count; ++k) {
        // Unit-sized tetrahedra stand two apart: k = 501 gives x = 2, y = 2.
        const float x = float(k % side) * 2.0f, y = float(k / side) * 2.0f;
        const int b = int(d->points.size());
        d->points.insert(d->points.end(), {{x, y, 0}, {x + 1, y, 0}, {x, y + 1, 0}, {x, y, 1}});
        // Each of the six edges occurs once in either direction, which closes the solid, and no
        // index reaches into another tetrahedron's four points.
        d->corners.insert(d->corners.end(), {b, b + 2, b + 1, b, b + 1, b + 3, b, b + 3, b + 2, b + 1, b + 2, b + 3});
    }
    d->build();
    return d;
}

double ccMs(const std::chrono::steady_clock::time_point &t0)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void ccCompare(benchmark::State &state, CcBenchData &d)
{
    // If the function runs again on the same surface, add_property_map returns the existing "f:cc"
    // map.
    auto components = d.surface.add_property_map<CcSurface::Face_index, std::size_t>("f:cc", 0).first;
    core::CleanFilter::ComponentList list;
    double bestOurs = 1e300, bestCgal = 1e300;
    std::size_t foundOurs = 0, foundCgal = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        foundOurs = std::size_t(core::CleanFilter::ConnectedComponents(d.mesh, list));
        const double a = ccMs(t0);
        t0 = std::chrono::steady_clock::now();
        foundCgal = CGAL::Polygon_mesh_processing::connected_components(d.surface, components);
        const double b = ccMs(t0);
        bestOurs = std::min(bestOurs, a);
        bestCgal = std::min(bestCgal, b);
        // Only our share counts as the iteration's time, in seconds: 12 ms is passed as 0.012.
        // CGAL's time shows in the counters alone.
        state.SetIterationTime(a / 1000.0);
    }
    state.counters.insert({{"ours_ms", bestOurs},
                           {"cgal_ms", bestCgal},
                           {"ratio", bestOurs / bestCgal},
                           {"ours_found", double(foundOurs)},
                           {"cgal_found", double(foundCgal)}});
}

void BM_ComponentsTorus(benchmark::State &state)
{
    // Built on the first call, ahead of the timed loop, and reused if the benchmark is run again.
    static CcBenchData *d = ccTorus();
    ccCompare(state, *d);
}

void BM_ComponentsTetrahedra(benchmark::State &state)
{
    static CcBenchData *d = ccTetrahedra();
    ccCompare(state, *d);
}

// UseManualTime makes the report use SetIterationTime's value; wall time would include CGAL's
// round.
BENCHMARK(BM_ComponentsTorus)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComponentsTetrahedra)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

} // namespace
