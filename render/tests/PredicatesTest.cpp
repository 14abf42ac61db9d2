// The adaptive predicates against exact rational evaluation (GMP).
#include "ExactOracle.h"
#include "surface/Predicates.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

using namespace predicates;
using namespace exacttest;
using P3 = std::array<double, 3>;

namespace {

class PredicatesTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { initPredicates(); }
};

mpq_class q(double v)
{
    return mpq_class(v);
}

int sign(double v)
{
    return (v > 0) - (v < 0);
}

// One predicate with all its forms, on a set of points of 3 coordinates.
struct Predicate
{
    const char *name;
    int points;
    std::function<double(const P3 *)> adaptive, fast, exact, slow;
    std::function<double(const P3 *, int &)> staged;
    std::function<int(const P3 *)> oracle;
};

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
    std::uniform_int_distribution<long long> bits(1LL << 51, (1LL << 52) - 1);
    std::uniform_int_distribution<int> pick(0, 11);
    PointSet s{};
    if (pick(rng) % 2) {
        std::uniform_real_distribution<double> u(-1, 1);
        std::uniform_int_distribution<int> ex(-20, 20);
        for (auto &p : s)
            p = {std::ldexp(u(rng), ex(rng)), std::ldexp(u(rng), ex(rng)), std::ldexp(u(rng), ex(rng))};
        s[1] = s[0];
        return s;
    }
    const double far = std::ldexp(1.0, 22) + 0.5;
    if (pred.points == 3) {
        // On y = 3x: x in [0.5, 1) with 50 bits keeps 3x exact.
        for (int i = 0; i < 3; ++i) {
            const double x = (i == 2) ? far : std::ldexp(double(bits(rng) >> 2), -50);
            s[i] = {x, 3.0 * x, 0.0};
        }
        std::swap(s[pick(rng) % 3], s[2]);
        return s;
    }
    if (std::string(pred.name) == "orient3d") {
        // On z = x + 2y: x, y with few enough bits for an exact z.
        std::uniform_int_distribution<long long> small(1, (1LL << 40) - 1);
        for (int i = 0; i < 4; ++i) {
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
    const P3 centre = {std::ldexp(double(bits(rng) >> 4), -48 + 8), std::ldexp(double(bits(rng) >> 4), -48 + 3),
                       sphere ? std::ldexp(double(bits(rng) >> 4), -48 + 5) : 0.0};
    std::vector<int> used;
    for (int i = 0; i < pred.points; ++i) {
        int k;
        do {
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
    std::uniform_int_distribution<int> which(0, pred.points - 1), coord(0, pred.points == 3 ? 1 : 2),
        ulps(-3, 3);
    double &v = s[which(rng)][coord(rng)];
    const int n = ulps(rng);
    for (int i = 0; i < std::abs(n); ++i)
        v = std::nextafter(v, n > 0 ? 1e300 : -1e300);
    return s;
}

PointSet randomSet(std::mt19937_64 &rng)
{
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    PointSet s;
    for (auto &p : s)
        p = {u(rng), u(rng), u(rng)};
    return s;
}

class PredicateForms : public PredicatesTest, public ::testing::WithParamInterface<int>
{
};

} // namespace

TEST_F(PredicatesTest, ParametersAreTheIeeeDoubleValuesAndStayOnAnotherRun)
{
    const Parameters first = parameters();
    EXPECT_EQ(first.epsilon, std::ldexp(1.0, -53));
    EXPECT_EQ(first.splitter, std::ldexp(1.0, 27) + 1.0);
    const double e = first.epsilon;
    EXPECT_EQ(first.ccwerrboundA, (3.0 + 16.0 * e) * e);
    EXPECT_EQ(first.isperrboundC, (71.0 + 1408.0 * e) * e * e);
    initPredicates();
    EXPECT_EQ(std::memcmp(&first, &parameters(), sizeof(Parameters)), 0);
}

// Built with contraction into fused multiply-adds, the products inside the exact operations are
// fused with the subtractions that recover their round-off, and the error terms come out wrong.
TEST_F(PredicatesTest, TwoProductErrorTermIsExact)
{
    // (1 + 2^-52)^2 = 1 + 2^-51 + 2^-104: the error term of the product is 2^-104. Scaling the
    // expansion (0, a) by a gives the product's two terms as its upper components.
    const double a = 1.0 + std::ldexp(1.0, -52);
    const double e[] = {0.0, a};
    double h[4];
    ASSERT_EQ(scale_expansion(2, e, a, h), 4);
    EXPECT_EQ(h[3], 1.0 + std::ldexp(1.0, -51));
    EXPECT_EQ(h[2], std::ldexp(1.0, -104));

    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> u(0.5, 2.0);
    for (int i = 0; i < 2000; ++i) {
        const double x[] = {0.0, u(rng)}, b = u(rng);
        ASSERT_EQ(scale_expansion(2, x, b, h), 4);
        ASSERT_EQ(mpq_class(h[2]), q(x[1]) * q(b) - q(h[3])) << x[1] << " * " << b;
    }
}

TEST_P(PredicateForms, SignsAgreeWithExactRationals)
{
    const Predicate &pred = allPredicates()[GetParam()];
    std::mt19937_64 rng(20261215 + GetParam());
    int stageCount[4] = {};
    int fastWrong = 0;
    auto check = [&](const PointSet &s, const char *kind) {
        const int expected = pred.oracle(s.data());
        int stage = -1;
        ASSERT_EQ(sign(pred.adaptive(s.data())), expected) << kind;
        ASSERT_EQ(sign(pred.staged(s.data(), stage)), expected) << kind;
        ASSERT_EQ(sign(pred.exact(s.data())), expected) << kind;
        ASSERT_EQ(sign(pred.slow(s.data())), expected) << kind;
        ++stageCount[stage];
        fastWrong += sign(pred.fast(s.data())) != expected;
    };
    for (int i = 0; i < 300; ++i)
        check(randomSet(rng), "random");
    EXPECT_EQ(stageCount[1] + stageCount[2] + stageCount[3], 0) << "random input is decided by the filter";
    for (int i = 0; i < 1500; ++i)
        check(nearDegenerateSet(pred, rng), "near-degenerate");
    for (int i = 0; i < 300; ++i) {
        const PointSet s = degenerateSet(pred, rng);
        ASSERT_EQ(pred.oracle(s.data()), 0);
        EXPECT_EQ(pred.adaptive(s.data()), 0.0);
        check(s, "degenerate");
    }
    for (int stage = 0; stage < 4; ++stage)
        EXPECT_GT(stageCount[stage], 0) << pred.name << " never decided in stage " << stage;
    EXPECT_GT(fastWrong, 0) << "the plain determinant never got the sign wrong";
}

TEST_P(PredicateForms, NonFiniteCoordinatesGiveNonFiniteResults)
{
    const Predicate &pred = allPredicates()[GetParam()];
    const double bad[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity()};
    std::mt19937_64 rng(3);
    const int dims = pred.points == 3 || std::string(pred.name) == "incircle" ? 2 : 3;
    for (double b : bad)
        for (int point = 0; point < pred.points; ++point)
            for (int c = 0; c < dims; ++c) {
                PointSet s = randomSet(rng);
                s[point][c] = b;
                EXPECT_FALSE(std::isfinite(pred.adaptive(s.data()))) << point << "," << c << " = " << b;
            }
}

INSTANTIATE_TEST_SUITE_P(Predicates, PredicateForms, ::testing::Range(0, 4),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return std::string(allPredicates()[info.param].name);
                         });

TEST_F(PredicatesTest, Orient2dSignsAndSymmetries)
{
    const P3 a{0, 0, 0}, b{1, 0, 0}, c{0, 1, 0};
    EXPECT_GT(orient2d(a.data(), b.data(), c.data()), 0);
    EXPECT_LT(orient2d(b.data(), a.data(), c.data()), 0);
    EXPECT_GT(orient2d(b.data(), c.data(), a.data()), 0);
    // Collinear where the plain formula is not zero.
    std::mt19937_64 rng(11);
    int plainMissed = 0;
    for (int i = 0; i < 200; ++i) {
        const PointSet s = degenerateSet(allPredicates()[0], rng);
        EXPECT_EQ(orient2d(s[0].data(), s[1].data(), s[2].data()), 0.0);
        plainMissed += orient2dfast(s[0].data(), s[1].data(), s[2].data()) != 0.0;
    }
    EXPECT_GT(plainMissed, 0);
}

TEST_F(PredicatesTest, Orient2dReturnsThePlainValueWhenTheProductsDoNotCancel)
{
    // detleft zero, or products of opposite signs (one may be zero): stage A returns at once.
    const P3 cases[][3] = {{{0, 5, 0}, {3, 7, 0}, {0, 1, 0}}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 0}},
                           {{1, -1, 0}, {2, 3, 0}, {0, 0, 0}}};
    for (const auto &c : cases) {
        int stage = -1;
        EXPECT_EQ(orient2dStaged(c[0].data(), c[1].data(), c[2].data(), stage),
                  orient2dfast(c[0].data(), c[1].data(), c[2].data()));
        EXPECT_EQ(stage, 0);
    }
}

TEST_F(PredicatesTest, Orient3dSideOfThePlane)
{
    const P3 a{0, 0, 0}, b{1, 0, 0}, c{0, 1, 0}, below{0, 0, -1}, above{0, 0, 1}, in{0.3, 0.7, 0};
    EXPECT_GT(orient3d(a.data(), b.data(), c.data(), below.data()), 0);
    EXPECT_LT(orient3d(a.data(), b.data(), c.data(), above.data()), 0);
    EXPECT_EQ(orient3d(a.data(), b.data(), c.data(), in.data()), 0.0);
}

TEST_F(PredicatesTest, IncircleAndInsphereInsideIsPositive)
{
    const P3 a{0, 0, 0}, b{1, 0, 0}, c{0, 1, 0}, inside{0.4, 0.4, 0}, outside{2, 2, 0};
    EXPECT_GT(incircle(a.data(), b.data(), c.data(), inside.data()), 0);
    EXPECT_LT(incircle(a.data(), b.data(), c.data(), outside.data()), 0);
    EXPECT_LT(incircle(b.data(), a.data(), c.data(), inside.data()), 0);
    const P3 d{0, 0, -1};
    ASSERT_GT(orient3d(a.data(), b.data(), c.data(), d.data()), 0);
    const P3 in3{0.3, 0.3, -0.3}, out3{2, 2, 2};
    EXPECT_GT(insphere(a.data(), b.data(), c.data(), d.data(), in3.data()), 0);
    EXPECT_LT(insphere(a.data(), b.data(), c.data(), d.data(), out3.data()), 0);
}

// ---- expansion arithmetic ----

namespace {

using SumRoutine = int (*)(int, const double *, int, const double *, double *);

struct SumCase
{
    const char *name;
    SumRoutine routine;
    bool zeroelim;
};

const SumCase sumCases[] = {
    {"expansion_sum", expansion_sum, false},
    {"expansion_sum_zeroelim1", expansion_sum_zeroelim1, true},
    {"expansion_sum_zeroelim2", expansion_sum_zeroelim2, true},
    {"fast_expansion_sum", fast_expansion_sum, false},
    {"fast_expansion_sum_zeroelim", fast_expansion_sum_zeroelim, true},
    {"linear_expansion_sum", linear_expansion_sum, false},
    {"linear_expansion_sum_zeroelim", linear_expansion_sum_zeroelim, true},
};

mpq_class value(int n, const double *e)
{
    mpq_class v = 0;
    for (int i = 0; i < n; ++i)
        v += q(e[i]);
    return v;
}

// Nonoverlapping, increasing magnitude (zeros aside).
bool wellFormed(int n, const double *e)
{
    double last = 0;
    for (int i = 0; i < n; ++i) {
        if (e[i] == 0)
            continue;
        if (last != 0 && !(std::fabs(e[i]) > std::fabs(last)))
            return false;
        last = e[i];
    }
    return true;
}

// An expansion of the exact sum of a few random doubles of spread magnitudes.
int randomExpansion(std::mt19937_64 &rng, double *e)
{
    std::uniform_real_distribution<double> u(-1, 1);
    std::uniform_int_distribution<int> ex(-60, 60), count(1, 6);
    double tmp[16];
    int n = 1;
    e[0] = std::ldexp(u(rng), ex(rng));
    for (int k = count(rng); k > 0; --k) {
        n = grow_expansion(n, e, std::ldexp(u(rng), ex(rng)), tmp);
        std::copy(tmp, tmp + n, e);
    }
    return n;
}

class ExpansionSums : public PredicatesTest, public ::testing::WithParamInterface<SumCase>
{
};

} // namespace

TEST_P(ExpansionSums, ExactWellFormedAndOfTheStatedLength)
{
    const SumCase &c = GetParam();
    std::mt19937_64 rng(5);
    for (int i = 0; i < 500; ++i) {
        double e[16], f[16], h[32];
        const int elen = randomExpansion(rng, e), flen = randomExpansion(rng, f);
        const int n = c.routine(elen, e, flen, f, h);
        ASSERT_EQ(value(n, h), value(elen, e) + value(flen, f));
        ASSERT_TRUE(wellFormed(n, h));
        if (c.zeroelim) {
            ASSERT_LE(n, elen + flen);
            for (int k = 0; k < n; ++k)
                ASSERT_TRUE(h[k] != 0.0 || n == 1);
        } else {
            ASSERT_EQ(n, elen + flen);
        }
    }
}

TEST_P(ExpansionSums, ZeroSum)
{
    const SumCase &c = GetParam();
    const double e[] = {std::ldexp(1.0, -70), 3.0}, f[] = {-std::ldexp(1.0, -70), -3.0};
    double h[4];
    const int n = c.routine(2, e, 2, f, h);
    EXPECT_EQ(value(n, h), 0);
    if (c.zeroelim) {
        ASSERT_EQ(n, 1);
        EXPECT_EQ(h[0], 0.0);
    } else {
        EXPECT_EQ(n, 4);
    }
}

INSTANTIATE_TEST_SUITE_P(Predicates, ExpansionSums, ::testing::ValuesIn(sumCases),
                         [](const ::testing::TestParamInfo<SumCase> &info) { return std::string(info.param.name); });

TEST_F(PredicatesTest, GrowScaleCompressAndEstimate)
{
    std::mt19937_64 rng(9);
    for (int i = 0; i < 300; ++i) {
        double e[16], h[40], c[40];
        const int elen = randomExpansion(rng, e);
        const double b = std::ldexp(std::uniform_real_distribution<double>(-1, 1)(rng), 10);
        EXPECT_EQ(grow_expansion(elen, e, b, h), elen + 1);
        EXPECT_EQ(value(elen + 1, h), value(elen, e) + q(b));
        int n = grow_expansion_zeroelim(elen, e, b, h);
        EXPECT_EQ(value(n, h), value(elen, e) + q(b));
        EXPECT_EQ(scale_expansion(elen, e, b, h), 2 * elen);
        EXPECT_EQ(value(2 * elen, h), value(elen, e) * q(b));
        n = scale_expansion_zeroelim(elen, e, b, h);
        EXPECT_EQ(value(n, h), value(elen, e) * q(b));
        EXPECT_TRUE(wellFormed(n, h));
        const int m = compress(n, h, c);
        EXPECT_LE(m, n);
        EXPECT_EQ(value(m, c), value(n, h));
    }
    const double pair[] = {1.0, 2.0};
    EXPECT_EQ(estimate(2, pair), 3.0);
    // Zero results of the zero-eliminating forms are one component 0.
    const double e[] = {0.5, 8.0}, minus[] = {-0.5};
    double h[4];
    ASSERT_EQ(scale_expansion_zeroelim(2, e, 0.0, h), 1);
    EXPECT_EQ(h[0], 0.0);
    ASSERT_EQ(grow_expansion_zeroelim(1, e, minus[0], h), 1);
    EXPECT_EQ(h[0], 0.0);
    const double zeros[] = {0.0, 0.0};
    ASSERT_EQ(compress(2, zeros, h), 1);
    EXPECT_EQ(h[0], 0.0);
}

// The in-circle and in-sphere stages leave the minors' zero components out before scaling them;
// the results stay the same only because a zero component passes through scaling unchanged.
TEST_F(PredicatesTest, ZeroComponentsPassThroughScalingUnchanged)
{
    std::mt19937_64 rng(21);
    std::uniform_int_distribution<int> coin(0, 2);
    for (int i = 0; i < 500; ++i) {
        double e[16], withZeros[32], plain[64], scaledWith[64];
        const int elen = randomExpansion(rng, e);
        int wlen = 0;
        if (coin(rng) == 0)
            withZeros[wlen++] = 0.0;
        for (int k = 0; k < elen; ++k) {
            withZeros[wlen++] = e[k];
            if (coin(rng) == 0)
                withZeros[wlen++] = 0.0;
        }
        const double b = std::ldexp(std::uniform_real_distribution<double>(-1, 1)(rng), coin(rng) * 20 - 20);
        const int n = scale_expansion_zeroelim(elen, e, b, plain);
        ASSERT_EQ(scale_expansion_zeroelim(wlen, withZeros, b, scaledWith), n);
        for (int k = 0; k < n; ++k)
            ASSERT_EQ(scaledWith[k], plain[k]) << k;
    }
}

TEST_F(PredicatesTest, MergesOfEqualMagnitudesAreExact)
{
    const double e[] = {-2.0, std::ldexp(1.0, 60)}, f[] = {2.0, -std::ldexp(1.0, 61)}, g[] = {-2.0, std::ldexp(1.0, 62)};
    for (SumCase c : sumCases) {
        double h[4];
        int n = c.routine(2, e, 2, f, h);
        EXPECT_EQ(value(n, h), value(2, e) + value(2, f)) << c.name;
        n = c.routine(2, e, 2, g, h);
        EXPECT_EQ(value(n, h), value(2, e) + value(2, g)) << c.name;
    }
}

TEST_F(PredicatesTest, OneAndOneMergeReadsNothingBeyondTheInputs)
{
    // Each input is the last double of a page followed by an inaccessible one.
    const long page = sysconf(_SC_PAGESIZE);
    char *mem = static_cast<char *>(
        mmap(nullptr, size_t(4 * page), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(mem, MAP_FAILED);
    ASSERT_EQ(mprotect(mem + page, size_t(page), PROT_NONE), 0);
    ASSERT_EQ(mprotect(mem + 3 * page, size_t(page), PROT_NONE), 0);
    double *e = reinterpret_cast<double *>(mem + page) - 1;
    double *f = reinterpret_cast<double *>(mem + 3 * page) - 1;
    *e = 3.0;
    *f = std::ldexp(1.0, -80);
    double h[2];
    for (SumCase c : sumCases) {
        const int n = c.routine(1, e, 1, f, h);
        EXPECT_EQ(value(n, h), q(3.0) + q(*f)) << c.name;
    }
    munmap(mem, size_t(4 * page));
}
