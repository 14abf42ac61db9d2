#pragma once

// Helpers shared by the library's sources; not part of its interface.

#include "NqBSplineCurve.h"
#include "NqVector.h"

#include <cmath>

namespace nq_internal {

// A unit vector perpendicular to t: t crossed with the coordinate axis it is least aligned with.
inline NqVector anyPerpendicular(const NqVector& t)
{
    const double ax = std::fabs(t.x), ay = std::fabs(t.y), az = std::fabs(t.z);
    const NqVector helper = (ax <= ay && ax <= az) ? NqVector(1, 0, 0)
                            : (ay <= az)           ? NqVector(0, 1, 0)
                                                   : NqVector(0, 0, 1);
    NqVector n = t * helper;
    n.Normalize();
    return n;
}

// C'(u).
inline NqVector firstDerivative(const NqBSplineCurve& c, double u)
{
    NqPoint p;
    std::vector<NqVector> d;
    c.Evaluate(u, 1, p, d);
    return d[0];
}

} // namespace nq_internal
