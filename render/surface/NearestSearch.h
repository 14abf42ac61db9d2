#pragma once
// The growing-box nearest-element search shared by the dynamic and the assist surfaces.
#include "surface/CellGrid.h"
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace surfacesearch {

// Doubles the radius r from epsilon until an element closer than r turns up. Once the box
// covers the whole gridded region every element was a candidate, so the nearest of them is the
// answer and, with none usable, the search ends with 1e30 and an invalid index.
// query(lower, upper, out) lists candidates; distance(id, d) gives false for an unusable one.
template <class Query, class Distance>
double nearestInGrid(const core::Point3d &p, double epsilon, const CellGrid &grid, Query query, Distance distance,
                     std::uint64_t &found)
{
    constexpr double none = 1e30;
    found = std::numeric_limits<std::uint64_t>::max();
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]))
        return none;
    std::vector<std::uint64_t> candidates;
    for (double r = epsilon;; r *= 2.0) {
        const core::Point3d lo = p - core::Point3d(r, r, r);
        const core::Point3d hi = p + core::Point3d(r, r, r);
        const core::Point3d &gl = grid.regionLower();
        const core::Point3d &gu = grid.regionUpper();
        const bool covers = !std::isfinite(r) || (lo[0] <= gl[0] && lo[1] <= gl[1] && lo[2] <= gl[2] &&
                                                  hi[0] >= gu[0] && hi[1] >= gu[1] && hi[2] >= gu[2]);
        candidates.clear();
        query(lo, hi, candidates);
        double best = none;
        for (std::uint64_t id : candidates) {
            double d = 0.0;
            if (!distance(id, d))
                continue;
            if ((covers || d < r) && d < best) {
                best = d;
                found = id;
            }
        }
        if (best < none || covers)
            return best;
    }
}

} // namespace surfacesearch
