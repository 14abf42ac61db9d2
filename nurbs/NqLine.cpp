/*
 * Implements an infinite line and a bounded segment, with projection, distance and intersection
 * for both. In this code % is the dot and * the cross product of two vectors. NqLine keeps its
 * direction at unit length through Set, so dot products with it are distances along the line.
 * NqLineSeg stores just its end points and derives directions and lengths on each call. Its
 * distance query borrows a temporary NqLine, and IntersectNew falls back on IsContain for very
 * short or parallel segments.
 */
#include "NqLine.h"

#include <cmath>

namespace {
const double kCoincident = 1e-7;
// Compared with cos² - 1, which is minus the squared sine, so directions within about 1e-4 radians
// count as parallel.
const double kParallelSeg = 1e-8;
// The limits for a position as a fraction of segment length, slightly wider than [0, 1] so that
// rounding does not lose a crossing at an end point.
const double kParamLow = -1e-8;
const double kParamHigh = 1.00000001;
const double kTinyCross = 1.1754943508222875e-38;
} // namespace

NqLine::NqLine() = default;

NqLine::NqLine(const NqPoint& p, const NqVector& d) { Set(p, d); }

NqLine::NqLine(const NqPoint& p1, const NqPoint& p2) { Set(p1, p2 - p1); }

NqLine::NqLine(const NqVector& a, const NqVector& b) { Set(NqPoint(a.x, a.y, a.z), b - a); }

NqLine::NqLine(const NqLine& other) : m_point(other.m_point), m_direction(other.m_direction) {}

NqLine& NqLine::operator=(const NqLine& other)
{
    m_point = other.m_point;
    m_direction = other.m_direction;
    return *this;
}

NqLine::~NqLine() = default;

void NqLine::Set(const NqPoint& p, const NqVector& d)
{
    m_point = p;
    m_direction = d;
    // The constructors that take arguments and LeastSquareFit come through here; ProjectPoint and
    // Intersect would scale their results wrongly with a direction of another length.
    m_direction.Normalize();
}

NqPoint NqLine::ProjectPoint(const NqPoint& p, double* t) const
{
    const double s = (p - m_point) % m_direction;
    if (t)
        *t = s;
    return m_point + s * m_direction;
}

NqVector NqLine::ProjectVector(const NqVector& v, double* t) const
{
    // v is read as a position vector from the origin, and the result is one too.
    const NqVector o = m_point;
    const double s = (v - o) % m_direction;
    if (t)
        *t = s;
    return o + s * m_direction;
}

double NqLine::DistanceToPoint(const NqPoint& p) const { return p.DistanceToPoint(ProjectPoint(p, nullptr)); }

bool NqLine::Intersect(const NqLine& other, NqPoint& out) const
{
    const NqVector& d1 = m_direction;
    const NqVector& d2 = other.m_direction;
    // For parallel unit vectors c below is 1 or -1 and the divisor c * c - 1 would be zero.
    if (d1 == d2 || d1 == -d2)
        return false;
    const NqVector w = other.m_point - m_point;
    const double c = d1 % d2;
    // Solves for the closest approach of the two lines. From the origin along x, against a line
    // through (3, 2, 0) along y, c = 0 and w % d1 = 3, so t = -3 / -1 = 3.
    const double t = (c * (w % d2) - (w % d1)) / (c * c - 1.0);
    out = m_point + t * d1;
    return true;
}

NqLine* NqLine::LeastSquareFit(const std::vector<NqPoint>& points)
{
    const size_t n = points.size();
    if (n < 2)
        return nullptr;
    NqVector sum;
    for (const NqPoint& p : points)
        sum += NqVector(p);
    const NqPoint c(sum.x / n, sum.y / n, sum.z / n);

    // The point farthest from the centroid serves as the reference that gives the offsets a common
    // sense; on a tie the first one wins.
    const NqPoint* ref = nullptr;
    double farthest = 0.0;
    for (const NqPoint& p : points) {
        const double d = p.DistanceToPoint(c);
        if (d > farthest) {
            farthest = d;
            ref = &p;
        }
    }
    // Every point on the centroid: there is no direction to fit.
    if (!ref)
        return nullptr;
    const NqVector r = *ref - c;
    NqVector s;
    for (const NqPoint& p : points) {
        NqVector d = p - c;
        // Offsets from a centroid sum to zero, so they must be turned to one side before adding.
        // For x = 0, 1 and 5 the offsets -2, -1 and 3 become 2, 1 and 3.
        if ((d % r) < 0.0)
            d.Flip();
        s += d;
    }
    s /= static_cast<double>(n);
    // The line passes through the centroid along the mean of the turned offsets; Set normalizes
    // it.
    return new NqLine(c, s);
}

NqLineSeg::NqLineSeg() = default;

NqLineSeg::NqLineSeg(const NqPoint& start, const NqPoint& end)
{
    m_start = start;
    m_end = end;
}

NqLineSeg::~NqLineSeg() = default;

NqLineSeg& NqLineSeg::operator=(const NqLineSeg& other)
{
    m_start = other.m_start;
    m_end = other.m_end;
    return *this;
}

NqLineSeg& NqLineSeg::operator=(NqLineSeg&& other)
{
    m_start = other.m_start;
    m_end = other.m_end;
    return *this;
}

NqVector NqLineSeg::Direction() const
{
    NqVector d = m_end - m_start;
    d.Normalize();
    return d;
}

double NqLineSeg::GetLength() const { return m_start.DistanceToPoint(m_end); }

NqPoint NqLineSeg::ProjectPoint(const NqPoint& p, double* t) const
{
    const NqVector u = m_end - m_start;
    const double uu = u % u;
    const double s = uu > 0.0 ? ((p - m_start) % u) / uu : 0.0;
    if (t)
        *t = s;
    if (s <= 0.0)
        return m_start;
    if (s >= 1.0)
        return m_end;
    return m_start + s * u;
}

double NqLineSeg::DistanceToPoint(const NqPoint& p) const
{
    const NqLine line(m_start, m_end);
    double t = 0.0;
    const NqPoint f = line.ProjectPoint(p, &t);
    // t is a distance, not a fraction, because NqLine's direction has unit length; it is therefore
    // compared with the segment's length.
    if (t >= 0.0 && t <= GetLength())
        return p.DistanceToPoint(f);
    if (t < 0.0)
        return p.DistanceToPoint(m_start);
    return p.DistanceToPoint(m_end);
}

bool NqLineSeg::IsContain(const NqPoint& p) const
{
    if (p == m_start || p == m_end)
        return true;
    NqVector u = m_end - m_start;
    const double len = u.Magnitude();
    // Too short to have a usable direction, so just the end points count as contained.
    if (len < kCoincident)
        return false;
    NqVector w = p - m_start;
    const double l = w.Magnitude();
    u.Normalize();
    w.Normalize();
    const double d = u % w;
    const double e = DistanceToPoint(p);
    // The cosine alone is a weak test: on a segment 10 long, a point halfway and 0.001 to the side
    // still passes it and is rejected by the distance. len > l excludes points beyond the end.
    return std::fabs(d - 1.0) < kCoincident && len > l && std::fabs(e) < kCoincident;
}

bool NqLineSeg::IsCoincidence(const NqLineSeg& other) const
{
    return (m_start == other.m_start && m_end == other.m_end) ||
           (m_start == other.m_end && m_end == other.m_start);
}

// A parallel overlap (-1) counts as an intersection too; out is then a contained end point.
bool NqLineSeg::Intersect(const NqLineSeg& other, NqPoint& out) const { return IntersectNew(other, out) != 0; }

int NqLineSeg::IntersectNew(const NqLineSeg& other, NqPoint& out) const
{
    const NqPoint& a = m_start;
    const NqPoint& c = other.m_start;
    NqVector u = m_end - a;
    const double l1 = u.Magnitude();
    // A segment this short is treated as a point, before Normalize and the divisions by length
    // below.
    if (l1 < kCoincident) {
        if (other.IsContain(a)) {
            out = a;
            return 1;
        }
        return 0;
    }
    u.Normalize();
    NqVector v = other.m_end - c;
    const double l2 = v.Magnitude();
    if (l2 < kCoincident) {
        if (IsContain(c)) {
            out = c;
            return 1;
        }
        return 0;
    }
    v.Normalize();
    const NqVector w = c - a;
    const double cs = u % v;
    const double k = cs * cs - 1.0;
    if (std::fabs(k) < kParallelSeg) {
        // Parallel segments that overlap have at least one end inside the other. The order of the
        // candidates decides which is reported, starting with other's start.
        const NqPoint* candidates[4] = {&other.m_start, &other.m_end, &m_start, &m_end};
        const NqLineSeg* holders[4] = {this, this, &other, &other};
        for (int i = 0; i < 4; ++i)
            if (holders[i]->IsContain(*candidates[i])) {
                out = *candidates[i];
                return -1;
            }
        return 0;
    }
    const double pa = u % w, pb = v % w;
    // t1 and t2 are distances along u and v to the closest approach of the two carrier lines. For
    // (0,0,0)-(4,0,0) and (1,-1,0)-(1,3,0), pa = 1, pb = -1 and k = -1, so both are 1, both
    // fractions are 0.25, and out is (1,0,0).
    const double t1 = (cs * pb - pa) / k;
    const double t2 = (pb - cs * pa) / k;
    const double r1 = t1 / l1, r2 = t2 / l2;
    if (r1 >= kParamLow && r1 <= kParamHigh && r2 >= kParamLow && r2 <= kParamHigh) {
        out = a + t1 * u;
        return 1;
    }
    return 0;
}

bool NqLineSeg::IsIntersectWithLineSeg(const NqLineSeg& other) const
{
    const NqPoint &a = m_start, &b = m_end, &c = other.m_start, &d = other.m_end;
    // c1 and c2 tell on which side of this segment's line other's ends lie; c3 and c4 do the same
    // for this segment's ends against other's line. A positive dot product of a pair means the
    // same side.
    const NqVector c1 = (c - a) * (b - a);
    const NqVector c2 = (d - a) * (b - a);
    const NqVector c3 = (a - c) * (d - c);
    const NqVector c4 = (b - c) * (d - c);
    const double m1 = c1.Magnitude(), m2 = c2.Magnitude();
    if (m1 > kTinyCross && m2 > kTinyCross) {
        if ((c1 % c2) > 1e-7)
            return false;
        return (c3 % c4) <= 1e-7;
    }
    // One end of other lies on this line, so c1 and c2 cannot decide; what remains is whether a
    // and b lie on different sides of other.
    if (m1 > kTinyCross && m2 < kTinyCross)
        return (c3 % c4) <= 1e-7;
    if (m1 < kTinyCross && m2 > kTinyCross)
        return (c3 % c4) <= 1e-7;
    return ((c - a) % (d - a)) <= 1e-7 || ((a - c) % (b - c)) <= 1e-7;
}
