/*
 * Rounds the corner between two legs with a circular arc tangent to both, then finds points along
 * that arc by arc length. SetPoint stores the three points, doFitArc turns them into the stored
 * arc, and the getters and interpolate read that result alone. A successful doFitArc must
 * therefore come before interpolate, which divides by the radius, zero until then.
 */
#include "NqArcFitFilter.h"

#include "NqFrame.h"

#include <algorithm>
#include <cmath>

namespace {
const double kPi = 3.141592653589793;

// Rounding can push the dot product of two unit vectors just past 1, where acos gives NaN.
double clampedAcos(double d) { return std::acos(std::clamp(d, -1.0, 1.0)); }

bool finite(const NqPoint& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }
} // namespace

NqArcFitFilter::NqArcFitFilter() : m_radius(0.0), m_cornerAngle(0.0) {}

NqArcFitFilter::NqArcFitFilter(const NqPoint& first, const NqPoint& corner, const NqPoint& third)
    : NqArcFitFilter()
{
    SetPoint(first, corner, third);
}

NqArcFitFilter::~NqArcFitFilter() = default;

void NqArcFitFilter::SetPoint(const NqPoint& first, const NqPoint& corner, const NqPoint& third)
{
    m_first = first;
    m_corner = corner;
    m_third = third;
}

bool NqArcFitFilter::doFitArc(double tolerance)
{
    const NqPoint& p2 = m_corner;
    NqVector u = m_first - p2;
    const double l1 = u.Magnitude();
    NqVector w = m_third - p2;
    const double l2 = w.Magnitude();
    // A zero leg has no direction, and legs on one line leave the radius infinite
    // (straight on) or the tangent distance 0/0 (folded back).
    if (u.IsZero() || w.IsZero() || u.IsParallelTo(w))
        return false;
    u.Normalize();
    w.Normalize();
    NqVector b = u + w;
    b.Normalize();

    const double theta = clampedAcos(u % w);
    const double s = std::sin(theta / 2.0);
    const double h = std::tan(theta / 2.0);
    // The arc misses the corner by r / s - r, and setting that equal to tolerance gives this r.
    // For a right angle and tolerance 1, s is 0.707 and h is 1, so r and d are both about 2.414
    // and the center lies 3.414 from the corner.
    double r = s * tolerance / (1.0 - s);
    double d = r / h;
    NqPoint center;
    if (l1 >= d && l2 >= d) {
        center = p2 + (r + tolerance) * b;
    } else {
        // A tangent point would fall beyond the end of a leg, so the shorter leg sets d and the
        // arc passes nearer to the corner than tolerance.
        d = l1 <= l2 ? l1 : l2;
        r = d * h;
        center = p2 + (d / std::cos(theta / 2.0)) * b;
    }
    const NqPoint t1 = p2 + d * u;
    const NqPoint t2 = p2 + d * w;
    if (!(std::isfinite(r) && r > 0.0) || !finite(center))
        return false;

    NqVector e1 = t1 - center;
    e1.Normalize();
    NqVector e2 = t2 - center;
    e2.Normalize();
    NqVector n = e2 * e1;
    n.Normalize();
    NqVector y = n * e2;
    y.Normalize();
    // x points to the second tangent point and y to the side of the first, so the arc angle grows
    // from 0 at the second to pi - theta at the first.
    const NqFrame local(center, e2, y);
    const NqFrame world(NqPoint(0, 0, 0), NqVector(1, 0, 0), NqVector(0, 1, 0));
    NqMatrix toWorld = local.GetTransformToNewFrame(world);
    if (toWorld.GetRow() != 4 || !toWorld.Inverse())
        return false;

    m_cornerAngle = theta;
    m_radius = r;
    m_center = center;
    m_tangent1 = t1;
    m_tangent2 = t2;
    m_radiusDir1 = e1;
    m_radiusDir2 = e2;
    m_arcToWorld = toWorld;
    return true;
}

void NqArcFitFilter::getTangentPoint(NqPoint& first, NqPoint& second) const
{
    first = m_tangent1;
    second = m_tangent2;
}

double NqArcFitFilter::getArcLength() const { return m_radius * (kPi - m_cornerAngle); }

bool NqArcFitFilter::interpolate(const NqPoint& from, double distance, NqPoint& out, bool towardSecond) const
{
    NqVector rHat = from - m_center;
    rHat.Normalize();
    const double delta = distance / m_radius;
    const double phi1 = clampedAcos(rHat % m_radiusDir1);
    const double phi2 = clampedAcos(rHat % m_radiusDir2);
    double alpha;
    if (towardSecond) {
        if (delta > phi2) {
            out = m_tangent2;
            return false;
        }
        alpha = phi2 - delta;
    } else {
        if (delta > phi1) {
            out = m_tangent1;
            return false;
        }
        alpha = phi2 + delta;
    }
    out = m_arcToWorld * NqPoint(m_radius * std::cos(alpha), m_radius * std::sin(alpha), 0.0);
    return true;
}
