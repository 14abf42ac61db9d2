/*
 * Contact tests, static and moving, between points, edges and triangles in 3D and between points
 * and edges in 2D. The moving tests assume straight-line motion from the old to the new positions:
 * coplanarityTimes or collinearityTimes2d lists candidate times in ascending order, the vertices
 * are interpolated to each, and the distance functions further down decide whether the pieces meet
 * there. The first candidate that is close enough supplies the weights, the normal and the
 * relative displacement. A single edge weight belongs to the edge's first endpoint; the second has
 * 1 minus it. Apart from the trace flag, nothing is kept between calls.
 */
#include "surface/CollisionTests.h"
#include <algorithm>
#include <cmath>
#include <iostream>

namespace ccd {

namespace {

// Added to lengths and squared lengths before a division, so that a zero-length edge gives a
// finite quotient; far too small to change the result for an ordinary length.
constexpr double kEps0 = 1e-30;
// A plain bool without synchronization, so it must not be switched while another thread is in
// coplanarityTimes.
bool g_coplanarityTrace = false;

bool finite(const Vec3d &v)
{
    return v.isFinite();
}

template <typename... V>
bool allFinite(const V &...v)
{
    return (finite(v) && ...);
}

bool finite2(const Vec2d &v)
{
    return std::isfinite(v.x) && std::isfinite(v.y);
}

// Here t weights the second argument, the reverse of the edge weights in the distance functions.
// At t = 0 and t = 1 finite input gives the end positions exactly.
Vec3d lerp(const Vec3d &a, const Vec3d &b, double t)
{
    return a * (1.0 - t) + b * t;
}

Vec2d lerp(const Vec2d &a, const Vec2d &b, double t)
{
    return a * (1.0 - t) + b * t;
}

// Compares exactly, which is enough for times that clamping has moved onto the same 0 or 1.
void addUnique(std::vector<double> &list, double v)
{
    if (std::find(list.begin(), list.end(), v) == list.end())
        list.push_back(v);
}

// Zero agrees with both signs, whereas in strictlyOpposite it opposes neither. An exact zero at an
// interval end is therefore taken as a touching time and never starts a root search as well.
bool sameSign(double a, double b)
{
    return (a >= 0 && b >= 0) || (a <= 0 && b <= 0);
}

bool strictlyOpposite(double a, double b)
{
    return (a < 0 && b > 0) || (a > 0 && b < 0);
}

// Normal of a contact where the face or edge cross product is too short to give one.
Vec3d planarFallback(const Vec3d &u, const Vec3d &v)
{
    // Turns the xy part of u, or of v when u has none, by a right angle, which is perpendicular to
    // the full vector because z is 0: u = (3, 4, 7) gives (4, -3, 0) / 5 = (0.8, -0.6, 0). With
    // both along z or zero, the y axis serves.
    double ex = u.x(), ey = u.y();
    if (ex == 0 && ey == 0) {
        ex = v.x();
        ey = v.y();
    }
    if (ex == 0 && ey == 0)
        return Vec3d(0, 1, 0);
    return Vec3d(ey, -ex, 0) / std::sqrt(ey * ey + ex * ex);
}

// Tries three sources in turn: the triangle's cross product, the vector from p to the weighted
// surface point, then planarFallback. The caller passes start positions with weights found at the
// contact time, so the second source is the separation before the motion, which need not vanish.
Vec3d pointTriangleFallbackNormal(const Vec3d &p, const Vec3d &x1, const Vec3d &x2, const Vec3d &x3, double w1,
                                  double w2, double w3)
{
    Vec3d n = (x2 - x1).cross(x3 - x1);
    if (n.norm() > 1e-12)
        return n.normalized();
    n = (x1 * w1 + x2 * w2 + x3 * w3) - p;
    if (n.norm() > 1e-6)
        return n.normalized();
    return planarFallback(x2 - x1, x3 - x1);
}

// The same three steps for two edges. The second source points from the first edge to the second,
// opposite to the normal of edgeEdgeDistance.
Vec3d edgeEdgeFallbackNormal(const Vec3d &x0, const Vec3d &x1, const Vec3d &x2, const Vec3d &x3, double s, double u)
{
    Vec3d n = (x1 - x0).cross(x3 - x2);
    if (n.norm() > 1e-12)
        return n.normalized();
    n = (x2 * u + x3 * (1 - u)) - (x0 * s + x1 * (1 - s));
    if (n.norm() > 1e-6)
        return n.normalized();
    return planarFallback(x1 - x0, x3 - x2);
}

} // namespace

void setCoplanarityTrace(bool on)
{
    g_coplanarityTrace = on;
}

// Six times the signed volume of the tetrahedron, positive when b - a, c - a, d - a are
// right-handed and zero when the four points are coplanar.
double signedVolume(const Vec3d &a, const Vec3d &b, const Vec3d &c, const Vec3d &d)
{
    // det3(b, c, d) - det3(a, c, d) + det3(a, b, d) - det3(a, b, c), each fully expanded.
    auto det3 = [](const Vec3d &p, const Vec3d &q, const Vec3d &r, double &plus, double &minus) {
        plus += p.x() * q.y() * r.z() + p.y() * q.z() * r.x() + p.z() * q.x() * r.y();
        minus += p.x() * q.z() * r.y() + p.y() * q.x() * r.z() + p.z() * q.y() * r.x();
    };
    // Positive and negative products are summed apart and subtracted once at the end; swapping the
    // two accumulators in a call subtracts that determinant.
    double plus = 0, minus = 0;
    det3(b, c, d, plus, minus);
    det3(a, c, d, minus, plus);
    det3(a, b, d, plus, minus);
    det3(a, b, c, minus, plus);
    return plus - minus;
}

// Compares signed volumes to see whether the segment passes through the triangle. The weights are
// written only once all sign tests have passed, and then even if a degenerate hit is reported as
// false; on the earlier returns they keep the caller's values.
bool segmentTriangleIntersect(const Vec3d &x0, const Vec3d &x1, const Vec3d &t0, const Vec3d &t1, const Vec3d &t2,
                              bool countDegenerate, bool trace, double &wx0, double &wx1, double &wt0, double &wt1,
                              double &wt2)
{
    if (!allFinite(x0, x1, t0, t1, t2))
        return false;
    const double tol = 1e-7;
    bool degenerate = false;
    const double d = signedVolume(t0, t1, t2, x1);
    // The minus sign makes d and e agree when x0 and x1 lie on opposite sides of the triangle's
    // plane. With volumes 3 at x1 and -1 at x0, d = 3 and e = 1, so x0, being nearer, later gets
    // weight 3 / 4.
    const double e = -signedVolume(t0, t1, t2, x0);
    if (trace)
        std::cout << "d: " << d << std::endl << "e: " << e << std::endl;
    if (std::fabs(d) < tol || std::fabs(e) < tol) {
        degenerate = true;
        if (trace)
            std::cout << "degenerate: d = " << d << ", e = " << e << std::endl;
    }
    if ((d > 0) != (e > 0))
        return false;

    // Each volume joins the segment with one triangle edge and becomes the weight of the vertex
    // opposite that edge. Equal signs mean that the segment's line passes inside all three edges.
    const double a = signedVolume(t1, t2, x0, x1);
    const double b = signedVolume(t2, t0, x0, x1);
    const double c = signedVolume(t0, t1, x0, x1);
    if (trace)
        std::cout << "a: " << a << std::endl << "b: " << b << std::endl << "c: " << c << std::endl;
    const double sum = a + b + c;
    if (trace)
        std::cout << "sum_abc: " << sum << std::endl;
    // The weights divide by this sum and by d + e, which vanish when the segment runs parallel to
    // the plane or either shape has no extent. Such a case is refused even with countDegenerate,
    // which admits only small single volumes.
    if (std::fabs(sum) < tol) {
        if (trace)
            std::cout << "sum_abc degenerate" << std::endl;
        return false;
    }
    const double de = d + e;
    if (trace)
        std::cout << "sum_de: " << de << std::endl;
    if (std::fabs(de) < tol) {
        if (trace)
            std::cout << "sum_de degenerate" << std::endl;
        return false;
    }
    if (std::fabs(a) < tol || std::fabs(b) < tol || std::fabs(c) < tol) {
        degenerate = true;
        if (trace)
            std::cout << "degenerate: a = " << a << ", b = " << b << ", c = " << c << std::endl;
    }
    if ((a > 0) != (b > 0) || (a > 0) != (c > 0))
        return false;

    wt0 = a / sum;
    wt1 = b / sum;
    wt2 = c / sum;
    wx0 = d / de;
    wx1 = e / de;
    if (trace)
        std::cout << "normalized coords: " << wt0 << " " << wt1 << " " << wt2 << " " << wx0 << " " << wx1
                  << std::endl;
    return !degenerate || countDegenerate;
}

bool segmentTriangleIntersect(const Vec3d &x0, const Vec3d &x1, const Vec3d &t0, const Vec3d &t1, const Vec3d &t2,
                              bool countDegenerate, bool trace)
{
    double w[5];
    return segmentTriangleIntersect(x0, x1, t0, t1, t2, countDegenerate, trace, w[0], w[1], w[2], w[3], w[4]);
}

// Finds when four linearly moving points are coplanar by solving a cubic in t over [0, 1]. The
// times come out ascending, which lets callers stop at their first hit; input that is not finite
// leaves the list empty.
void coplanarityTimes(const Vec3d &x0, const Vec3d &x0new, const Vec3d &x1, const Vec3d &x1new, const Vec3d &x2,
                      const Vec3d &x2new, const Vec3d &x3, const Vec3d &x3new, std::vector<double> &times)
{
    times.clear();
    const bool trace = g_coplanarityTrace;
    if (trace)
        std::cout << "finding coplanarity times... " << std::endl;
    if (!allFinite(x0, x0new, x1, x1new, x2, x2new, x3, x3new))
        return;

    // Taking x3 as origin leaves three vectors p + t * m, whose triple product is A t^3 + B t^2 +
    // C t + D.
    const Vec3d p0 = x0 - x3, p1 = x1 - x3, p2 = x2 - x3;
    const Vec3d m0 = (x0new - x3new) - p0, m1 = (x1new - x3new) - p1, m2 = (x2new - x3new) - p2;
    const Vec3d m1m2 = m1.cross(m2), mixed = p1.cross(m2) + m1.cross(p2), p1p2 = p1.cross(p2);
    const double A = m0.dot(m1m2);
    const double B = p0.dot(m1m2) + m0.dot(mixed);
    const double C = p0.dot(mixed) + m0.dot(p1p2);
    const double D = p0.dot(p1p2);
    // Scales with the coefficients, so that what counts as zero volume follows the size of the
    // scene and of the motion.
    const double S = 1e-8 * (std::fabs(A) + std::fabs(B) + std::fabs(C) + std::fabs(D));

    // Evaluates the volume from the interpolated points. It equals the cubic with the opposite
    // sign, which leaves roots and sign changes where they are.
    auto f = [&](double t) {
        return signedVolume(lerp(x0, x0new, t), lerp(x1, x1new, t), lerp(x2, x2new, t), lerp(x3, x3new, t));
    };
    auto inRange = [](double t) { return t >= -1e-8 && t <= 1.00000001; };
    auto clamp01 = [](double t) { return std::min(1.0, std::max(0.0, t)); };

    std::vector<double> interval;
    // This is a quarter of the discriminant of the derivative 3A t^2 + 2B t + C. If it is not
    // positive, the cubic never turns and [0, 1] holds at most one crossing. A = B = 0 also lands
    // here, so the next branch can divide by B.
    if (B * B - 3 * A * C <= 0) {
        if (trace)
            std::cout << "monotone cubic" << std::endl;
        interval = {0.0, 1.0};
    } else if (A == 0) {
        if (trace)
            std::cout << "A == 0" << std::endl;
        const double V = C * C - 4 * B * D;
        if (V <= 0) {
            // Without two separate roots the parabola comes nearest to zero at its vertex, which
            // counts only if the volume there is below S.
            double t = -C / (2 * B);
            if (inRange(t)) {
                t = clamp01(t);
                if (std::fabs(f(t)) < S)
                    times.push_back(t);
            }
        } else {
            // Adds two terms of equal sign, so no digits cancel and q is not 0; the other root
            // follows from the product D / B. For B = 1, C = -3, D = 2: V = 1, q = 4, r1 = 2, r2 =
            // 1, and after the swap only 1 is in range.
            const double q = (C > 0) ? -C - std::sqrt(V) : std::sqrt(V) - C;
            double r1 = q / (2 * B), r2 = D / (r1 * B);
            if (r1 > r2)
                std::swap(r1, r2);
            if (inRange(r1))
                times.push_back(clamp01(r1));
            if (inRange(r2))
                addUnique(times, clamp01(r2));
        }
        if (trace) {
            for (double t : times)
                std::cout << "possible_time: " << t << std::endl;
            std::cout << std::endl;
        }
        return;
    } else {
        // The stationary points split [0, 1] into monotone pieces, each with at most one crossing.
        // For A = 16, B = -24, C = 9: root = 12, u1 = 36 / 48 = 0.75, u2 = 9 / 36 = 0.25, giving
        // the interval 0, 0.25, 0.75, 1.
        const double root = std::sqrt(B * B - 3 * A * C);
        double u1 = (B > 0) ? (-B - root) / (3 * A) : (root - B) / (3 * A);
        double u2 = C / (u1 * 3 * A);
        if (u1 > u2)
            std::swap(u1, u2);
        if (trace)
            std::cout << "interval times: " << u1 << ", " << u2 << std::endl;
        interval.push_back(0.0);
        if (u1 > 0 && u1 < 1)
            interval.push_back(u1);
        if (u2 > 0 && u2 < 1)
            interval.push_back(u2);
        interval.push_back(1.0);
    }

    if (trace) {
        double minVal = 1e30;
        for (int i = 0; i < 20; ++i) {
            const double v = f(0.05 * i);
            std::cout << "sample_val: " << v << std::endl;
            minVal = std::min(minVal, std::fabs(v));
        }
        std::cout << "min_val: " << minVal << std::endl;
    }
    std::vector<double> values;
    for (double t : interval) {
        values.push_back(f(t));
        if (trace)
            std::cout << "interval time: " << t << ", value: " << values.back() << std::endl;
    }
    if (trace)
        std::cout << "convergence_tol: " << S << std::endl;

    const size_t n = interval.size();
    for (size_t i = 0; i < n; ++i) {
        const double v = values[i];
        bool touching = v == 0;
        // A small value between neighbours of its own sign is a near touch without a crossing,
        // which the root search below would miss. If a neighbour has the opposite sign, the search
        // finds that crossing instead. An end of the interval has just one neighbour to check.
        if (!touching && std::fabs(v) < S)
            touching = (i == 0 || sameSign(v, values[i - 1])) && (i + 1 == n || sameSign(v, values[i + 1]));
        if (touching)
            times.push_back(interval[i]);
    }

    const double Sr = 0.01 * S;
    for (size_t i = 0; i + 1 < n; ++i) {
        if (!strictlyOpposite(values[i], values[i + 1]))
            continue;
        if (trace)
            std::cout << "cubic solver tol: " << Sr << std::endl;
        double tL = interval[i], tR = interval[i + 1], fL = values[i], fR = values[i + 1];
        // w is the share of the left end where the chord crosses zero: fL = -1, fR = 3 gives w =
        // 0.75, a time a quarter of the way from tL to tR.
        double w = fR / (fR - fL);
        double t = (1 - w) * tR + w * tL;
        bool found = false;
        for (int j = 0; j < 50; ++j) {
            const double y = f(t);
            if (std::fabs(y) < Sr) {
                found = true;
                break;
            }
            // Keeps the root bracketed: the end whose value has the sign of y is replaced, so fL
            // and fR stay opposite.
            if (strictlyOpposite(y, fL)) {
                tR = t;
                fR = y;
            } else {
                tL = t;
                fL = y;
            }
            // Every second step halves the bracket, because chord steps alone can creep when one
            // end stays fixed.
            w = (j % 2 == 1) ? 0.5 : fR / (fR - fL);
            t = (1 - w) * tR + w * tL;
        }
        if (!found && trace)
            std::cout << "cubic solve failed" << std::endl;
        // Kept even when 50 steps did not reach Sr; the caller's distance check decides whether
        // the estimate is a contact.
        times.push_back(t);
    }
    // Touching times were added before the crossings, so the two groups have to be merged into
    // order.
    std::sort(times.begin(), times.end());
    if (trace) {
        std::cout << "=================" << std::endl;
        for (double t : times)
            std::cout << "possible_time: " << t << std::endl;
        std::cout << std::endl;
    }
}

// Solves a t^2 + b t + c = 0 and appends the roots, smaller first, without clearing the list.
// Slightly negative roots become 0, and roots from 1 on are dropped because the caller tests the
// end position itself.
void collinearityTimes2d(double a, double b, double c, double tol, std::vector<double> &times)
{
    auto keep = [&](double t) {
        if (t >= -tol && t < 1.0)
            times.push_back(std::max(0.0, t));
    };
    if (a == 0) {
        if (b != 0)
            keep(-c / b);
        return;
    }
    const double disc = b * b - 4 * a * c;
    if (disc > 0) {
        // As in coplanarityTimes, q avoids cancellation and cannot be 0 while disc > 0. For a = 2,
        // b = -3, c = 1: q = 2, the roots are 1 and 0.5, and only 0.5 is kept.
        const double q = (b > 0) ? (-b - std::sqrt(disc)) / 2 : (std::sqrt(disc) - b) / 2;
        double r1 = q / a, r2 = c / q;
        if (r1 > r2)
            std::swap(r1, r2);
        keep(r1);
        keep(r2);
    } else {
        // With no two distinct roots the vertex is offered even if the parabola misses zero; it is
        // the moment nearest to collinear, and the caller measures the distance there.
        keep(-b / (2 * a));
    }
}

// Tests a moving point x0 against the moving triangle x1, x2, x3. The outputs are written only
// when the result is true.
bool continuousPointTriangleTest(const Vec3d &x0, const Vec3d &x0new, const Vec3d &x1, const Vec3d &x1new,
                                 const Vec3d &x2, const Vec3d &x2new, const Vec3d &x3, const Vec3d &x3new, double &w1,
                                 double &w2, double &w3, Vec3d &normal, double &relativeNormalDisplacement)
{
    std::vector<double> times;
    coplanarityTimes(x0, x0new, x1, x1new, x2, x2new, x3, x3new, times);
    for (double t : times) {
        const Vec3d p = lerp(x0, x0new, t), a = lerp(x1, x1new, t), b = lerp(x2, x2new, t), c = lerp(x3, x3new, t);
        double dist, v1, v2, v3;
        Vec3d n;
        pointTriangleDistance(p, a, b, c, dist, v1, v2, v3, n);
        // Coplanar is not yet touching, as the point may cross the plane outside the triangle. The
        // negated comparison also skips a distance that is not a number.
        if (!(dist < 1e-6))
            continue;
        // So close, the direction from triangle to point is mostly rounding, so the triangle's own
        // normal at time t replaces it. Its direction follows the vertex order, not the side the
        // point came from.
        if (dist < 1e-8) {
            n = (b - a).cross(c - a);
            if (n.norm() > 1e-12)
                n.normalize();
            else
                n = pointTriangleFallbackNormal(x0, x1, x2, x3, v1, v2, v3);
        }
        w1 = v1;
        w2 = v2;
        w3 = v3;
        normal = n;
        const Vec3d dx0 = x0new - x0, dx1 = x1new - x1, dx2 = x2new - x2, dx3 = x3new - x3;
        // Motion of the point relative to the touched surface point along the normal, over the
        // whole step and not just up to t. With n = (0, 1, 0), a point moving by (0, -2, 0) and a
        // resting triangle it is -2.
        relativeNormalDisplacement = n.dot(dx0 - (dx1 * v1 + dx2 * v2 + dx3 * v3));
        return true;
    }
    return false;
}

bool continuousPointTriangleTest(const Vec3d &x0, const Vec3d &x0new, const Vec3d &x1, const Vec3d &x1new,
                                 const Vec3d &x2, const Vec3d &x2new, const Vec3d &x3, const Vec3d &x3new)
{
    double w1, w2, w3, r;
    Vec3d n;
    return continuousPointTriangleTest(x0, x0new, x1, x1new, x2, x2new, x3, x3new, w1, w2, w3, n, r);
}

// The edge counterpart, x0-x1 against x2-x3: w0 is the weight of x0 and w2 that of x2. Outputs are
// written only on a hit.
bool continuousEdgeEdgeTest(const Vec3d &x0, const Vec3d &x0new, const Vec3d &x1, const Vec3d &x1new, const Vec3d &x2,
                            const Vec3d &x2new, const Vec3d &x3, const Vec3d &x3new, double &w0, double &w2,
                            Vec3d &normal, double &relativeNormalDisplacement)
{
    std::vector<double> times;
    coplanarityTimes(x0, x0new, x1, x1new, x2, x2new, x3, x3new, times);
    for (double t : times) {
        const Vec3d a = lerp(x0, x0new, t), b = lerp(x1, x1new, t), c = lerp(x2, x2new, t), d = lerp(x3, x3new, t);
        double dist, s, u;
        Vec3d n;
        edgeEdgeDistance(a, b, c, d, dist, s, u, n);
        if (!(dist < 1e-6))
            continue;
        // Near zero distance the cross product of the edges at time t gives the normal; parallel
        // or very short edges make it too small and need the fallback.
        if (dist < 1e-8) {
            n = (b - a).cross(d - c);
            if (n.norm() > 1e-12)
                n.normalize();
            else
                n = edgeEdgeFallbackNormal(x0, x1, x2, x3, s, u);
        }
        w0 = s;
        w2 = u;
        normal = n;
        const Vec3d dx0 = x0new - x0, dx1 = x1new - x1, dx2 = x2new - x2, dx3 = x3new - x3;
        relativeNormalDisplacement = n.dot((dx0 * s + dx1 * (1 - s)) - (dx2 * u + dx3 * (1 - u)));
        return true;
    }
    return false;
}

bool continuousEdgeEdgeTest(const Vec3d &x0, const Vec3d &x0new, const Vec3d &x1, const Vec3d &x1new, const Vec3d &x2,
                            const Vec3d &x2new, const Vec3d &x3, const Vec3d &x3new)
{
    double s, u, r;
    Vec3d n;
    return continuousEdgeEdgeTest(x0, x0new, x1, x1new, x2, x2new, x3, x3new, s, u, n, r);
}

bool continuousPointEdgeTest2d(const Vec2d &x0, const Vec2d &x0new, const Vec2d &x1, const Vec2d &x1new,
                               const Vec2d &x2, const Vec2d &x2new, double &w1, Vec2d &normal,
                               double &relativeNormalDisplacement)
{
    if (!(finite2(x0) && finite2(x0new) && finite2(x1) && finite2(x1new) && finite2(x2) && finite2(x2new)))
        return false;
    // With x0 as origin, the cross product of the two moving edge ends is a quadratic in t that is
    // zero when the three points are collinear.
    const Vec2d q1 = x1 - x0, q2 = x2 - x0;
    const Vec2d m1 = (x1new - x0new) - q1, m2 = (x2new - x0new) - q2;
    std::vector<double> times;
    collinearityTimes2d(m1.cross(m2), q1.cross(m2) + m1.cross(q2), q1.cross(q2), 1e-6, times);
    // The end position is tested even if the points are never collinear. Kept roots are below 1,
    // so the list stays ascending.
    times.push_back(1.0);
    const double scale =
        std::sqrt(x0.dot(x0) + x0new.dot(x0new) + x1.dot(x1) + x1new.dot(x1new) + x2.dot(x2) + x2new.dot(x2new));
    for (double t : times) {
        double dist, s;
        Vec2d n;
        pointEdgeDistance2d(lerp(x0, x0new, t), lerp(x1, x1new, t), lerp(x2, x2new, t), false, 1.0, dist, s, n);
        // The tolerance is relative to the size of the coordinates; the equality lets a distance
        // of 0 pass when all points are at the origin and scale is 0.
        if (!(dist <= 1e-6 * scale))
            continue;
        w1 = s;
        normal = n;
        const Vec2d dx0 = x0new - x0, dx1 = x1new - x1, dx2 = x2new - x2;
        relativeNormalDisplacement = n.dot(dx0 - (dx1 * s + dx2 * (1 - s)));
        return true;
    }
    return false;
}

bool continuousPointEdgeTest2d(const Vec2d &x0, const Vec2d &x0new, const Vec2d &x1, const Vec2d &x1new,
                               const Vec2d &x2, const Vec2d &x2new)
{
    double s, r;
    Vec2d n;
    return continuousPointEdgeTest2d(x0, x0new, x1, x1new, x2, x2new, s, n, r);
}

bool pointInTetrahedron(const Vec3d &p, const Vec3d &a, const Vec3d &b, const Vec3d &c, const Vec3d &d)
{
    if (!allFinite(p, a, b, c, d))
        return false;
    // The faces are wound alike, so a point inside sees all four volumes with one sign, whichever
    // way the tetrahedron itself is oriented.
    const Vec3d *faces[4][3] = {{&a, &b, &c}, {&b, &d, &c}, {&a, &d, &b}, {&a, &c, &d}};
    bool firstPositive = false, anySmall = false;
    for (int i = 0; i < 4; ++i) {
        const Vec3d &f0 = *faces[i][0], &f1 = *faces[i][1], &f2 = *faces[i][2];
        const double v = signedVolume(p, f0, f1, f2);
        // Has to come before the sign comparison: a point on a face has a volume near 0 that could
        // count as the wrong sign, yet it belongs to the tetrahedron.
        if (std::fabs(v) < 1e-6) {
            double dist;
            if (pointTriangleDistance(p, f0, f1, f2, dist) < 1e-6)
                return true;
            anySmall = true;
        }
        const bool positive = v > 1e-6;
        if (i == 0)
            firstPositive = positive;
        else if (positive != firstPositive)
            return false;
    }
    return !anySmall;
}

bool segmentSegmentIntersect2d(const Vec2d &p0, const Vec2d &p1, const Vec2d &q0, const Vec2d &q1, double &wp0,
                               double &wq0)
{
    const double tol = 1e-6;
    // Solves p1 - s * P = q1 - t * Q, so s and t weight p0 and q0. For (0,0)-(4,0) and
    // (1,-1)-(1,3): h = -16, s = -12 / -16 = 0.75 and t = 0.75, which is the point (1, 0).
    const Vec2d P = p1 - p0, Q = q1 - q0, R = q1 - p1;
    const double h = Q.x * P.y - Q.y * P.x;
    double s = (Q.y * R.x - Q.x * R.y) / h;
    double t = (R.x * P.y - R.y * P.x) / h;
    // Written so that a parallel pair (not a number) is outside too.
    if (!(s >= -tol && s <= 1 + tol) || !(t >= -tol && t <= 1 + tol))
        return false;
    wp0 = std::min(1.0, std::max(0.0, s));
    wq0 = std::min(1.0, std::max(0.0, t));
    return true;
}

bool segmentSegmentIntersect2d(const Vec2d &p0, const Vec2d &p1, const Vec2d &q0, const Vec2d &q1)
{
    double s, t;
    return segmentSegmentIntersect2d(p0, p1, q0, q1, s, t);
}

// Projects p onto the edge and clamps to its ends. With updateIfSmaller, distance is also an
// input: the outputs change only when this edge is nearer, so calls can be chained to a minimum.
// The normal points from the edge to p, reversed by sign = -1, and is zero when p lies on the
// edge.
void pointEdgeDistance(const Vec3d &p, const Vec3d &a, const Vec3d &b, bool updateIfSmaller, double sign,
                       double &distance, double &wa, Vec3d &normal)
{
    const Vec3d ba = b - a;
    // The weight of a. For a = (0,0,0), b = (4,0,0), p = (1,2,0) it is 12 / 16 = 0.75, so the
    // closest point is (1,0,0). An edge of no length gives 0, which selects b.
    double w = (b - p).dot(ba) / (ba.squaredNorm() + kEps0);
    w = std::min(1.0, std::max(0.0, w));
    const Vec3d closest = a * w + b * (1 - w);
    const double d = (p - closest).norm();
    if (updateIfSmaller && !(d < distance))
        return;
    distance = d;
    wa = w;
    normal = (p - closest) * (sign / (d + kEps0));
}

// With updateIfSmaller set, the result is the smaller of the incoming distance and this edge's.
double pointEdgeDistance(const Vec3d &p, const Vec3d &a, const Vec3d &b, bool updateIfSmaller, double &distance)
{
    double w;
    Vec3d n;
    pointEdgeDistance(p, a, b, updateIfSmaller, 1.0, distance, w, n);
    return distance;
}

void pointEdgeDistance2d(const Vec2d &p, const Vec2d &a, const Vec2d &b, bool updateIfSmaller, double sign,
                         double &distance, double &wa, Vec2d &normal)
{
    const Vec2d ba = b - a;
    double w = (b - p).dot(ba) / (ba.dot(ba) + kEps0);
    w = std::min(1.0, std::max(0.0, w));
    const Vec2d closest = a * w + b * (1 - w);
    const Vec2d diff = p - closest;
    const double d = std::sqrt(diff.dot(diff));
    if (updateIfSmaller && !(d < distance))
        return;
    distance = d;
    wa = w;
    // A point practically on the edge has no usable direction, so the edge's left-hand
    // perpendicular is taken, regardless of sign. In update mode the difference vector is used
    // even then.
    if (!updateIfSmaller && d < 1e-10)
        normal = Vec2d(-ba.y, ba.x) * (1.0 / (std::sqrt(ba.dot(ba)) + kEps0));
    else
        normal = diff * (sign / (d + kEps0));
}

double pointEdgeDistance2d(const Vec2d &p, const Vec2d &a, const Vec2d &b, bool updateIfSmaller, double &distance)
{
    double w;
    Vec2d n;
    pointEdgeDistance2d(p, a, b, updateIfSmaller, 1.0, distance, w, n);
    return distance;
}

// Finds the closest points of the two infinite lines, then falls back to end points where a weight
// leaves [0, 1]. The normal points from the second edge to the first.
void edgeEdgeDistance(const Vec3d &x0, const Vec3d &x1, const Vec3d &x2, const Vec3d &x3, double &distance, double &w0,
                      double &w2, Vec3d &normal)
{
    const double len01 = (x0 - x1).norm() + kEps0;
    const Vec3d e = (x0 - x1) / len01;
    const Vec3d w = x3 - x2;
    const double h = w.dot(e);
    const Vec3d wperp = w - e * h;
    const double L = wperp.norm() + kEps0;
    // Only the part of the second edge perpendicular to the first determines u; s then follows
    // along e. For exactly parallel edges wperp is 0, u becomes 0 and the x3 end is used.
    double u = (x3 - x1).dot(wperp) / (L * L);
    double s = ((x3 - x1).dot(e) - u * h) / len01;

    const bool sIn = s >= 0 && s <= 1, uIn = u >= 0 && u <= 1;
    if (sIn && uIn) {
        const Vec3d n = (x0 * s + x1 * (1 - s)) - (x2 * u + x3 * (1 - u));
        distance = n.norm();
        if (distance > 0) {
            normal = n / distance;
        } else {
            const Vec3d c = (x1 - x0).cross(x3 - x2);
            normal = c / (c.norm() + 1e-300);
        }
        w0 = s;
        w2 = u;
    } else if (sIn) {
        // Off the second edge: its nearer end against the first edge.
        w2 = (u < 0) ? 0.0 : 1.0;
        // The point now lies on the second edge, so sign -1 keeps the normal pointing toward the
        // first.
        pointEdgeDistance((u < 0) ? x3 : x2, x0, x1, false, -1.0, distance, w0, normal);
    } else if (uIn) {
        w0 = (s < 0) ? 0.0 : 1.0;
        pointEdgeDistance((s < 0) ? x1 : x0, x2, x3, false, 1.0, distance, w2, normal);
    } else {
        // With both weights outside, either edge's end may be the nearest, so both candidates are
        // measured. The second replaces distance and normal only if nearer, and the weights must
        // then change with them; s2 has a value only in that case.
        w0 = (s < 0) ? 0.0 : 1.0;
        pointEdgeDistance((s < 0) ? x1 : x0, x2, x3, false, 1.0, distance, w2, normal);
        const double before = distance;
        double s2;
        pointEdgeDistance((u < 0) ? x3 : x2, x0, x1, true, -1.0, distance, s2, normal);
        if (distance < before) {
            w0 = s2;
            w2 = (u < 0) ? 0.0 : 1.0;
        }
    }
}

double edgeEdgeDistance(const Vec3d &x0, const Vec3d &x1, const Vec3d &x2, const Vec3d &x3, double &distance)
{
    double s, u;
    Vec3d n;
    edgeEdgeDistance(x0, x1, x2, x3, distance, s, u, n);
    return distance;
}

// Projects p onto the plane and uses the barycentric weights if all are non-negative, otherwise
// the nearest edge point. The weights sum to 1, and the normal points from the triangle to p.
void pointTriangleDistance(const Vec3d &p, const Vec3d &x1, const Vec3d &x2, const Vec3d &x3, double &distance,
                           double &w1, double &w2, double &w3, Vec3d &normal)
{
    const double len13 = (x1 - x3).norm() + kEps0;
    const Vec3d e = (x1 - x3) / len13;
    const Vec3d f = x2 - x3;
    const double h = f.dot(e);
    const Vec3d fperp = f - e * h;
    const double L = fperp.norm() + kEps0;
    // Splitting x2 - x3 into parts along and across the edge x1-x3 yields w2 first and then w1. If
    // x1 and x3 coincide, e is 0 and w1 becomes 0.
    w2 = (p - x3).dot(fperp) / (L * L);
    w1 = ((p - x3).dot(e) - w2 * h) / len13;
    w3 = 1 - w1 - w2;
    if (w1 >= 0 && w2 >= 0 && w3 >= 0) {
        const Vec3d closest = x1 * w1 + x2 * w2 + x3 * w3;
        distance = (p - closest).norm();
        if (distance > 0) {
            normal = (p - closest) / distance;
        } else {
            // Exactly on the triangle there is no direction to p, so the face normal is used; it
            // is zero for a triangle without area.
            const Vec3d c = (x2 - x1).cross(x3 - x1);
            normal = c / (c.norm() + 1e-300);
        }
        return;
    }
    // Outside: the nearer of two edges.
    double s;
    auto onEdge12 = [&](bool update) {
        const double before = distance;
        pointEdgeDistance(p, x1, x2, update, 1.0, distance, s, normal);
        if (!update || distance < before) {
            w1 = s;
            w2 = 1 - s;
            w3 = 0;
        }
    };
    auto onEdge13 = [&](bool update) {
        const double before = distance;
        pointEdgeDistance(p, x1, x3, update, 1.0, distance, s, normal);
        if (!update || distance < before) {
            w1 = s;
            w2 = 0;
            w3 = 1 - s;
        }
    };
    auto onEdge23 = [&](bool update) {
        const double before = distance;
        pointEdgeDistance(p, x2, x3, update, 1.0, distance, s, normal);
        if (!update || distance < before) {
            w1 = 0;
            w2 = s;
            w3 = 1 - s;
        }
    };
    // A positive weight puts p on that vertex's side of the opposite edge, so the interior of that
    // edge cannot be nearest and two edges suffice. In the last branch w1 and w2 are not positive,
    // so w3 is at least 1 and edge x1-x2 is left out.
    if (w1 > 0) {
        // The first edge must be taken unconditionally, because distance does not hold a candidate
        // yet; the second then replaces it only when nearer.
        onEdge12(false);
        onEdge13(true);
    } else if (w2 > 0) {
        onEdge12(false);
        onEdge23(true);
    } else {
        onEdge23(false);
        onEdge13(true);
    }
}

double pointTriangleDistance(const Vec3d &p, const Vec3d &x1, const Vec3d &x2, const Vec3d &x3, double &distance)
{
    double w1, w2, w3;
    Vec3d n;
    pointTriangleDistance(p, x1, x2, x3, distance, w1, w2, w3, n);
    return distance;
}

} // namespace ccd
