#pragma once
#include "mesh/Box3.h"
#include "mesh/Point3.h"
#include <cmath>

namespace core {

// A centre and a radius; valid while the radius is >= 0 (NaN is invalid). The empty sphere is
// centre (0, 0, 0), radius -1.
template <typename VT>
class BoundingSphereImpl
{
public:
    using value_type = typename VT::ScalarType;

    BoundingSphereImpl() : _center(0, 0, 0), _radius(-1.0f) {}
    BoundingSphereImpl(const VT &center, float radius) : _center(center), _radius(radius) {}

    void init()
    {
        _center = VT(0, 0, 0);
        _radius = -1.0f;
    }
    bool valid() const { return _radius >= 0.0f; }

    VT &center() { return _center; }
    const VT &center() const { return _center; }
    float &radius() { return _radius; }
    float radius() const { return _radius; }
    float radius2() const { return _radius * _radius; }

    // Grows to enclose the other sphere as well.
    void growBy(const BoundingSphereImpl &other)
    {
        if (!other.valid())
            return;
        if (!valid()) {
            *this = other;
            return;
        }
        const float dist = (_center - other._center).norm();
        if (double(_radius) >= double(other._radius) + double(dist))
            return;
        if (double(other._radius) >= double(_radius) + double(dist)) {
            *this = other;
            return;
        }
        const double newRadius = (double(other._radius) + (double(_radius) + double(dist))) * 0.5;
        const double ratio = (newRadius - double(_radius)) / double(dist);
        for (int i = 0; i < 3; ++i)
            _center[i] = value_type(double(_center[i]) + double(other._center[i] - _center[i]) * ratio);
        _radius = float(newRadius);
    }

    // Grows to enclose the box as well; an empty box changes nothing.
    void growBy(const Box3<value_type> &box)
    {
        if (box.isNull())
            return;
        if (!valid()) {
            setFromBox(box);
            return;
        }
        Box3<value_type> work = box;
        for (unsigned int k = 0; k < 8; ++k) {
            VT v = box.corner(k) - _center;
            const value_type len = v.norm();
            if (len > 0)
                v /= len;
            v = v * value_type(-_radius) + _center;
            work.add(v);
        }
        const VT oldCenter = _center;
        const float oldRadius = _radius;
        setFromBox(work);
        // The box of the far points does not always hold the whole old sphere: widen to it.
        const float reach = (_center - oldCenter).norm() + oldRadius;
        if (reach > _radius)
            _radius = reach;
    }

    VT _center;
    float _radius;

private:
    void setFromBox(const Box3<value_type> &b)
    {
        _center = (b.min + b.max) * value_type(0.5);
        const VT d = b.max - b.min;
        _radius = float(std::sqrt((d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) * value_type(0.25)));
    }
};

using BoundingSphere = BoundingSphereImpl<Point3<float>>;

} // namespace core
