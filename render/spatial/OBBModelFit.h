#pragma once
// Volume fitting shared by the OBB hierarchies: a 3 x 3 symmetric eigen solver, the choice of the
// node axes from the eigenvalues and the fit of an oriented box and a swept-sphere rectangle.
#include "foundation/RenderExport.h"
#include "mesh/HugePages.h"
#include "mesh/MeshContainers.h"
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <tuple>
#include <type_traits>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace core {
namespace obbfit {

// One point added to the sums of the covariance: its coordinates, and the six products of the
// upper triangle (x x, x y, x z, y y, y z, z z), in that order.
template <typename T>
inline void addMoments(T x, T y, T z, T s1[3], T s2[6])
{
    s1[0] += x;
    s1[1] += y;
    s1[2] += z;
    s2[0] += x * x;
    s2[1] += x * y;
    s2[2] += x * z;
    s2[3] += y * y;
    s2[4] += y * z;
    s2[5] += z * z;
}

// The largest x with f(x) <= value, for f non-decreasing on the values of X that are not NaN,
// searched from start, which is to be within a few steps of it: then f(x) <= value exactly where
// x <= the result, which spares f at every x. NaN for a NaN value, which nothing passes.
template <typename X, typename V, class F>
X largestAtMost(F f, V value, X start)
{
    if (!(value == value))
        return std::numeric_limits<X>::quiet_NaN();
    const X inf = std::numeric_limits<X>::infinity();
    X t = start == start ? start : X(0);
    // f(-inf) is -inf, which passes every value.
    while (!(f(t) <= value))
        t = std::nextafter(t, -inf);
    while (t < inf) {
        const X u = std::nextafter(t, inf);
        if (!(f(u) <= value))
            break;
        t = u;
    }
    return t;
}

// Swaps the nine corner coordinates of two faces through registers: the splits' most frequent
// move (copies through the stack, which the compiler keeps, cost more).
inline void swapFaceCorners(float *a, float *b)
{
#if defined(__SSE2__)
    const __m128 a0 = _mm_loadu_ps(a), a1 = _mm_loadu_ps(a + 4), b0 = _mm_loadu_ps(b), b1 = _mm_loadu_ps(b + 4);
    const float a8 = a[8], b8 = b[8];
    _mm_storeu_ps(a, b0);
    _mm_storeu_ps(a + 4, b1);
    a[8] = b8;
    _mm_storeu_ps(b, a0);
    _mm_storeu_ps(b + 4, a1);
    b[8] = a8;
#else
    float x[9], y[9];
    std::memcpy(x, a, sizeof x);
    std::memcpy(y, b, sizeof y);
    std::memcpy(a, y, sizeof y);
    std::memcpy(b, x, sizeof x);
#endif
}

// One Jacobi rotation of the pair (p, q), with the indices fixed at compile time so that the
// matrix, the vectors and the sums stay in registers.
template <int p, int q, typename T>
inline void jacobiRotate(T a[3][3], T V[3][3], T d[3], T z[3], int sweep, T threshold)
{
    const T g = T(100) * std::fabs(a[p][q]);
    if (sweep > 3 && std::fabs(d[p]) + g == std::fabs(d[p]) && std::fabs(d[q]) + g == std::fabs(d[q])) {
        a[p][q] = 0;
        return;
    }
    if (!(std::fabs(a[p][q]) > threshold))
        return;
    T h = d[q] - d[p];
    T t;
    if (std::fabs(h) + g == std::fabs(h)) {
        t = a[p][q] / h;
    } else {
        const double theta = 0.5 * double(h) / double(a[p][q]);
        t = T(1.0 / (std::fabs(theta) + std::sqrt(theta * theta + 1.0)));
        if (theta < 0)
            t = -t;
    }
    const T c = T(1) / std::sqrt(t * t + T(1));
    const T s = t * c;
    const T tau = s / (T(1) + c);
    h = t * a[p][q];
    z[p] -= h;
    z[q] += h;
    d[p] -= h;
    d[q] += h;
    a[p][q] = 0;
    auto rotate = [s, tau](T &e, T &f) {
        const T ee = e, ff = f;
        e = ee - s * (ff + ee * tau);
        f = ff + s * (ee - ff * tau);
    };
    for (int j = 0; j < p; ++j)
        rotate(a[j][p], a[j][q]);
    for (int j = p + 1; j < q; ++j)
        rotate(a[p][j], a[j][q]);
    for (int j = q + 1; j < 3; ++j)
        rotate(a[p][j], a[q][j]);
    for (int j = 0; j < 3; ++j)
        rotate(V[j][p], V[j][q]);
}

// Cyclic Jacobi rotations on the upper triangle of the symmetric matrix a, which is overwritten.
// V (eigenvectors as columns, column k belongs to d[k]) and d always hold the current estimate;
// the result says whether the off-diagonal part reached exactly zero within 50 sweeps.
template <typename T>
bool jacobiEigen3(T a[3][3], T V[3][3], T d[3])
{
    // Local copies, written back at the end: the outputs could alias the matrix.
    T A[3][3], E[3][3], D[3], b[3], z[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            A[i][j] = a[i][j];
            E[i][j] = i == j ? T(1) : T(0);
        }
        b[i] = D[i] = A[i][i];
    }
    bool converged = false;
    for (int sweep = 0; sweep < 50; ++sweep) {
        const T sm = std::fabs(A[0][1]) + std::fabs(A[0][2]) + std::fabs(A[1][2]);
        if (sm == T(0)) {
            converged = true;
            break;
        }
        const T threshold = sweep < 3 ? T(0.2) * sm / T(9) : T(0);
        jacobiRotate<0, 1>(A, E, D, z, sweep, threshold);
        jacobiRotate<0, 2>(A, E, D, z, sweep, threshold);
        jacobiRotate<1, 2>(A, E, D, z, sweep, threshold);
        for (int i = 0; i < 3; ++i) {
            b[i] += z[i];
            D[i] = b[i];
            z[i] = 0;
        }
    }
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            a[i][j] = A[i][j];
            V[i][j] = E[i][j];
        }
        d[i] = D[i];
    }
    return converged;
}

#if defined(__SSE2__)
namespace lanes {

// Everything here is inlined and its loops unrolled, so that the packs stay in registers.
#define ZY_OBB_LANES inline __attribute__((always_inline))

// Four points given as float triples, from three loads parted into their x, y and z by shuffles.
ZY_OBB_LANES void soaFour(const float *q, __m128 &x, __m128 &y, __m128 &z)
{
    const __m128 a = _mm_loadu_ps(q), b = _mm_loadu_ps(q + 4), c = _mm_loadu_ps(q + 8);
    x = _mm_shuffle_ps(a, _mm_shuffle_ps(b, c, _MM_SHUFFLE(1, 1, 2, 2)), _MM_SHUFFLE(2, 0, 3, 0));
    y = _mm_shuffle_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(0, 0, 1, 1)), _mm_shuffle_ps(b, c, _MM_SHUFFLE(2, 2, 3, 3)),
                       _MM_SHUFFLE(2, 0, 2, 0));
    z = _mm_shuffle_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 1, 2, 2)), c, _MM_SHUFFLE(3, 0, 2, 0));
}

// The SSE2 operations of one register of T; masks are registers with every bit of a lane set.
// For the fit: min (a < b ? a : b), max (a > b ? a : b), and part, register r of a block of Block
// float coordinates given in fours, widened to T.
template <typename T>
struct Sse;

template <>
struct Sse<double>
{
    using R = __m128d;
    static constexpr int W = 2;
    ZY_OBB_LANES static R load(const double *p) { return _mm_load_pd(p); }
    ZY_OBB_LANES static void store(double *p, R a) { _mm_store_pd(p, a); }
    ZY_OBB_LANES static R add(R a, R b) { return _mm_add_pd(a, b); }
    ZY_OBB_LANES static R sub(R a, R b) { return _mm_sub_pd(a, b); }
    ZY_OBB_LANES static R mul(R a, R b) { return _mm_mul_pd(a, b); }
    ZY_OBB_LANES static R div(R a, R b) { return _mm_div_pd(a, b); }
    ZY_OBB_LANES static R sqrt(R a) { return _mm_sqrt_pd(a); }
    ZY_OBB_LANES static R band(R a, R b) { return _mm_and_pd(a, b); }
    ZY_OBB_LANES static R bor(R a, R b) { return _mm_or_pd(a, b); }
    ZY_OBB_LANES static R bxor(R a, R b) { return _mm_xor_pd(a, b); }
    ZY_OBB_LANES static R andnot(R a, R b) { return _mm_andnot_pd(a, b); }
    ZY_OBB_LANES static R eq(R a, R b) { return _mm_cmpeq_pd(a, b); }
    ZY_OBB_LANES static R lt(R a, R b) { return _mm_cmplt_pd(a, b); }
    ZY_OBB_LANES static R gt(R a, R b) { return _mm_cmpgt_pd(a, b); }
    ZY_OBB_LANES static int bits(R a) { return _mm_movemask_pd(a); }
    ZY_OBB_LANES static R min(R a, R b) { return _mm_min_pd(a, b); }
    ZY_OBB_LANES static R max(R a, R b) { return _mm_max_pd(a, b); }
    static constexpr int Block = 4;
    ZY_OBB_LANES static R part(const __m128 *v, int r) { return _mm_cvtps_pd(r ? _mm_movehl_ps(v[0], v[0]) : v[0]); }
};

template <>
struct Sse<float>
{
    using R = __m128;
    static constexpr int W = 4;
    ZY_OBB_LANES static R load(const float *p) { return _mm_load_ps(p); }
    ZY_OBB_LANES static void store(float *p, R a) { _mm_store_ps(p, a); }
    ZY_OBB_LANES static R add(R a, R b) { return _mm_add_ps(a, b); }
    ZY_OBB_LANES static R sub(R a, R b) { return _mm_sub_ps(a, b); }
    ZY_OBB_LANES static R mul(R a, R b) { return _mm_mul_ps(a, b); }
    ZY_OBB_LANES static R div(R a, R b) { return _mm_div_ps(a, b); }
    ZY_OBB_LANES static R sqrt(R a) { return _mm_sqrt_ps(a); }
    ZY_OBB_LANES static R band(R a, R b) { return _mm_and_ps(a, b); }
    ZY_OBB_LANES static R bor(R a, R b) { return _mm_or_ps(a, b); }
    ZY_OBB_LANES static R bxor(R a, R b) { return _mm_xor_ps(a, b); }
    ZY_OBB_LANES static R andnot(R a, R b) { return _mm_andnot_ps(a, b); }
    ZY_OBB_LANES static R eq(R a, R b) { return _mm_cmpeq_ps(a, b); }
    ZY_OBB_LANES static R lt(R a, R b) { return _mm_cmplt_ps(a, b); }
    ZY_OBB_LANES static R gt(R a, R b) { return _mm_cmpgt_ps(a, b); }
    ZY_OBB_LANES static int bits(R a) { return _mm_movemask_ps(a); }
    ZY_OBB_LANES static __m128d widenLow(R a) { return _mm_cvtps_pd(a); }
    ZY_OBB_LANES static __m128d widenHigh(R a) { return _mm_cvtps_pd(_mm_movehl_ps(a, a)); }
    ZY_OBB_LANES static R narrow(__m128d low, __m128d high) { return _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high)); }
    ZY_OBB_LANES static R min(R a, R b) { return _mm_min_ps(a, b); }
    ZY_OBB_LANES static R max(R a, R b) { return _mm_max_ps(a, b); }
    static constexpr int Block = 4;
    ZY_OBB_LANES static R part(const __m128 *v, int) { return v[0]; }
};

template <typename T>
using Isa = Sse<T>;

#include "spatial/OBBModelLanes.inc"

} // namespace lanes

// Whether the machine runs AVX: the batched solve then takes twice the lanes.
inline bool hasAvx()
{
    static const bool avx = __builtin_cpu_supports("avx");
    return avx;
}

// The batched solve compiled for AVX (only to be called where hasAvx()).
ZY_RENDER_EXPORT unsigned jacobiEigen3LanesAvx(double *a, double *V, double *d, int count);
ZY_RENDER_EXPORT unsigned jacobiEigen3LanesAvx(float *a, float *V, float *d, int count);
ZY_RENDER_EXPORT int jacobiLanesAvx(bool single);

// The most matrices jacobiEigen3Lanes solves at once on any machine.
constexpr int kMaxJacobiLanes = 16;

// How many matrices jacobiEigen3Lanes solves at once on this machine.
template <typename T>
int jacobiLanes()
{
    return hasAvx() ? jacobiLanesAvx(sizeof(T) == 4) : lanes::SolvePack<T>::N;
}

// jacobiEigen3 on up to jacobiLanes<T>() matrices at once, in lanes that give the scalar solve's
// bits (lanes::solveLanes).
template <typename T>
unsigned jacobiEigen3Lanes(T *a, T *V, T *d, int count)
{
    if (hasAvx())
        return jacobiEigen3LanesAvx(a, V, d, count);
    return lanes::solveLanes(a, V, d, count);
}
#else
constexpr int kMaxJacobiLanes = 8;

template <typename T>
int jacobiLanes()
{
    return 8;
}

template <typename T>
unsigned jacobiEigen3Lanes(T *a, T *V, T *d, int count)
{
    unsigned converged = 0;
    for (int l = 0; l < count; ++l) {
        T m[3][3], E[3][3], s[3];
        std::memcpy(m, a + 9 * l, sizeof m);
        if (jacobiEigen3(m, E, s))
            converged |= 1u << l;
        std::memcpy(a + 9 * l, m, sizeof m);
        std::memcpy(V + 9 * l, E, sizeof E);
        std::memcpy(d + 3 * l, s, sizeof s);
    }
    return converged;
}
#endif

// A node's matrix from its corner sums: s1 of x, y, z; sq of x x, y y, z z; sx of x y, y z, z x.
// The coordinate sums are also the split's centroid sums.
inline void covarianceFromSums(const double s1[3], const double sq[3], const double sx[3], double n3, double sums[3],
                               double C[3][3])
{
    for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3;
        sums[i] = s1[i];
        C[i][i] = sq[i] - s1[i] * s1[i] / n3;
        C[i][j] = C[j][i] = sx[i] - s1[i] * s1[j] / n3;
    }
}

#if defined(__SSE2__)
// One face's three points p[k] (x, y, z and a lane not used, one face to each 128 bits of V)
// added to float sums in lanes, point by point as addMoments adds them: s1 takes x, y, z; sq
// x x, y y, z z; sx x y, y z, z x. Fresh sums start from the first point: 0 + it but for the
// sign of a zero, which a double sum that starts from +0 takes alike. The same code for one face
// a register and two.
template <bool Fresh, class V>
ZY_OBB_LANES void addFaceMoments(const V p[3], V &s1, V &sq, V &sx)
{
    #pragma GCC unroll 3
    for (int k = 0; k < 3; ++k) {
        V r;
        if constexpr (sizeof(V) == 16)
            r = __builtin_shufflevector(p[k], p[k], 1, 2, 0, 3);
        else
            r = __builtin_shufflevector(p[k], p[k], 1, 2, 0, 3, 5, 6, 4, 7);
        if (Fresh && k == 0) {
            s1 = p[k];
            sq = p[k] * p[k];
            sx = p[k] * r;
        } else {
            s1 = s1 + p[k];
            sq = sq + p[k] * p[k];
            sx = sx + p[k] * r;
        }
    }
}

// A face's nine floats from c as addFaceMoments takes them; nothing is read beyond them.
ZY_OBB_LANES void loadFace(const float *c, __m128 p[3])
{
    const __m128 last = _mm_loadu_ps(c + 5);
    p[0] = _mm_loadu_ps(c);
    p[1] = _mm_loadu_ps(c + 3);
    p[2] = _mm_shuffle_ps(last, last, _MM_SHUFFLE(3, 3, 2, 1));
}
#endif

// The covariance of the corners of faces (nine floats each, from points) about their mean, with
// n3 corners: each face's sums in single precision, added face by face in double. The sums of
// products are symmetric (the two products of a pair are the same float), so the upper
// triangle is summed and mirrored.
inline void nodeCovariance(const float *points, int faces, double n3, double sums[3], double C[3][3])
{
#if defined(__SSE2__)
    // Each double lane is one of the sums: (x, y), (z, z z), (x x, y y), (x y, y z), (z x).
    __m128d a = _mm_setzero_pd(), b = a, q = a, x = a, w = a;
    for (int f = 0; f < faces; ++f) {
        __m128 p[3], f1, fq, fx;
        loadFace(points + 9 * size_t(f), p);
        addFaceMoments<true>(p, f1, fq, fx);
        a = _mm_add_pd(a, _mm_cvtps_pd(f1));
        b = _mm_add_pd(b, _mm_cvtps_pd(_mm_unpackhi_ps(f1, fq)));
        q = _mm_add_pd(q, _mm_cvtps_pd(fq));
        x = _mm_add_pd(x, _mm_cvtps_pd(fx));
        w = _mm_add_pd(w, _mm_cvtps_pd(_mm_movehl_ps(fx, fx)));
    }
    double lo[5], hi[5];
    const __m128d all[5] = {a, b, q, x, w};
    for (int k = 0; k < 5; ++k) {
        _mm_storel_pd(&lo[k], all[k]);
        _mm_storeh_pd(&hi[k], all[k]);
    }
    const double s1[3] = {lo[0], hi[0], lo[1]}, sq[3] = {lo[2], hi[2], hi[1]}, sx[3] = {lo[3], hi[3], lo[4]};
#else
    double s1[3] = {0, 0, 0}, sq[3] = {0, 0, 0}, sx[3] = {0, 0, 0};
    for (int f = 0; f < faces; ++f) {
        float fs1[3] = {0, 0, 0}, fs2[6] = {0, 0, 0, 0, 0, 0};
        for (int k = 0; k < 3; ++k) {
            const float *v = &points[size_t(3 * f + k) * 3];
            addMoments(v[0], v[1], v[2], fs1, fs2);
        }
        for (int i = 0; i < 3; ++i)
            s1[i] += fs1[i];
        sq[0] += fs2[0];
        sq[1] += fs2[3];
        sq[2] += fs2[5];
        sx[0] += fs2[1];
        sx[1] += fs2[4];
        sx[2] += fs2[2];
    }
#endif
    covarianceFromSums(s1, sq, sx, n3, sums, C);
}

// nodeCovariance compiled for AVX, two faces a register (only to be called where hasAvx()).
ZY_RENDER_EXPORT void nodeCovarianceAvx(const float *points, int faces, double n3, double sums[3], double C[3][3]);

// The model split's sides of faces 0 ... count - 1 (count a multiple of four, nine floats each)
// in AVX lanes, x = (the sum of the three corners) . axis formed as the scalar pass forms it: bit
// i of the words is x <= bound for face i; the words the faces reach are written whole (only to
// be called where hasAvx()).
ZY_RENDER_EXPORT void splitSidesAvx(const float *corners, int count, const double axis[3], double bound,
                                    uint64_t *below);

// The node rotation: column 0 the eigenvector of the largest eigenvalue, column 1 the middle
// one, column 2 their cross product. Inlined: an out-of-line call in the shared library goes
// through its PLT once a node.
template <typename T>
inline __attribute__((always_inline)) void orderAxes(const T s[3], const T E[3][3], T R[3][3])
{
    // Selects, not branches: the order of the eigenvalues is as good as random.
    const int first = s[0] <= s[1] ? 1 : 0;
    const int min = 1 - first;
    const int below = int(s[2] < s[min]), above = int(s[2] > s[first]) & (1 - below);
    const int mid = below * min + above * first + (1 - below - above) * 2;
    const int max = above * 2 + (1 - above) * first;
    for (int i = 0; i < 3; ++i) {
        R[i][0] = E[i][max];
        R[i][1] = E[i][mid];
    }
    R[0][2] = R[1][0] * R[2][1] - R[2][0] * R[1][1];
    R[1][2] = R[2][0] * R[0][1] - R[0][0] * R[2][1];
    R[2][2] = R[0][0] * R[1][1] - R[1][0] * R[0][1];
}

template <typename T>
struct FittedVolumes
{
    T boxCenter[3];
    T boxHalf[3];
    T rectCorner[3];
    T rectSize[2];
    T radius;
};

// Copies a fit into a node's fields.
template <typename T>
inline void storeVolumes(const FittedVolumes<T> &v, T boxCenter[3], T boxHalf[3], T rectCorner[3], T rectSize[2],
                         T &radius)
{
    for (int i = 0; i < 3; ++i) {
        boxCenter[i] = v.boxCenter[i];
        boxHalf[i] = v.boxHalf[i];
        rectCorner[i] = v.rectCorner[i];
    }
    rectSize[0] = v.rectSize[0];
    rectSize[1] = v.rectSize[1];
    radius = v.radius;
}

// A build's scratch for its fits, one per thread: the projected points (all x, then all y, then
// all z) and the points the corner pass looks at. Sized unfilled: each fit writes what it reads.
template <typename T>
struct FitScratch
{
    std::vector<T, UnfilledAllocator<T, false>> proj;
    std::vector<int, UnfilledAllocator<int, false>> outside;
};

// Nodes of at most this many faces can be fitted several at once (fitNodes).
constexpr int kLaneFaces = 15;

namespace fitdetail {

// Nodes of fewer points take the sequential passes whole.
constexpr int kLanePoints = 48;

// sqrt(v > 0 ? v : 0) without branches: max(v, 0) is that select, and the root of a value that
// is never negative needs no error path.
inline double clampedSqrt(double v)
{
#if defined(__SSE2__)
    const __m128d x = _mm_set_sd(v);
    return _mm_cvtsd_f64(_mm_sqrt_sd(x, _mm_max_sd(x, _mm_setzero_pd())));
#else
    return std::sqrt(v > 0 ? v : 0);
#endif
}

inline float clampedSqrt(float v)
{
#if defined(__SSE2__)
    const __m128 x = _mm_set_ss(v);
    return _mm_cvtss_f32(_mm_sqrt_ss(_mm_max_ss(x, _mm_setzero_ps())));
#else
    return std::sqrt(v > 0 ? v : 0);
#endif
}

// Grows the rectangle diagonally at the corner the point lies beyond (if any, as the bounds stand
// now) so that the swept sphere holds it.
template <typename T>
inline void growAtCorner(T x, T y, T z, T a, T cz, T rs, T &minx, T &maxx, T &miny, T &maxy)
{
    T sx, sy;
    if (x > maxx)
        sx = 1;
    else if (x < minx)
        sx = -1;
    else
        return;
    if (y > maxy)
        sy = 1;
    else if (y < miny)
        sy = -1;
    else
        return;
    const T dx = x - (sx > 0 ? maxx : minx), dy = y - (sy > 0 ? maxy : miny);
    T u = sx * a * dx + sy * a * dy;
    const T ex = sx * a * u - dx, ey = sy * a * u - dy, ez = cz - z;
    const T t = ex * ex + ey * ey + ez * ez;
    u -= clampedSqrt(rs - t);
    if (u > T(0)) {
        const T gx = sx * a * u, gy = sy * a * u;
        if (sx > 0)
            maxx += gx;
        else
            minx += gx;
        if (sy > 0)
            maxy += gy;
        else
            miny += gy;
    }
}

// The rectangle bounds of the fit's second step over points [from, count): minx = min(x + w),
// maxx = max(x - w), and the same in y, each kept only where strictly beyond (the first point of
// the lowest value wins a tie). W(i) is the sphere's half width at point i.
template <typename T, class W>
inline __attribute__((always_inline)) void rectangleBounds(const T *X, const T *Y, int from, int count, W w, T &minx, T &maxx, T &miny, T &maxy)
{
    for (int i = from; i < count; ++i) {
        const T wi = w(i);
        const T x = X[i], y = Y[i];
        minx = x + wi < minx ? x + wi : minx;
        maxx = x - wi > maxx ? x - wi : maxx;
        miny = y + wi < miny ? y + wi : miny;
        maxy = y - wi > maxy ? y - wi : maxy;
    }
}

// The projections p = Rᵀ v of the points (widened to T), x, y and z each in its own array, with
// the lowest and highest value of each coordinate and the first point that has it: the first
// point starts both, a later one strictly beyond replaces it. A value below the minimum is never
// above the maximum, so both are kept without the else; selects instead of branches, which
// small nodes mispredict.
template <typename T, typename In>
inline __attribute__((always_inline)) void projectSequential(T r00, T r01, T r02, T r10, T r11, T r12, T r20, T r21, T r22, const In *points, int count,
                       T *PX, T *PY, T *PZ, T &lo0, T &hi0, T &lo1, T &hi1, T &lo2, T &hi2, int &lo0At,
                       int &hi0At, int &lo1At, int &hi1At)
{
    int lo2At = 0, hi2At = 0;
    lo0 = lo1 = lo2 = hi0 = hi1 = hi2 = 0;
    lo0At = lo1At = hi0At = hi1At = 0;
    for (int i = 0; i < count; ++i) {
        const T v[3] = {T(points[3 * i]), T(points[3 * i + 1]), T(points[3 * i + 2])};
        const T x = r00 * v[0] + r10 * v[1] + r20 * v[2];
        const T y = r01 * v[0] + r11 * v[1] + r21 * v[2];
        const T z = r02 * v[0] + r12 * v[1] + r22 * v[2];
        PX[i] = x;
        PY[i] = y;
        PZ[i] = z;
        if (i == 0) {
            lo0 = hi0 = x;
            lo1 = hi1 = y;
            lo2 = hi2 = z;
            continue;
        }
        auto keep = [i](T c, T &lo, int &loAt, T &hi, int &hiAt) {
            const bool below = c < lo, above = c > hi;
            lo = below ? c : lo;
            loAt = below ? i : loAt;
            hi = above ? c : hi;
            hiAt = above ? i : hiAt;
        };
        keep(x, lo0, lo0At, hi0, hi0At);
        keep(y, lo1, lo1At, hi1, hi1At);
        keep(z, lo2, lo2At, hi2, hi2At);
    }
}

} // namespace fitdetail

#if defined(__SSE2__)
namespace lanes {
#include "spatial/OBBModelFitLanes.inc"
} // namespace lanes

// The fit's passes in AVX lanes (lanesAvx), for float points: only to be called where hasAvx().
ZY_RENDER_EXPORT bool projectLanesAvx(const double r[9], const float *points, int count, double *PX, double *PY,
                                      double *PZ, double extremes[6], int at[4]);
ZY_RENDER_EXPORT bool projectLanesAvx(const float r[9], const float *points, int count, float *PX, float *PY,
                                      float *PZ, float extremes[6], int at[4]);
ZY_RENDER_EXPORT int rectangleBoundsLanesAvx(const double *X, const double *Y, const double *Z, int count, double cz,
                                             double rs, double bounds[4], int *picked);
ZY_RENDER_EXPORT int rectangleBoundsLanesAvx(const float *X, const float *Y, const float *Z, int count, float cz,
                                             float rs, float bounds[4], int *picked);
ZY_RENDER_EXPORT int listOutsideLanesAvx(const double *PX, const double *PY, int count, const double bounds[4],
                                         int *outside);
ZY_RENDER_EXPORT int listPickedLanesAvx(const double *PX, const double *PY, int count, const double bounds[4],
                                        const int *picked, int blocks, int *outside);
ZY_RENDER_EXPORT int listOutsideLanesAvx(const float *PX, const float *PY, int count, const float bounds[4],
                                         int *outside);
ZY_RENDER_EXPORT int listPickedLanesAvx(const float *PX, const float *PY, int count, const float bounds[4],
                                        const int *picked, int blocks, int *outside);
ZY_RENDER_EXPORT void growPickedLanesAvx(const double *PX, const double *PY, const double *PZ, int count,
                                         const int *picked, int blocks, double a, double cz, double rs,
                                         double bounds[4]);
ZY_RENDER_EXPORT void growPickedLanesAvx(const float *PX, const float *PY, const float *PZ, int count,
                                         const int *picked, int blocks, float a, float cz, float rs, float bounds[4]);
// lanes::fitTriangleLanes in AVX lanes: four triangles in double, eight in float.
ZY_RENDER_EXPORT void fitTriangleLanesAvx(const double *const frames[], const float *const points[],
                                          FittedVolumes<double> out[]);
ZY_RENDER_EXPORT void fitTriangleLanesAvx(const float *const frames[], const float *const points[],
                                          FittedVolumes<float> out[]);
// lanes::fitLeafLanes in AVX lanes, four triangles in double.
ZY_RENDER_EXPORT void fitLeafLanesAvx(const double *const frames[], const float *const points[],
                                      const double *const parents[], FittedVolumes<double> out[],
                                      double *const rotations[]);
// lanes::fitNodeLanes in AVX lanes: four nodes in double, eight in float.
ZY_RENDER_EXPORT void fitNodeLanesAvx(int faces, const double *const frames[], const float *const points[],
                                      FittedVolumes<double> out[]);
ZY_RENDER_EXPORT void fitNodeLanesAvx(int faces, const float *const frames[], const float *const points[],
                                      FittedVolumes<float> out[]);
#endif

namespace fitdetail {

// Large nodes take their passes in AVX lanes where the machine has them, for float points.
template <typename In>
inline bool avxPasses(int count)
{
#if defined(__SSE2__)
    return std::is_same<In, float>::value && count >= kLanePoints && hasAvx();
#else
    (void)count;
    return false;
#endif
}

// rectangleBounds over all count points, in lanes where they give the sequential bounds; these
// also pick the blocks of points that can lie beyond the result (rectangleBoundsLanes). The
// number of blocks picked; -1 where the sequential pass took the bounds.
template <typename T, typename In, class W>
inline __attribute__((always_inline)) int rectangleBoundsAll(const T *X, const T *Y, const T *Z, int count, T cz, T rs,
                                                             W w, T &minx, T &maxx, T &miny, T &maxy, int *picked)
{
#if defined(__SSE2__)
    // The lanes take copies: the bounds stay in registers on the sequential pass.
    T bounds[4] = {minx, maxx, miny, maxy};
    if (count >= kLanePoints) {
        const int n = avxPasses<In>(count) ? rectangleBoundsLanesAvx(X, Y, Z, count, cz, rs, bounds, picked)
                                           : lanes::rectangleBoundsLanes(X, Y, Z, count, cz, rs, bounds, picked);
        if (n >= 0) {
            std::tie(minx, maxx, miny, maxy) = std::tie(bounds[0], bounds[1], bounds[2], bounds[3]);
            return n;
        }
    }
#else
    (void)Z;
    (void)cz;
    (void)rs;
    (void)picked;
#endif
    rectangleBounds(X, Y, 0, count, w, minx, maxx, miny, maxy);
    return -1;
}

// Lists the points beyond the bounds in x and in y at once (without branches), in order; their
// number. Only the picked blocks and the points after the last whole block where blocks >= 0.
template <typename T, typename In>
inline int listOutside(const T *PX, const T *PY, int count, T minx, T maxx, T miny, T maxy, const int *picked,
                       int blocks, int *outside)
{
    const T bounds[4] = {minx, maxx, miny, maxy};
#if defined(__SSE2__)
    if (blocks >= 0)
        return avxPasses<In>(count) ? listPickedLanesAvx(PX, PY, count, bounds, picked, blocks, outside)
                                    : lanes::listPickedLanes(PX, PY, count, bounds, picked, blocks, outside);
    if (avxPasses<In>(count))
        return listOutsideLanesAvx(PX, PY, count, bounds, outside);
    return lanes::listOutsideLanes(PX, PY, count, bounds, outside);
#else
    (void)picked;
    (void)blocks;
    int n = 0;
    for (int i = 0; i < count; ++i) {
        const T x = PX[i], y = PY[i];
        outside[n] = i;
        n += int(((x > maxx) | (x < minx)) & ((y > maxy) | (y < miny)));
    }
    return n;
#endif
}

// Nodes of at least this many points take the corner pass in place (growPickedLanes): about half
// their points lie beyond the rectangle, and the list's own pass costs more than reading them in
// place, while smaller nodes list few.
constexpr int kInPlaceCornerPoints = 1 << 16;

// The corner pass in place over the rectangle pass's picked blocks where the node is large;
// false where it is left to the list.
template <typename T, typename In>
inline bool growPicked(const T *PX, const T *PY, const T *PZ, int count, const int *picked, int blocks, T a, T cz,
                       T rs, T &minx, T &maxx, T &miny, T &maxy)
{
#if defined(__SSE2__)
    if (count < kInPlaceCornerPoints)
        return false;
    T bounds[4] = {minx, maxx, miny, maxy};
    if (avxPasses<In>(count))
        growPickedLanesAvx(PX, PY, PZ, count, picked, blocks, a, cz, rs, bounds);
    else
        lanes::growPickedLanes(PX, PY, PZ, count, picked, blocks, a, cz, rs, bounds);
    std::tie(minx, maxx, miny, maxy) = std::tie(bounds[0], bounds[1], bounds[2], bounds[3]);
    return true;
#else
    (void)PX, (void)PY, (void)PZ, (void)count, (void)picked, (void)blocks, (void)a, (void)cz, (void)rs;
    (void)minx, (void)maxx, (void)miny, (void)maxy;
    return false;
#endif
}

template <typename T, typename In>
inline __attribute__((always_inline)) void project(T r00, T r01, T r02, T r10, T r11, T r12, T r20, T r21, T r22, const In *points, int count, T *PX,
             T *PY, T *PZ, T &lo0, T &hi0, T &lo1, T &hi1, T &lo2, T &hi2, int &lo0At, int &hi0At, int &lo1At,
             int &hi1At)
{
#if defined(__SSE2__)
    if (count >= kLanePoints) {
        const T r[9] = {r00, r01, r02, r10, r11, r12, r20, r21, r22};
        T e[6];
        int at[4];
        bool joined;
        if constexpr (std::is_same<In, float>::value)
            joined = avxPasses<In>(count) ? projectLanesAvx(r, points, count, PX, PY, PZ, e, at)
                                          : lanes::projectLanes(r, points, count, PX, PY, PZ, e, at);
        else
            joined = lanes::projectLanes(r, points, count, PX, PY, PZ, e, at);
        if (joined) {
            std::tie(lo0, hi0, lo1, hi1, lo2, hi2) = std::tie(e[0], e[1], e[2], e[3], e[4], e[5]);
            std::tie(lo0At, hi0At, lo1At, hi1At) = std::tie(at[0], at[1], at[2], at[3]);
            return;
        }
    }
#endif
    projectSequential(r00, r01, r02, r10, r11, r12, r20, r21, r22, points, count, PX, PY, PZ, lo0, hi0, lo1, hi1,
                      lo2, hi2, lo0At, hi0At, lo1At, hi1At);
}

} // namespace fitdetail

// Fits both volumes in the frame R (columns are the axes) to count points given as x, y, z
// triples in the model frame (of T or of a narrower type In, widened as read). No points give
// empty volumes at the origin. scratch is a build's, passed to all its nodes.
template <typename T, typename In>
void fitVolumes(const T R[3][3], const In *points, int count, FittedVolumes<T> &out, FitScratch<T> &scratch)
{
    out = FittedVolumes<T>{};
    if (count <= 0)
        return;
    if (scratch.proj.size() < size_t(count) * 3)
        resizeAdvised(scratch.proj, size_t(count) * 3);
    // The outside list, then the rectangle pass's picked blocks (of two points at least).
    if (scratch.outside.size() < size_t(count) + size_t(count) / 2 + 1)
        resizeAdvised(scratch.outside, size_t(count) + size_t(count) / 2 + 1);
    // Everything the passes carry is a local, kept in registers: the projections written
    // through proj could alias R or arrays of bounds, which would be read again at every point.
    const T r00 = R[0][0], r01 = R[0][1], r02 = R[0][2], r10 = R[1][0], r11 = R[1][1], r12 = R[1][2],
            r20 = R[2][0], r21 = R[2][1], r22 = R[2][2];
    T *const PX = scratch.proj.data();
    T *const PY = PX + count;
    T *const PZ = PY + count;

    // The projections and their extremes in one pass, and the first point of each extreme.
    T lo0, lo1, lo2, hi0, hi1, hi2;
    int lo0At, lo1At, hi0At, hi1At;
    fitdetail::project(r00, r01, r02, r10, r11, r12, r20, r21, r22, points, count, PX, PY, PZ, lo0, hi0, lo1, hi1,
                       lo2, hi2, lo0At, hi0At, lo1At, hi1At);
    const T mid[3] = {(hi0 + lo0) / T(2), (hi1 + lo1) / T(2), (hi2 + lo2) / T(2)};
    out.boxHalf[0] = (hi0 - lo0) / T(2);
    out.boxHalf[1] = (hi1 - lo1) / T(2);
    out.boxHalf[2] = (hi2 - lo2) / T(2);
    for (int i = 0; i < 3; ++i)
        out.boxCenter[i] = R[i][0] * mid[0] + R[i][1] * mid[1] + R[i][2] * mid[2];

    const T r = (hi2 - lo2) / T(2);
    const T cz = (hi2 + lo2) / T(2);
    const T rs = r * r;
    auto w = [PZ, cz, rs](int i) {
        const T dz = PZ[i] - cz;
        const T v = rs - dz * dz;
        return fitdetail::clampedSqrt(v);
    };
    T minx = PX[lo0At] + w(lo0At), maxx = PX[hi0At] - w(hi0At);
    T miny = PY[lo1At] + w(lo1At), maxy = PY[hi1At] - w(hi1At);
    int *const outside = scratch.outside.data();
    int *const picked = outside + count; // after the list's room
    // Both axes in one pass. w >= 0, so x + w < minx only where x < minx (and x - w > maxx only
    // where x > maxx): testing the sum alone keeps every bound and spares the branches.
    const int blocks =
        fitdetail::rectangleBoundsAll<T, In>(PX, PY, PZ, count, cz, rs, w, minx, maxx, miny, maxy, picked);

    // Grow the rectangle diagonally where a point sticks out beyond a corner. The bounds only
    // grow, so only points beyond the bounds as they stand now can ever be: large nodes read
    // them in place, smaller ones list them first, without branches, both from the blocks the
    // rectangle pass picked where it did.
    const T a = T(std::sqrt(0.5));
    if (!fitdetail::growPicked<T, In>(PX, PY, PZ, count, picked, blocks, a, cz, rs, minx, maxx, miny, maxy)) {
        const int n = fitdetail::listOutside<T, In>(PX, PY, count, minx, maxx, miny, maxy, picked, blocks, outside);
        for (int j = 0; j < n; ++j) {
            const int i = outside[j];
            fitdetail::growAtCorner(PX[i], PY[i], PZ[i], a, cz, rs, minx, maxx, miny, maxy);
        }
    }

    out.radius = r;
    for (int i = 0; i < 3; ++i)
        out.rectCorner[i] = R[i][0] * minx + R[i][1] * miny + R[i][2] * cz;
    const T lenx = maxx - minx, leny = maxy - miny;
    out.rectSize[0] = lenx > T(0) ? lenx : T(0);
    out.rectSize[1] = leny > T(0) ? leny : T(0);
}

// The most triangles fitTriangles takes at once.
constexpr int kMaxTriangleLanes = 8;

#if defined(__SSE2__)
// How many triangles fitTriangles fits at once, in double or float lanes: those of AVX where
// the machine has it, else those of SSE2.
template <typename T>
inline int triangleLanes()
{
    return (hasAvx() ? 32 : 16) / int(sizeof(T));
}

// fitVolumes of triangleLanes<T>() single triangles (lanes::fitTriangleLanes).
template <typename T>
inline void fitTriangles(const T *const frames[], const float *const points[], FittedVolumes<T> out[])
{
    if (hasAvx())
        fitTriangleLanesAvx(frames, points, out);
    else
        lanes::fitTriangleLanes(frames, points, out);
}

// fitTriangles of leaves whose frames are then made relative to their parents'
// (lanes::fitLeafLanes).
inline void fitTrianglesRelative(const double *const frames[], const float *const points[],
                                 const double *const parents[], FittedVolumes<double> out[],
                                 double *const rotations[])
{
    if (hasAvx())
        fitLeafLanesAvx(frames, points, parents, out, rotations);
    else
        lanes::fitLeafLanes(frames, points, parents, out, rotations);
}

// fitVolumes of triangleLanes<T>() nodes of faces faces each, 1 to kLaneFaces, whose corners
// are given face by face (lanes::fitFaceLanes).
template <typename T>
inline void fitNodes(int faces, const T *const frames[], const float *const points[], FittedVolumes<T> out[])
{
    if (hasAvx())
        fitNodeLanesAvx(faces, frames, points, out);
    else
        lanes::fitNodeLanes(faces, frames, points, out);
}
#endif

template <typename T, typename In>
void fitVolumes(const T R[3][3], const In *points, int count, FittedVolumes<T> &out)
{
    FitScratch<T> scratch;
    fitVolumes(R, points, count, out, scratch);
}

} // namespace obbfit
} // namespace core
