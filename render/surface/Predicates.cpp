#include "surface/Predicates.h"
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#ifdef __SSE2__
#include <immintrin.h>
#endif
#include <limits>
#include <type_traits>
#include <utility>

// This file is built with -ffp-contract=off: a fused multiply-add would turn the error terms of
// Two-Product and the error bounds into wrong values without any warning. The one fused
// multiply-add used on purpose is written out, in FusedFactors below.

namespace predicates {

namespace {

Parameters g = {};

// ---- exact two-term operations ----

inline void fastTwoSum(double a, double b, double &x, double &y)
{
    x = a + b;
    const double bvirt = x - a;
    y = b - bvirt;
}

inline void twoSum(double a, double b, double &x, double &y)
{
    x = a + b;
    const double bvirt = x - a;
    const double avirt = x - bvirt;
    const double bround = b - bvirt;
    const double around = a - avirt;
    y = around + bround;
}

inline void twoDiffTail(double a, double b, double x, double &y)
{
    const double bvirt = a - x;
    const double avirt = x + bvirt;
    const double bround = bvirt - b;
    const double around = a - avirt;
    y = around + bround;
}

inline void twoDiff(double a, double b, double &x, double &y)
{
    x = a - b;
    twoDiffTail(a, b, x, y);
}

inline void split(double a, double &hi, double &lo)
{
    const double c = g.splitter * a;
    const double abig = c - a;
    hi = c - abig;
    lo = a - hi;
}

// a * b with both factors split already.
inline void twoProductSplit(double a, double ahi, double alo, double b, double bhi, double blo, double &x, double &y)
{
    x = a * b;
    const double err1 = x - (ahi * bhi);
    const double err2 = err1 - (alo * bhi);
    const double err3 = err2 - (ahi * blo);
    y = (alo * blo) - err3;
}

inline void twoProductPresplit(double a, double b, double bhi, double blo, double &x, double &y)
{
    double ahi, alo;
    split(a, ahi, alo);
    twoProductSplit(a, ahi, alo, b, bhi, blo, x, y);
}

inline void twoProduct(double a, double b, double &x, double &y)
{
    double bhi, blo;
    split(b, bhi, blo);
    twoProductPresplit(a, b, bhi, blo, x, y);
}

inline void square(double a, double &x, double &y)
{
    x = a * a;
    double ahi, alo;
    split(a, ahi, alo);
    const double err1 = x - (ahi * ahi);
    const double err3 = err1 - ((ahi + ahi) * alo);
    y = (alo * alo) - err3;
}

inline void twoOneDiff(double a1, double a0, double b, double &x2, double &x1, double &x0)
{
    double i;
    twoDiff(a0, b, i, x0);
    twoSum(a1, i, x2, x1);
}

inline void twoTwoDiff(double a1, double a0, double b1, double b0, double *x)
{
    double j, r;
    twoOneDiff(a1, a0, b0, j, r, x[0]);
    twoOneDiff(j, r, b1, x[3], x[2], x[1]);
}

// Factors of exact products, each prepared once however many products it enters: split into
// halves for the Two-Product above.
struct SplitFactors
{
    struct F
    {
        double v, hi, lo;
    };
    static F factor(double a)
    {
        F f{a, 0.0, 0.0};
        split(a, f.hi, f.lo);
        return f;
    }
    static void product(const F &a, const F &b, double &x, double &y)
    {
        twoProductSplit(a.v, a.hi, a.lo, b.v, b.hi, b.lo, x, y);
    }
};

// ZY_PREDICATES_SPLIT_PRODUCTS: the tests' build of the split form alone, which a processor with
// fused multiply-adds takes only beyond the range below.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__)) && !defined(ZY_PREDICATES_SPLIT_PRODUCTS)
#define ZY_PREDICATES_FUSED 1
// The error term of a product as one fused multiply-add, a*b - x rounded once. The error is a
// double whenever the split product above is exact (no overflow, no underflow), and it is unique,
// so both give the same bits there; the callers check that range. Only used from functions
// compiled for processors with the instruction, chosen at run time.
struct FusedFactors
{
    struct F
    {
        double v;
    };
    static F factor(double a) { return F{a}; }
    static void product(const F &a, const F &b, double &x, double &y)
    {
        x = a.v * b.v;
        y = __builtin_fma(a.v, b.v, -x);
    }
};

const bool hasFusedMultiplyAdd = [] {
    __builtin_cpu_init();
    // The fused path's merges are AVX code: asked for, not taken for granted beside the FMA.
    return __builtin_cpu_supports("fma") && __builtin_cpu_supports("avx");
}();
#endif

// a*b - c*d as four components.
template <class P>
inline void productDiffOf(const typename P::F &a, const typename P::F &b, const typename P::F &c,
                          const typename P::F &d, double *x)
{
    double s1, s0, t1, t0;
    P::product(a, b, s1, s0);
    P::product(c, d, t1, t0);
    twoTwoDiff(s1, s0, t1, t0, x);
}

inline void productDiff(double a, double b, double c, double d, double *x)
{
    using P = SplitFactors;
    productDiffOf<P>(P::factor(a), P::factor(b), P::factor(c), P::factor(d), x);
}

// The exact minors bc = bdx*cdy - cdx*bdy, ca and ab of the differences to the last point.
template <class P>
inline void exactMinorsOf(const typename P::F *d, double *bc, double *ca, double *ab)
{
    const auto &adx = d[0], &ady = d[1], &bdx = d[2], &bdy = d[3], &cdx = d[4], &cdy = d[5];
    productDiffOf<P>(bdx, cdy, cdx, bdy, bc);
    productDiffOf<P>(cdx, ady, adx, cdy, ca);
    productDiffOf<P>(adx, bdy, bdx, ady, ab);
}

inline void exactMinors(double adx, double ady, double bdx, double bdy, double cdx, double cdy, double *bc,
                        double *ca, double *ab)
{
    using P = SplitFactors;
    const P::F d[6] = {P::factor(adx), P::factor(ady), P::factor(bdx),
                       P::factor(bdy), P::factor(cdx), P::factor(cdy)};
    exactMinorsOf<P>(d, bc, ca, ab);
}

// ---- expansion arithmetic of the tests; the public routines below wrap it ----

// Repeated components of the merges: the next component by magnitude, reading nothing past the
// end of either input.
struct Merge
{
    int elen, flen;
    const double *e, *f;
    int ei = 0, fi = 0;
    bool more() const { return ei < elen || fi < flen; }
    bool both() const { return ei < elen && fi < flen; }
    // The next component while both inputs last.
    double takeBoth()
    {
        const double enow = e[ei], fnow = f[fi];
        if ((fnow > enow) == (fnow > -enow)) {
            ++ei;
            return enow;
        }
        ++fi;
        return fnow;
    }
    double take()
    {
        if (ei >= elen)
            return f[fi++];
        if (fi >= flen)
            return e[ei++];
        return takeBoth();
    }
};

// Whether a term is nonzero, read from its bits without the sign: the same answer as v != 0.0
// for every value, NaN included, in two integer operations instead of a floating-point
// comparison with its unordered case.
inline bool nonzero(double v)
{
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return (b << 1) != 0;
}

// Where the merges and the scaling write their components; zero elimination drops zero terms and
// keeps the final running value when it is nonzero or the only one.
//
// Flat: each term is written whether zero or not and counted only when nonzero, into a slot the
// form that keeps zeros fills. On long expansions whether a round-off term is zero follows no
// pattern a branch could learn; on short ones, as of near-degenerate input with exact products,
// it mostly does, and there the branch is faster: the length and the store address are then known
// ahead, where the flat form leaves the next routine's loads waiting on them.
template <bool Zeroelim, bool Flat = false>
struct Output
{
    double *h;
    int n = 0;
    void emit(double hh)
    {
        if (Flat) {
            h[n] = hh;
            n += !Zeroelim || nonzero(hh);
        } else if (!Zeroelim || nonzero(hh)) {
            h[n++] = hh;
        }
    }
    int finish(double Q)
    {
        if (Flat) {
            h[n] = Q;
            n += !Zeroelim || nonzero(Q) || n == 0;
        } else if (!Zeroelim || nonzero(Q) || n == 0) {
            h[n++] = Q;
        }
        return n;
    }
};

#ifdef __SSE2__
// The merge's Two-Sums while both inputs have a component after the next, without a branch on
// which one comes next, for the flat form: on long expansions that follows no pattern a branch
// could learn. The next components stay in registers and each is chosen by the comparison masks,
// the ones after them loaded ahead, so the choice waits on no load. The same comparisons as
// Merge::takeBoth, so the same order, NaN included.
template <class Out>
inline double mergeWhileBothHaveTwo(Merge &m, double Q, Out &out)
{
    int ei = m.ei, fi = m.fi;
    if (ei + 1 >= m.elen || fi + 1 >= m.flen)
        return Q;
    const __m128d sign = _mm_set_sd(-0.0);
    __m128d en = _mm_load_sd(m.e + ei), fn = _mm_load_sd(m.f + fi);
    do {
        const __m128d ne = _mm_load_sd(m.e + ei + 1), nf = _mm_load_sd(m.f + fi + 1);
        // fnow > enow differing from fnow > -enow: f's component comes first.
        const __m128d takeF = _mm_xor_pd(_mm_cmplt_sd(en, fn), _mm_cmplt_sd(_mm_xor_pd(en, sign), fn));
        const double now = _mm_cvtsd_f64(_mm_or_pd(_mm_and_pd(takeF, fn), _mm_andnot_pd(takeF, en)));
        en = _mm_or_pd(_mm_and_pd(takeF, en), _mm_andnot_pd(takeF, ne));
        fn = _mm_or_pd(_mm_and_pd(takeF, nf), _mm_andnot_pd(takeF, fn));
        const int tookF = _mm_movemask_pd(takeF) & 1;
        ei += 1 - tookF;
        fi += tookF;
        double Qnew, hh;
        twoSum(Q, now, Qnew, hh);
        out.emit(hh);
        Q = Qnew;
    } while (ei + 1 < m.elen && fi + 1 < m.flen);
    m.ei = ei;
    m.fi = fi;
    return Q;
}
#endif

template <bool Zeroelim, bool Flat>
int fastSumAs(int elen, const double *e, int flen, const double *f, double *h)
{
    Merge m{elen, flen, e, f};
    Output<Zeroelim, Flat> out{h};
    double Q = m.take(), Qnew, hh;
    if (m.both()) {
        fastTwoSum(m.takeBoth(), Q, Qnew, hh);
        out.emit(hh);
        Q = Qnew;
    }
#ifdef __SSE2__
    if (Flat)
        Q = mergeWhileBothHaveTwo(m, Q, out);
#endif
    while (m.both()) {
        twoSum(Q, m.takeBoth(), Qnew, hh);
        out.emit(hh);
        Q = Qnew;
    }
    while (m.more()) {
        twoSum(Q, m.take(), Qnew, hh);
        out.emit(hh);
        Q = Qnew;
    }
    return out.finish(Q);
}

#ifdef __SSE2__
// The flat merge of two expansions of finite components, each with two spare slots after its
// last, which it fills with +inf: an exhausted side's head is then never the smaller, so every
// step is one choice without a branch and the loop ends once, after the last component (the form
// above leaves three loops and two guessed choices, which on short expansions of random lengths
// cost more than the sums). The same comparisons as Merge::takeBoth, so the same order; and with
// every Two-Sum exact, Fast-Two-Sum and Two-Sum give the same sum and error, so the nonzero
// components come out the same.
struct FiniteMerge
{
    const double *e, *f;
    double *h, *out;
    long i = 0, j = 0;
    int steps;
    __m128d en, fn;
    double Q;

    __attribute__((target("avx"), always_inline)) FiniteMerge(int elen, double *e_, int flen, double *f_,
                                                                double *h_)
        : e(e_), f(f_), h(h_), out(h_), steps(elen + flen - 1)
    {
        const double inf = std::numeric_limits<double>::infinity();
        e_[elen] = e_[elen + 1] = inf;
        f_[flen] = f_[flen + 1] = inf;
        en = _mm_load_sd(e);
        fn = _mm_load_sd(f);
        Q = next();
    }
    // The next component, the heads refilled from the side taken. The masks are taken whole
    // lanes wide, so that they select as they are; only the low lane is used.
    __attribute__((target("avx"), always_inline)) double next()
    {
        const __m128d ne = _mm_load_sd(e + i + 1), nf = _mm_load_sd(f + j + 1);
        // fnow > enow differing from fnow > -enow: f's component comes first.
        const __m128d takeF = _mm_xor_pd(_mm_cmplt_pd(en, fn), _mm_cmplt_pd(_mm_xor_pd(en, _mm_set1_pd(-0.0)), fn));
        const double now = _mm_cvtsd_f64(_mm_blendv_pd(en, fn, takeF));
        en = _mm_blendv_pd(ne, en, takeF);
        fn = _mm_blendv_pd(fn, nf, takeF);
        const long tookF = _mm_cvtsi128_si64(_mm_castpd_si128(takeF)); // 0 or -1
        i += 1 + tookF;
        j -= tookF;
        return now;
    }
    __attribute__((target("avx"), always_inline)) void step()
    {
        double Qnew, hh;
        twoSum(Q, next(), Qnew, hh);
        *out = hh;
        out += nonzero(hh);
        Q = Qnew;
    }
    __attribute__((target("avx"), always_inline)) int finish()
    {
        for (int k = steps; k > 0; --k)
            step();
        *out = Q;
        out += nonzero(Q) || out == h;
        return int(out - h);
    }
};

__attribute__((target("avx"))) inline int mergeFinite(int elen, double *e, int flen, double *f, double *h)
{
    return FiniteMerge(elen, e, flen, f, h).finish();
}

// Two independent merges, their steps interleaved while both last: the chains of choices and
// sums of one overlap the other's.
__attribute__((target("avx"))) inline void mergeFinitePair(int alen, double *a, int blen, double *b, double *h,
                                                           int &hlen, int clen, double *c, int dlen, double *d,
                                                           double *k, int &klen)
{
    FiniteMerge x(alen, a, blen, b, h), y(clen, c, dlen, d, k);
    const int both = std::min(x.steps, y.steps);
    for (int s = both; s > 0; --s) {
        x.step();
        y.step();
    }
    x.steps -= both;
    y.steps -= both;
    hlen = x.finish();
    klen = y.finish();
}
#endif

template <bool Zeroelim>
int fastSum(int elen, const double *e, int flen, const double *f, double *h)
{
    return fastSumAs<Zeroelim, false>(elen, e, flen, f, h);
}

template <bool Zeroelim>
int linearSum(int elen, const double *e, int flen, const double *f, double *h)
{
    Merge m{elen, flen, e, f};
    Output<Zeroelim> out{h};
    const double g0 = m.take();
    if (!m.more()) {
        h[0] = g0;
        return 1;
    }
    double Q, q;
    fastTwoSum(m.take(), g0, Q, q);
    while (m.more()) {
        double R, hh;
        fastTwoSum(m.take(), q, R, hh);
        out.emit(hh);
        twoSum(Q, R, Q, q);
    }
    out.emit(q);
    return out.finish(Q);
}

// e * b with b prepared already, so that one factor is split once for several scalings.
// The factor is taken by value: a reference might alias h, and its halves would be read again
// after every store. Inlined where it is used, so that the split factor reaches it in registers.
template <bool Zeroelim, class P, bool Flat>
__attribute__((always_inline)) inline int scaleByAs(int elen, const double *e, const typename P::F b, double *h)
{
    Output<Zeroelim, Flat> out{h};
    double Q, hh;
    P::product(P::factor(e[0]), b, Q, hh);
    out.emit(hh);
    for (int i = 1; i < elen; ++i) {
        double p1, p0, sum;
        P::product(P::factor(e[i]), b, p1, p0);
        twoSum(Q, p0, sum, hh);
        out.emit(hh);
        fastTwoSum(p1, sum, Q, hh);
        out.emit(hh);
    }
    return out.finish(Q);
}

template <bool Zeroelim, class P = SplitFactors>
__attribute__((always_inline)) inline int scaleBy(int elen, const double *e, const typename P::F b, double *h)
{
    return scaleByAs<Zeroelim, P, false>(elen, e, b, h);
}

// e * b and e * c side by side, each exactly as scaleBy gives it; the components of e are
// prepared once for both, and the two running sums interleave.
template <class P, bool Flat>
inline void scaleBoth(int elen, const double *e, const typename P::F b, const typename P::F c, double *hb,
                      int &nb, double *hc, int &nc)
{
    Output<true, Flat> ob{hb}, oc{hc};
    auto ef = P::factor(e[0]);
    double Qb, Qc, hh;
    P::product(ef, b, Qb, hh);
    ob.emit(hh);
    P::product(ef, c, Qc, hh);
    oc.emit(hh);
    for (int i = 1; i < elen; ++i) {
        ef = P::factor(e[i]);
        double p1, p0, sum, q1, q0, sumc, hc1;
        P::product(ef, b, p1, p0);
        P::product(ef, c, q1, q0);
        twoSum(Qb, p0, sum, hh);
        twoSum(Qc, q0, sumc, hc1);
        ob.emit(hh);
        oc.emit(hc1);
        fastTwoSum(p1, sum, Qb, hh);
        fastTwoSum(q1, sumc, Qc, hc1);
        ob.emit(hh);
        oc.emit(hc1);
    }
    nb = ob.finish(Qb);
    nc = oc.finish(Qc);
}

// The split form on its own, called with the factor in registers.
template <bool Zeroelim>
int scalePresplit(int elen, const double *e, double b, double bhi, double blo, double *h)
{
    return scaleBy<Zeroelim>(elen, e, SplitFactors::F{b, bhi, blo}, h);
}

template <bool Zeroelim>
int scaleExp(int elen, const double *e, double b, double *h)
{
    const SplitFactors::F f = SplitFactors::factor(b);
    return scalePresplit<Zeroelim>(elen, e, f.v, f.hi, f.lo, h);
}

// The forms the tests use, inlined where they are called.
inline int sumZ(int elen, const double *e, int flen, const double *f, double *h)
{
    return fastSum<true>(elen, e, flen, f, h);
}

inline int scaleZ(int elen, const double *e, double b, double *h)
{
    return scaleExp<true>(elen, e, b, h);
}

inline double estimateSum(int elen, const double *e)
{
    double Q = e[0];
    for (int i = 1; i < elen; ++i)
        Q += e[i];
    return Q;
}

// ---- fixed-capacity expansions for the exact and slow forms ----

template <int N>
struct Exp
{
    double v[N];
    int n = 0;
    double top() const { return v[n - 1]; }
};

inline Exp<1> one(double a)
{
    Exp<1> e;
    e.v[0] = a;
    e.n = 1;
    return e;
}

inline Exp<2> diffExp(double a, double b)
{
    Exp<2> e;
    twoDiff(a, b, e.v[1], e.v[0]);
    e.n = 2;
    return e;
}

template <int A, int B>
Exp<A + B> operator+(const Exp<A> &e, const Exp<B> &f)
{
    Exp<A + B> h;
    h.n = sumZ(e.n, e.v, f.n, f.v, h.v);
    return h;
}

template <int A>
Exp<A> operator-(Exp<A> e)
{
    for (int i = 0; i < e.n; ++i)
        e.v[i] = -e.v[i];
    return e;
}

template <int A, int B>
Exp<A + B> operator-(const Exp<A> &e, const Exp<B> &f)
{
    return e + (-f);
}

template <int A, int B>
Exp<2 * A * B> operator*(const Exp<A> &e, const Exp<B> &f)
{
    // Sum of e scaled by each component of f, in two buffers used in turn.
    Exp<2 * A * B> acc;
    static_assert(2 * A * B <= 2 * 24 * 192, "product beyond the slow forms' sizes");
    double other[2 * A * B], term[2 * A];
    double *now = acc.v, *next = other;
    int n = scaleZ(e.n, e.v, f.v[0], now);
    for (int i = 1; i < f.n; ++i) {
        const int tn = scaleZ(e.n, e.v, f.v[i], term);
        n = sumZ(n, now, tn, term, next);
        std::swap(now, next);
    }
    if (now != acc.v)
        std::copy(now, now + n, acc.v);
    acc.n = n;
    return acc;
}

// px*qy - qx*py from the raw coordinates.
inline Exp<4> minor2(const double *p, const double *q)
{
    Exp<4> e;
    productDiff(p[0], q[1], q[0], p[1], e.v);
    e.n = 4;
    return e;
}

// Determinant of the rows (x, y, 1) of p, q, r.
inline Exp<12> tri(const double *p, const double *q, const double *r)
{
    return minor2(q, r) + minor2(r, p) + minor2(p, q);
}

// Determinant of the rows (x, y, col, 1) of the four points, expanded along col.
template <int Z>
Exp<96 * Z> quad(const double *const *p, const Exp<Z> *col)
{
    const auto a = col[0] * tri(p[1], p[2], p[3]);
    const auto b = col[1] * tri(p[0], p[2], p[3]);
    const auto c = col[2] * tri(p[0], p[1], p[3]);
    const auto d = col[3] * tri(p[0], p[1], p[2]);
    return (a - b) + (c - d);
}

inline Exp<4> lift2(const double *p)
{
    Exp<4> e;
    double x[2], y[2];
    square(p[0], x[1], x[0]);
    square(p[1], y[1], y[0]);
    e.n = sumZ(2, x, 2, y, e.v);
    return e;
}

inline Exp<6> lift3(const double *p)
{
    Exp<2> z;
    square(p[2], z.v[1], z.v[0]);
    z.n = 2;
    return lift2(p) + z;
}

// Coordinate differences p - q, exact in two components each.
struct Diff3
{
    Exp<2> x, y, z;
    Diff3(const double *p, const double *q, bool withZ = true)
        : x(diffExp(p[0], q[0])), y(diffExp(p[1], q[1])), z(withZ ? diffExp(p[2], q[2]) : one(0.0) + one(0.0))
    {
    }
};

inline Exp<16> minorDiff(const Diff3 &p, const Diff3 &q)
{
    return p.x * q.y - q.x * p.y;
}

inline Exp<192> orient3dDiffs(const Diff3 &a, const Diff3 &b, const Diff3 &c)
{
    return (a.z * minorDiff(b, c) + b.z * minorDiff(c, a)) + c.z * minorDiff(a, b);
}

inline Exp<1536> incircleSlowExpansion(const double *pa, const double *pb, const double *pc, const double *pd)
{
    const Diff3 a(pa, pd, false), b(pb, pd, false), c(pc, pd, false);
    const auto la = a.x * a.x + a.y * a.y;
    const auto lb = b.x * b.x + b.y * b.y;
    const auto lc = c.x * c.x + c.y * c.y;
    return (la * minorDiff(b, c) + lb * minorDiff(c, a)) + lc * minorDiff(a, b);
}

// ---- stage tracing: compiled away in the plain tests ----

struct NoTrace
{
    void operator()(int) const {}
};

struct StageTrace
{
    int *stage;
    void operator()(int s) const { *stage = s; }
};

// ---- adaptive routines ----

template <class Trace>
double orient2dAdaptT(const double *pa, const double *pb, const double *pc, double detsum, Trace trace)
{
    trace(1);
    const double acx = pa[0] - pc[0];
    const double bcx = pb[0] - pc[0];
    const double acy = pa[1] - pc[1];
    const double bcy = pb[1] - pc[1];

    double B[4];
    productDiff(acx, bcy, acy, bcx, B);
    double det = estimateSum(4, B);
    double errbound = g.ccwerrboundB * detsum;
    if ((det >= errbound) || (-det >= errbound))
        return det;

    double acxtail, bcxtail, acytail, bcytail;
    twoDiffTail(pa[0], pc[0], acx, acxtail);
    twoDiffTail(pb[0], pc[0], bcx, bcxtail);
    twoDiffTail(pa[1], pc[1], acy, acytail);
    twoDiffTail(pb[1], pc[1], bcy, bcytail);
    if ((acxtail == 0.0) && (acytail == 0.0) && (bcxtail == 0.0) && (bcytail == 0.0))
        return det;

    trace(2);
    errbound = g.ccwerrboundC * detsum + g.resulterrbound * std::fabs(det);
    det += (acx * bcytail + bcy * acxtail) - (acy * bcxtail + bcx * acytail);
    if ((det >= errbound) || (-det >= errbound))
        return det;

    trace(3);
    double u[4], C1[8], C2[12], D[16];
    productDiff(acxtail, bcy, acytail, bcx, u);
    const int c1 = sumZ(4, B, 4, u, C1);
    productDiff(acx, bcytail, acy, bcxtail, u);
    const int c2 = sumZ(c1, C1, 4, u, C2);
    productDiff(acxtail, bcytail, acytail, bcxtail, u);
    const int dl = sumZ(c2, C2, 4, u, D);
    return D[dl - 1];
}

template <class Trace>
double orient2dT(const double *pa, const double *pb, const double *pc, Trace trace)
{
    trace(0);
    const double detleft = (pa[0] - pc[0]) * (pb[1] - pc[1]);
    const double detright = (pa[1] - pc[1]) * (pb[0] - pc[0]);
    const double det = detleft - detright;
    // Most calls are decided here, by one branch that is rarely mispredicted: where the products'
    // signs differ |det| is their magnitudes' sum, which this bound never exceeds, and where they
    // agree this is the bound below. Whatever it leaves (NaN included) takes the usual steps.
    if (std::fabs(det) >= g.ccwerrboundA * (std::fabs(detleft) + std::fabs(detright)))
        return det;
    double detsum;
    if (detleft > 0.0) {
        if (detright <= 0.0)
            return det;
        detsum = detleft + detright;
    } else if (detleft < 0.0) {
        if (detright >= 0.0)
            return det;
        detsum = -detleft - detright;
    } else {
        return det;
    }
    const double errbound = g.ccwerrboundA * detsum;
    if ((det >= errbound) || (-det >= errbound))
        return det;
    return orient2dAdaptT(pa, pb, pc, detsum, trace);
}

// The nonzero components of e, written to h one at a time (h may be e); zero itself stays as
// one component.
inline int zeroElim(const double *e, int n, double *h)
{
    int k = 0;
    for (int i = 0; i < n; ++i)
        if (nonzero(e[i]))
            h[k++] = e[i];
    if (k == 0)
        h[k++] = 0.0;
    return k;
}

inline int zeroElim(double *e, int n)
{
    return zeroElim(e, n, e);
}

template <class Trace>
double orient3dAdaptT(const double *pa, const double *pb, const double *pc, const double *pd, double permanent,
                      Trace trace)
{
    trace(1);
    const double adx = pa[0] - pd[0], bdx = pb[0] - pd[0], cdx = pc[0] - pd[0];
    const double ady = pa[1] - pd[1], bdy = pb[1] - pd[1], cdy = pc[1] - pd[1];
    const double adz = pa[2] - pd[2], bdz = pb[2] - pd[2], cdz = pc[2] - pd[2];

    double bc[4], ca[4], ab[4];
    exactMinors(adx, ady, bdx, bdy, cdx, cdy, bc, ca, ab);
    double adet[8], bdet[8], cdet[8], abdet[16];
    const int alen = scaleZ(4, bc, adz, adet);
    const int blen = scaleZ(4, ca, bdz, bdet);
    const int clen = scaleZ(4, ab, cdz, cdet);
    const int ablen = sumZ(alen, adet, blen, bdet, abdet);
    double fin1[192], fin2[192];
    double *finnow = fin1, *finother = fin2;
    int finlength = sumZ(ablen, abdet, clen, cdet, finnow);

    double det = estimateSum(finlength, finnow);
    double errbound = g.o3derrboundB * permanent;
    if ((det >= errbound) || (-det >= errbound))
        return det;

    double adxtail, bdxtail, cdxtail, adytail, bdytail, cdytail, adztail, bdztail, cdztail;
    twoDiffTail(pa[0], pd[0], adx, adxtail);
    twoDiffTail(pb[0], pd[0], bdx, bdxtail);
    twoDiffTail(pc[0], pd[0], cdx, cdxtail);
    twoDiffTail(pa[1], pd[1], ady, adytail);
    twoDiffTail(pb[1], pd[1], bdy, bdytail);
    twoDiffTail(pc[1], pd[1], cdy, cdytail);
    twoDiffTail(pa[2], pd[2], adz, adztail);
    twoDiffTail(pb[2], pd[2], bdz, bdztail);
    twoDiffTail(pc[2], pd[2], cdz, cdztail);
    if ((adxtail == 0.0) && (bdxtail == 0.0) && (cdxtail == 0.0) && (adytail == 0.0) && (bdytail == 0.0) &&
        (cdytail == 0.0) && (adztail == 0.0) && (bdztail == 0.0) && (cdztail == 0.0))
        return det;

    trace(2);
    errbound = g.o3derrboundC * permanent + g.resulterrbound * std::fabs(det);
    det += (adz * ((bdx * cdytail + cdy * bdxtail) - (bdy * cdxtail + cdx * bdytail)) +
            adztail * (bdx * cdy - bdy * cdx)) +
           (bdz * ((cdx * adytail + ady * cdxtail) - (cdy * adxtail + adx * cdytail)) +
            bdztail * (cdx * ady - cdy * adx)) +
           (cdz * ((adx * bdytail + bdy * adxtail) - (ady * bdxtail + bdx * adytail)) +
            cdztail * (adx * bdy - ady * bdx));
    if ((det >= errbound) || (-det >= errbound))
        return det;

    trace(3);
    auto add = [&](int len, const double *e) {
        finlength = sumZ(finlength, finnow, len, e, finother);
        double *t = finnow;
        finnow = finother;
        finother = t;
    };
    // Tail products with the other points' differences: at_b = adxtail*bdy - adytail*bdx, ...
    double at_b[4], at_c[4], bt_c[4], bt_a[4], ct_a[4], ct_b[4];
    productDiff(adxtail, bdy, adytail, bdx, at_b);
    productDiff(adytail, cdx, adxtail, cdy, at_c);
    productDiff(bdxtail, cdy, bdytail, cdx, bt_c);
    productDiff(bdytail, adx, bdxtail, ady, bt_a);
    productDiff(cdxtail, ady, cdytail, adx, ct_a);
    productDiff(cdytail, bdx, cdxtail, bdy, ct_b);
    const int at_blen = zeroElim(at_b, 4), at_clen = zeroElim(at_c, 4);
    const int bt_clen = zeroElim(bt_c, 4), bt_alen = zeroElim(bt_a, 4);
    const int ct_alen = zeroElim(ct_a, 4), ct_blen = zeroElim(ct_b, 4);
    double bctt[8], catt[8], abtt[8];
    const int bcttlen = sumZ(bt_clen, bt_c, ct_blen, ct_b, bctt);
    const int cattlen = sumZ(ct_alen, ct_a, at_clen, at_c, catt);
    const int abttlen = sumZ(at_blen, at_b, bt_alen, bt_a, abtt);

    double w[16];
    add(scaleZ(bcttlen, bctt, adz, w), w);
    add(scaleZ(cattlen, catt, bdz, w), w);
    add(scaleZ(abttlen, abtt, cdz, w), w);
    if (adztail != 0.0)
        add(scaleZ(4, bc, adztail, w), w);
    if (bdztail != 0.0)
        add(scaleZ(4, ca, bdztail, w), w);
    if (cdztail != 0.0)
        add(scaleZ(4, ab, cdztail, w), w);

    // xtail * ytail * (z of the third point), then the same times its z tail.
    auto tailTerm = [&](double xt, double yt, double z, double ztail) {
        if (xt == 0.0 || yt == 0.0)
            return;
        double p[2];
        twoProduct(xt, yt, p[1], p[0]);
        add(scaleZ(2, p, z, w), w);
        if (ztail != 0.0)
            add(scaleZ(2, p, ztail, w), w);
    };
    tailTerm(adxtail, bdytail, cdz, cdztail);
    tailTerm(-adxtail, cdytail, bdz, bdztail);
    tailTerm(bdxtail, cdytail, adz, adztail);
    tailTerm(-bdxtail, adytail, cdz, cdztail);
    tailTerm(cdxtail, adytail, bdz, bdztail);
    tailTerm(-cdxtail, bdytail, adz, adztail);

    if (adztail != 0.0)
        add(scaleZ(bcttlen, bctt, adztail, w), w);
    if (bdztail != 0.0)
        add(scaleZ(cattlen, catt, bdztail, w), w);
    if (cdztail != 0.0)
        add(scaleZ(abttlen, abtt, cdztail, w), w);
    return finnow[finlength - 1];
}

// Whether every coordinate difference of the points to the last is an integer of magnitude at
// most limit and was computed without round-off. The caller's limit keeps every product and sum of
// its stage A determinant below 2^53, so that determinant is then exact: zero there is the exact
// zero that stage B finds, from the exact minors, and returns once it sees the tails are zero.
inline bool smallExactIntegerDifferences(const double *const *p, int points, int dims, double limit)
{
    constexpr double kRound = 6755399441055744.0;  // 1.5 * 2^52: adding and subtracting it rounds to an integer
    const double *last = p[points - 1];
    for (int i = 0; i + 1 < points; ++i)
        for (int c = 0; c < dims; ++c) {
            const double a = p[i][c], b = last[c], d = a - b;
            double tail;
            twoDiffTail(a, b, d, tail);
            if (!(std::fabs(d) <= limit) || nonzero(tail) || (d + kRound) - kRound != d)
                return false;
        }
    return true;
}

template <class Trace>
double orient3dT(const double *pa, const double *pb, const double *pc, const double *pd, Trace trace)
{
    trace(0);
    const double adx = pa[0] - pd[0], bdx = pb[0] - pd[0], cdx = pc[0] - pd[0];
    const double ady = pa[1] - pd[1], bdy = pb[1] - pd[1], cdy = pc[1] - pd[1];
    const double adz = pa[2] - pd[2], bdz = pb[2] - pd[2], cdz = pc[2] - pd[2];

    const double bdxcdy = bdx * cdy, cdxbdy = cdx * bdy;
    const double cdxady = cdx * ady, adxcdy = adx * cdy;
    const double adxbdy = adx * bdy, bdxady = bdx * ady;

    const double det = adz * (bdxcdy - cdxbdy) + bdz * (cdxady - adxcdy) + cdz * (adxbdy - bdxady);
    const double permanent = (std::fabs(bdxcdy) + std::fabs(cdxbdy)) * std::fabs(adz) +
                             (std::fabs(cdxady) + std::fabs(adxcdy)) * std::fabs(bdz) +
                             (std::fabs(adxbdy) + std::fabs(bdxady)) * std::fabs(cdz);
    const double errbound = g.o3derrboundA * permanent;
    if ((det > errbound) || (-det > errbound))
        return det;
    // Non-finite input (or overflow) would only run the expansions on NaN.
    if (!std::isfinite(permanent))
        return std::numeric_limits<double>::quiet_NaN();
    // Products of three differences up to 2^16 and their sums stay below 2^51.
    const double *const points[] = {pa, pb, pc, pd};
    if (det == 0.0 && smallExactIntegerDifferences(points, 4, 3, 65536.0)) {
        trace(1);
        return 0.0;
    }
    return orient3dAdaptT(pa, pb, pc, pd, permanent, trace);
}


// The merges of stage B, two independent ones at a time: side by side with sentinels on the fused
// path in the flat form, one after the other otherwise. Inputs have two spare slots.
template <class P, bool Flat>
inline void mergeTwo(int alen, double *a, int blen, double *b, double *h, int &hlen, int clen, double *c, int dlen,
                     double *d, double *k, int &klen)
{
#if defined(ZY_PREDICATES_FUSED) && defined(__SSE2__)
    if constexpr (Flat && std::is_same<P, FusedFactors>::value) {
        mergeFinitePair(alen, a, blen, b, h, hlen, clen, c, dlen, d, k, klen);
        return;
    }
#endif
    hlen = fastSumAs<true, Flat>(alen, a, blen, b, h);
    klen = fastSumAs<true, Flat>(clen, c, dlen, d, k);
}

template <class P, bool Flat>
inline int mergeOne(int elen, double *e, int flen, double *f, double *h)
{
#if defined(ZY_PREDICATES_FUSED) && defined(__SSE2__)
    if constexpr (Flat && std::is_same<P, FusedFactors>::value)
        return mergeFinite(elen, e, flen, f, h);
#endif
    return fastSumAs<true, Flat>(elen, e, flen, f, h);
}

// In fin the sum of each in-circle minor (without its zero components) times the lift of its
// point, dx^2 + dy^2, exactly; f holds adx, ady, bdx, bdy, cdx, cdy prepared. Every point's
// scalings come first, so that those of different points, and then independent merges, overlap.
template <class P, bool Flat>
inline int incircleLiftedAs(const double *const *m, const int *mlen, const typename P::F *f, double *fin)
{
    double t2[3][18], t4[3][18], adet[34], bdet[34], cdet[34], abdet[66];
    int l2[3], l4[3], alen, blen, clen, ablen;
    for (int k = 0; k < 3; ++k) {
        double t1[8], t3[8];
        int l1, l3;
        scaleBoth<P, Flat>(mlen[k], m[k], f[2 * k], f[2 * k + 1], t1, l1, t3, l3);
        l2[k] = scaleByAs<true, P, Flat>(l1, t1, f[2 * k], t2[k]);
        l4[k] = scaleByAs<true, P, Flat>(l3, t3, f[2 * k + 1], t4[k]);
    }
    mergeTwo<P, Flat>(l2[0], t2[0], l4[0], t4[0], adet, alen, l2[1], t2[1], l4[1], t4[1], bdet, blen);
    mergeTwo<P, Flat>(alen, adet, blen, bdet, abdet, ablen, l2[2], t2[2], l4[2], t4[2], cdet, clen);
    return mergeOne<P, Flat>(ablen, abdet, clen, cdet, fin);
}

// The minors' nonzero components in all from which stage B writes its expansions flat: points
// rounded from random circles and spheres have more, the near-degenerate fixed sets fewer.
constexpr int kFlatIncircle = 7, kFlatInsphere = 12;

// Stage B of the in-circle test: the exact minors, and in fin the sum of each minor times the
// lift of its point, dx^2 + dy^2, exactly; returns the length of fin. d holds adx, ady, bdx, bdy,
// cdx, cdy. The minors' zero components are left out first: scaling passes a zero component
// through without changing anything, so the products come out the same, and near-degenerate
// input often has exact 2 x 2 products with zero low parts.
template <class P>
inline int incircleLifted(const double *d, double *bc, double *ca, double *ab, double *fin)
{
    const typename P::F f[6] = {P::factor(d[0]), P::factor(d[1]), P::factor(d[2]),
                                P::factor(d[3]), P::factor(d[4]), P::factor(d[5])};
    exactMinorsOf<P>(f, bc, ca, ab);
    // Copied a component at a time: a block copy of the minors just stored would wait for their
    // stores to complete.
    double mbc[4], mca[4], mab[4];
    const double *const m[3] = {mbc, mca, mab};
    const int mlen[3] = {zeroElim(bc, 4, mbc), zeroElim(ca, 4, mca), zeroElim(ab, 4, mab)};
    return mlen[0] + mlen[1] + mlen[2] >= kFlatIncircle ? incircleLiftedAs<P, true>(m, mlen, f, fin)
                                                         : incircleLiftedAs<P, false>(m, mlen, f, fin);
}

#ifdef ZY_PREDICATES_FUSED
// Stage B with fused error terms, everything inlined so that it is all compiled for the
// instruction. Bit for bit the same as the split form while productsExact holds.
__attribute__((target("fma"), flatten, noinline)) int incircleLiftedFused(const double *d, double *bc, double *ca,
                                                                           double *ab, double *fin)
{
    return incircleLifted<FusedFactors>(d, bc, ca, ab, fin);
}

// Whether each of the n values has magnitude in [lo, hi], or is zero where zero is allowed.
// Magnitudes compare as their bit patterns, so the range is one unsigned comparison; NaN falls
// outside it.
inline bool magnitudesWithin(const double *d, int n, double lo, double hi, bool zeroToo)
{
    auto bits = [](double v) {
        uint64_t b;
        std::memcpy(&b, &v, sizeof b);
        return b & ~(uint64_t(1) << 63);
    };
    const uint64_t low = bits(lo), span = bits(hi) - low;
    bool ok = true;
    for (int i = 0; i < n; ++i) {
        const uint64_t b = bits(d[i]);
        ok &= (b - low <= span) | (zeroToo & (b == 0));
    }
    return ok;
}

// Every product of stage B is exact, split or fused, while each difference is zero or of
// magnitude in [2^-200, 2^200]. All its values are then multiples of 2^-252 (differences),
// 2^-504 (minors), 2^-756 (minors times dx or dy), so the exponents of the two factors of each
// product add up to at least -956, above the -970 below which an error term could underflow; and
// nothing comes near overflow.
inline bool productsExact(const double *d)
{
    return magnitudesWithin(d, 6, 0x1p-200, 0x1p200, true);
}
#endif

template <class Trace>
double incircleAdaptT(const double *pa, const double *pb, const double *pc, const double *pd, double permanent,
                      Trace trace)
{
    trace(1);
    const double adx = pa[0] - pd[0], bdx = pb[0] - pd[0], cdx = pc[0] - pd[0];
    const double ady = pa[1] - pd[1], bdy = pb[1] - pd[1], cdy = pc[1] - pd[1];

    const double d[6] = {adx, ady, bdx, bdy, cdx, cdy};
    double bc[4], ca[4], ab[4], fin[96];
#ifdef ZY_PREDICATES_FUSED
    const int finlength = hasFusedMultiplyAdd && productsExact(d) ? incircleLiftedFused(d, bc, ca, ab, fin)
                                                                  : incircleLifted<SplitFactors>(d, bc, ca, ab, fin);
#else
    const int finlength = incircleLifted<SplitFactors>(d, bc, ca, ab, fin);
#endif

    double det = estimateSum(finlength, fin);
    double errbound = g.iccerrboundB * permanent;
    if ((det >= errbound) || (-det >= errbound))
        return det;

    double adxtail, bdxtail, cdxtail, adytail, bdytail, cdytail;
    twoDiffTail(pa[0], pd[0], adx, adxtail);
    twoDiffTail(pa[1], pd[1], ady, adytail);
    twoDiffTail(pb[0], pd[0], bdx, bdxtail);
    twoDiffTail(pb[1], pd[1], bdy, bdytail);
    twoDiffTail(pc[0], pd[0], cdx, cdxtail);
    twoDiffTail(pc[1], pd[1], cdy, cdytail);
    if ((adxtail == 0.0) && (bdxtail == 0.0) && (cdxtail == 0.0) && (adytail == 0.0) && (bdytail == 0.0) &&
        (cdytail == 0.0))
        return det;

    trace(2);
    errbound = g.iccerrboundC * permanent + g.resulterrbound * std::fabs(det);
    det += ((adx * adx + ady * ady) * ((bdx * cdytail + cdy * bdxtail) - (bdy * cdxtail + cdx * bdytail)) +
            2.0 * (adx * adxtail + ady * adytail) * (bdx * cdy - bdy * cdx)) +
           ((bdx * bdx + bdy * bdy) * ((cdx * adytail + ady * cdxtail) - (cdy * adxtail + adx * cdytail)) +
            2.0 * (bdx * bdxtail + bdy * bdytail) * (cdx * ady - cdy * adx)) +
           ((cdx * cdx + cdy * cdy) * ((adx * bdytail + bdy * adxtail) - (ady * bdxtail + bdx * adytail)) +
            2.0 * (cdx * cdxtail + cdy * cdytail) * (adx * bdy - ady * bdx));
    if ((det >= errbound) || (-det >= errbound))
        return det;

    trace(3);
    // Exactly, the lifts are (dx + dxtail)^2 + (dy + dytail)^2 = L0 + L1 and the minors are the
    // rounded-difference minors plus their tail parts T; B holds the sum of L0 times the
    // rounded minors, so what is left to add is L0·T + L1·minor + L1·T for each point.
    auto prod = [](double a, double b) {
        Exp<2> e;
        twoProduct(a, b, e.v[1], e.v[0]);
        e.n = 2;
        return e;
    };
    auto lift0 = [](double dx, double dy) {
        Exp<2> x, y;
        square(dx, x.v[1], x.v[0]);
        square(dy, y.v[1], y.v[0]);
        x.n = y.n = 2;
        return x + y;
    };
    auto lift1 = [&](double dx, double dxtail, double dy, double dytail) {
        return (prod(2.0 * dx, dxtail) + prod(dxtail, dxtail)) + (prod(2.0 * dy, dytail) + prod(dytail, dytail));
    };
    // Tail part of (px + pxt)(qy + qyt) - (qx + qxt)(py + pyt).
    auto minorTail = [&](double px, double pxt, double py, double pyt, double qx, double qxt, double qy, double qyt) {
        return ((prod(px, qyt) + prod(pxt, qy)) + prod(pxt, qyt)) - ((prod(qx, pyt) + prod(qxt, py)) + prod(qxt, pyt));
    };
    auto asExp = [](const double *m) {
        Exp<4> e;
        std::copy(m, m + 4, e.v);
        e.n = 4;
        return e;
    };
    auto term = [&](double dx, double dxt, double dy, double dyt, const double *minor, const Exp<12> &tail) {
        const auto l1 = lift1(dx, dxt, dy, dyt);
        return (lift0(dx, dy) * tail + l1 * asExp(minor)) + l1 * tail;
    };
    Exp<96> total;
    std::copy(fin, fin + finlength, total.v);
    total.n = finlength;
    const auto ta = term(adx, adxtail, ady, adytail, bc,
                         minorTail(bdx, bdxtail, bdy, bdytail, cdx, cdxtail, cdy, cdytail));
    const auto tb = term(bdx, bdxtail, bdy, bdytail, ca,
                         minorTail(cdx, cdxtail, cdy, cdytail, adx, adxtail, ady, adytail));
    const auto tc = term(cdx, cdxtail, cdy, cdytail, ab,
                         minorTail(adx, adxtail, ady, adytail, bdx, bdxtail, bdy, bdytail));
    return ((total + ta) + (tb + tc)).top();
}

template <class Trace>
double incircleT(const double *pa, const double *pb, const double *pc, const double *pd, Trace trace)
{
    trace(0);
    const double adx = pa[0] - pd[0], bdx = pb[0] - pd[0], cdx = pc[0] - pd[0];
    const double ady = pa[1] - pd[1], bdy = pb[1] - pd[1], cdy = pc[1] - pd[1];

    const double bdxcdy = bdx * cdy, cdxbdy = cdx * bdy;
    const double alift = adx * adx + ady * ady;
    const double cdxady = cdx * ady, adxcdy = adx * cdy;
    const double blift = bdx * bdx + bdy * bdy;
    const double adxbdy = adx * bdy, bdxady = bdx * ady;
    const double clift = cdx * cdx + cdy * cdy;

    const double det = alift * (bdxcdy - cdxbdy) + blift * (cdxady - adxcdy) + clift * (adxbdy - bdxady);
    const double permanent = (std::fabs(bdxcdy) + std::fabs(cdxbdy)) * alift +
                             (std::fabs(cdxady) + std::fabs(adxcdy)) * blift +
                             (std::fabs(adxbdy) + std::fabs(bdxady)) * clift;
    const double errbound = g.iccerrboundA * permanent;
    if ((det > errbound) || (-det > errbound))
        return det;
    if (!std::isfinite(permanent))
        return std::numeric_limits<double>::quiet_NaN();
    // Products of four differences up to 2^12 and their sums stay below 2^52.
    const double *const points[] = {pa, pb, pc, pd};
    if (det == 0.0 && smallExactIntegerDifferences(points, 4, 2, 4096.0)) {
        trace(1);
        return 0.0;
    }
    return incircleAdaptT(pa, pb, pc, pd, permanent, trace);
}


#if defined(ZY_PREDICATES_FUSED) && defined(__SSE2__)
// Stage B of the in-sphere test on the fused path in the flat form, as insphereLiftedAs below
// computes it, with the scalings of two cofactors or two points done first so that their merges
// can go side by side. Every merge input has two spare slots for the merges' sentinels. A call of
// its own, compiled for the instruction: its frame is large, and the branchy form beside it on
// near-degenerate input should not pay for it.
__attribute__((target("fma"), flatten, noinline)) int insphereLiftedPaired(const double *d, const FusedFactors::F *f,
                                                                          const double *const *m, const int *mlen,
                                                                          double *fin)
{
    using P = FusedFactors;
    // The cofactors abc, bcd, cda, dab as z1*m1 + z2*m2 + z3*m3; m holds ab, bc, cd, da, ac, bd.
    const int minorOf[4][3] = {{1, 4, 0}, {2, 5, 1}, {3, 4, 2}, {0, 5, 3}};
    const double zOf[4][3] = {{d[2], -d[5], d[8]}, {d[5], -d[8], d[11]}, {d[8], d[11], d[2]}, {d[11], d[2], d[5]}};
    double terms[4][3][10], sum12[4][18], cof[4][24];
    int tlen[4][3], len12[4], coflen[4];
    for (int c = 0; c < 4; ++c)
        for (int t = 0; t < 3; ++t)
            tlen[c][t] = scaleByAs<true, P, true>(mlen[minorOf[c][t]], m[minorOf[c][t]], P::factor(zOf[c][t]),
                                                  terms[c][t]);
    for (int c = 0; c < 4; c += 2)
        mergeFinitePair(tlen[c][0], terms[c][0], tlen[c][1], terms[c][1], sum12[c], len12[c], tlen[c + 1][0],
                        terms[c + 1][0], tlen[c + 1][1], terms[c + 1][1], sum12[c + 1], len12[c + 1]);
    for (int c = 0; c < 4; c += 2)
        mergeFinitePair(len12[c], sum12[c], tlen[c][2], terms[c][2], cof[c], coflen[c], len12[c + 1], sum12[c + 1],
                        tlen[c + 1][2], terms[c + 1][2], cof[c + 1], coflen[c + 1]);
    for (int i = 0; i < coflen[1]; ++i)
        cof[1][i] = -cof[1][i];
    for (int i = 0; i < coflen[3]; ++i)
        cof[3][i] = -cof[3][i];

    // Each point's cofactor times x^2, y^2 and z^2 of it (a takes -bcd, b cda, c -dab, d abc).
    const int cofOf[4] = {1, 2, 3, 0};
    double det[4][290];
    int detlen[4];
    for (int p = 0; p < 4; p += 2) {
        double sq[2][3][98], sum[2][194];
        int sqlen[2][3], sumlen[2];
        for (int k = 0; k < 2; ++k) {
            const double *e = cof[cofOf[p + k]];
            const int n = coflen[cofOf[p + k]];
            const P::F *q = f + 3 * (p + k);
            double once[3][48];
            int oncelen[3];
            scaleBoth<P, true>(n, e, q[0], q[1], once[0], oncelen[0], once[1], oncelen[1]);
            oncelen[2] = scaleByAs<true, P, true>(n, e, q[2], once[2]);
            for (int x = 0; x < 3; ++x)
                sqlen[k][x] = scaleByAs<true, P, true>(oncelen[x], once[x], q[x], sq[k][x]);
        }
        mergeFinitePair(sqlen[0][0], sq[0][0], sqlen[0][1], sq[0][1], sum[0], sumlen[0], sqlen[1][0], sq[1][0],
                        sqlen[1][1], sq[1][1], sum[1], sumlen[1]);
        mergeFinitePair(sumlen[0], sum[0], sqlen[0][2], sq[0][2], det[p], detlen[p], sumlen[1], sum[1], sqlen[1][2],
                        sq[1][2], det[p + 1], detlen[p + 1]);
    }
    double abdet[578], cddet[578];
    int ablen, cdlen;
    mergeFinitePair(detlen[0], det[0], detlen[1], det[1], abdet, ablen, detlen[2], det[2], detlen[3], det[3], cddet,
                    cdlen);
    return mergeFinite(ablen, abdet, cdlen, cddet, fin);
}
#endif

// Stage B of the in-sphere test from the minors without their zero components (ab, bc, cd, da,
// ac, bd): in fin the sum of each 3 x 3 cofactor times the lift of its point, exactly.
template <class P, bool Flat>
inline int insphereLiftedAs(const double *d, const typename P::F *f, const double *const *m, const int *mlen,
                            double *fin)
{
#if defined(ZY_PREDICATES_FUSED) && defined(__SSE2__)
    if constexpr (Flat && std::is_same<P, FusedFactors>::value)
        return insphereLiftedPaired(d, f, m, mlen, fin);
#endif
    // z1*m1 + z2*m2 + z3*m3, exactly.
    auto cofactor = [](const double *m1, int n1, double z1, const double *m2, int n2, double z2, const double *m3,
                       int n3, double z3, double *out) {
        double t1[8], t2[8], t3[8], t12[16];
        const int l1 = scaleByAs<true, P, Flat>(n1, m1, P::factor(z1), t1);
        const int l2 = scaleByAs<true, P, Flat>(n2, m2, P::factor(z2), t2);
        const int l3 = scaleByAs<true, P, Flat>(n3, m3, P::factor(z3), t3);
        const int l12 = fastSumAs<true, Flat>(l1, t1, l2, t2, t12);
        return fastSumAs<true, Flat>(l12, t12, l3, t3, out);
    };
    double abc[24], bcd[24], cda[24], dab[24];
    // m holds ab, bc, cd, da, ac, bd.
    const int abclen = cofactor(m[1], mlen[1], d[2], m[4], mlen[4], -d[5], m[0], mlen[0], d[8], abc);
    const int bcdlen = cofactor(m[2], mlen[2], d[5], m[5], mlen[5], -d[8], m[1], mlen[1], d[11], bcd);
    const int cdalen = cofactor(m[3], mlen[3], d[8], m[4], mlen[4], d[11], m[2], mlen[2], d[2], cda);
    const int dablen = cofactor(m[0], mlen[0], d[11], m[5], mlen[5], d[2], m[3], mlen[3], d[5], dab);

    // m * (x^2 + y^2 + z^2), exactly.
    auto lifted = [](const double *e, int n, const typename P::F *q, double *out) {
        double t1[48], t2[96], t3[48], t4[96], t5[48], t6[96], t12[192];
        int l1, l3;
        scaleBoth<P, Flat>(n, e, q[0], q[1], t1, l1, t3, l3);
        const int l5 = scaleByAs<true, P, Flat>(n, e, q[2], t5);
        const int l2 = scaleByAs<true, P, Flat>(l1, t1, q[0], t2);
        const int l4 = scaleByAs<true, P, Flat>(l3, t3, q[1], t4);
        const int l6 = scaleByAs<true, P, Flat>(l5, t5, q[2], t6);
        const int l12 = fastSumAs<true, Flat>(l2, t2, l4, t4, t12);
        return fastSumAs<true, Flat>(l12, t12, l6, t6, out);
    };
    double adet[288], bdet[288], cdet[288], ddet[288], abdet[576], cddet[576];
    for (int i = 0; i < bcdlen; ++i)
        bcd[i] = -bcd[i];
    for (int i = 0; i < dablen; ++i)
        dab[i] = -dab[i];
    const int alen = lifted(bcd, bcdlen, f, adet);
    const int blen = lifted(cda, cdalen, f + 3, bdet);
    const int clen = lifted(dab, dablen, f + 6, cdet);
    const int dlen = lifted(abc, abclen, f + 9, ddet);
    const int ablen = fastSumAs<true, Flat>(alen, adet, blen, bdet, abdet);
    const int cdlen = fastSumAs<true, Flat>(clen, cdet, dlen, ddet, cddet);
    return fastSumAs<true, Flat>(ablen, abdet, cdlen, cddet, fin);
}

// Stage B of the in-sphere test: the exact minors ab, bc, cd, da, ac, bd (four components each, in
// minors) and in fin the sum of each 3 x 3 cofactor times the lift of its point, exactly; returns
// the length of fin. d holds aex, aey, aez, bex, ... dez.
template <class P>
inline int insphereLifted(const double *d, double *minors, double *fin)
{
    typename P::F f[12];
    for (int i = 0; i < 12; ++i)
        f[i] = P::factor(d[i]);
    const auto &aex = f[0], &aey = f[1], &bex = f[3], &bey = f[4], &cex = f[6], &cey = f[7], &dex = f[9],
               &dey = f[10];
    double *ab = minors, *bc = minors + 4, *cd = minors + 8, *da = minors + 12, *ac = minors + 16, *bd = minors + 20;
    productDiffOf<P>(aex, bey, bex, aey, ab);
    productDiffOf<P>(bex, cey, cex, bey, bc);
    productDiffOf<P>(cex, dey, dex, cey, cd);
    productDiffOf<P>(dex, aey, aex, dey, da);
    productDiffOf<P>(aex, cey, cex, aey, ac);
    productDiffOf<P>(bex, dey, dex, bey, bd);

    // The minors without their zero components, which scaling would only pass through.
    double abz[4], bcz[4], cdz[4], daz[4], acz[4], bdz[4];
    const double *const m[6] = {abz, bcz, cdz, daz, acz, bdz};
    const int mlen[6] = {zeroElim(ab, 4, abz), zeroElim(bc, 4, bcz), zeroElim(cd, 4, cdz),
                         zeroElim(da, 4, daz), zeroElim(ac, 4, acz), zeroElim(bd, 4, bdz)};
    int total = 0;
    for (int i = 0; i < 6; ++i)
        total += mlen[i];
    return total >= kFlatInsphere ? insphereLiftedAs<P, true>(d, f, m, mlen, fin)
                                  : insphereLiftedAs<P, false>(d, f, m, mlen, fin);
}

#ifdef ZY_PREDICATES_FUSED
// Stage B with fused error terms, compiled for the instruction; bit for bit the split form's while
// insphereProductsExact holds.
__attribute__((target("fma"), flatten, noinline)) int insphereLiftedFused(const double *d, double *minors,
                                                                           double *fin)
{
    return insphereLifted<FusedFactors>(d, minors, fin);
}

// Every product of the in-sphere stage B is exact, split or fused, while every difference has
// magnitude in [2^-160, 2^160]: its values are then multiples of 2^-212 (differences), 2^-424
// (minors), 2^-636 (cofactors), 2^-848 and 2^-1060 (times x, y or z once and twice), above the
// 2^-1074 below which an error term could be lost, and stay below 2^810. A zero difference is left
// to the split form: there a zero error term may have the other sign, which a zero factor carries
// into a zero result.
inline bool insphereProductsExact(const double *d)
{
    return magnitudesWithin(d, 12, 0x1p-160, 0x1p160, false);
}
#endif

template <class Trace>
double insphereAdaptT(const double *pa, const double *pb, const double *pc, const double *pd, const double *pe,
                      double permanent, Trace trace)
{
    trace(1);
    const double aex = pa[0] - pe[0], bex = pb[0] - pe[0], cex = pc[0] - pe[0], dex = pd[0] - pe[0];
    const double aey = pa[1] - pe[1], bey = pb[1] - pe[1], cey = pc[1] - pe[1], dey = pd[1] - pe[1];
    const double aez = pa[2] - pe[2], bez = pb[2] - pe[2], cez = pc[2] - pe[2], dez = pd[2] - pe[2];

    const double d[12] = {aex, aey, aez, bex, bey, bez, cex, cey, cez, dex, dey, dez};
    double minors[24], fin[1152];
#ifdef ZY_PREDICATES_FUSED
    const int finlength = hasFusedMultiplyAdd && insphereProductsExact(d) ? insphereLiftedFused(d, minors, fin)
                                                                          : insphereLifted<SplitFactors>(d, minors, fin);
#else
    const int finlength = insphereLifted<SplitFactors>(d, minors, fin);
#endif
    const double *ab = minors, *bc = minors + 4, *cd = minors + 8, *da = minors + 12, *ac = minors + 16,
                 *bd = minors + 20;

    double det = estimateSum(finlength, fin);
    double errbound = g.isperrboundB * permanent;
    if ((det >= errbound) || (-det >= errbound))
        return det;

    double aextail, bextail, cextail, dextail, aeytail, beytail, ceytail, deytail, aeztail, beztail, ceztail,
        deztail;
    twoDiffTail(pa[0], pe[0], aex, aextail);
    twoDiffTail(pa[1], pe[1], aey, aeytail);
    twoDiffTail(pa[2], pe[2], aez, aeztail);
    twoDiffTail(pb[0], pe[0], bex, bextail);
    twoDiffTail(pb[1], pe[1], bey, beytail);
    twoDiffTail(pb[2], pe[2], bez, beztail);
    twoDiffTail(pc[0], pe[0], cex, cextail);
    twoDiffTail(pc[1], pe[1], cey, ceytail);
    twoDiffTail(pc[2], pe[2], cez, ceztail);
    twoDiffTail(pd[0], pe[0], dex, dextail);
    twoDiffTail(pd[1], pe[1], dey, deytail);
    twoDiffTail(pd[2], pe[2], dez, deztail);
    if ((aextail == 0.0) && (aeytail == 0.0) && (aeztail == 0.0) && (bextail == 0.0) && (beytail == 0.0) &&
        (beztail == 0.0) && (cextail == 0.0) && (ceytail == 0.0) && (ceztail == 0.0) && (dextail == 0.0) &&
        (deytail == 0.0) && (deztail == 0.0))
        return det;

    trace(2);
    errbound = g.isperrboundC * permanent + g.resulterrbound * std::fabs(det);
    // First-order terms of the tails: the rounded minors and their derivatives.
    const double ab3 = estimateSum(4, ab), bc3 = estimateSum(4, bc), cd3 = estimateSum(4, cd);
    const double da3 = estimateSum(4, da), ac3 = estimateSum(4, ac), bd3 = estimateSum(4, bd);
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

    trace(3);
    return insphereexact(pa, pb, pc, pd, pe);
}

template <class Trace>
double insphereT(const double *pa, const double *pb, const double *pc, const double *pd, const double *pe,
                 Trace trace)
{
    trace(0);
    const double aex = pa[0] - pe[0], bex = pb[0] - pe[0], cex = pc[0] - pe[0], dex = pd[0] - pe[0];
    const double aey = pa[1] - pe[1], bey = pb[1] - pe[1], cey = pc[1] - pe[1], dey = pd[1] - pe[1];
    const double aez = pa[2] - pe[2], bez = pb[2] - pe[2], cez = pc[2] - pe[2], dez = pd[2] - pe[2];

    const double aexbey = aex * bey, bexaey = bex * aey, ab = aexbey - bexaey;
    const double bexcey = bex * cey, cexbey = cex * bey, bc = bexcey - cexbey;
    const double cexdey = cex * dey, dexcey = dex * cey, cd = cexdey - dexcey;
    const double dexaey = dex * aey, aexdey = aex * dey, da = dexaey - aexdey;
    const double aexcey = aex * cey, cexaey = cex * aey, ac = aexcey - cexaey;
    const double bexdey = bex * dey, dexbey = dex * bey, bd = bexdey - dexbey;

    const double abc = aez * bc - bez * ac + cez * ab;
    const double bcd = bez * cd - cez * bd + dez * bc;
    const double cda = cez * da + dez * ac + aez * cd;
    const double dab = dez * ab + aez * bd + bez * da;

    const double alift = aex * aex + aey * aey + aez * aez;
    const double blift = bex * bex + bey * bey + bez * bez;
    const double clift = cex * cex + cey * cey + cez * cez;
    const double dlift = dex * dex + dey * dey + dez * dez;

    const double det = (dlift * abc - clift * dab) + (blift * cda - alift * bcd);

    const double aezp = std::fabs(aez), bezp = std::fabs(bez), cezp = std::fabs(cez), dezp = std::fabs(dez);
    const double abp = std::fabs(aexbey) + std::fabs(bexaey);
    const double bcp = std::fabs(bexcey) + std::fabs(cexbey);
    const double cdp = std::fabs(cexdey) + std::fabs(dexcey);
    const double dap = std::fabs(dexaey) + std::fabs(aexdey);
    const double acp = std::fabs(aexcey) + std::fabs(cexaey);
    const double bdp = std::fabs(bexdey) + std::fabs(dexbey);
    const double permanent = (cdp * bezp + bdp * cezp + bcp * dezp) * alift +
                             (dap * cezp + acp * dezp + cdp * aezp) * blift +
                             (abp * dezp + bdp * aezp + dap * bezp) * clift +
                             (bcp * aezp + acp * bezp + abp * cezp) * dlift;
    const double errbound = g.isperrboundA * permanent;
    if ((det > errbound) || (-det > errbound))
        return det;
    if (!std::isfinite(permanent))
        return std::numeric_limits<double>::quiet_NaN();
    // Products of five differences up to 2^9 and their sums stay below 2^53.
    const double *const points[] = {pa, pb, pc, pd, pe};
    if (det == 0.0 && smallExactIntegerDifferences(points, 5, 3, 512.0)) {
        trace(1);
        return 0.0;
    }
    return insphereAdaptT(pa, pb, pc, pd, pe, permanent, trace);
}

} // namespace

void initPredicates()
{
    double half = 0.5;
    double e = 1.0, s = 1.0, check = 1.0, lastcheck;
    bool everyOther = true;
    do {
        lastcheck = check;
        e *= half;
        g.epsilon = e;
        if (everyOther)
            s *= 2.0;
        everyOther = !everyOther;
        check = 1.0 + e;
    } while ((check != 1.0) && (check != lastcheck));
    g.splitter = s + 1.0;
    g.resulterrbound = (3.0 + 8.0 * e) * e;
    g.ccwerrboundA = (3.0 + 16.0 * e) * e;
    g.ccwerrboundB = (2.0 + 12.0 * e) * e;
    g.ccwerrboundC = (9.0 + 64.0 * e) * e * e;
    g.o3derrboundA = (7.0 + 56.0 * e) * e;
    g.o3derrboundB = (3.0 + 28.0 * e) * e;
    g.o3derrboundC = (26.0 + 288.0 * e) * e * e;
    g.iccerrboundA = (10.0 + 96.0 * e) * e;
    g.iccerrboundB = (4.0 + 48.0 * e) * e;
    g.iccerrboundC = (44.0 + 576.0 * e) * e * e;
    g.isperrboundA = (16.0 + 224.0 * e) * e;
    g.isperrboundB = (5.0 + 72.0 * e) * e;
    g.isperrboundC = (71.0 + 1408.0 * e) * e * e;
}

const Parameters &parameters()
{
    return g;
}

// ---- adaptive tests ----

double orient2d(const double *pa, const double *pb, const double *pc)
{
    return orient2dT(pa, pb, pc, NoTrace{});
}
double orient3d(const double *pa, const double *pb, const double *pc, const double *pd)
{
    return orient3dT(pa, pb, pc, pd, NoTrace{});
}
double incircle(const double *pa, const double *pb, const double *pc, const double *pd)
{
    return incircleT(pa, pb, pc, pd, NoTrace{});
}
double insphere(const double *pa, const double *pb, const double *pc, const double *pd, const double *pe)
{
    return insphereT(pa, pb, pc, pd, pe, NoTrace{});
}
double orient2dadapt(const double *pa, const double *pb, const double *pc, double detsum)
{
    return orient2dAdaptT(pa, pb, pc, detsum, NoTrace{});
}
double orient3dadapt(const double *pa, const double *pb, const double *pc, const double *pd, double permanent)
{
    return orient3dAdaptT(pa, pb, pc, pd, permanent, NoTrace{});
}
double incircleadapt(const double *pa, const double *pb, const double *pc, const double *pd, double permanent)
{
    return incircleAdaptT(pa, pb, pc, pd, permanent, NoTrace{});
}
double insphereadapt(const double *pa, const double *pb, const double *pc, const double *pd, const double *pe,
                     double permanent)
{
    return insphereAdaptT(pa, pb, pc, pd, pe, permanent, NoTrace{});
}

double orient2dStaged(const double *pa, const double *pb, const double *pc, int &stage)
{
    return orient2dT(pa, pb, pc, StageTrace{&stage});
}
double orient3dStaged(const double *pa, const double *pb, const double *pc, const double *pd, int &stage)
{
    return orient3dT(pa, pb, pc, pd, StageTrace{&stage});
}
double incircleStaged(const double *pa, const double *pb, const double *pc, const double *pd, int &stage)
{
    return incircleT(pa, pb, pc, pd, StageTrace{&stage});
}
double insphereStaged(const double *pa, const double *pb, const double *pc, const double *pd, const double *pe,
                      int &stage)
{
    return insphereT(pa, pb, pc, pd, pe, StageTrace{&stage});
}

// ---- fast forms ----

double orient2dfast(const double *pa, const double *pb, const double *pc)
{
    const double acx = pa[0] - pc[0], bcx = pb[0] - pc[0];
    const double acy = pa[1] - pc[1], bcy = pb[1] - pc[1];
    return acx * bcy - acy * bcx;
}

double orient3dfast(const double *pa, const double *pb, const double *pc, const double *pd)
{
    const double adx = pa[0] - pd[0], bdx = pb[0] - pd[0], cdx = pc[0] - pd[0];
    const double ady = pa[1] - pd[1], bdy = pb[1] - pd[1], cdy = pc[1] - pd[1];
    const double adz = pa[2] - pd[2], bdz = pb[2] - pd[2], cdz = pc[2] - pd[2];
    return adx * (bdy * cdz - bdz * cdy) + bdx * (cdy * adz - cdz * ady) + cdx * (ady * bdz - adz * bdy);
}

double incirclefast(const double *pa, const double *pb, const double *pc, const double *pd)
{
    const double adx = pa[0] - pd[0], ady = pa[1] - pd[1];
    const double bdx = pb[0] - pd[0], bdy = pb[1] - pd[1];
    const double cdx = pc[0] - pd[0], cdy = pc[1] - pd[1];
    const double abdet = adx * bdy - bdx * ady;
    const double bcdet = bdx * cdy - cdx * bdy;
    const double cadet = cdx * ady - adx * cdy;
    const double alift = adx * adx + ady * ady;
    const double blift = bdx * bdx + bdy * bdy;
    const double clift = cdx * cdx + cdy * cdy;
    return alift * bcdet + blift * cadet + clift * abdet;
}

double inspherefast(const double *pa, const double *pb, const double *pc, const double *pd, const double *pe)
{
    const double aex = pa[0] - pe[0], bex = pb[0] - pe[0], cex = pc[0] - pe[0], dex = pd[0] - pe[0];
    const double aey = pa[1] - pe[1], bey = pb[1] - pe[1], cey = pc[1] - pe[1], dey = pd[1] - pe[1];
    const double aez = pa[2] - pe[2], bez = pb[2] - pe[2], cez = pc[2] - pe[2], dez = pd[2] - pe[2];
    const double ab = aex * bey - bex * aey, bc = bex * cey - cex * bey, cd = cex * dey - dex * cey;
    const double da = dex * aey - aex * dey, ac = aex * cey - cex * aey, bd = bex * dey - dex * bey;
    const double abc = aez * bc - bez * ac + cez * ab;
    const double bcd = bez * cd - cez * bd + dez * bc;
    const double cda = cez * da + dez * ac + aez * cd;
    const double dab = dez * ab + aez * bd + bez * da;
    const double alift = aex * aex + aey * aey + aez * aez;
    const double blift = bex * bex + bey * bey + bez * bez;
    const double clift = cex * cex + cey * cey + cez * cez;
    const double dlift = dex * dex + dey * dey + dez * dez;
    return (dlift * abc - clift * dab) + (blift * cda - alift * bcd);
}

// ---- exact forms: cofactors of the raw coordinates ----

double orient2dexact(const double *pa, const double *pb, const double *pc)
{
    return tri(pa, pb, pc).top();
}

double orient3dexact(const double *pa, const double *pb, const double *pc, const double *pd)
{
    const double *p[4] = {pa, pb, pc, pd};
    const Exp<1> z[4] = {one(pa[2]), one(pb[2]), one(pc[2]), one(pd[2])};
    return quad(p, z).top();
}

double incircleexact(const double *pa, const double *pb, const double *pc, const double *pd)
{
    const double *p[4] = {pa, pb, pc, pd};
    const Exp<4> lift[4] = {lift2(pa), lift2(pb), lift2(pc), lift2(pd)};
    return quad(p, lift).top();
}

double insphereexact(const double *pa, const double *pb, const double *pc, const double *pd, const double *pe)
{
    const double *p[5] = {pa, pb, pc, pd, pe};
    // Determinant of the rows (x, y, z, x^2 + y^2 + z^2, 1), expanded along the lifted column.
    auto volume = [&](int skip) {
        const double *q[4];
        Exp<1> z[4];
        for (int i = 0, k = 0; i < 5; ++i)
            if (i != skip) {
                q[k] = p[i];
                z[k++] = one(p[i][2]);
            }
        return quad(q, z);
    };
    const auto a = lift3(pa) * volume(0);
    const auto b = lift3(pb) * volume(1);
    const auto c = lift3(pc) * volume(2);
    const auto d = lift3(pd) * volume(3);
    const auto e = lift3(pe) * volume(4);
    return (((b - a) + (d - c)) - e).top();
}

// ---- slow forms: products of the exact differences ----

double orient2dslow(const double *pa, const double *pb, const double *pc)
{
    const Diff3 a(pa, pc, false), b(pb, pc, false);
    return minorDiff(a, b).top();
}

double orient3dslow(const double *pa, const double *pb, const double *pc, const double *pd)
{
    const Diff3 a(pa, pd), b(pb, pd), c(pc, pd);
    return orient3dDiffs(a, b, c).top();
}

double incircleslow(const double *pa, const double *pb, const double *pc, const double *pd)
{
    return incircleSlowExpansion(pa, pb, pc, pd).top();
}

double insphereslow(const double *pa, const double *pb, const double *pc, const double *pd, const double *pe)
{
    const Diff3 a(pa, pe), b(pb, pe), c(pc, pe), d(pd, pe);
    auto lift = [](const Diff3 &q) { return (q.x * q.x + q.y * q.y) + q.z * q.z; };
    const auto ta = lift(a) * orient3dDiffs(b, c, d);
    const auto tb = lift(b) * orient3dDiffs(a, c, d);
    const auto tc = lift(c) * orient3dDiffs(a, b, d);
    const auto td = lift(d) * orient3dDiffs(a, b, c);
    return ((tb - ta) + (td - tc)).top();
}

// ---- expansion arithmetic ----

int grow_expansion(int elen, const double *e, double b, double *h)
{
    double Q = b;
    for (int i = 0; i < elen; ++i)
        twoSum(Q, e[i], Q, h[i]);
    h[elen] = Q;
    return elen + 1;
}

int grow_expansion_zeroelim(int elen, const double *e, double b, double *h)
{
    int hindex = 0;
    double Q = b, hh;
    for (int i = 0; i < elen; ++i) {
        twoSum(Q, e[i], Q, hh);
        if (hh != 0.0)
            h[hindex++] = hh;
    }
    if (Q != 0.0 || hindex == 0)
        h[hindex++] = Q;
    return hindex;
}

int expansion_sum(int elen, const double *e, int flen, const double *f, double *h)
{
    double Q = f[0];
    for (int i = 0; i < elen; ++i)
        twoSum(Q, e[i], Q, h[i]);
    h[elen] = Q;
    int hlast = elen;
    for (int j = 1; j < flen; ++j) {
        Q = f[j];
        for (int i = j; i <= hlast; ++i)
            twoSum(Q, h[i], Q, h[i]);
        h[++hlast] = Q;
    }
    return hlast + 1;
}

int expansion_sum_zeroelim1(int elen, const double *e, int flen, const double *f, double *h)
{
    const int n = expansion_sum(elen, e, flen, f, h);
    return zeroElim(h, n);
}

int expansion_sum_zeroelim2(int elen, const double *e, int flen, const double *f, double *h)
{
    int hindex = 0;
    double Q = f[0], hh;
    for (int i = 0; i < elen; ++i) {
        twoSum(Q, e[i], Q, hh);
        if (hh != 0.0)
            h[hindex++] = hh;
    }
    h[hindex] = Q;
    int hlast = hindex;
    for (int j = 1; j < flen; ++j) {
        hindex = 0;
        Q = f[j];
        for (int i = 0; i <= hlast; ++i) {
            twoSum(Q, h[i], Q, hh);
            if (hh != 0.0)
                h[hindex++] = hh;
        }
        h[hindex] = Q;
        hlast = hindex;
    }
    // The last running sum is kept even when zero unless something else is there.
    if (hlast > 0 && h[hlast] == 0.0)
        --hlast;
    return hlast + 1;
}

int fast_expansion_sum(int elen, const double *e, int flen, const double *f, double *h)
{
    return fastSum<false>(elen, e, flen, f, h);
}

// Long inputs in the flat form, as stage B takes them; the same components either way.
int fast_expansion_sum_zeroelim(int elen, const double *e, int flen, const double *f, double *h)
{
    return elen + flen >= 7 ? fastSumAs<true, true>(elen, e, flen, f, h) : fastSumAs<true, false>(elen, e, flen, f, h);
}

int linear_expansion_sum(int elen, const double *e, int flen, const double *f, double *h)
{
    return linearSum<false>(elen, e, flen, f, h);
}

int linear_expansion_sum_zeroelim(int elen, const double *e, int flen, const double *f, double *h)
{
    return linearSum<true>(elen, e, flen, f, h);
}

int scale_expansion(int elen, const double *e, double b, double *h)
{
    return scaleExp<false>(elen, e, b, h);
}

int scale_expansion_zeroelim(int elen, const double *e, double b, double *h)
{
    const SplitFactors::F f = SplitFactors::factor(b);
    return elen >= 4 ? scaleByAs<true, SplitFactors, true>(elen, e, f, h)
                     : scaleByAs<true, SplitFactors, false>(elen, e, f, h);
}

int compress(int elen, const double *e, double *h)
{
    int bottom = elen - 1;
    double Q = e[bottom], Qnew, q;
    for (int i = elen - 2; i >= 0; --i) {
        fastTwoSum(Q, e[i], Qnew, q);
        if (q != 0.0) {
            h[bottom--] = Qnew;
            Q = q;
        } else {
            Q = Qnew;
        }
    }
    int top = 0;
    for (int i = bottom + 1; i < elen; ++i) {
        fastTwoSum(h[i], Q, Qnew, q);
        if (q != 0.0)
            h[top++] = q;
        Q = Qnew;
    }
    h[top] = Q;
    return top + 1;
}

double estimate(int elen, const double *e)
{
    return estimateSum(elen, e);
}

} // namespace predicates
