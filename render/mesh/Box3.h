#pragma once
#include "mesh/Point3.h"
#include <algorithm>

namespace core {

// Axis-aligned box. Empty when its minimum exceeds its maximum on an axis; a new box is the
// empty box min (1,1,1), max (-1,-1,-1).
template <typename T>
class Box3
{
public:
    using PointType = Point3<T>;

    Box3() : min(T(1), T(1), T(1)), max(T(-1), T(-1), T(-1)) {}
    Box3(const PointType &mn, const PointType &mx) : min(mn), max(mx) {}

    void set(const PointType &p)
    {
        min = p;
        max = p;
    }
    void setNull()
    {
        min.set(T(1), T(1), T(1));
        max.set(T(-1), T(-1), T(-1));
    }
    bool isNull() const { return min[0] > max[0] || min[1] > max[1] || min[2] > max[2]; }
    bool isEmpty() const { return isNull(); }

    // Grows to include the point; an empty box becomes that point.
    void add(const PointType &p)
    {
        if (isNull()) {
            set(p);
            return;
        }
        for (int i = 0; i < 3; ++i) {
            min[i] = std::min(min[i], p[i]);
            max[i] = std::max(max[i], p[i]);
        }
    }
    // Grows to include the box; an empty box adds nothing.
    void add(const Box3 &b)
    {
        if (b.isNull())
            return;
        if (isNull()) {
            *this = b;
            return;
        }
        for (int i = 0; i < 3; ++i) {
            min[i] = std::min(min[i], b.min[i]);
            max[i] = std::max(max[i], b.max[i]);
        }
    }
    bool isIn(const PointType &p) const
    {
        return min[0] <= p[0] && p[0] <= max[0] && min[1] <= p[1] && p[1] <= max[1] &&
               min[2] <= p[2] && p[2] <= max[2];
    }

    PointType center() const { return (min + max) * T(0.5); }
    PointType dim() const { return max - min; }
    T diag() const { return (max - min).norm(); }
    T squaredDiag() const { return (max - min).squaredNorm(); }
    // Corner i: bit 0 picks max.x, bit 1 max.y, bit 2 max.z.
    PointType corner(unsigned int i) const
    {
        return {(i & 1) ? max[0] : min[0], (i & 2) ? max[1] : min[1], (i & 4) ? max[2] : min[2]};
    }

    bool operator==(const Box3 &o) const { return min == o.min && max == o.max; }
    bool operator!=(const Box3 &o) const { return !(*this == o); }

    PointType min;
    PointType max;
};

using Box3f = Box3<float>;
using Box3d = Box3<double>;

} // namespace core
