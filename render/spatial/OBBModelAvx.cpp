// The batched eigen solve and the fit's passes over large nodes of the OBB builds compiled for
// AVX: twice the lanes of SSE2 per instruction, and the dividers take a 256-bit register as fast
// as a 128-bit one. Only AVX, no fused multiply-adds: every lane keeps the scalar roundings.
// Called only where the machine has AVX.
#include "spatial/OBBModelFit.h"
#include "spatial/OBBModelBuild.h"
#if defined(__SSE2__) && defined(__GNUC__)
#include <immintrin.h>
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx")
#endif

namespace core {
namespace obbfit {
namespace lanesAvx {

template <typename T>
struct Avx;

template <>
struct Avx<double>
{
    using R = __m256d;
    static constexpr int W = 4;
    ZY_OBB_LANES static R load(const double *p) { return _mm256_load_pd(p); }
    ZY_OBB_LANES static void store(double *p, R a) { _mm256_store_pd(p, a); }
    ZY_OBB_LANES static R add(R a, R b) { return _mm256_add_pd(a, b); }
    ZY_OBB_LANES static R sub(R a, R b) { return _mm256_sub_pd(a, b); }
    ZY_OBB_LANES static R mul(R a, R b) { return _mm256_mul_pd(a, b); }
    ZY_OBB_LANES static R div(R a, R b) { return _mm256_div_pd(a, b); }
    ZY_OBB_LANES static R sqrt(R a) { return _mm256_sqrt_pd(a); }
    ZY_OBB_LANES static R band(R a, R b) { return _mm256_and_pd(a, b); }
    ZY_OBB_LANES static R bor(R a, R b) { return _mm256_or_pd(a, b); }
    ZY_OBB_LANES static R bxor(R a, R b) { return _mm256_xor_pd(a, b); }
    ZY_OBB_LANES static R andnot(R a, R b) { return _mm256_andnot_pd(a, b); }
    ZY_OBB_LANES static R eq(R a, R b) { return _mm256_cmp_pd(a, b, _CMP_EQ_OQ); }
    ZY_OBB_LANES static R lt(R a, R b) { return _mm256_cmp_pd(a, b, _CMP_LT_OS); }
    ZY_OBB_LANES static R gt(R a, R b) { return _mm256_cmp_pd(a, b, _CMP_GT_OS); }
    ZY_OBB_LANES static int bits(R a) { return _mm256_movemask_pd(a); }
    ZY_OBB_LANES static R min(R a, R b) { return _mm256_min_pd(a, b); }
    ZY_OBB_LANES static R max(R a, R b) { return _mm256_max_pd(a, b); }
    static constexpr int Block = 4;
    ZY_OBB_LANES static R part(const __m128 *v, int) { return _mm256_cvtps_pd(v[0]); }
};

template <>
struct Avx<float>
{
    using R = __m256;
    static constexpr int W = 8;
    ZY_OBB_LANES static R load(const float *p) { return _mm256_load_ps(p); }
    ZY_OBB_LANES static void store(float *p, R a) { _mm256_store_ps(p, a); }
    ZY_OBB_LANES static R add(R a, R b) { return _mm256_add_ps(a, b); }
    ZY_OBB_LANES static R sub(R a, R b) { return _mm256_sub_ps(a, b); }
    ZY_OBB_LANES static R mul(R a, R b) { return _mm256_mul_ps(a, b); }
    ZY_OBB_LANES static R div(R a, R b) { return _mm256_div_ps(a, b); }
    ZY_OBB_LANES static R sqrt(R a) { return _mm256_sqrt_ps(a); }
    ZY_OBB_LANES static R band(R a, R b) { return _mm256_and_ps(a, b); }
    ZY_OBB_LANES static R bor(R a, R b) { return _mm256_or_ps(a, b); }
    ZY_OBB_LANES static R bxor(R a, R b) { return _mm256_xor_ps(a, b); }
    ZY_OBB_LANES static R andnot(R a, R b) { return _mm256_andnot_ps(a, b); }
    ZY_OBB_LANES static R eq(R a, R b) { return _mm256_cmp_ps(a, b, _CMP_EQ_OQ); }
    ZY_OBB_LANES static R lt(R a, R b) { return _mm256_cmp_ps(a, b, _CMP_LT_OS); }
    ZY_OBB_LANES static R gt(R a, R b) { return _mm256_cmp_ps(a, b, _CMP_GT_OS); }
    ZY_OBB_LANES static int bits(R a) { return _mm256_movemask_ps(a); }
    ZY_OBB_LANES static __m256d widenLow(R a) { return _mm256_cvtps_pd(_mm256_castps256_ps128(a)); }
    ZY_OBB_LANES static __m256d widenHigh(R a) { return _mm256_cvtps_pd(_mm256_extractf128_ps(a, 1)); }
    ZY_OBB_LANES static R narrow(__m256d low, __m256d high)
    {
        return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(low)), _mm256_cvtpd_ps(high), 1);
    }
    ZY_OBB_LANES static R min(R a, R b) { return _mm256_min_ps(a, b); }
    ZY_OBB_LANES static R max(R a, R b) { return _mm256_max_ps(a, b); }
    static constexpr int Block = 8;
    ZY_OBB_LANES static R part(const __m128 *v, int) { return _mm256_insertf128_ps(_mm256_castps128_ps256(v[0]), v[1], 1); }
};

template <typename T>
using Isa = Avx<T>;

#include "spatial/OBBModelLanes.inc"
#include "spatial/OBBModelFitLanes.inc"

} // namespace lanesAvx

unsigned jacobiEigen3LanesAvx(double *a, double *V, double *d, int count)
{
    return lanesAvx::solveLanes(a, V, d, count);
}

unsigned jacobiEigen3LanesAvx(float *a, float *V, float *d, int count)
{
    return lanesAvx::solveLanes(a, V, d, count);
}

int jacobiLanesAvx(bool single)
{
    return single ? lanesAvx::SolvePack<float>::N : lanesAvx::SolvePack<double>::N;
}

bool projectLanesAvx(const double r[9], const float *points, int count, double *PX, double *PY, double *PZ,
                     double extremes[6], int at[4])
{
    return lanesAvx::projectLanes(r, points, count, PX, PY, PZ, extremes, at);
}

bool projectLanesAvx(const float r[9], const float *points, int count, float *PX, float *PY, float *PZ,
                     float extremes[6], int at[4])
{
    return lanesAvx::projectLanes(r, points, count, PX, PY, PZ, extremes, at);
}

int rectangleBoundsLanesAvx(const double *X, const double *Y, const double *Z, int count, double cz, double rs,
                            double bounds[4], int *picked)
{
    return lanesAvx::rectangleBoundsLanes(X, Y, Z, count, cz, rs, bounds, picked);
}

int rectangleBoundsLanesAvx(const float *X, const float *Y, const float *Z, int count, float cz, float rs,
                            float bounds[4], int *picked)
{
    return lanesAvx::rectangleBoundsLanes(X, Y, Z, count, cz, rs, bounds, picked);
}

int listOutsideLanesAvx(const double *PX, const double *PY, int count, const double bounds[4], int *outside)
{
    return lanesAvx::listOutsideLanes(PX, PY, count, bounds, outside);
}

int listPickedLanesAvx(const double *PX, const double *PY, int count, const double bounds[4], const int *picked,
                       int blocks, int *outside)
{
    return lanesAvx::listPickedLanes(PX, PY, count, bounds, picked, blocks, outside);
}

int listOutsideLanesAvx(const float *PX, const float *PY, int count, const float bounds[4], int *outside)
{
    return lanesAvx::listOutsideLanes(PX, PY, count, bounds, outside);
}

int listPickedLanesAvx(const float *PX, const float *PY, int count, const float bounds[4], const int *picked,
                       int blocks, int *outside)
{
    return lanesAvx::listPickedLanes(PX, PY, count, bounds, picked, blocks, outside);
}

void growPickedLanesAvx(const double *PX, const double *PY, const double *PZ, int count, const int *picked,
                        int blocks, double a, double cz, double rs, double bounds[4])
{
    lanesAvx::growPickedLanes(PX, PY, PZ, count, picked, blocks, a, cz, rs, bounds);
}

void growPickedLanesAvx(const float *PX, const float *PY, const float *PZ, int count, const int *picked, int blocks,
                        float a, float cz, float rs, float bounds[4])
{
    lanesAvx::growPickedLanes(PX, PY, PZ, count, picked, blocks, a, cz, rs, bounds);
}

void fitTriangleLanesAvx(const double *const frames[], const float *const points[], FittedVolumes<double> out[])
{
    lanesAvx::fitTriangleLanes(frames, points, out);
}

void fitTriangleLanesAvx(const float *const frames[], const float *const points[], FittedVolumes<float> out[])
{
    lanesAvx::fitTriangleLanes(frames, points, out);
}

void fitLeafLanesAvx(const double *const frames[], const float *const points[], const double *const parents[],
                     FittedVolumes<double> out[], double *const rotations[])
{
    lanesAvx::fitLeafLanes(frames, points, parents, out, rotations);
}

void splitSidesAvx(const float *corners, int count, const double axis[3], double bound, uint64_t *below)
{
    // Per face the three corner sums in lanes, times the axis; four faces' products are then
    // turned so that each lane adds one face's three, in the scalar order ((0 + x) + y) + z.
    const __m256d a = _mm256_setr_pd(axis[0], axis[1], axis[2], 0.0), b = _mm256_set1_pd(bound);
    const __m256d zero = _mm256_setzero_pd();
    uint64_t word = 0;
    for (int i = 0; i < count; i += 4) {
        __m256d m[4];
        for (int f = 0; f < 4; ++f) {
            const float *c = corners + 9 * (i + f);
            const __m128 last = _mm_loadu_ps(c + 5);
            const __m256d p0 = _mm256_cvtps_pd(_mm_loadu_ps(c)), p1 = _mm256_cvtps_pd(_mm_loadu_ps(c + 3));
            const __m256d p2 = _mm256_cvtps_pd(_mm_shuffle_ps(last, last, _MM_SHUFFLE(3, 3, 2, 1)));
            m[f] = _mm256_mul_pd(_mm256_add_pd(_mm256_add_pd(p0, p1), p2), a);
        }
        const __m256d t0 = _mm256_unpacklo_pd(m[0], m[1]), t1 = _mm256_unpackhi_pd(m[0], m[1]);
        const __m256d t2 = _mm256_unpacklo_pd(m[2], m[3]), t3 = _mm256_unpackhi_pd(m[2], m[3]);
        const __m256d x = _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(zero, _mm256_permute2f128_pd(t0, t2, 0x20)),
                                                      _mm256_permute2f128_pd(t1, t3, 0x20)),
                                        _mm256_permute2f128_pd(t0, t2, 0x31));
        word |= uint64_t(_mm256_movemask_pd(_mm256_cmp_pd(x, b, _CMP_LE_OQ))) << (i % 64);
        if (i % 64 == 60) {
            below[i / 64] = word;
            word = 0;
        }
    }
    if (count % 64)
        below[count / 64] = word;
}

namespace {

// A face's float sums from 128 bits of each register, added to the double sums in lanes.
ZY_OBB_LANES void addFaceSums(__m128 f1, __m128 fq, __m128 fx, __m256d &s1, __m256d &sq, __m256d &sx)
{
    s1 = _mm256_add_pd(s1, _mm256_cvtps_pd(f1));
    sq = _mm256_add_pd(sq, _mm256_cvtps_pd(fq));
    sx = _mm256_add_pd(sx, _mm256_cvtps_pd(fx));
}

// Four floats from lo and four from hi in one register.
ZY_OBB_LANES __m256 two(const float *lo, const float *hi)
{
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(lo)), _mm_loadu_ps(hi), 1);
}

} // namespace

void nodeCovarianceAvx(const float *points, int faces, double n3, double sums[3], double C[3][3])
{
    // Two faces' float sums in one register, then added face by face in double, each sum in a
    // lane: s1 x, y, z; sq x x, y y, z z; sx x y, y z, z x.
    __m256d s1 = _mm256_setzero_pd(), sq = s1, sx = s1;
    int f = 0;
    for (; f + 2 <= faces; f += 2) {
        const float *c = points + 9 * size_t(f);
        const __m256 last = two(c + 5, c + 14);
        const __m256 p[3] = {two(c, c + 9), two(c + 3, c + 12), _mm256_permute_ps(last, _MM_SHUFFLE(3, 3, 2, 1))};
        __m256 f1, fq, fx;
        addFaceMoments<true>(p, f1, fq, fx);
        addFaceSums(_mm256_castps256_ps128(f1), _mm256_castps256_ps128(fq), _mm256_castps256_ps128(fx), s1, sq,
                    sx);
        addFaceSums(_mm256_extractf128_ps(f1, 1), _mm256_extractf128_ps(fq, 1), _mm256_extractf128_ps(fx, 1), s1,
                    sq, sx);
    }
    if (f < faces) {
        __m128 p[3], f1, fq, fx;
        loadFace(points + 9 * size_t(f), p);
        addFaceMoments<true>(p, f1, fq, fx);
        addFaceSums(f1, fq, fx, s1, sq, sx);
    }
    // The matrix entries as covarianceFromSums forms them, three in a register.
    const __m256d n = _mm256_set1_pd(n3);
    const __m256d turned = _mm256_shuffle_pd(_mm256_permute2f128_pd(s1, s1, 0x00),
                                             _mm256_permute2f128_pd(s1, s1, 0x01), 0x1); // y, z, x
    const __m256d d = _mm256_sub_pd(sq, _mm256_div_pd(_mm256_mul_pd(s1, s1), n));
    const __m256d o = _mm256_sub_pd(sx, _mm256_div_pd(_mm256_mul_pd(s1, turned), n));
    // Stored from registers, row by row: d0 o0 o2, o0 d1 o1, o2 o1 d2.
    const __m256d t = _mm256_unpacklo_pd(d, o); // d0 o0, d2 o2
    const __m128d tl = _mm256_castpd256_pd128(t), th = _mm256_extractf128_pd(t, 1);
    const __m128d u = _mm_unpackhi_pd(_mm256_castpd256_pd128(d), _mm256_castpd256_pd128(o)); // d1 o1
    double *c = &C[0][0];
    _mm_storeu_pd(c, tl);
    _mm_storeu_pd(c + 2, _mm_shuffle_pd(th, tl, 3));
    _mm_storeu_pd(c + 4, u);
    _mm_storeu_pd(c + 6, _mm_shuffle_pd(th, u, 3));
    _mm_storel_pd(c + 8, th);
    _mm_storeu_pd(sums, _mm256_castpd256_pd128(s1));
    _mm_storel_pd(sums + 2, _mm256_extractf128_pd(s1, 1));
}

void fitNodeLanesAvx(int faces, const double *const frames[], const float *const points[],
                     FittedVolumes<double> out[])
{
    lanesAvx::fitNodeLanes(faces, frames, points, out);
}

void fitNodeLanesAvx(int faces, const float *const frames[], const float *const points[], FittedVolumes<float> out[])
{
    lanesAvx::fitNodeLanes(faces, frames, points, out);
}

namespace {

// Three doubles in the low lanes of a register, read and written without touching a fourth.
inline __m256d loadThree(const double *p)
{
    return _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(p)), _mm_load_sd(p + 2), 1);
}

inline void storeThree(double *p, __m256d a)
{
    _mm_storeu_pd(p, _mm256_castpd256_pd128(a));
    _mm_store_sd(p + 2, _mm256_extractf128_pd(a, 1));
}

} // namespace

void toParentFrameAvx(const double P[3][3], const double parentCorner[3], const double parentCentre[3],
                      double R[3][3], double corner[3], double centre[3])
{
    // Row i of Pᵀ R is the sum over k of P[k][i] times row k of R; entry i of Pᵀ d the sum over k
    // of row k of P times d[k]. Both from zero, as the scalar sums start: 0 + -0 is +0.
    const __m256d p[3] = {loadThree(P[0]), loadThree(P[1]), loadThree(P[2])};
    const __m256d r[3] = {loadThree(R[0]), loadThree(R[1]), loadThree(R[2])};
    __m256d rot[3], c = _mm256_setzero_pd(), b = _mm256_setzero_pd();
    for (int i = 0; i < 3; ++i) {
        rot[i] = _mm256_setzero_pd();
        for (int k = 0; k < 3; ++k)
            rot[i] = _mm256_add_pd(rot[i], _mm256_mul_pd(_mm256_set1_pd(P[k][i]), r[k]));
    }
    for (int k = 0; k < 3; ++k) {
        c = _mm256_add_pd(c, _mm256_mul_pd(p[k], _mm256_set1_pd(corner[k] - parentCorner[k])));
        b = _mm256_add_pd(b, _mm256_mul_pd(p[k], _mm256_set1_pd(centre[k] - parentCentre[k])));
    }
    for (int i = 0; i < 3; ++i)
        storeThree(R[i], rot[i]);
    storeThree(corner, c);
    storeThree(centre, b);
}

} // namespace obbfit
} // namespace core
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif
