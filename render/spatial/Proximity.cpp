/*
 * Finds touching faces, the smallest distance, or whether a tolerance is met, for two triangle
 * models in separate poses. Each entry point reduces the two poses to one pose of model 2 in model
 * 1's frame, then walks pairs of tree nodes from the two roots. Box overlap or rectangle distance
 * prunes node pairs, and the exact triangle routines settle leaf pairs. The distance searches
 * write through PxDistanceState straight into the caller's result, by recursion or with a bounded
 * queue. Points on model 2 are turned back into its own frame only after the search, and both
 * models must be built beforehand.
 */
#include "spatial/Proximity.h"
#include "spatial/OBBModel.h"
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace core {

namespace {

struct PxV
{
    double x[3];
    double operator[](int i) const { return x[i]; }
    double &operator[](int i) { return x[i]; }
};

PxV pxv(const double *p) { return PxV{{p[0], p[1], p[2]}}; }
PxV operator+(const PxV &a, const PxV &b) { return PxV{{a[0] + b[0], a[1] + b[1], a[2] + b[2]}}; }
PxV operator-(const PxV &a, const PxV &b) { return PxV{{a[0] - b[0], a[1] - b[1], a[2] - b[2]}}; }
PxV operator*(double s, const PxV &a) { return PxV{{s * a[0], s * a[1], s * a[2]}}; }
double pxDot(const PxV &a, const PxV &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
PxV pxCross(const PxV &a, const PxV &b)
{
    return PxV{{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}};
}
void pxStore(const PxV &v, double out[3]) { std::memcpy(out, v.x, sizeof v.x); }

// M v and Mt v, and the products of 3 x 3 matrices (t: transpose the first).
PxV pxMul(const double M[3][3], const PxV &v)
{
    return PxV{{M[0][0] * v[0] + M[0][1] * v[1] + M[0][2] * v[2], M[1][0] * v[0] + M[1][1] * v[1] + M[1][2] * v[2],
                M[2][0] * v[0] + M[2][1] * v[1] + M[2][2] * v[2]}};
}
PxV pxMulT(const double M[3][3], const PxV &v)
{
    return PxV{{M[0][0] * v[0] + M[1][0] * v[1] + M[2][0] * v[2], M[0][1] * v[0] + M[1][1] * v[1] + M[2][1] * v[2],
                M[0][2] * v[0] + M[1][2] * v[1] + M[2][2] * v[2]}};
}
void pxMatMul(const double A[3][3], const double B[3][3], double out[3][3], bool transposeA)
{
    // The product is gathered in a local array, so out may be the same matrix as A or B.
    double r[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            r[i][j] = 0;
            for (int k = 0; k < 3; ++k)
                r[i][j] += (transposeA ? A[k][i] : A[i][k]) * B[k][j];
        }
    std::memcpy(out, r, sizeof r);
}

// Clamps v to 0..m. The negated test also sends NaN to 0, which the callers' divisions by tiny or
// zero values can produce.
double pxClip(double v, double m)
{
    if (!(v > 0))
        return 0;
    return v > m ? m : v;
}

// Closest points of two segments P0 + t A and Q0 + u B, with a direction V that separates them.
void pxSegments(const PxV &P0, const PxV &A, const PxV &Q0, const PxV &B, PxV &X, PxV &Y, PxV &V)
{
    // V is left unnormalised, so callers may use the sign of a projection on it or compare
    // projections with each other, but not read them as lengths.
    const PxV D = Q0 - P0;
    const double AA = pxDot(A, A), BB = pxDot(B, B), AB = pxDot(A, B), AD = pxDot(A, D), BD = pxDot(B, D);
    // Nearest parameter on the infinite lines. With A = (1,0,0), B = (0,1,0) and D = (0.5,-0.5,1),
    // t is 0.5 and u is 0.5, so X = P0 + (0.5,0,0), Y lies 1 above it and V = (0,0,1). Parallel
    // segments give 0 / 0, and the negated test below turns that NaN into 0.
    double t = (AD * BB - BD * AB) / (AA * BB - AB * AB);
    if (!(t >= 0))
        t = 0;
    else if (t > 1)
        t = 1;
    // u answers the already clamped t. If u then leaves 0..1, Y is pinned to an end of the second
    // segment and t is worked out again for that end.
    double u = (t * AB - BD) / BB;
    if (!(u > 0)) {
        Y = Q0;
        t = AD / AA;
        if (!(t > 0)) {
            X = P0;
            V = Y - X;
        } else if (t >= 1) {
            X = P0 + A;
            V = Y - X;
        } else {
            X = P0 + t * A;
            // The double cross product equals D * AA - A * AD, the part of D at right angles to A,
            // scaled by AA. It therefore points from the first segment towards Y.
            V = pxCross(A, pxCross(D, A));
        }
    } else if (u >= 1) {
        Y = Q0 + B;
        // The target is now the far end Q0 + B, so AB is added to the projection of D on A.
        t = (AB + AD) / AA;
        if (!(t > 0)) {
            X = P0;
            V = Y - X;
        } else if (t >= 1) {
            X = P0 + A;
            V = Y - X;
        } else {
            X = P0 + t * A;
            V = pxCross(A, pxCross(Y - P0, A));
        }
    } else {
        Y = Q0 + u * B;
        if (!(t > 0)) {
            X = P0;
            // Here X is a corner and Y is inside its segment, so the direction is the part of D at
            // right angles to B.
            V = pxCross(B, pxCross(D, B));
        } else if (t >= 1) {
            X = P0 + A;
            V = pxCross(B, pxCross(Q0 - X, B));
        } else {
            X = P0 + t * A;
            V = pxCross(A, B);
            // The sign of A x B depends on the segment directions alone. Flipping it against D
            // makes V point from the first segment to the second, which proxTriangleDistance
            // relies on.
            if (pxDot(V, D) < 0)
                V = -1.0 * V;
        }
    }
}

// Tells whether the nearest point on an edge of length b lies on the outer side of another edge of
// length a. u is where the first edge crosses that side, t the nearest point to it on the other
// edge, and v the point nearest to t back on the first. With nd = 0.6, nt = -0.3, dd = at = 0, bt
// = -0.8 and b = 1, u is 0.5 and v is 0.8, so the pair is certified.
bool pxEdgePairCertified(double a, double b, double nd, double nt, double dd, double at, double bt)
{
    // An edge running almost along the side has no usable crossing, and dividing by nd would blow
    // up.
    if (std::fabs(nd) < 1e-7)
        return false;
    const double u = pxClip(-nt / nd, b);
    const double t = pxClip(u * dd + at, a);
    const double v = t * dd - bt;
    return nd > 0 ? v > u + 1e-7 : v < u - 1e-7;
}

// Nearest parameters of two edges with unit directions, t in 0..a and u in 0..b. With a = 4, b =
// 1, dd = 0.6, at = 1 and bt = -2, t starts as 2.2 / 0.64 = 3.4375 and u as 4.0625. u is cut to 1,
// and t is redone as 0.6 + 1 = 1.6.
void pxEdgePairParameters(double a, double b, double dd, double at, double bt, double &t, double &u)
{
    const double k = 1 - dd * dd;
    // Parallel edges make k zero. Any start will do then, so t begins at 0 and the steps on u
    // correct it.
    t = k == 0 ? 0 : pxClip((at - bt * dd) / k, a);
    u = t * dd - bt;
    if (u < 0) {
        u = 0;
        t = pxClip(at, a);
    } else if (u > b) {
        u = b;
        t = pxClip(b * dd + at, a);
    }
}

// One side of a rectangle. dir has unit length, and normal lies in the rectangle's plane and
// points away from its inside.
struct PxEdge
{
    PxV start, dir, normal;
    double length;
};

} // namespace

double proxMax4(double a, double b, double c, double d) { return std::max(std::max(a, b), std::max(c, d)); }

double proxMin4(double a, double b, double c, double d) { return std::min(std::min(a, b), std::min(c, d)); }

// Separating-axis test of two boxes given by half sizes; R and T place box b in the frame of box
// a, with T between the centres. Returns 0 when no axis separates them, else the 1-based number of
// the first that does. Two aligned boxes of half size 1 with T = (3,0,0) compare 3 with about 2 on
// the first axis and return 1.
int proxBoxSeparation(const double R[3][3], const double T[3], const double a[3], const double b[3])
{
    // The padding leans towards overlap. For nearly parallel edges the cross-product tests compare
    // two values near zero, and rounding alone could otherwise report a gap.
    double Q[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            Q[i][j] = std::fabs(R[i][j]) + 1e-6;
    // T projected on axis c of box b, which is column c of R.
    auto tc = [&](int c) { return T[0] * R[0][c] + T[1] * R[1][c] + T[2] * R[2][c]; };
    // The order matters to whoever reads the returned number: a0, b0, a1, a2, b1, b2, then the
    // cross products of a0, a1 and a2 with each axis of b in turn.
    const bool ok[15] = {
        std::fabs(T[0]) <= a[0] + b[0] * Q[0][0] + b[1] * Q[0][1] + b[2] * Q[0][2],
        std::fabs(tc(0)) <= b[0] + a[0] * Q[0][0] + a[1] * Q[1][0] + a[2] * Q[2][0],
        std::fabs(T[1]) <= a[1] + b[0] * Q[1][0] + b[1] * Q[1][1] + b[2] * Q[1][2],
        std::fabs(T[2]) <= a[2] + b[0] * Q[2][0] + b[1] * Q[2][1] + b[2] * Q[2][2],
        std::fabs(tc(1)) <= b[1] + a[0] * Q[0][1] + a[1] * Q[1][1] + a[2] * Q[2][1],
        std::fabs(tc(2)) <= b[2] + a[0] * Q[0][2] + a[1] * Q[1][2] + a[2] * Q[2][2],
        std::fabs(T[2] * R[1][0] - T[1] * R[2][0]) <= a[1] * Q[2][0] + a[2] * Q[1][0] + b[1] * Q[0][2] + b[2] * Q[0][1],
        std::fabs(T[2] * R[1][1] - T[1] * R[2][1]) <= a[1] * Q[2][1] + a[2] * Q[1][1] + b[0] * Q[0][2] + b[2] * Q[0][0],
        std::fabs(T[2] * R[1][2] - T[1] * R[2][2]) <= a[1] * Q[2][2] + a[2] * Q[1][2] + b[0] * Q[0][1] + b[1] * Q[0][0],
        std::fabs(T[0] * R[2][0] - T[2] * R[0][0]) <= a[0] * Q[2][0] + a[2] * Q[0][0] + b[1] * Q[1][2] + b[2] * Q[1][1],
        std::fabs(T[0] * R[2][1] - T[2] * R[0][1]) <= a[0] * Q[2][1] + a[2] * Q[0][1] + b[0] * Q[1][2] + b[2] * Q[1][0],
        std::fabs(T[0] * R[2][2] - T[2] * R[0][2]) <= a[0] * Q[2][2] + a[2] * Q[0][2] + b[0] * Q[1][1] + b[1] * Q[1][0],
        std::fabs(T[1] * R[0][0] - T[0] * R[1][0]) <= a[0] * Q[1][0] + a[1] * Q[0][0] + b[1] * Q[2][2] + b[2] * Q[2][1],
        std::fabs(T[1] * R[0][1] - T[0] * R[1][1]) <= a[0] * Q[1][1] + a[1] * Q[0][1] + b[0] * Q[2][2] + b[2] * Q[2][0],
        std::fabs(T[1] * R[0][2] - T[0] * R[1][2]) <= a[0] * Q[1][2] + a[1] * Q[0][2] + b[0] * Q[2][1] + b[1] * Q[2][0],
    };
    for (int i = 0; i < 15; ++i)
        if (!ok[i])
            return i + 1;
    return 0;
}

// Looks for an axis on which the projections of the two triangles are disjoint: 2 normals, 9 edge
// cross products and 3 in-plane edge normals per triangle, 17 in all. No such axis means they
// touch.
bool proxTrianglesTouch(const double pin[3][3], const double qin[3][3])
{
    // Moving both triangles next to the origin keeps the products small, so less precision is lost
    // far from it.
    const PxV o = pxv(pin[0]);
    const PxV p[3] = {pxv(pin[0]) - o, pxv(pin[1]) - o, pxv(pin[2]) - o};
    const PxV q[3] = {pxv(qin[0]) - o, pxv(qin[1]) - o, pxv(qin[2]) - o};
    const PxV e[3] = {p[1] - p[0], p[2] - p[1], p[0] - p[2]};
    const PxV f[3] = {q[1] - q[0], q[2] - q[1], q[0] - q[2]};
    const PxV n = pxCross(e[0], e[1]), m = pxCross(f[0], f[1]);
    PxV axes[17];
    int count = 0;
    axes[count++] = n;
    axes[count++] = m;
    for (const PxV &ei : e)
        for (const PxV &fj : f)
            axes[count++] = pxCross(ei, fj);
    // In one common plane all the edge cross products are parallel to the normal and separate
    // nothing. These in-plane normals decide that case.
    for (const PxV &ei : e)
        axes[count++] = pxCross(ei, n);
    for (const PxV &fj : f)
        axes[count++] = pxCross(fj, m);
    for (const PxV &axis : axes) {
        const double p0 = pxDot(p[0], axis), p1 = pxDot(p[1], axis), p2 = pxDot(p[2], axis);
        const double q0 = pxDot(q[0], axis), q1 = pxDot(q[1], axis), q2 = pxDot(q[2], axis);
        const double pmin = std::min({p0, p1, p2}), pmax = std::max({p0, p1, p2});
        const double qmin = std::min({q0, q1, q2}), qmax = std::max({q0, q1, q2});
        // The strict comparison counts a shared corner or edge as touching. An axis of length zero
        // projects everything to 0 and so never separates.
        if (pmin > qmax || qmin > pmax)
            return false;
    }
    return true;
}

namespace {

// Steps 2 and 3 of the triangle distance: a corner of B over the face of A. Returns true with
// the points when that corner projects inside A; sets apart when B lies wholly on one side.
bool pxCornerOverFace(const PxV A[3], const PxV B[3], bool &apart, PxV &onA, PxV &onB)
{
    // The normal is not scaled to unit length, so the heights below carry its length as a factor;
    // dividing by nn at the end removes it.
    const PxV n = pxCross(A[1] - A[0], A[2] - A[1]);
    const double nn = pxDot(n, n);
    // A triangle without a usable area has no reliable normal, so the face test is skipped for it.
    if (!(nn > 1e-15))
        return false;
    // Signed heights of A's plane over the corners of B. Equal strict signs put B wholly on one
    // side, and k then becomes the corner nearest to the plane. Mixed signs or a zero leave apart
    // untouched.
    const double h[3] = {pxDot(A[0] - B[0], n), pxDot(A[0] - B[1], n), pxDot(A[0] - B[2], n)};
    int k;
    if (h[0] > 0 && h[1] > 0 && h[2] > 0) {
        k = h[0] < h[1] ? 0 : 1;
        if (h[2] < h[k])
            k = 2;
    } else if (h[0] < 0 && h[1] < 0 && h[2] < 0) {
        k = h[0] > h[1] ? 0 : 1;
        if (h[2] > h[k])
            k = 2;
    } else {
        return false;
    }
    // Set before the inside test, since the plane already separates the triangles even if the
    // corner projects outside A.
    apart = true;
    for (int m = 0; m < 3; ++m) {
        // n x edge points into A, so the corner must lie strictly on the positive side of all
        // three edges.
        const PxV side = pxCross(n, A[(m + 1) % 3] - A[m]);
        if (!(pxDot(side, B[k] - A[m]) > 0))
            return false;
    }
    onB = B[k];
    // Slides the corner along n onto the plane. For A in z = 0 with n = (0,0,1) and a corner at
    // (0.2,0.2,2), h is -2 and nn is 1, giving (0.2,0.2,0).
    onA = B[k] + (h[k] / nn) * n;
    return true;
}

} // namespace

// Distance of two triangles with the nearest points on each. The nearest points lie either on two
// edges, tried first, or on a corner and a face, tried next. If neither applies and nothing showed
// a gap, the triangles overlap and 0 is returned; Pout and Qout then just hold the last edge pair
// tried.
double proxTriangleDistance(const double Sin[3][3], const double Tin[3][3], double Pout[3], double Qout[3])
{
    const PxV S[3] = {pxv(Sin[0]), pxv(Sin[1]), pxv(Sin[2])};
    const PxV T[3] = {pxv(Tin[0]), pxv(Tin[1]), pxv(Tin[2])};
    const PxV Sv[3] = {S[1] - S[0], S[2] - S[1], S[0] - S[2]};
    const PxV Tv[3] = {T[1] - T[0], T[2] - T[1], T[0] - T[2]};
    PxV d0 = S[0] - T[0];
    // The extra 1 makes sure the first edge pair is accepted, as its points are no farther apart
    // than the corners S[0] and T[0].
    double minimum = pxDot(d0, d0) + 1;
    bool apart = false;
    PxV P{}, Q{}, V{}, minP{}, minQ{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            pxSegments(S[i], Sv[i], T[j], Tv[j], P, Q, V);
            pxStore(P, Pout);
            pxStore(Q, Qout);
            const PxV d = Q - P;
            const double dd = pxDot(d, d);
            if (dd <= minimum) {
                minP = P;
                minQ = Q;
                minimum = dd;
                // Corner (i + 2) % 3 is the one not on edge i: edge 0 joins corners 0 and 1 and
                // leaves 2. If neither opposite corner reaches into the gap along V, this edge
                // pair is the final answer.
                double a = pxDot(S[(i + 2) % 3] - P, V);
                double b = pxDot(T[(j + 2) % 3] - Q, V);
                if (a <= 0 && b >= 0)
                    return std::sqrt(minimum);
                if (a < 0)
                    a = 0;
                if (b > 0)
                    b = 0;
                // Takes what both corners intrude off the gap along V. With d.V = 5, a = 2 and b =
                // -1, 2 remains, so the triangles are known to be apart even though this pair may
                // not be the nearest.
                if (pxDot(d, V) - a + b > 0)
                    apart = true;
            }
        }
    PxV onS, onT;
    if (pxCornerOverFace(S, T, apart, onS, onT)) {
        pxStore(onS, Pout);
        pxStore(onT, Qout);
        const PxV d = onT - onS;
        return std::sqrt(pxDot(d, d));
    }
    // The same test with the roles exchanged, which is why the output points change places too.
    if (pxCornerOverFace(T, S, apart, onT, onS)) {
        pxStore(onS, Pout);
        pxStore(onT, Qout);
        const PxV d = onT - onS;
        return std::sqrt(pxDot(d, d));
    }
    // The triangles are apart but no corner lies over a face, so the nearest edge pair is the
    // answer.
    if (apart) {
        pxStore(minP, Pout);
        pxStore(minQ, Qout);
        return std::sqrt(minimum);
    }
    return 0;
}

// Distance between two flat rectangles. The first spans a[0] by a[1] from the origin in x and y;
// the second starts at T and runs along the first two columns of R. An edge pair proven to hold
// the nearest points gives the result; otherwise the gap along the two normals does.
double proxRectangleDistance(const double R[3][3], const double T[3], const double a[2], const double b[2])
{
    const PxV t = pxv(T);
    const PxV bx{{R[0][0], R[1][0], R[2][0]}}, by{{R[0][1], R[1][1], R[2][1]}};
    const PxV ex{{1, 0, 0}}, ey{{0, 1, 0}}, zero{{0, 0, 0}};
    // [0]: upper, [1]: lower.
    const PxEdge aSecond[2] = {{PxV{{a[0], 0, 0}}, ey, ex, a[1]}, {zero, ey, -1.0 * ex, a[1]}};
    const PxEdge aFirst[2] = {{PxV{{0, a[1], 0}}, ex, ey, a[0]}, {zero, ex, -1.0 * ey, a[0]}};
    const PxEdge bSecond[2] = {{t + b[0] * bx, by, bx, b[1]}, {t, by, -1.0 * bx, b[1]}};
    const PxEdge bFirst[2] = {{t + b[1] * by, bx, by, b[0]}, {t, bx, -1.0 * by, b[0]}};
    // Two directions of each rectangle with two opposite edges per direction make 16 edge pairs in
    // total.
    const PxEdge *groups[4][2] = {{aSecond, bSecond}, {aSecond, bFirst}, {aFirst, bSecond}, {aFirst, bFirst}};
    for (const auto &g : groups)
        for (int ei = 0; ei < 2; ++ei)
            for (int fi = 0; fi < 2; ++fi) {
                const PxEdge &e = g[0][ei], &f = g[1][fi];
                const PxV eEnd = e.start + e.length * e.dir, fEnd = f.start + f.length * f.dir;
                // Heights of the ends of each edge beyond the outer side of the other. Nearest
                // points can lie on both edges only if each reaches the other's outer side, so
                // other pairs are dropped cheaply.
                const double eOverF0 = pxDot(f.normal, e.start - f.start), eOverF1 = pxDot(f.normal, eEnd - f.start);
                const double fOverE0 = pxDot(e.normal, f.start - e.start), fOverE1 = pxDot(e.normal, fEnd - e.start);
                if (!(std::max(eOverF0, eOverF1) > 0 && std::max(fOverE0, fOverE1) > 0))
                    continue;
                const PxV es = e.start - f.start, fs = f.start - e.start;
                const double dd = pxDot(f.dir, e.dir);
                // An edge wholly outside needs no further proof. One that crosses the side must be
                // certified to have its nearest point on the outer part.
                const bool fSide = std::min(eOverF0, eOverF1) > 0 ||
                                   pxEdgePairCertified(f.length, e.length, pxDot(f.normal, e.dir), pxDot(f.normal, es),
                                                       dd, pxDot(f.dir, es), pxDot(e.dir, es));
                const bool eSide = std::min(fOverE0, fOverE1) > 0 ||
                                   pxEdgePairCertified(e.length, f.length, pxDot(e.normal, f.dir), pxDot(e.normal, fs),
                                                       dd, pxDot(e.dir, fs), pxDot(f.dir, fs));
                if (!(fSide && eSide))
                    continue;
                double te, uf;
                pxEdgePairParameters(e.length, f.length, dd, pxDot(e.dir, fs), pxDot(f.dir, fs), te, uf);
                const PxV d = (f.start + uf * f.dir) - (e.start + te * e.dir);
                return std::sqrt(pxDot(d, d));
            }
    double sepA;
    // Smallest height of the second rectangle over the plane of the first, found by subtracting
    // the sides that lean towards it. With T[2] = 5, R[2][0] = -0.5, b[0] = 4 and R[2][1] = 0, the
    // gap is 5 - 2 = 3.
    if (T[2] > 0) {
        sepA = T[2];
        if (R[2][0] < 0)
            sepA += R[2][0] * b[0];
        if (R[2][1] < 0)
            sepA += R[2][1] * b[1];
    } else {
        sepA = -T[2];
        if (R[2][0] > 0)
            sepA -= R[2][0] * b[0];
        if (R[2][1] > 0)
            sepA -= R[2][1] * b[1];
    }
    // T in the axes of the second rectangle. The first one's corner seen from there is -U, so the
    // signs below are the reverse of those for sepA.
    const PxV U = pxMulT(R, t);
    double sepB;
    if (U[2] < 0) {
        sepB = -U[2];
        if (R[0][2] < 0)
            sepB += R[0][2] * a[0];
        if (R[1][2] < 0)
            sepB += R[1][2] * a[1];
    } else {
        sepB = U[2];
        if (R[0][2] > 0)
            sepB -= R[0][2] * a[0];
        if (R[1][2] > 0)
            sepB -= R[1][2] * a[1];
    }
    // Each gap is a lower bound on the distance, so the larger one is the better. A value of zero
    // or less means that no normal separates them.
    const double sep = std::max(sepA, sepB);
    return sep > 0 ? sep : 0;
}

// Returns the distance from the point to the triangle and writes the nearest point. It sorts the
// point into the region of a corner, an edge or the inside, using its projections on ab and ac
// measured from each corner.
double closestPointOnTriangle(const double point[3], const double triangle[3][3], double closest[3])
{
    const PxV p = pxv(point), a = pxv(triangle[0]), b = pxv(triangle[1]), c = pxv(triangle[2]);
    const PxV ab = b - a, ac = c - a, ap = p - a;
    const double d1 = pxDot(ab, ap), d2 = pxDot(ac, ap);
    PxV r;
    if (d1 <= 0 && d2 <= 0) {
        r = a;
    } else {
        const PxV bp = p - b;
        const double d3 = pxDot(ab, bp), d4 = pxDot(ac, bp);
        const PxV cp = p - c;
        const double d5 = pxDot(ab, cp), d6 = pxDot(ac, cp);
        // Scaled areas opposite corners c, b and a. A value of zero or less puts the point on the
        // outer side of that edge, or on it.
        const double vc = d1 * d4 - d3 * d2, vb = d5 * d2 - d1 * d6, va = d3 * d6 - d5 * d4;
        if (d3 >= 0 && d4 <= d3) {
            r = b;
        } else if (vc <= 0 && d1 >= 0 && d3 <= 0) {
            // The fraction along ab comes from the projections at both ends. For a = (0,0,0), b =
            // (4,0,0), c = (0,4,0) and point (1,-2,0), d1 is 4 and d3 is -12, so 4 / 16 = 0.25
            // gives (1,0,0).
            r = a + (d1 / (d1 - d3)) * ab;
        } else if (d6 >= 0 && d5 <= d6) {
            r = c;
        } else if (vb <= 0 && d2 >= 0 && d6 <= 0) {
            r = a + (d2 / (d2 - d6)) * ac;
        } else if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) {
            r = b + ((d4 - d3) / ((d4 - d3) + (d5 - d6))) * (c - b);
        } else {
            const double denom = va + vb + vc;
            // A degenerate triangle has no inside: its edges were tried above.
            if (!(std::fabs(denom) > 0)) {
                r = a;
            } else {
                // Divided by their sum, the three areas become weights that add up to 1; the
                // weight of a is implied by starting from it.
                r = a + (vb / denom) * ab + (vc / denom) * ac;
            }
        }
    }
    pxStore(r, closest);
    const PxV d = p - r;
    const double dd = pxDot(d, d);
    return std::sqrt(dd > 0 ? dd : 0);
}

// Sets the capacity to exactly n. A request smaller than the number of stored pairs is refused
// with a message and changes nothing.
void OBB_CollideResult::SizeTo(int n)
{
    if (n < num_pairs) {
        std::fprintf(stderr, "OBB Error: Internal error in 'OBB_CollideResult::SizeTo(int n)'\n");
        std::fprintf(stderr, "       n = %d, but num_pairs = %d\n", n, num_pairs);
        return;
    }
    pairs.resize(size_t(n));
    pairs.shrink_to_fit();
    pair_capacity = n;
}

void OBB_CollideResult::addPair(int face1, int face2)
{
    if (num_pairs >= pair_capacity) {
        // Capacity grows 0, 8, 24, 56 and so on. The 64-bit product lets the check below see a
        // size that would not fit an int.
        const int64_t grown = 2 * int64_t(pair_capacity) + 8;
        if (grown > INT32_MAX) {
            // Beyond a 32-bit count: report as a refused resize and drop the pair.
            SizeTo(-1);
            return;
        }
        SizeTo(int(grown));
    }
    pairs[size_t(num_pairs)] = OBB_ContactPair{face1, face2};
    ++num_pairs;
}

// Frees the storage as well as the count, so the next addPair() grows from zero again.
void OBB_CollideResult::releasePairs()
{
    pairs.clear();
    pairs.shrink_to_fit();
    pair_capacity = 0;
    num_pairs = 0;
}

namespace {

// The two models, the pose of model 2 in model 1's frame and what the searches share.
struct PxPair
{
    OBBModel *m1, *m2;
    // R0 and T0 are borrowed from the caller's result, which must stay in place for the whole
    // search.
    const double (*R0)[3];
    const double *T0;
    // Chooses the point of a node that T is measured between: box centres for the box test,
    // rectangle corners for the rectangle distance. It must match the test in use, or T would
    // describe the wrong offset.
    bool atBoxCentre;

    const OBB_Node &n1(int i) const { return m1->nodes()[size_t(i)]; }
    const OBB_Node &n2(int i) const { return m2->nodes()[size_t(i)]; }
    const double *anchor(const OBB_Node &n) const { return atBoxCentre ? n.boxCenter : n.rectCorner; }

    // Corners of a leaf's face, model 2's moved into model 1's frame.
    void corners1(int leaf, double c[3][3]) const
    {
        // A face whose corners cannot be had counts as three zero points, so the triangle routines
        // still get defined input.
        if (!m1->corners(m1->faces()[size_t(n1(leaf).faceOf())], c))
            std::memset(c, 0, sizeof(double) * 9);
    }
    void corners2(int leaf, double c[3][3]) const
    {
        double raw[3][3];
        if (!m2->corners(m2->faces()[size_t(n2(leaf).faceOf())], raw))
            std::memset(raw, 0, sizeof raw);
        for (int k = 0; k < 3; ++k)
            pxStore(pxMul(R0, pxv(raw[k])) + pxv(T0), c[k]);
    }

    void rootTransform(double R[3][3], double T[3]) const
    {
        // Root frames are relative to their models, so the pose is wrapped on both sides: R = A^t
        // R0 B, and T is the offset between the anchors expressed in the axes of root 1.
        const OBB_Node &a = n1(0), &b = n2(0);
        double tmp[3][3];
        pxMatMul(R0, b.rotation, tmp, false);
        pxMatMul(a.rotation, tmp, R, true);
        pxStore(pxMulT(a.rotation, pxMul(R0, pxv(anchor(b))) + pxv(T0) - pxv(anchor(a))), T);
    }
    bool descendFirst(int b1, int b2) const
    {
        // Opens the larger node, and never a leaf while the other can still be opened. For two
        // leaves it returns false, so callers handle leaf pairs beforehand.
        const OBB_Node &a = n1(b1), &b = n2(b2);
        return !a.isLeaf() && (b.isLeaf() || a.size() > b.size());
    }
    // The pair transform for child c of node 1 or of node 2.
    void child1(int c, const double R[3][3], const double T[3], double Rc[3][3], double Tc[3]) const
    {
        // Node frames are relative to their parent, so one step down needs only the child's own
        // rotation and anchor. Going down in tree 1 changes the frame in which the pair is
        // expressed, hence the transposed product.
        const OBB_Node &n = n1(c);
        pxMatMul(n.rotation, R, Rc, true);
        pxStore(pxMulT(n.rotation, pxv(T) - pxv(anchor(n))), Tc);
    }
    void child2(int c, const double R[3][3], const double T[3], double Rc[3][3], double Tc[3]) const
    {
        // Going down in tree 2 keeps the frame of node 1, so the child's frame is simply appended
        // to R and T.
        const OBB_Node &n = n2(c);
        pxMatMul(R, n.rotation, Rc, false);
        pxStore(pxMul(R, pxv(anchor(n))) + pxv(T), Tc);
    }
    double nodeDistance(int b1, int b2, const double R[3][3], const double T[3]) const
    {
        const OBB_Node &a = n1(b1), &b = n2(b2);
        // The nodes are rectangles swept by spheres, so both radii come off. A rectangle distance
        // of 5 with radii 1 and 1.5 leaves 2.5, and overlapping volumes give 0.
        const double d = proxRectangleDistance(R, T, a.rectLength, b.rectLength) - (a.rectRadius + b.rectRadius);
        return d > 0 ? d : 0;
    }
};

// A node pair with its transform.
struct PxVisit
{
    int b1, b2;
    double R[3][3];
    double T[3];
    // Distance of the two node volumes, used to order and prune the search.
    double bound;
};

// Both child pairs of an inner pair, first child first.
void pxChildren(const PxPair &px, const PxVisit &v, PxVisit out[2])
{
    // Only one of the two nodes is opened, so both results share the other node. Children sit next
    // to each other, which makes firstChild + k enough.
    const bool first = px.descendFirst(v.b1, v.b2);
    for (int k = 0; k < 2; ++k) {
        PxVisit &c = out[k];
        if (first) {
            c.b1 = px.n1(v.b1).firstChild + k;
            c.b2 = v.b2;
            px.child1(c.b1, v.R, v.T, c.R, c.T);
        } else {
            c.b1 = v.b1;
            c.b2 = px.n2(v.b2).firstChild + k;
            px.child2(c.b2, v.R, v.T, c.R, c.T);
        }
        c.bound = px.nodeDistance(c.b1, c.b2, c.R, c.T);
    }
}

bool pxIsLeafPair(const PxPair &px, const PxVisit &v) { return px.n1(v.b1).isLeaf() && px.n2(v.b2).isLeaf(); }

// Depth-first search for touching faces; it drops a pair as soon as the boxes are separated. Mode
// 2 stops at the first touching pair, while other modes gather them all.
void pxContacts(const PxPair &px, OBB_CollideResult &r, int mode, int b1, int b2, const double R[3][3],
                const double T[3])
{
    ++r.box_tests;
    const OBB_Node &a = px.n1(b1), &b = px.n2(b2);
    if (proxBoxSeparation(R, T, a.boxHalf, b.boxHalf) != 0)
        return;
    if (a.isLeaf() && b.isLeaf()) {
        ++r.triangle_tests;
        double p[3][3], q[3][3];
        px.corners1(b1, p);
        px.corners2(b2, q);
        // The pair reports the faceIndex stored in each face, not the position in faces().
        if (proxTrianglesTouch(p, q))
            r.addPair(px.m1->faces()[size_t(a.faceOf())].faceIndex, px.m2->faces()[size_t(b.faceOf())].faceIndex);
        return;
    }
    const bool first = px.descendFirst(b1, b2);
    for (int k = 0; k < 2; ++k) {
        // Checked before the second child at each level, so one hit unwinds the whole recursion
        // without further tests.
        if (k == 1 && mode == 2 && r.num_pairs > 0)
            return;
        double Rc[3][3], Tc[3];
        if (first) {
            const int c = a.firstChild + k;
            px.child1(c, R, T, Rc, Tc);
            pxContacts(px, r, mode, c, b2, Rc, Tc);
        } else {
            const int c = b.firstChild + k;
            px.child2(c, R, T, Rc, Tc);
            pxContacts(px, r, mode, b1, c, Rc, Tc);
        }
    }
}

// What a distance search keeps: the best distance, its points, and whether a leaf pair ends it.
struct PxDistanceState
{
    // The pointers lead into the caller's result, so nested and recursive searches all share one
    // best distance and one set of counters.
    int *boxTests;
    int *triangleTests;
    double *distance;
    double *point1;
    double *point2;
    bool clearance;
    double tolerance;
    double relError, absError;
    // Read only while clearance is set; the plain distance search passes null.
    int *within;
};

// Measures the two faces of a leaf pair. A clearance search accepts any distance within the
// tolerance and is then finished. A distance search keeps strict improvements only, and notes both
// faces so that the next query can start from them.
void pxLeaf(const PxPair &px, PxDistanceState &s, const PxVisit &v)
{
    ++*s.triangleTests;
    double p[3][3], q[3][3], P[3], Q[3];
    px.corners1(v.b1, p);
    px.corners2(v.b2, q);
    const double d = proxTriangleDistance(p, q, P, Q);
    if (s.clearance) {
        if (d <= s.tolerance) {
            *s.within = 1;
            *s.distance = d;
            std::memcpy(s.point1, P, sizeof P);
            std::memcpy(s.point2, Q, sizeof Q);
        }
    } else if (d < *s.distance) {
        *s.distance = d;
        std::memcpy(s.point1, P, sizeof P);
        std::memcpy(s.point2, Q, sizeof Q);
        px.m1->setLastClosestFace(px.n1(v.b1).faceOf());
        px.m2->setLastClosestFace(px.n2(v.b2).faceOf());
    }
}

bool pxWorthVisiting(const PxDistanceState &s, double d)
{
    if (s.clearance)
        return *s.within == 0 && d <= s.tolerance;
    // A pair is skipped only when both error limits allow it. With a best distance of 10, absError
    // 1 and relError 0.1, a bound of 9.05 is still visited because 9.955 < 10, whereas 9.5 is
    // skipped.
    return d < *s.distance - s.absError || d * (1 + s.relError) < *s.distance;
}

void pxRecursive(const PxPair &px, PxDistanceState &s, const PxVisit &v)
{
    if (pxIsLeafPair(px, v)) {
        pxLeaf(px, s, v);
        return;
    }
    *s.boxTests += 2;
    PxVisit c[2];
    pxChildren(px, v, c);
    // The nearer child goes first, since it may lower the best distance. The loop tests the
    // farther one only afterwards, against that lowered value.
    const int order[2] = {c[0].bound > c[1].bound ? 1 : 0, c[0].bound > c[1].bound ? 0 : 1};
    for (int k : order)
        if (pxWorthVisiting(s, c[k].bound))
            pxRecursive(px, s, c[k]);
}

// A fixed array of entries and a min-heap of references to them, ordered by bound; each entry
// knows its heap position so a freed slot can take the last entry.
class PxQueue
{
public:
    // The capacity is fixed and push() does not check it, so the caller must leave room.
    explicit PxQueue(int capacity) : m_entries(size_t(capacity)), m_heap(size_t(capacity)) {}
    int size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    // Like pop(), needs a queue that is not empty.
    double smallest() const { return bound(0); }

    void push(const PxVisit &v)
    {
        // Entries are packed, so the next free slot has the same number as the new last heap
        // position. The entry then rises until its parent is strictly smaller.
        const int slot = m_size++;
        m_entries[size_t(slot)].visit = v;
        place(slot, slot);
        int k = slot;
        while (k > 0) {
            const int parent = (k - 1) / 2;
            if (!(bound(parent) >= bound(k)))
                break;
            swapAt(parent, k);
            k = parent;
        }
    }

    PxVisit pop()
    {
        const int freed = m_heap[0];
        const PxVisit top = m_entries[size_t(freed)].visit;
        --m_size;
        // The last heap reference moves to the root before any entry is relocated, so that its
        // heapPos is already right if that same entry is moved next.
        if (m_size > 0)
            place(0, m_heap[size_t(m_size)]);
        // Keep the entries packed: the last slot moves into the freed one.
        if (freed != m_size) {
            // With heap {0, 2, 1}, slot 0 is freed and slot 1 becomes the root. Entry 2 is then
            // copied to slot 0, and its recorded position 1 is pointed at 0, leaving heap {1, 0}.
            m_entries[size_t(freed)] = m_entries[size_t(m_size)];
            m_heap[size_t(m_entries[size_t(freed)].heapPos)] = freed;
        }
        int k = 0;
        for (;;) {
            const int l = 2 * k + 1, r = l + 1;
            if (l >= m_size)
                break;
            // Sinks towards the smaller child, and to the right one on a tie.
            const int child = (r < m_size && bound(r) <= bound(l)) ? r : l;
            if (!(bound(k) > bound(child)))
                break;
            swapAt(k, child);
            k = child;
        }
        return top;
    }

private:
    struct Entry
    {
        PxVisit visit;
        int heapPos;
    };
    double bound(int heapPos) const { return m_entries[size_t(m_heap[size_t(heapPos)])].visit.bound; }
    void place(int heapPos, int slot)
    {
        m_heap[size_t(heapPos)] = slot;
        m_entries[size_t(slot)].heapPos = heapPos;
    }
    void swapAt(int i, int j)
    {
        const int a = m_heap[size_t(i)], b = m_heap[size_t(j)];
        place(i, b);
        place(j, a);
    }
    std::vector<Entry> m_entries;
    std::vector<int> m_heap;
    int m_size = 0;
};

// Best-first search: it opens the pair with the smallest bound next. The queue has a fixed size,
// so when it is nearly full the current pair is solved by a nested call with its own queue.
void pxQueued(const PxPair &px, PxDistanceState &s, const PxVisit &start, int queueSize)
{
    PxQueue queue(queueSize);
    PxVisit current = start;
    for (;;) {
        if (!pxIsLeafPair(px, current)) {
            // Opening a pair adds two entries. With queueSize 4, two waiting entries still leave
            // room, while three force the nested call. A size above 2 lets a fresh, empty queue
            // always accept its first two.
            if (queue.size() >= queueSize - 1) {
                pxQueued(px, s, current, queueSize);
                if (s.clearance && *s.within)
                    return;
            } else {
                *s.boxTests += 2;
                PxVisit c[2];
                pxChildren(px, current, c);
                // Clearance drops children beyond the tolerance at once. The distance search
                // queues both and judges them when they are popped.
                for (const PxVisit &child : c)
                    if (!s.clearance || child.bound <= s.tolerance)
                        queue.push(child);
            }
        } else {
            pxLeaf(px, s, current);
            if (s.clearance && *s.within)
                return;
        }
        if (queue.empty())
            return;
        if (s.clearance) {
            // The smallest bound is already too far, so the remaining entries are as well.
            if (queue.smallest() > s.tolerance)
                return;
            current = queue.pop();
            continue;
        }
        current = queue.pop();
        // Pairs come out in order of bound, so once the best distance is within both error limits
        // of this one, the rest of this queue cannot improve it by more than that.
        if (*s.distance <= current.bound + s.absError && *s.distance <= (1 + s.relError) * current.bound)
            return;
    }
}

bool pxBuilt(const OBBModel *m) { return m && m->state() == 1; }

// rotation = R1t R2, translation = R1t (T2 - T1).
void pxRelativePose(const double R1[3][3], const double T1[3], const double R2[3][3], const double T2[3],
                    double rotation[3][3], double translation[3])
{
    pxMatMul(R1, R2, rotation, true);
    pxStore(pxMulT(R1, pxv(T2) - pxv(T1)), translation);
}

void pxSearch(const PxPair &px, PxDistanceState &s, int queueSize)
{
    PxVisit root{0, 0, {}, {}, 0};
    px.rootTransform(root.R, root.T);
    // The queue needs room for two children and one to spare, so sizes up to 2 select plain
    // recursion.
    if (queueSize > 2)
        pxQueued(px, s, root, queueSize);
    else
        pxRecursive(px, s, root);
}

// Undoes the relative pose: subtract the translation, then apply the transposed rotation.
void pxPointToModel2(const double rotation[3][3], const double translation[3], double point2[3])
{
    pxStore(pxMulT(rotation, pxv(point2) - pxv(translation)), point2);
}

} // namespace

// Returns 0 when the search ran, or -1 with the result untouched if it is null or a model is not
// built. Earlier pairs are forgotten, but their storage is kept for reuse.
int OBB_Contacts(OBB_CollideResult *result, const double R1[3][3], const double T1[3], OBBModel *model1,
                 const double R2[3][3], const double T2[3], OBBModel *model2, int contactMode)
{
    if (!result || !pxBuilt(model1) || !pxBuilt(model2))
        return -1;
    result->box_tests = result->triangle_tests = result->num_pairs = 0;
    pxRelativePose(R1, T1, R2, T2, result->rotation, result->translation);
    const PxPair px{model1, model2, result->rotation, result->translation, true};
    double R[3][3], T[3];
    px.rootTransform(R, T);
    pxContacts(px, *result, contactMode, 0, 0, R, T);
    return 0;
}

// Finds the smallest distance up to the given errors, with point1 in model 1's frame and point2 in
// model 2's. Returns -1 under the same conditions as OBB_Contacts().
int OBB_Separation(OBB_SeparationResult *result, const double R1[3][3], const double T1[3], OBBModel *model1,
                   const double R2[3][3], const double T2[3], OBBModel *model2, double relativeError,
                   double absoluteError, int queueSize)
{
    if (!result || !pxBuilt(model1) || !pxBuilt(model2))
        return -1;
    pxRelativePose(R1, T1, R2, T2, result->rotation, result->translation);
    const PxPair px{model1, model2, result->rotation, result->translation, false};
    {
        // Start from where the previous query ended.
        double p[3][3], q[3][3], raw[3][3];
        if (!model1->corners(model1->faces()[size_t(model1->lastClosestFace())], p))
            std::memset(p, 0, sizeof p);
        if (!model2->corners(model2->faces()[size_t(model2->lastClosestFace())], raw))
            std::memset(raw, 0, sizeof raw);
        for (int k = 0; k < 3; ++k)
            pxStore(pxMul(result->rotation, pxv(raw[k])) + pxv(result->translation), q[k]);
        // The faces that were nearest last time give a real distance to begin with, so distant
        // nodes are pruned early. The points are filled too, so the result is complete even if the
        // search finds nothing closer.
        result->distance = proxTriangleDistance(p, q, result->point1, result->point2);
    }
    // Reset after the starting pair, which is therefore not counted.
    result->box_tests = result->triangle_tests = 0;
    result->relative_error = relativeError;
    result->absolute_error = absoluteError;
    if (queueSize > 2)
        result->queue_size = queueSize;
    PxDistanceState s{&result->box_tests, &result->triangle_tests, &result->distance, result->point1,
                      result->point2, false, 0, relativeError, absoluteError, nullptr};
    pxSearch(px, s, queueSize);
    // Done last, because the search measures both points in model 1's frame.
    pxPointToModel2(result->rotation, result->translation, result->point2);
    return 0;
}

// Asks only whether the models come within the tolerance and stops at the first leaf pair that
// does. The distance is then that pair's, not necessarily the smallest, and it holds an answer
// only when within_tolerance is 1.
int OBB_Clearance(OBB_ClearanceResult *result, const double R1[3][3], const double T1[3], OBBModel *model1,
                  const double R2[3][3], const double T2[3], OBBModel *model2, double tolerance, int queueSize)
{
    if (!result || !pxBuilt(model1) || !pxBuilt(model2))
        return -1;
    pxRelativePose(R1, T1, R2, T2, result->rotation, result->translation);
    const PxPair px{model1, model2, result->rotation, result->translation, false};
    // A negative or NaN tolerance becomes 0, which leaves contact as the only hit.
    result->tolerance = tolerance > 0 ? tolerance : 0;
    result->box_tests = result->triangle_tests = 0;
    result->within_tolerance = 0;
    PxDistanceState s{&result->box_tests, &result->triangle_tests, &result->distance, result->point1,
                      result->point2, true, result->tolerance, 0, 0, &result->within_tolerance};
    double R[3][3], T[3];
    px.rootTransform(R, T);
    // The searches test child pairs but not the pair they start from, so the roots are checked
    // here and distant models cost no descent.
    if (px.nodeDistance(0, 0, R, T) <= result->tolerance) {
        if (queueSize > 2)
            result->queue_size = queueSize;
        pxSearch(px, s, queueSize);
    }
    pxPointToModel2(result->rotation, result->translation, result->point2);
    return 0;
}

} // namespace core
