/*
 * Generates point sets that are random, nearly degenerate or exactly degenerate, runs the
 * in-circle and in-sphere predicates on them, and requires the same bits and the same deciding
 * stage as a slow reference written with vectors of doubles. A generator from a case table makes a
 * set from the test's random engine; the reference computes the expected value, the library's
 * plain, staged and adaptive-only entry points are compared with it, and an exact oracle confirms
 * the sign. Stage counts gathered over the loop then show that the sets really reached the stages
 * they were built for. The reference takes its splitter and error bounds from the library's
 * parameters(), so initPredicates() has to run first, which the shared fixture does.
 */
#pragma once
// The in-circle and in-sphere tests against plain copies of their first adaptive forms, value and
// stage bit for bit, on tables of point sets; each test program that includes this instantiates
// the agreement tests once, under a name of its own.
#include "ExactOracle.h"
#include "surface/Predicates.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace predicates;
using namespace exacttest;
using P3 = std::array<double, 3>;

namespace {

// Base fixture that calls initPredicates() once per test suite, before the suite's first test, so
// that it precedes every read of parameters() in the test bodies.
class PredicatesTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { initPredicates(); }
};

// Reduces a value to -1, 0 or 1 so that it can be compared with the oracles' integers. Both zeros
// give 0, and so does NaN, since both comparisons are then false.
int sign(double v)
{
    return (v > 0) - (v < 0);
}

// One predicate with all its forms, on a set of points of 3 coordinates.
struct Predicate
{
    const char *name;
    // The number of leading points of a set that the callables pass on. degenerateSet also chooses
    // its construction by it: 3 means a line, 5 a sphere, and 4 is split further by name.
    int points;
    std::function<double(const P3 *)> adaptive, fast, exact, slow;
    // Also reports through the int which stage decided. For the in-circle and in-sphere tests 0 is
    // the filter and 1 to 3 are the adaptive stages, numbered as in the references below.
    std::function<double(const P3 *, int &)> staged;
    // Gives only the sign, so a result has to go through sign() before it is compared.
    std::function<int(const P3 *)> oracle;
};

// The order of the rows matters: the case tables below take the in-circle row as index 2 and the
// in-sphere row as index 3, so a row inserted before them would silently change what those cases
// generate.
const std::vector<Predicate> &allPredicates()
{
    static const std::vector<Predicate> table = {
        {"orient2d", 3, [](const P3 *p) { return orient2d(p[0].data(), p[1].data(), p[2].data()); },
         [](const P3 *p) { return orient2dfast(p[0].data(), p[1].data(), p[2].data()); },
         [](const P3 *p) { return orient2dexact(p[0].data(), p[1].data(), p[2].data()); },
         [](const P3 *p) { return orient2dslow(p[0].data(), p[1].data(), p[2].data()); },
         [](const P3 *p, int &s) { return orient2dStaged(p[0].data(), p[1].data(), p[2].data(), s); },
         [](const P3 *p) { return exactOrient2d(p[0].data(), p[1].data(), p[2].data()); }},
        {"orient3d", 4, [](const P3 *p) { return orient3d(p[0].data(), p[1].data(), p[2].data(), p[3].data()); },
         [](const P3 *p) { return orient3dfast(p[0].data(), p[1].data(), p[2].data(), p[3].data()); },
         [](const P3 *p) { return orient3dexact(p[0].data(), p[1].data(), p[2].data(), p[3].data()); },
         [](const P3 *p) { return orient3dslow(p[0].data(), p[1].data(), p[2].data(), p[3].data()); },
         [](const P3 *p, int &s) { return orient3dStaged(p[0].data(), p[1].data(), p[2].data(), p[3].data(), s); },
         [](const P3 *p) { return exactOrient3d(p[0].data(), p[1].data(), p[2].data(), p[3].data()); }},
        {"incircle", 4, [](const P3 *p) { return incircle(p[0].data(), p[1].data(), p[2].data(), p[3].data()); },
         [](const P3 *p) { return incirclefast(p[0].data(), p[1].data(), p[2].data(), p[3].data()); },
         [](const P3 *p) { return incircleexact(p[0].data(), p[1].data(), p[2].data(), p[3].data()); },
         [](const P3 *p) { return incircleslow(p[0].data(), p[1].data(), p[2].data(), p[3].data()); },
         [](const P3 *p, int &s) { return incircleStaged(p[0].data(), p[1].data(), p[2].data(), p[3].data(), s); },
         [](const P3 *p) { return exactIncircle(p[0].data(), p[1].data(), p[2].data(), p[3].data()); }},
        {"insphere", 5,
         [](const P3 *p) { return insphere(p[0].data(), p[1].data(), p[2].data(), p[3].data(), p[4].data()); },
         [](const P3 *p) { return inspherefast(p[0].data(), p[1].data(), p[2].data(), p[3].data(), p[4].data()); },
         [](const P3 *p) { return insphereexact(p[0].data(), p[1].data(), p[2].data(), p[3].data(), p[4].data()); },
         [](const P3 *p) { return insphereslow(p[0].data(), p[1].data(), p[2].data(), p[3].data(), p[4].data()); },
         [](const P3 *p, int &s) {
             return insphereStaged(p[0].data(), p[1].data(), p[2].data(), p[3].data(), p[4].data(), s);
         },
         [](const P3 *p) { return exactInsphere(p[0].data(), p[1].data(), p[2].data(), p[3].data(), p[4].data()); }},
    };
    return table;
}

using PointSet = std::array<P3, 5>;

// Exactly degenerate: points on a line, a plane, a circle or a sphere, with coordinates whose
// differences round (so the plain formula may miss zero); or, every other time, a set whose second
// point repeats the first among points of spread magnitudes.
PointSet degenerateSet(const Predicate &pred, std::mt19937_64 &rng)
{
    // Integers of exactly 52 bits, the top bit set. The shifts below shorten them to leave room
    // for the exact arithmetic that follows.
    std::uniform_int_distribution<long long> bits(1LL << 51, (1LL << 52) - 1);
    // Twelve values, because 12 divides evenly by 2, 3 and 4, so the remainders taken below for
    // the coin toss and the swaps are uniform.
    std::uniform_int_distribution<int> pick(0, 11);
    PointSet s{};
    if (pick(rng) % 2) {
        std::uniform_real_distribution<double> u(-1, 1);
        std::uniform_int_distribution<int> ex(-20, 20);
        for (auto &p : s)
            p = {std::ldexp(u(rng), ex(rng)), std::ldexp(u(rng), ex(rng)), std::ldexp(u(rng), ex(rng))};
        // Two equal points make the determinant exactly zero wherever the others lie, so these can
        // have arbitrary magnitudes.
        s[1] = s[0];
        return s;
    }
    // 4194304.5, far larger than the other coordinates, which are fractions with many bits: a
    // difference with it has to drop low bits, and that gives nonzero tails.
    const double far = std::ldexp(1.0, 22) + 0.5;
    if (pred.points == 3) {
        // On y = 3x: x in [0.5, 1) with 50 bits keeps 3x exact.
        for (int i = 0; i < 3; ++i) {
            // The shift leaves an integer in [2^49, 2^50), hence x in [0.5, 1). The far point
            // stays exactly on the line too, since 3 * 4194304.5 = 12582913.5 is representable.
            const double x = (i == 2) ? far : std::ldexp(double(bits(rng) >> 2), -50);
            s[i] = {x, 3.0 * x, 0.0};
        }
        // Moves the far point to a random position, so that it is not always the last one, from
        // which the differences may be taken. Swapping it with itself is fine.
        std::swap(s[pick(rng) % 3], s[2]);
        return s;
    }
    if (std::string(pred.name) == "orient3d") {
        // On z = x + 2y: x, y with few enough bits for an exact z.
        std::uniform_int_distribution<long long> small(1, (1LL << 40) - 1);
        for (int i = 0; i < 4; ++i) {
            // x is a multiple of 2^-41 below 0.5 and 2y a multiple of 2^-39 below 2, so x + 2y
            // needs at most 43 bits and is exact. For the far point z is 4194304.5 + 1.5 =
            // 4194306.
            const double x = (i == 3) ? far : std::ldexp(double(small(rng)), -41);
            const double y = (i == 3) ? 0.75 : std::ldexp(double(small(rng)), -40);
            s[i] = {x, y, x + 2.0 * y};
        }
        std::swap(s[pick(rng) % 4], s[3]);
        return s;
    }
    // On the circle or sphere of radius 5 about an off-grid centre.
    static const P3 circle[] = {{5, 0, 0}, {0, 5, 0}, {-5, 0, 0}, {0, -5, 0}, {3, 4, 0},  {4, -3, 0},
                                {-3, 4, 0}, {-4, -3, 0}, {0, 3, 4}, {0, -4, 3}, {4, 0, -3}, {0, 0, 5}};
    const bool sphere = pred.points == 5;
    // The shifted integers have 48 bits, so the centre lies in [128, 256) in x, [4, 8) in y and
    // [16, 32) in z. Adding table entries of at most 5 in size needs no more than 49 bits, so the
    // sums are exact and the points stay exactly on the circle or sphere.
    const P3 centre = {std::ldexp(double(bits(rng) >> 4), -48 + 8), std::ldexp(double(bits(rng) >> 4), -48 + 3),
                       sphere ? std::ldexp(double(bits(rng) >> 4), -48 + 5) : 0.0};
    std::vector<int> used;
    for (int i = 0; i < pred.points; ++i) {
        int k;
        do {
            // The first eight entries have z = 0 and serve the circle; the sphere draws from all
            // twelve. Drawing again on a repeat always ends, because at most five entries are
            // needed.
            k = pick(rng) % (sphere ? 12 : 8);
        } while (std::find(used.begin(), used.end(), k) != used.end());
        used.push_back(k);
        for (int j = 0; j < 3; ++j)
            s[i][j] = circle[k][j] + centre[j];
    }
    return s;
}

// A degenerate set with one coordinate of one point moved by a few ulps.
PointSet nearDegenerateSet(const Predicate &pred, std::mt19937_64 &rng)
{
    PointSet s = degenerateSet(pred, rng);
    // With three points only x and y are candidates, as the line construction lives in the plane.
    // A draw of 0 ulps leaves the set exactly degenerate.
    std::uniform_int_distribution<int> which(0, pred.points - 1), coord(0, pred.points == 3 ? 1 : 2),
        ulps(-3, 3);
    double &v = s[which(rng)][coord(rng)];
    const int n = ulps(rng);
    for (int i = 0; i < std::abs(n); ++i)
        v = std::nextafter(v, n > 0 ? 1e300 : -1e300);
    return s;
}

// Fills all five points with coordinates in [-1, 1); predicates on fewer points just use the first
// ones. Such sets are expected to be settled by the filter.
PointSet randomSet(std::mt19937_64 &rng)
{
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    PointSet s;
    for (auto &p : s)
        p = {u(rng), u(rng), u(rng)};
    return s;
}

} // namespace

// ---- the in-circle test against a plain copy of its first adaptive form ----

namespace {

// The in-circle test as first written, stage by stage, on plain expansion routines of its own: the
// reference that a faster form must match bit for bit, value and not only sign.
namespace incirclereference {

// Taken from the library's parameters rather than computed here, so that the reference splits
// numbers with the same constant.
double splitter()
{
    return parameters().splitter;
}

// Gives x as the rounded sum and y as its rounding error, so that x + y equals a + b exactly
// unless something overflows. The operands may come in any order of size. They are passed by
// value, so a caller may hand the same variable in as a and out as x, as sum does with Q. Letting
// the compiler reassociate these lines would turn y into zero.
void twoSum(double a, double b, double &x, double &y)
{
    x = a + b;
    const double bvirt = x - a, avirt = x - bvirt;
    y = (a - avirt) + (b - bvirt);
}

// The shorter form of twoSum, exact only if a is zero or not smaller than b in magnitude. For a =
// 1 and b = 2^-60 it gives x = 1 and y = 2^-60; with the operands exchanged the small part could
// be lost in general.
void fastTwoSum(double a, double b, double &x, double &y)
{
    x = a + b;
    y = b - (x - a);
}

// The rounding error of a difference x = a - b that has already been computed: a - b equals x plus
// this tail. It is zero exactly when the subtraction did not round.
double diffTail(double a, double b, double x)
{
    const double bvirt = a - x, avirt = x + bvirt;
    return (a - avirt) + (bvirt - b);
}

// Cuts a into a high and a low part with hi + lo = a, each short enough that products of such
// parts are exact. The parentheses carry the method: c - (c - a) simplified algebraically would
// just be a.
void split(double a, double &hi, double &lo)
{
    const double c = splitter() * a;
    hi = c - (c - a);
    lo = a - hi;
}

// x is the rounded product and y its error, found by taking the four partial products away from x.
// They go from the largest to the smallest, which keeps the intermediate differences exact.
// Barring overflow and underflow x + y = a * b, so y is also what a fused multiply-add would
// return for a * b - x.
void twoProduct(double a, double b, double &x, double &y)
{
    x = a * b;
    double ahi, alo, bhi, blo;
    split(a, ahi, alo);
    split(b, bhi, blo);
    y = (alo * blo) - (((x - ahi * bhi) - alo * bhi) - ahi * blo);
}

// twoProduct for equal operands: one split is enough, and the two equal cross products become (hi
// + hi) * lo.
void square(double a, double &x, double &y)
{
    x = a * a;
    double hi, lo;
    split(a, hi, lo);
    y = (lo * lo) - ((x - hi * hi) - (hi + hi) * lo);
}

using E = std::vector<double>;

// Adds two expansions, that is, lists of doubles from smallest to largest magnitude whose exact
// sum is the value. The components are merged by size into a running total Q, and each nonzero
// rounding error becomes an output component. Summing {1} and {2^-60} gives {2^-60, 1}. The inputs
// must not both be empty.
E sum(const E &e, const E &f)
{
    E h;
    size_t ei = 0, fi = 0;
    auto take = [&]() {
        if (ei >= e.size())
            return f[fi++];
        if (fi >= f.size())
            return e[ei++];
        // True when f's next component is at least as large in magnitude as e's, found without
        // fabs: f lies above both e and -e, or above neither. With e = 2 and f = -3 both
        // comparisons are false, so e is taken first. If f is positive and equal in size, f goes
        // first.
        if ((f[fi] > e[ei]) == (f[fi] > -e[ei]))
            return e[ei++];
        return f[fi++];
    };
    double Q = take(), hh;
    if (ei < e.size() && fi < f.size()) {
        // The merge order guarantees that the second component taken is not smaller than the
        // first, which is what fastTwoSum needs of its first operand. Later, Q may be of any size
        // relative to the next component, hence twoSum in the loop.
        fastTwoSum(take(), Q, Q, hh);
        if (hh != 0.0)
            h.push_back(hh);
    }
    while (ei < e.size() || fi < f.size()) {
        twoSum(Q, take(), Q, hh);
        if (hh != 0.0)
            h.push_back(hh);
    }
    // The largest component ends up last. Zero is written as {0} and not as an empty list, so that
    // e[0] and back() are valid on any result.
    if (Q != 0.0 || h.empty())
        h.push_back(Q);
    return h;
}

// Multiplies a nonempty expansion by one double. Each component gives a product and its error,
// both of which are folded into the running Q, so n components grow to at most 2n. Zeros are
// dropped as in sum.
E scale(const E &e, double b)
{
    E h;
    double Q, hh;
    twoProduct(e[0], b, Q, hh);
    if (hh != 0.0)
        h.push_back(hh);
    for (size_t i = 1; i < e.size(); ++i) {
        double p1, p0, s;
        twoProduct(e[i], b, p1, p0);
        twoSum(Q, p0, s, hh);
        if (hh != 0.0)
            h.push_back(hh);
        // p1 is the high part of the newest product and outweighs what has been carried so far, so
        // the short form suffices. If e[i] is zero, p1 is zero as well and the addition is still
        // exact.
        fastTwoSum(p1, s, Q, hh);
        if (hh != 0.0)
            h.push_back(hh);
    }
    if (Q != 0.0 || h.empty())
        h.push_back(Q);
    return h;
}

// The product of two nonempty expansions: e scaled by each component of f, added up from f's
// smallest one. Exchanging e and f keeps the exact value but can divide it differently among the
// components.
E mul(const E &e, const E &f)
{
    E acc = scale(e, f[0]);
    for (size_t i = 1; i < f.size(); ++i)
        acc = sum(acc, scale(e, f[i]));
    return acc;
}

// Works on its own copy; flipping signs leaves the order by magnitude intact.
E neg(E e)
{
    for (double &v : e)
        v = -v;
    return e;
}

// Two components, the low one kept even when zero.
E prod(double a, double b)
{
    E e(2);
    twoProduct(a, b, e[1], e[0]);
    return e;
}

E sq(double a)
{
    E e(2);
    square(a, e[1], e[0]);
    return e;
}

// a*b - c*d as four components, zeros kept.
E productDiff(double a, double b, double c, double d)
{
    double s1, s0, t1, t0, j, r, x[4];
    twoProduct(a, b, s1, s0);
    twoProduct(c, d, t1, t0);
    // Subtracts the two-part product c*d from a*b, low part first and then high part, keeping
    // every rounding error. The components come out from smallest to largest: for 3*4 - 5*2 they
    // are 0, 0, 0, 2.
    const double i = s0 - t0;
    x[0] = diffTail(s0, t0, i);
    twoSum(s1, i, j, r);
    const double i2 = r - t1;
    x[1] = diffTail(r, t1, i2);
    twoSum(j, i2, x[3], x[2]);
    return E(x, x + 4);
}

// Removes components that add nothing to the value, but leaves one zero if nothing else remains,
// because scale reads e[0] unconditionally.
E withoutZeros(const E &e)
{
    E h;
    for (double v : e)
        if (v != 0.0)
            h.push_back(v);
    if (h.empty())
        h.push_back(0.0);
    return h;
}

// An ordinary rounded sum from the smallest component up: an approximation of the expansion's
// value, close enough to be judged against an error bound.
double estimate(const E &e)
{
    double q = e[0];
    for (size_t i = 1; i < e.size(); ++i)
        q += e[i];
    return q;
}

// The adaptive part of the in-circle reference. Stage 1 evaluates the determinant exactly on the
// rounded differences, stage 2 corrects it to first order for what the differences lost, and stage
// 3 adds the remaining terms exactly. Stage is set on entering each one, so it names the stage
// that returned. The permanent must come from the filter on the same points, because the error
// bounds scale with it.
double adapt(const double *pa, const double *pb, const double *pc, const double *pd, double permanent, int &stage)
{
    const Parameters &g = parameters();
    stage = 1;
    const double adx = pa[0] - pd[0], bdx = pb[0] - pd[0], cdx = pc[0] - pd[0];
    const double ady = pa[1] - pd[1], bdy = pb[1] - pd[1], cdy = pc[1] - pd[1];
    const E bc = productDiff(bdx, cdy, cdx, bdy), ca = productDiff(cdx, ady, adx, cdy),
            ab = productDiff(adx, bdy, bdx, ady);
    // Multiplies a minor by dx*dx + dy*dy without rounding, by scaling it twice with each
    // difference rather than by forming the squares.
    auto lifted = [](const E &m, double dx, double dy) {
        const E z = withoutZeros(m);
        return sum(scale(scale(z, dx), dx), scale(scale(z, dy), dy));
    };
    // The exact determinant of the rounded differences; only the rounding of the differences
    // themselves separates it from the true one. Stage 3 builds on it again.
    const E fin = sum(sum(lifted(bc, adx, ady), lifted(ca, bdx, bdy)), lifted(ab, cdx, cdy));
    double det = estimate(fin);
    double errbound = g.iccerrboundB * permanent;
    // Inclusive, unlike the filter's comparison. If the permanent is 0, as for four equal points,
    // the filter cannot decide, and here 0 >= 0 returns the zero at stage 1.
    if ((det >= errbound) || (-det >= errbound))
        return det;

    const double adxtail = diffTail(pa[0], pd[0], adx), adytail = diffTail(pa[1], pd[1], ady);
    const double bdxtail = diffTail(pb[0], pd[0], bdx), bdytail = diffTail(pb[1], pd[1], bdy);
    const double cdxtail = diffTail(pc[0], pd[0], cdx), cdytail = diffTail(pc[1], pd[1], cdy);
    // No difference rounded, so fin is already the true determinant and its estimate is final,
    // however small. The stage remains 1.
    if ((adxtail == 0.0) && (bdxtail == 0.0) && (cdxtail == 0.0) && (adytail == 0.0) && (bdytail == 0.0) &&
        (cdytail == 0.0))
        return det;

    stage = 2;
    // Has to be computed before det is corrected below: the second term allows for the rounding in
    // the stage 1 estimate, in proportion to its size.
    errbound = g.iccerrboundC * permanent + g.resulterrbound * std::fabs(det);
    // The terms linear in the tails: for each point, its lift times the change of the opposite
    // minor, plus the change of its lift times that minor. Products of two or more tails are left
    // to the error bound. The grouping is part of the expected result, since another order of
    // additions could round to other bits.
    det += ((adx * adx + ady * ady) * ((bdx * cdytail + cdy * bdxtail) - (bdy * cdxtail + cdx * bdytail)) +
            2.0 * (adx * adxtail + ady * adytail) * (bdx * cdy - bdy * cdx)) +
           ((bdx * bdx + bdy * bdy) * ((cdx * adytail + ady * cdxtail) - (cdy * adxtail + adx * cdytail)) +
            2.0 * (bdx * bdxtail + bdy * bdytail) * (cdx * ady - cdy * adx)) +
           ((cdx * cdx + cdy * cdy) * ((adx * bdytail + bdy * adxtail) - (ady * bdxtail + bdx * adytail)) +
            2.0 * (cdx * cdxtail + cdy * cdytail) * (adx * bdy - ady * bdx));
    if ((det >= errbound) || (-det >= errbound))
        return det;

    stage = 3;
    // The exact change of dx*dx + dy*dy once the tails are added. For one coordinate (3 + t)^2 - 9
    // = 6t + t^2, which is the pair of products summed here. Doubling dx is exact.
    auto lift1 = [](double dx, double dxt, double dy, double dyt) {
        return sum(sum(prod(2.0 * dx, dxt), prod(dxt, dxt)), sum(prod(2.0 * dy, dyt), prod(dyt, dyt)));
    };
    // The exact change of px*qy - qx*py once the tails are added: three products with at least one
    // tail from the first part, less the three from the second.
    auto minorTail = [](double px, double pxt, double py, double pyt, double qx, double qxt, double qy, double qyt) {
        return sum(sum(sum(prod(px, qyt), prod(pxt, qy)), prod(pxt, qyt)),
                   neg(sum(sum(prod(qx, pyt), prod(qxt, py)), prod(qxt, pyt))));
    };
    // What one point adds beyond fin. With lift L, minor M and their changes l and t, (L + l)(M +
    // t) - LM = Lt + lM + lt. For L = 25, M = 2, l = t = 1 that is 25 + 2 + 1 = 28, the same as 26
    // * 3 - 50.
    auto term = [&](double dx, double dxt, double dy, double dyt, const E &minor, const E &tail) {
        const E l1 = lift1(dx, dxt, dy, dyt);
        return sum(sum(mul(sum(sq(dx), sq(dy)), tail), mul(l1, minor)), mul(l1, tail));
    };
    const E ta = term(adx, adxtail, ady, adytail, bc, minorTail(bdx, bdxtail, bdy, bdytail, cdx, cdxtail, cdy, cdytail));
    const E tb = term(bdx, bdxtail, bdy, bdytail, ca, minorTail(cdx, cdxtail, cdy, cdytail, adx, adxtail, ady, adytail));
    const E tc = term(cdx, cdxtail, cdy, cdytail, ab, minorTail(adx, adxtail, ady, adytail, bdx, bdxtail, bdy, bdytail));
    // The last component is the largest and outweighs the rest together, so it has the sign of the
    // exact determinant. An exact value can be split into components in several ways, so the order
    // of these sums helps to fix the returned bits.
    return sum(sum(fin, ta), sum(tb, tc)).back();
}

// The complete reference test: the plain formula with its error filter as stage 0, then adapt on
// whatever the filter leaves open.
double incircle(const double *pa, const double *pb, const double *pc, const double *pd, int &stage)
{
    stage = 0;
    const double adx = pa[0] - pd[0], bdx = pb[0] - pd[0], cdx = pc[0] - pd[0];
    const double ady = pa[1] - pd[1], bdy = pb[1] - pd[1], cdy = pc[1] - pd[1];
    const double bdxcdy = bdx * cdy, cdxbdy = cdx * bdy, alift = adx * adx + ady * ady;
    const double cdxady = cdx * ady, adxcdy = adx * cdy, blift = bdx * bdx + bdy * bdy;
    const double adxbdy = adx * bdy, bdxady = bdx * ady, clift = cdx * cdx + cdy * cdy;
    const double det = alift * (bdxcdy - cdxbdy) + blift * (cdxady - adxcdy) + clift * (adxbdy - bdxady);
    // The determinant formula with absolute values in place of the signed products, so nothing
    // cancels. It measures how large the rounding errors in det can be.
    const double permanent = (std::fabs(bdxcdy) + std::fabs(cdxbdy)) * alift +
                             (std::fabs(cdxady) + std::fabs(adxcdy)) * blift +
                             (std::fabs(adxbdy) + std::fabs(bdxady)) * clift;
    const double errbound = parameters().iccerrboundA * permanent;
    // Strict, so a zero determinant is never accepted here and goes on to adapt even when the
    // bound itself is zero.
    if ((det > errbound) || (-det > errbound))
        return det;
    return adapt(pa, pb, pc, pd, permanent, stage);
}

} // namespace incirclereference

} // namespace

namespace {

// The raw representation, for comparisons stricter than ==: 0.0 and -0.0 differ, and a NaN equals
// a NaN with the same bits. Copying with memcpy avoids reading a double through a pointer of
// another type.
uint64_t bitsOf(double v)
{
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// Steps n representable values up, or down if n is negative. Each step follows the current
// spacing, so crossing a power of two is handled, and a zero moves to the smallest subnormal.
double ulpsAway(double v, int n)
{
    for (int i = 0; i < std::abs(n); ++i)
        v = std::nextafter(v, n > 0 ? 1e300 : -1e300);
    return v;
}

// Points of an integer circle about an offset centre, scaled by a power of two, in a random order:
// exactly cocircular, and every difference is exact.
const double kCircle[][2] = {{5, 0}, {3, 4}, {-3, 4}, {0, -5}, {-4, -3}, {4, -3}, {0, 5}, {-5, 0}};

// Four distinct points of kCircle, in a random order.
std::array<int, 4> fourCirclePoints(std::mt19937_64 &rng)
{
    std::uniform_int_distribution<int> pick(0, 7);
    std::array<int, 4> k{};
    for (int i = 0; i < 4; ++i) {
        // Searches only the entries already chosen; reaching begin() + i means that the new index
        // is not among them.
        do {
            k[i] = pick(rng);
        } while (std::find(k.begin(), k.begin() + i, k[i]) != k.begin() + i);
    }
    return k;
}

PointSet cocircularSet(std::mt19937_64 &rng)
{
    std::uniform_int_distribution<int> scaleExp(-30, 30), offBits(0, 1 << 20);
    const double scale = std::ldexp(1.0, scaleExp(rng));
    // A multiple of 2^-24 up to 1/16. Added to integers of at most 5 in size it needs 27 bits, so
    // the coordinates are exact, and multiplying by a power of two keeps them so.
    const double off = std::ldexp(double(offBits(rng)), -24);
    const std::array<int, 4> k = fourCirclePoints(rng);
    PointSet s{};
    for (int i = 0; i < 4; ++i)
        s[i] = {(kCircle[k[i]][0] + off) * scale, (kCircle[k[i]][1] - off) * scale, 0.0};
    return s;
}

// The corners of an axis-parallel rectangle, in a random order: exactly cocircular for any doubles,
// and with sides of spread magnitudes the differences round, so the tails are nonzero.
PointSet rectangleSet(std::mt19937_64 &rng)
{
    std::uniform_real_distribution<double> u(-1, 1);
    std::uniform_int_distribution<int> ex(-40, 40);
    const double x[2] = {std::ldexp(u(rng), ex(rng)), std::ldexp(u(rng), ex(rng))};
    const double y[2] = {std::ldexp(u(rng), ex(rng)), std::ldexp(u(rng), ex(rng))};
    // Each number encodes a corner: the low bit chooses x and the high bit y. So 2 stands for
    // x[0], y[1], and the four numbers cover the four corners once each.
    int order[4] = {0, 1, 2, 3};
    std::shuffle(order, order + 4, rng);
    PointSet s{};
    for (int i = 0; i < 4; ++i)
        s[i] = {x[order[i] & 1], y[order[i] >> 1], 0.0};
    return s;
}

// Near-cocircular points of an integer circle of radius 5 * 2^m (m of 44 to 48, so that the filter
// cannot decide), one coordinate moved by up to 3 units (or not at all), scaled by 2^k so that the
// differences have magnitudes around 2^e: all differences are exact, and the value is stage B's.
PointSet scaledGridSet(std::mt19937_64 &rng, int e)
{
    std::uniform_int_distribution<int> mBits(44, 48), units(-3, 3), which(0, 3), coord(0, 1);
    const int m = mBits(rng);
    const std::array<int, 4> k = fourCirclePoints(rng);
    PointSet s{};
    for (int i = 0; i < 4; ++i)
        s[i] = {std::ldexp(kCircle[k[i]][0], m), std::ldexp(kCircle[k[i]][1], m), 0.0};
    // Coordinates are integers of at most 5 * 2^48, below 2^53, so moving one by a few units is
    // exact. A draw of 0 keeps the points exactly cocircular.
    s[which(rng)][coord(rng)] += units(rng);
    // Takes 5 * 2^m to 5 * 2^(e-3), or 0.625 * 2^e, so that differences reach about 1.25 * 2^e.
    // Only the exponents change, and the set keeps its shape exactly.
    for (auto &p : s)
        for (double &v : p)
            v = std::ldexp(v, e - m - 3);
    return s;
}

// Points rounded from a circle of random centre and radius: within rounding of it, with
// differences that round.
PointSet roundedCircleSet(std::mt19937_64 &rng)
{
    std::uniform_real_distribution<double> u(-1, 1), angle(0, 6.283185307179586);
    std::uniform_int_distribution<int> ex(-30, 30);
    const double cx = std::ldexp(u(rng), ex(rng)), cy = std::ldexp(u(rng), ex(rng));
    // A radius between 0.5 and 1.5 times a power of two drawn independently of the centre's. If
    // the centre is much larger, adding it rounds away much of the circle's shape.
    const double r = std::ldexp(1.0 + 0.5 * u(rng), ex(rng));
    PointSet s{};
    for (int i = 0; i < 4; ++i) {
        const double t = angle(rng);
        s[i] = {cx + r * std::cos(t), cy + r * std::sin(t), 0.0};
    }
    return s;
}

// One to four coordinates of the first points copied from the last point's.
PointSet withSharedCoordinates(PointSet s, int points, int dims, std::mt19937_64 &rng)
{
    // The last point is excluded as a target because the differences are taken from it. Draws may
    // repeat, so fewer coordinates than the count may end up shared.
    std::uniform_int_distribution<int> which(0, points - 2), coord(0, dims - 1), count(1, 4);
    for (int k = count(rng); k > 0; --k) {
        const int c = coord(rng);
        s[which(rng)][c] = s[points - 1][c];
    }
    return s;
}

// A named kind of point set for the agreement tests against the first forms.
struct AgreementCase
{
    const char *name;
    // Draws one set from the engine it is given; a test passes the same engine each time, so
    // successive calls continue one random sequence.
    std::function<PointSet(std::mt19937_64 &)> make;
};

// The test below chooses its stage expectations by these names, including a search for "Near".
// Renaming a case can therefore drop its expectation without any failure.
const AgreementCase kIncircleCases[] = {
    {"Random", [](std::mt19937_64 &rng) { return randomSet(rng); }},
    {"TestNearDegenerate", [](std::mt19937_64 &rng) { return nearDegenerateSet(allPredicates()[2], rng); }},
    {"TestDegenerate", [](std::mt19937_64 &rng) { return degenerateSet(allPredicates()[2], rng); }},
    {"CocircularExactDifferences", [](std::mt19937_64 &rng) { return cocircularSet(rng); }},
    {"RectangleCorners", [](std::mt19937_64 &rng) { return rectangleSet(rng); }},
    // As the benchmark: the first point moved by up to 8 ulps in both coordinates.
    {"NearCocircularBothCoordinates",
     [](std::mt19937_64 &rng) {
         PointSet s = cocircularSet(rng);
         std::uniform_int_distribution<int> ulps(-8, 8);
         s[0][0] = ulpsAway(s[0][0], ulps(rng));
         s[0][1] = ulpsAway(s[0][1], ulps(rng));
         return s;
     }},
    {"NearRectangleCorners",
     [](std::mt19937_64 &rng) {
         PointSet s = rectangleSet(rng);
         std::uniform_int_distribution<int> which(0, 3), coord(0, 1), ulps(-4, 4);
         double &v = s[which(rng)][coord(rng)];
         v = ulpsAway(v, ulps(rng));
         return s;
     }},
    // Repeated points and points on a line: zero minors and zero lifts.
    {"RepeatedAndCollinear",
     [](std::mt19937_64 &rng) {
         PointSet s = randomSet(rng);
         std::uniform_int_distribution<int> which(0, 3), kind(0, 2);
         // Always a different point from i, because 1 to 3 is added modulo 4. For i = 3 and a
         // remainder of 1, j is (3 + 1 + 1) % 4 = 1.
         const int i = which(rng), j = (i + 1 + which(rng) % 3) % 4;
         if (kind(rng) == 0) {
             s[j] = s[i];
         } else {
             // Puts the points on y = 3x up to the rounding of the product. One of them is then
             // raised by 0 to 2 ulps, the kind distribution serving here as a step count.
             for (auto &p : s)
                 p[1] = 3.0 * p[0];
             s[i][1] = ulpsAway(s[i][1], kind(rng));
         }
         return s;
     }},
    {"RoundedCirclePoints", roundedCircleSet},
    // Coordinates shared with the last point: zero differences, zero minors and zero factors.
    {"SharedCoordinates", [](std::mt19937_64 &rng) { return withSharedCoordinates(roundedCircleSet(rng), 4, 2, rng); }},
    // Differences around 2^-200 and 2^200, the ends of the range in which stage B may take its
    // products' error terms from a fused multiply-add, on either side of each end.
    {"ScaledIntegerGrid",
     [](std::mt19937_64 &rng) {
         // The exponents straddle 200, and half the sets use the negated one, so both ends of the
         // range are crossed.
         std::uniform_int_distribution<int> e(190, 210), side(0, 1);
         return scaledGridSet(rng, side(rng) ? e(rng) : -e(rng));
     }},
    // Coordinates of very different magnitudes, so that the expansions grow long.
    {"SpreadMagnitudes",
     [](std::mt19937_64 &rng) {
         PointSet s = cocircularSet(rng);
         std::uniform_real_distribution<double> u(-1, 1);
         std::uniform_int_distribution<int> ex(-60, 0), which(0, 3);
         // The x and y offsets may land on different points. Their sizes run from just under 1
         // down to around 2^-60, and one that is too small for its coordinate is rounded away.
         s[which(rng)][0] += std::ldexp(u(rng), ex(rng));
         s[which(rng)][1] += std::ldexp(u(rng), ex(rng));
         return s;
     }},
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name for the parameter.
// It has to stay in the same namespace as AgreementCase.
void PrintTo(const AgreementCase &c, std::ostream *os)
{
    *os << c.name;
}

// Adds the parameter interface alone, since PredicatesTest already derives from ::testing::Test
// and brings the initialisation along.
class IncircleAgreement : public PredicatesTest, public ::testing::WithParamInterface<AgreementCase>
{
};

} // namespace

// Checks one kind of point set on 4000 draws. Value and stage must equal the reference's, and the
// reference's own sign must equal the oracle's, so an error common to both forms would still show.
TEST_P(IncircleAgreement, SameValueAndStageAsTheFirstForm)
{
    // A fixed seed, started anew for each case, so that the index printed with a failure can be
    // reached again by rerunning the case.
    std::mt19937_64 rng(77);
    int stages[4] = {};
    for (int i = 0; i < 4000; ++i) {
        const PointSet s = GetParam().make(rng);
        const double *a = s[0].data(), *b = s[1].data(), *c = s[2].data(), *d = s[3].data();
        // The reference always sets its stage, so a staged form that never wrote its own would
        // remain at -1 and fail the comparison.
        int expectedStage = -1, stage = -1;
        const double expected = incirclereference::incircle(a, b, c, d, expectedStage);
        ASSERT_EQ(bitsOf(incircle(a, b, c, d)), bitsOf(expected)) << i << ": " << expected;
        ASSERT_EQ(bitsOf(incircleStaged(a, b, c, d, stage)), bitsOf(expected)) << i;
        ASSERT_EQ(stage, expectedStage) << i;
        ++stages[stage];
        // The adaptive stages alone, from the permanent of the filter.
        if (expectedStage > 0) {
            const double adx = a[0] - d[0], bdx = b[0] - d[0], cdx = c[0] - d[0];
            const double ady = a[1] - d[1], bdy = b[1] - d[1], cdy = c[1] - d[1];
            // Written in the same order of operations as the filter's permanent, because a
            // different rounding here could move an error bound and change where the adaptive form
            // stops.
            const double permanent = (std::fabs(bdx * cdy) + std::fabs(cdx * bdy)) * (adx * adx + ady * ady) +
                                     (std::fabs(cdx * ady) + std::fabs(adx * cdy)) * (bdx * bdx + bdy * bdy) +
                                     (std::fabs(adx * bdy) + std::fabs(bdx * ady)) * (cdx * cdx + cdy * cdy);
            ASSERT_EQ(bitsOf(incircleadapt(a, b, c, d, permanent)), bitsOf(expected)) << i;
        }
        ASSERT_EQ(sign(expected), exactIncircle(a, b, c, d)) << i;
    }
    // The expectations from here on concern the generators: without them a set that no longer
    // reached the adaptive stages would let the agreement checks pass while testing only the
    // filter.
    const std::string name = GetParam().name;
    if (name == "Random") {
        EXPECT_EQ(stages[0], 4000);
    }
    if (name.find("Near") != std::string::npos || name == "SpreadMagnitudes") {
        EXPECT_GT(stages[1] + stages[2] + stages[3], 0);
    }
    if (name == "NearRectangleCorners") {
        // Corners with sides of spread magnitudes have nonzero tails, and a shift of a few ulps
        // leaves the determinant tiny, so at least some of these sets have to go all the way to
        // the exact stage.
        EXPECT_GT(stages[3], 0);
    }
    if (name == "RoundedCirclePoints") {
        EXPECT_GT(stages[2], 0);
    }
    if (name == "ScaledIntegerGrid") {
        // More than half of the 4000 sets must end at stage 1, the stage whose products this case
        // is meant to exercise.
        EXPECT_GT(stages[1], 2000);
    }
}

namespace {

// The in-sphere test as first written, on the plain expansion routines above: the reference that
// a faster form must match bit for bit, value and stage.
namespace inspherereference {

using namespace incirclereference;

// The adaptive part of the in-sphere reference, in the same three steps as the in-circle one. It
// differs at the end: stage 3 adds no tail terms to fin but computes the determinant afresh from
// the original coordinates.
double adapt(const double *pa, const double *pb, const double *pc, const double *pd, const double *pe,
             double permanent, int &stage)
{
    const Parameters &g = parameters();
    stage = 1;
    const double aex = pa[0] - pe[0], bex = pb[0] - pe[0], cex = pc[0] - pe[0], dex = pd[0] - pe[0];
    const double aey = pa[1] - pe[1], bey = pb[1] - pe[1], cey = pc[1] - pe[1], dey = pd[1] - pe[1];
    const double aez = pa[2] - pe[2], bez = pb[2] - pe[2], cez = pc[2] - pe[2], dez = pd[2] - pe[2];
    // The six 2x2 minors of the x and y differences, one for each pair of the four points. The 3x3
    // minors below are all combined from them.
    const E ab = productDiff(aex, bey, bex, aey), bc = productDiff(bex, cey, cex, bey);
    const E cd = productDiff(cex, dey, dex, cey), da = productDiff(dex, aey, aex, dey);
    const E ac = productDiff(aex, cey, cex, aey), bd = productDiff(bex, dey, dex, bey);
    // Expands a 3x3 minor along its z column. It only adds, so callers pass a negated z where the
    // expansion needs a minus sign, as with -bez in abc.
    auto cofactor = [](const E &m1, double z1, const E &m2, double z2, const E &m3, double z3) {
        return sum(sum(scale(withoutZeros(m1), z1), scale(withoutZeros(m2), z2)), scale(withoutZeros(m3), z3));
    };
    const E abc = cofactor(bc, aez, ac, -bez, ab, cez), bcd = cofactor(cd, bez, bd, -cez, bc, dez);
    const E cda = cofactor(da, cez, ac, dez, cd, aez), dab = cofactor(ab, dez, bd, aez, da, bez);
    // Takes the minor as it is, with no call to withoutZeros, because cofactor's result comes from
    // sum, which has already dropped the zeros.
    auto lifted = [](const E &m, double x, double y, double z) {
        return sum(sum(scale(scale(m, x), x), scale(scale(m, y), y)), scale(scale(m, z), z));
    };
    // The cofactor signs alternate, minus for a and c and plus for b and d, which is why bcd and
    // dab are negated. The pairing of the sums affects how the result is split into components and
    // so the bits of its estimate.
    const E fin = sum(sum(lifted(neg(bcd), aex, aey, aez), lifted(cda, bex, bey, bez)),
                      sum(lifted(neg(dab), cex, cey, cez), lifted(abc, dex, dey, dez)));
    double det = estimate(fin);
    double errbound = g.isperrboundB * permanent;
    if ((det >= errbound) || (-det >= errbound))
        return det;

    const double aextail = diffTail(pa[0], pe[0], aex), aeytail = diffTail(pa[1], pe[1], aey),
                 aeztail = diffTail(pa[2], pe[2], aez), bextail = diffTail(pb[0], pe[0], bex),
                 beytail = diffTail(pb[1], pe[1], bey), beztail = diffTail(pb[2], pe[2], bez),
                 cextail = diffTail(pc[0], pe[0], cex), ceytail = diffTail(pc[1], pe[1], cey),
                 ceztail = diffTail(pc[2], pe[2], cez), dextail = diffTail(pd[0], pe[0], dex),
                 deytail = diffTail(pd[1], pe[1], dey), deztail = diffTail(pd[2], pe[2], dez);
    // With all twelve tails zero the differences were exact, and so is fin; its estimate is
    // returned as stage 1 even when it is zero.
    if ((aextail == 0.0) && (aeytail == 0.0) && (aeztail == 0.0) && (bextail == 0.0) && (beytail == 0.0) &&
        (beztail == 0.0) && (cextail == 0.0) && (ceytail == 0.0) && (ceztail == 0.0) && (dextail == 0.0) &&
        (deytail == 0.0) && (deztail == 0.0))
        return det;

    stage = 2;
    errbound = g.isperrboundC * permanent + g.resulterrbound * std::fabs(det);
    // Stage 2 works in plain doubles, so the exact minors are first reduced to rounded values.
    const double ab3 = estimate(ab), bc3 = estimate(bc), cd3 = estimate(cd);
    const double da3 = estimate(da), ac3 = estimate(ac), bd3 = estimate(bd);
    // The first-order change of each 2x2 minor due to the tails, with products of two tails left
    // out. The signs and the pairing of points match the minors above.
    const double abeps = (aex * beytail + bey * aextail) - (aey * bextail + bex * aeytail);
    const double bceps = (bex * ceytail + cey * bextail) - (bey * cextail + cex * beytail);
    const double cdeps = (cex * deytail + dey * cextail) - (cey * dextail + dex * ceytail);
    const double daeps = (dex * aeytail + aey * dextail) - (dey * aextail + aex * deytail);
    const double aceps = (aex * ceytail + cey * aextail) - (aey * cextail + cex * aeytail);
    const double bdeps = (bex * deytail + dey * bextail) - (bey * dextail + dex * beytail);
    const double abc3 = aez * bc3 - bez * ac3 + cez * ab3;
    const double bcd3 = bez * cd3 - cez * bd3 + dez * bc3;
    const double cda3 = cez * da3 + dez * ac3 + aez * cd3;
    const double dab3 = dez * ab3 + aez * bd3 + bez * da3;
    // Linear corrections only. The first part holds each lift times the change of its 3x3 minor,
    // through both the 2x2 minors and the z tails; the part times 2.0 holds the change of each
    // lift times the rounded minor. Points b and d enter with plus, a and c with minus, as in fin.
    det += (((bex * bex + bey * bey + bez * bez) *
                 ((cez * daeps + dez * aceps + aez * cdeps) + (ceztail * da3 + deztail * ac3 + aeztail * cd3)) +
             (dex * dex + dey * dey + dez * dez) *
                 ((aez * bceps - bez * aceps + cez * abeps) + (aeztail * bc3 - beztail * ac3 + ceztail * ab3))) -
            ((aex * aex + aey * aey + aez * aez) *
                 ((bez * cdeps - cez * bdeps + dez * bceps) + (beztail * cd3 - ceztail * bd3 + deztail * bc3)) +
             (cex * cex + cey * cey + cez * cez) *
                 ((dez * abeps + aez * bdeps + bez * daeps) + (deztail * ab3 + aeztail * bd3 + beztail * da3)))) +
           2.0 * (((bex * bextail + bey * beytail + bez * beztail) * cda3 +
                   (dex * dextail + dey * deytail + dez * deztail) * abc3) -
                  ((aex * aextail + aey * aeytail + aez * aeztail) * bcd3 +
                   (cex * cextail + cey * ceytail + cez * ceztail) * dab3));
    if ((det >= errbound) || (-det >= errbound))
        return det;
    stage = 3;
    // The value comes from the library's own exact routine, so at this stage the comparison shows
    // that both take the same path and return the same bits; the oracle in the test vouches for
    // the sign.
    return insphereexact(pa, pb, pc, pd, pe);
}

// The filter's permanent, from which the adaptive stages start.
double permanentOf(const double *pa, const double *pb, const double *pc, const double *pd, const double *pe)
{
    // The in-sphere formula with absolute values for the products and z differences, so that
    // nothing cancels. The order of operations matters, because the result scales the error bounds
    // on which the stage depends.
    const double aex = pa[0] - pe[0], bex = pb[0] - pe[0], cex = pc[0] - pe[0], dex = pd[0] - pe[0];
    const double aey = pa[1] - pe[1], bey = pb[1] - pe[1], cey = pc[1] - pe[1], dey = pd[1] - pe[1];
    const double aez = pa[2] - pe[2], bez = pb[2] - pe[2], cez = pc[2] - pe[2], dez = pd[2] - pe[2];
    const double aezp = std::fabs(aez), bezp = std::fabs(bez), cezp = std::fabs(cez), dezp = std::fabs(dez);
    const double abp = std::fabs(aex * bey) + std::fabs(bex * aey), bcp = std::fabs(bex * cey) + std::fabs(cex * bey);
    const double cdp = std::fabs(cex * dey) + std::fabs(dex * cey), dap = std::fabs(dex * aey) + std::fabs(aex * dey);
    const double acp = std::fabs(aex * cey) + std::fabs(cex * aey), bdp = std::fabs(bex * dey) + std::fabs(dex * bey);
    const double alift = aex * aex + aey * aey + aez * aez, blift = bex * bex + bey * bey + bez * bez;
    const double clift = cex * cex + cey * cey + cez * cez, dlift = dex * dex + dey * dey + dez * dez;
    return (cdp * bezp + bdp * cezp + bcp * dezp) * alift + (dap * cezp + acp * dezp + cdp * aezp) * blift +
           (abp * dezp + bdp * aezp + dap * bezp) * clift + (bcp * aezp + acp * bezp + abp * cezp) * dlift;
}

// The whole test: the filter as it stands, then the first adaptive form.
double insphere(const double *pa, const double *pb, const double *pc, const double *pd, const double *pe,
                int &stage)
{
    stage = 0;
    // The determinant comes from the library's plain formula, so only the permanent and the
    // decision are worked out here.
    const double det = inspherefast(pa, pb, pc, pd, pe), permanent = permanentOf(pa, pb, pc, pd, pe);
    const double errbound = parameters().isperrboundA * permanent;
    if ((det > errbound) || (-det > errbound))
        return det;
    return adapt(pa, pb, pc, pd, pe, permanent, stage);
}

} // namespace inspherereference

// Integer points of x^2 + y^2 + z^2 = 45^2.
const std::vector<P3> &sphere45()
{
    // Built on first use and then shared, since the search tries 91 * 91 pairs.
    static const std::vector<P3> points = [] {
        std::vector<P3> pts;
        for (int x = -45; x <= 45; ++x)
            for (int y = -45; y <= 45; ++y) {
                const int rest = 45 * 45 - x * x - y * y;
                // Rounds the root to the nearest integer and then tests it by squaring, so an
                // inexact root cannot let a wrong point in. The max keeps sqrt away from negative
                // numbers, which the next line rejects. For x = 0, y = 27 the rest is 1296, giving
                // z = 36 and also -36.
                const int z = int(std::lround(std::sqrt(std::max(rest, 0))));
                if (rest < 0 || z * z != rest)
                    continue;
                pts.push_back({double(x), double(y), double(z)});
                // A point with z = 0 is its own mirror image; adding it twice would allow two
                // equal points to be chosen as distinct indices.
                if (z != 0)
                    pts.push_back({double(x), double(y), double(-z)});
            }
        return pts;
    }();
    return points;
}

// Five distinct points of that sphere scaled by 2^m (m of 45 to 47, so that the filter cannot
// decide), one coordinate moved by a unit or not at all, then scaled by 2^k so that the
// differences have magnitudes around 2^e: every difference is exact, and the value is stage B's.
PointSet scaledSphereSet(std::mt19937_64 &rng, int e)
{
    const auto &pts = sphere45();
    std::uniform_int_distribution<std::size_t> pick(0, pts.size() - 1);
    // 45 * 2^47 is below 2^53, so a coordinate can still be moved by a single unit exactly.
    std::uniform_int_distribution<int> mBits(45, 47), unit(-1, 1), which(0, 4), coord(0, 2);
    const int m = mBits(rng);
    std::size_t chosen[5];
    PointSet s{};
    for (int i = 0; i < 5; ++i) {
        do {
            chosen[i] = pick(rng);
        } while (std::find(chosen, chosen + i, chosen[i]) != chosen + i);
        for (int c = 0; c < 3; ++c)
            s[i][c] = std::ldexp(pts[chosen[i]][c], m);
    }
    s[which(rng)][coord(rng)] += unit(rng);
    // Takes 45 * 2^m to 45 * 2^(e-6), about 0.70 * 2^e, by changing exponents only.
    for (auto &p : s)
        for (double &v : p)
            v = std::ldexp(v, e - m - 6);
    return s;
}

// Points rounded from a sphere of random centre and radius.
PointSet roundedSphereSet(std::mt19937_64 &rng)
{
    std::uniform_real_distribution<double> u(-1, 1);
    std::normal_distribution<double> n;
    std::uniform_int_distribution<int> ex(-30, 30);
    const P3 centre = {std::ldexp(u(rng), ex(rng)), std::ldexp(u(rng), ex(rng)), std::ldexp(u(rng), ex(rng))};
    const double r = std::ldexp(1.0 + 0.5 * u(rng), ex(rng));
    PointSet s{};
    for (auto &p : s) {
        // Three independent normal values, divided by their length, give a direction with no
        // preferred axis. The rounding in the line that places the point is what moves it slightly
        // off the sphere.
        const double d[3] = {n(rng), n(rng), n(rng)};
        const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        for (int c = 0; c < 3; ++c)
            p[c] = centre[c] + r * d[c] / len;
    }
    return s;
}

const AgreementCase kInsphereCases[] = {
    {"Random", [](std::mt19937_64 &rng) { return randomSet(rng); }},
    {"TestNearDegenerate", [](std::mt19937_64 &rng) { return nearDegenerateSet(allPredicates()[3], rng); }},
    {"TestDegenerate", [](std::mt19937_64 &rng) { return degenerateSet(allPredicates()[3], rng); }},
    {"RoundedSpherePoints", roundedSphereSet},
    // Coordinates shared with the last point: zero differences, zero minors and zero factors.
    {"SharedCoordinates", [](std::mt19937_64 &rng) { return withSharedCoordinates(roundedSphereSet(rng), 5, 3, rng); }},
    // Differences around 2^-160 and 2^160, the ends of the range in which stage B may take its
    // products' error terms from a fused multiply-add, on either side of each end.
    {"ScaledIntegerSphere",
     [](std::mt19937_64 &rng) {
         std::uniform_int_distribution<int> e(150, 170), side(0, 1);
         return scaledSphereSet(rng, side(rng) ? e(rng) : -e(rng));
     }},
    // A point moved off an exact sphere by terms of spread magnitudes: long expansions.
    {"SpreadMagnitudes",
     [](std::mt19937_64 &rng) {
         // With e = 0 the coordinates are at most about 0.70 in size, so offsets from just under 1
         // down to around 2^-60 cover very different bit positions. The three offsets may fall on
         // the same coordinate.
         PointSet s = scaledSphereSet(rng, 0);
         std::uniform_real_distribution<double> u(-1, 1);
         std::uniform_int_distribution<int> ex(-60, 0), which(0, 4), coord(0, 2);
         for (int k = 0; k < 3; ++k)
             s[which(rng)][coord(rng)] += std::ldexp(u(rng), ex(rng));
         return s;
     }},
};

class InsphereAgreement : public PredicatesTest, public ::testing::WithParamInterface<AgreementCase>
{
};

} // namespace

// The in-sphere counterpart of the in-circle agreement test, on 3000 draws for each kind of set.
TEST_P(InsphereAgreement, SameValueAndStageAsTheFirstForm)
{
    std::mt19937_64 rng(79);
    int stages[4] = {};
    for (int i = 0; i < 3000; ++i) {
        const PointSet s = GetParam().make(rng);
        const double *a = s[0].data(), *b = s[1].data(), *c = s[2].data(), *d = s[3].data(), *e = s[4].data();
        int expectedStage = -1, stage = -1;
        const double expected = inspherereference::insphere(a, b, c, d, e, expectedStage);
        ASSERT_EQ(bitsOf(insphere(a, b, c, d, e)), bitsOf(expected)) << i << ": " << expected;
        ASSERT_EQ(bitsOf(insphereStaged(a, b, c, d, e, stage)), bitsOf(expected)) << i;
        ASSERT_EQ(stage, expectedStage) << i;
        ++stages[stage];
        // The adaptive stages alone, from the permanent of the filter.
        const double permanent = inspherereference::permanentOf(a, b, c, d, e);
        // Only receives the reference's stage; insphereadapt reports none to compare it with.
        int adaptStage = -1;
        ASSERT_EQ(bitsOf(insphereadapt(a, b, c, d, e, permanent)),
                  bitsOf(inspherereference::adapt(a, b, c, d, e, permanent, adaptStage)))
            << i;
        ASSERT_EQ(sign(expected), exactInsphere(a, b, c, d, e)) << i;
    }
    const std::string name = GetParam().name;
    if (name == "Random") {
        EXPECT_EQ(stages[0], 3000);
    } else {
        // Unlike the in-circle test, this asks every kind of set other than the random one to get
        // past the filter at least once, so a case added to the table must do so too.
        EXPECT_GT(stages[1] + stages[2] + stages[3], 0);
    }
    if (name == "RoundedSpherePoints") {
        // Over a third of the sets must stop at stage 2: their differences round, so the tails
        // matter, yet the first-order correction is enough to decide.
        EXPECT_GT(stages[2], 1000);
    }
    if (name == "ScaledIntegerSphere") {
        EXPECT_GT(stages[1], 1500);
    }
}
