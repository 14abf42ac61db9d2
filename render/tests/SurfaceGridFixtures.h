/*
 * Gives tests small inputs that can be checked by hand: points drawn from a caller's generator, a
 * closed sphere as plain arrays, and a direct test of two boxes. uvSphere fills the same point and
 * corner arrays that meshOf takes, so a test can keep the raw triangles beside the mesh. Nothing
 * here holds state; the generator and the arrays belong to the caller.
 */
#pragma once
// Meshes and brute-force references for the surface grid tests.
#include "mesh/Mesh.h"
#include "mesh/Point3.h"
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace surfgridtest {

using core::Point3d;
using core::Point3f;

inline bool boxesOverlap(const Point3d &alo, const Point3d &ahi, const Point3d &blo, const Point3d &bhi)
{
    // Bounds are inclusive, so boxes that merely touch overlap. The negated form also makes a NaN
    // bound count as no overlap.
    for (int k = 0; k < 3; ++k)
        if (!(ahi[k] >= blo[k] && bhi[k] >= alo[k]))
            return false;
    return true;
}

inline Point3d randomPoint(std::mt19937 &rng, double lo, double hi)
{
    std::uniform_real_distribution<double> u(lo, hi);
    return {u(rng), u(rng), u(rng)};
}

inline std::shared_ptr<core::Mesh> meshOf(const std::vector<Point3f> &points, const std::vector<int> &corners)
{
    auto m = std::make_shared<core::Mesh>();
    m->addVertex(points);
    m->addFace(corners);
    return m;
}

// Points and corners of a closed latitude-longitude sphere.
inline void uvSphere(int rings, int sectors, float radius, std::vector<Point3f> &points, std::vector<int> &corners)
{
    const double pi = 3.14159265358979323846;
    // The corners below are absolute indices with this pole as 0, so points must be empty on
    // entry.
    points.push_back({0, 0, radius});
    for (int r = 1; r < rings; ++r)
        for (int s = 0; s < sectors; ++s) {
            const double th = pi * r / rings, ph = 2 * pi * s / sectors;
            points.push_back({float(radius * std::sin(th) * std::cos(ph)), float(radius * std::sin(th) * std::sin(ph)),
                              float(radius * std::cos(th))});
        }
    points.push_back({0, 0, -radius});
    const int south = int(points.size()) - 1;
    // Rings count from 1, after the north pole. The sector wraps: with 8 sectors at(1, 8) equals
    // at(1, 0), which is 1, so the seam shares its vertices.
    auto at = [sectors](int r, int s) { return 1 + (r - 1) * sectors + (s % sectors); };
    for (int s = 0; s < sectors; ++s)
        corners.insert(corners.end(), {0, at(1, s), at(1, s + 1)});
    for (int r = 1; r + 1 < rings; ++r)
        for (int s = 0; s < sectors; ++s)
            corners.insert(corners.end(), {at(r, s), at(r + 1, s), at(r + 1, s + 1), at(r, s), at(r + 1, s + 1),
                                           at(r, s + 1)});
    for (int s = 0; s < sectors; ++s)
        corners.insert(corners.end(), {south, at(rings - 1, s + 1), at(rings - 1, s)});
}

} // namespace surfgridtest
