// The adaptive predicates against exact rational evaluation (GMP).
#include "PredicatesAgreement.h"
#include <sys/mman.h>
#include <unistd.h>

namespace {

// Checks the geometric predicates and the expansion arithmetic beneath them against three kinds of
// reference: exact rational results, fixed inputs with a known sign, and plain first forms whose
// values must match bit for bit. Doubles enter the rational side through q, which loses nothing
// because a finite double is itself a rational. Random inputs come from generators with fixed
// seeds, so a failing index can be reproduced. Many tests also count which stage decided a case
// and demand a minimum, so that a generator which stopped producing hard inputs would fail the
// test instead of passing it quietly.
mpq_class q(double v)
{
    return mpq_class(v);
}

// The parameter is an index into allPredicates(), so one test body serves every predicate in the
// instantiated range.
class PredicateForms : public PredicatesTest, public ::testing::WithParamInterface<int>
{
};

} // namespace

TEST_F(PredicatesTest, ParametersAreTheIeeeDoubleValuesAndStayOnAnotherRun)
{
    // A copy, not a reference: the memcmp below has to compare the values from before the second
    // initPredicates() with those after it.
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
    // Doubles just above 1 are 2^-52 apart, so 2^-104 is far below half a step and the product
    // rounds to 1 + 2^-51.
    EXPECT_EQ(h[3], 1.0 + std::ldexp(1.0, -51));
    EXPECT_EQ(h[2], std::ldexp(1.0, -104));

    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> u(0.5, 2.0);
    for (int i = 0; i < 2000; ++i) {
        const double x[] = {0.0, u(rng)}, b = u(rng);
        ASSERT_EQ(scale_expansion(2, x, b, h), 4);
        // The exact product minus the rounded one is taken in rationals; the same subtraction in
        // doubles could round and hide a wrong error term.
        ASSERT_EQ(mpq_class(h[2]), q(x[1]) * q(b) - q(h[3])) << x[1] << " * " << b;
    }
}

TEST_P(PredicateForms, SignsAgreeWithExactRationals)
{
    const Predicate &pred = allPredicates()[GetParam()];
    // Adding the index gives each predicate its own reproducible sequence.
    std::mt19937_64 rng(20261215 + GetParam());
    int stageCount[4] = {};
    int fastWrong = 0;
    // An ASSERT returns from this lambda, not from the test, so after a failure the loops below go
    // on with the next set. The staged form has to replace the -1 in stage with 0 to 3 before it
    // is used as an index.
    auto check = [&](const PointSet &s, const char *kind) {
        const int expected = pred.oracle(s.data());
        int stage = -1;
        ASSERT_EQ(sign(pred.adaptive(s.data())), expected) << kind;
        ASSERT_EQ(sign(pred.staged(s.data(), stage)), expected) << kind;
        ASSERT_EQ(sign(pred.exact(s.data())), expected) << kind;
        ASSERT_EQ(sign(pred.slow(s.data())), expected) << kind;
        ++stageCount[stage];
        // A wrong sign from the plain determinant is counted, not asserted: it is expected on hard
        // input and shows that the adaptive stages are needed.
        fastWrong += sign(pred.fast(s.data())) != expected;
    };
    for (int i = 0; i < 300; ++i)
        check(randomSet(rng), "random");
    EXPECT_EQ(stageCount[1] + stageCount[2] + stageCount[3], 0) << "random input is decided by the filter";
    for (int i = 0; i < 1500; ++i)
        check(nearDegenerateSet(pred, rng), "near-degenerate");
    for (int i = 0; i < 300; ++i) {
        const PointSet s = degenerateSet(pred, rng);
        // Confirms the generator first: unless the set is exactly degenerate by the oracle, the
        // demand for a zero value below would mean nothing.
        ASSERT_EQ(pred.oracle(s.data()), 0);
        EXPECT_EQ(pred.adaptive(s.data()), 0.0);
        check(s, "degenerate");
    }
    // Without this, a stage that no input reached would go untested while the sign checks still
    // passed.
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
    // Points have three coordinates, but the three-point predicate and incircle are planar. A bad
    // value in their third coordinate would not have to show in the result, so the loop stops at
    // two.
    const int dims = pred.points == 3 || std::string(pred.name) == "incircle" ? 2 : 3;
    for (double b : bad)
        for (int point = 0; point < pred.points; ++point)
            for (int c = 0; c < dims; ++c) {
                // A fresh finite set for each case leaves exactly one bad coordinate, so the
                // failure message names the culprit.
                PointSet s = randomSet(rng);
                s[point][c] = b;
                EXPECT_FALSE(std::isfinite(pred.adaptive(s.data()))) << point << "," << c << " = " << b;
            }
}

// Range excludes its upper end, so this runs indices 0 to 3; a predicate added to allPredicates()
// needs a larger bound here.
INSTANTIATE_TEST_SUITE_P(Predicates, PredicateForms, ::testing::Range(0, 4),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return std::string(allPredicates()[info.param].name);
                         });

TEST_F(PredicatesTest, Orient2dSignsAndSymmetries)
{
    const P3 a{0, 0, 0}, b{1, 0, 0}, c{0, 1, 0};
    // Counterclockwise is positive: with c subtracted, the products are 0 * -1 = 0 and -1 * 1 =
    // -1, and their difference is 1. Swapping two points flips the sign, rotating all three keeps
    // it.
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
    // Shows that the collinear sets are hard ones: for some of them the plain formula gives a
    // nonzero value where the adaptive one must give 0.
    EXPECT_GT(plainMissed, 0);
}

TEST_F(PredicatesTest, Orient2dReturnsThePlainValueWhenTheProductsDoNotCancel)
{
    // detleft zero, or products of opposite signs (one may be zero): stage A returns at once.
    const P3 cases[][3] = {{{0, 5, 0}, {3, 7, 0}, {0, 1, 0}}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 0}},
                           {{1, -1, 0}, {2, 3, 0}, {0, 0, 0}}};
    for (const auto &c : cases) {
        int stage = -1;
        // The three cases give 0 - 12 = -12, 1 - 0 = 1 and 3 - (-2) = 5. Subtracting products of
        // opposite sign adds magnitudes, so no cancellation can spoil the sign and the plain value
        // can be returned as it is.
        EXPECT_EQ(orient2dStaged(c[0].data(), c[1].data(), c[2].data(), stage),
                  orient2dfast(c[0].data(), c[1].data(), c[2].data()));
        EXPECT_EQ(stage, 0);
    }
}

TEST_F(PredicatesTest, Orient3dSideOfThePlane)
{
    // a, b and c run counterclockwise seen from above, and a point below their plane counts as
    // positive. The point named in has z = 0 like the others, so its result is exactly zero even
    // though 0.3 and 0.7 are rounded.
    const P3 a{0, 0, 0}, b{1, 0, 0}, c{0, 1, 0}, below{0, 0, -1}, above{0, 0, 1}, in{0.3, 0.7, 0};
    EXPECT_GT(orient3d(a.data(), b.data(), c.data(), below.data()), 0);
    EXPECT_LT(orient3d(a.data(), b.data(), c.data(), above.data()), 0);
    EXPECT_EQ(orient3d(a.data(), b.data(), c.data(), in.data()), 0.0);
}

TEST_F(PredicatesTest, IncircleAndInsphereInsideIsPositive)
{
    // The circle has centre (0.5, 0.5) and squared radius 0.5. The squared distances are 0.02 for
    // inside and 4.5 for outside, so both are far from the boundary.
    const P3 a{0, 0, 0}, b{1, 0, 0}, c{0, 1, 0}, inside{0.4, 0.4, 0}, outside{2, 2, 0};
    EXPECT_GT(incircle(a.data(), b.data(), c.data(), inside.data()), 0);
    EXPECT_LT(incircle(a.data(), b.data(), c.data(), outside.data()), 0);
    // The sign means inside only for a counterclockwise triangle; swapping a and b turns it round.
    EXPECT_LT(incircle(b.data(), a.data(), c.data(), inside.data()), 0);
    const P3 d{0, 0, -1};
    // The insphere sign depends on the orientation of the first four points in the same way, so
    // the positive orientation is established before it is used.
    ASSERT_GT(orient3d(a.data(), b.data(), c.data(), d.data()), 0);
    // The sphere has centre (0.5, 0.5, -0.5) and squared radius 0.75; the squared distances are
    // 0.12 for in3 and 10.75 for out3.
    const P3 in3{0.3, 0.3, -0.3}, out3{2, 2, 2};
    EXPECT_GT(insphere(a.data(), b.data(), c.data(), d.data(), in3.data()), 0);
    EXPECT_LT(insphere(a.data(), b.data(), c.data(), d.data(), out3.data()), 0);
}

// ---- expansion arithmetic ----

namespace {

using SumRoutine = int (*)(int, const double *, int, const double *, double *);

// One row for each merge routine. The zeroelim flag selects the length rule to test: at most the
// sum of the input lengths and no stray zeros, or exactly that sum with zeros kept.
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

// Adds in rationals, so the result does not depend on the order of the components and has no
// round-off of its own.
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
        // A last of 0 means that no nonzero component has come yet. The comparison is strict, so
        // two neighbours of equal magnitude fail, and written with the negation it also fails on a
        // NaN.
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
    // Exponents 120 apart exceed the 53 bits of one double, so the sums often need several
    // components.
    std::uniform_int_distribution<int> ex(-60, 60), count(1, 6);
    double tmp[16];
    int n = 1;
    e[0] = std::ldexp(u(rng), ex(rng));
    for (int k = count(rng); k > 0; --k) {
        // Each step adds one component, zeros included, so one starting double and 1 to 6 more
        // give a length of 2 to 7. The result goes through tmp and is copied back, which keeps
        // input and output apart.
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
        // Compared as rationals: both sides are sums that in general do not fit in a double.
        ASSERT_EQ(value(n, h), value(elen, e) + value(flen, f));
        ASSERT_TRUE(wellFormed(n, h));
        if (c.zeroelim) {
            ASSERT_LE(n, elen + flen);
            // A zero is allowed only as the whole expansion, since a sum of zero still needs one
            // component to stand for it.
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
    // f is e negated, so every component cancels. This forces the zero-eliminating routines into
    // their empty case, where they must still return one component, while the others return all
    // four zeros.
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
        // The plain forms have a fixed output length, n + 1 for grow and 2n for scale. The
        // zero-eliminating ones return theirs, which is why n is taken from the call.
        EXPECT_EQ(grow_expansion(elen, e, b, h), elen + 1);
        EXPECT_EQ(value(elen + 1, h), value(elen, e) + q(b));
        int n = grow_expansion_zeroelim(elen, e, b, h);
        EXPECT_EQ(value(n, h), value(elen, e) + q(b));
        EXPECT_EQ(scale_expansion(elen, e, b, h), 2 * elen);
        EXPECT_EQ(value(2 * elen, h), value(elen, e) * q(b));
        n = scale_expansion_zeroelim(elen, e, b, h);
        EXPECT_EQ(value(n, h), value(elen, e) * q(b));
        EXPECT_TRUE(wellFormed(n, h));
        // Compression may shorten the expansion but must keep its exact value; its input is the
        // scaled expansion just checked.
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
    // Only the first component of e is passed, so 0.5 and -0.5 cancel completely.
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
        // Zeros go in before, between and after the components, each with a chance of one in
        // three. With at most 7 components the longest result is 15, well inside the array.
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
        // Length and components must both match. Equal sums would not be enough, because later
        // stages work on the components themselves.
        ASSERT_EQ(scale_expansion_zeroelim(wlen, withZeros, b, scaledWith), n);
        for (int k = 0; k < n; ++k)
            ASSERT_EQ(scaledWith[k], plain[k]) << k;
    }
}

TEST_F(PredicatesTest, MergesOfEqualMagnitudesAreExact)
{
    // The low components tie in magnitude, with opposite signs in e and f and equal signs in e and
    // g. The exact sums are -2^60, where the twos cancel, and 5 * 2^60 - 4, where they add up.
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
    // Pages 0 and 2 stay readable, 1 and 3 do not. Since e and f are the last doubles of the
    // readable pages, reading e[1] or f[1] faults at once, which a plain array would not show.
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

// Beyond the range of the agreement cases the error terms of stage B may underflow, and the sign
// is no longer guaranteed; the value must still be the first form's, whichever way the products
// are taken.
TEST_F(PredicatesTest, IncircleValueOutsideTheExactRangeIsTheFirstForms)
{
    std::mt19937_64 rng(78);
    std::uniform_int_distribution<int> tiny(230, 330), huge(200, 250), side(0, 1);
    int staged = 0;
    for (int i = 0; i < 4000; ++i) {
        // Half the sets are scaled down by a large power of two and half up, so both ends of the
        // exponent range are covered.
        const PointSet s = scaledGridSet(rng, side(rng) ? huge(rng) : -tiny(rng));
        const double *a = s[0].data(), *b = s[1].data(), *c = s[2].data(), *d = s[3].data();
        int expectedStage = -1, stage = -1;
        const double expected = incirclereference::incircle(a, b, c, d, expectedStage);
        // Comparing bits is stricter than comparing doubles: it tells 0.0 from -0.0, and it can
        // match a NaN, which is unequal even to itself.
        ASSERT_EQ(bitsOf(incircleStaged(a, b, c, d, stage)), bitsOf(expected)) << i << ": " << expected;
        ASSERT_EQ(stage, expectedStage) << i;
        staged += stage > 0;
    }
    // More than half of the sets must get past the filter, as the later stages are what this test
    // is about.
    EXPECT_GT(staged, 2000);
}

INSTANTIATE_TEST_SUITE_P(Predicates, InsphereAgreement, ::testing::ValuesIn(kInsphereCases),
                         [](const ::testing::TestParamInfo<AgreementCase> &info) { return std::string(info.param.name); });

// Beyond the range of the agreement cases the error terms of stage B may underflow or overflow; the
// value must still be the first form's, whichever way the products are taken.
TEST_F(PredicatesTest, InsphereValueOutsideTheExactRangeIsTheFirstForms)
{
    std::mt19937_64 rng(80);
    std::uniform_int_distribution<int> tiny(161, 330), huge(161, 200), side(0, 1);
    int staged = 0;
    for (int i = 0; i < 3000; ++i) {
        // The same scheme as for the circle, with exponents of 161 to 200 upwards and -161 to -330
        // downwards.
        const PointSet s = scaledSphereSet(rng, side(rng) ? huge(rng) : -tiny(rng));
        const double *a = s[0].data(), *b = s[1].data(), *c = s[2].data(), *d = s[3].data(), *e = s[4].data();
        int expectedStage = -1, stage = -1;
        const double expected = inspherereference::insphere(a, b, c, d, e, expectedStage);
        ASSERT_EQ(bitsOf(insphereStaged(a, b, c, d, e, stage)), bitsOf(expected)) << i << ": " << expected;
        ASSERT_EQ(stage, expectedStage) << i;
        staged += stage > 0;
    }
    EXPECT_GT(staged, 1500);
}

namespace {

// orient2d as first written: the filter tests the products' signs before the bound.
double orient2dFirstForm(const double *pa, const double *pb, const double *pc, bool &filtered)
{
    // Set first so that each early return reports a filtered result; it is cleared just before the
    // adaptive call.
    filtered = true;
    const double detleft = (pa[0] - pc[0]) * (pb[1] - pc[1]);
    const double detright = (pa[1] - pc[1]) * (pb[0] - pc[0]);
    const double det = detleft - detright;
    double detsum;
    if (detleft > 0.0) {
        if (detright <= 0.0)
            return det;
        // Both products have the same sign from here on, so detsum is the sum of their magnitudes,
        // which scales the error bound.
        detsum = detleft + detright;
    } else if (detleft < 0.0) {
        if (detright >= 0.0)
            return det;
        detsum = -detleft - detright;
    } else {
        // Reached when detleft is zero and also when it is NaN, since a NaN fails both comparisons
        // above.
        return det;
    }
    // Both comparisons are false for a NaN. If both products are infinite, det is NaN and the case
    // goes on to the adaptive routine, a path that the non-finite sets below can take.
    if ((det >= parameters().ccwerrboundA * detsum) || (-det >= parameters().ccwerrboundA * detsum))
        return det;
    filtered = false;
    return orient2dadapt(pa, pb, pc, detsum);
}

} // namespace

TEST_F(PredicatesTest, Orient2dGivesTheFirstFormsValueAndStage)
{
    std::mt19937_64 rng(94);
    std::uniform_real_distribution<double> u(-1, 1);
    std::uniform_int_distribution<int> lattice(-(1 << 20), 1 << 20), small(-50, 50), coin(0, 5);
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    // 1e300 makes products overflow, and the last two values are subnormal, so their products
    // underflow.
    const double odd[] = {0.0, -0.0, inf, -inf, nan, 1e300, -1e300, 1e-310, 4.9e-324};
    // The generators share rng by reference, so the order of the kinds and the number of draws in
    // each decide what the later ones produce.
    const std::vector<std::pair<const char *, std::function<PointSet()>>> kinds = {
        {"random", [&] { return randomSet(rng); }},
        {"near-degenerate", [&] { return nearDegenerateSet(allPredicates()[0], rng); }},
        {"degenerate", [&] { return degenerateSet(allPredicates()[0], rng); }},
        {"lattice line",
         [&] {
             PointSet s{};
             // The points are o + k * d with small integers, so they are computed exactly and lie
             // exactly on one line. They may coincide, and d may be zero.
             const double o[2] = {double(lattice(rng)), double(lattice(rng))}, d[2] = {double(small(rng)),
                                                                                        double(small(rng))};
             for (int i = 0; i < 3; ++i) {
                 const int k = small(rng);
                 s[i] = {o[0] + k * d[0], o[1] + k * d[1], 0};
             }
             return s;
         }},
        {"huge and tiny",
         [&] {
             PointSet s = randomSet(rng);
             // Covers the whole exponent range of a double down to the smallest subnormal. The
             // factor is at most 1 in magnitude, so the scaled value stays finite even at 1023.
             std::uniform_int_distribution<int> ex(-1074, 1023);
             for (auto &p : s)
                 p = {std::ldexp(u(rng), ex(rng)), std::ldexp(u(rng), ex(rng)), 0};
             return s;
         }},
        {"zeros and non-finite",
         [&] {
             PointSet s = randomSet(rng);
             // Each planar coordinate is replaced with a chance of one in three, so ordinary and
             // odd values mix within one set.
             std::uniform_int_distribution<int> pick(0, int(sizeof odd / sizeof odd[0]) - 1);
             for (auto &p : s)
                 for (int c = 0; c < 2; ++c)
                     if (coin(rng) < 2)
                         p[c] = odd[pick(rng)];
             return s;
         }},
    };
    for (const auto &kind : kinds) {
        int adaptive = 0;
        for (int i = 0; i < 3000; ++i) {
            const PointSet s = kind.second();
            const double *a = s[0].data(), *b = s[1].data(), *c = s[2].data();
            bool filtered = false;
            const double expected = orient2dFirstForm(a, b, c, filtered);
            int stage = -1;
            ASSERT_EQ(bitsOf(orient2d(a, b, c)), bitsOf(expected)) << kind.first << " " << i;
            ASSERT_EQ(bitsOf(orient2dStaged(a, b, c, stage)), bitsOf(expected)) << kind.first << " " << i;
            // The staged form must agree on who decided as well as on the value: stage 0 exactly
            // when the first form returned from its filter.
            ASSERT_EQ(stage == 0, filtered) << kind.first << " " << i;
            adaptive += !filtered;
        }
        // These two kinds may be settled entirely by the filter, so reaching the adaptive routine
        // is demanded of the others alone.
        if (std::string(kind.first) != "random" && std::string(kind.first) != "huge and tiny") {
            EXPECT_GT(adaptive, 0) << kind.first;
        }
    }
}

// Integer points exactly on a plane, circle or sphere, moved by a random integer offset, with
// coordinates shared between points (zero differences, signed zero products) and differences at
// and beyond the sizes whose plain determinant is exact: the value and stage are those of the
// adaptive routine, which finds the zero from the exact minors.
TEST_F(PredicatesTest, ExactlyDegenerateIntegerSetsGiveTheAdaptiveRoutinesValueAndStage)
{
    std::mt19937_64 rng(9494);
    std::uniform_int_distribution<int> off(-(1 << 20), 1 << 20), coin(0, 3);
    // Integer points of x^2 + y^2 = 65^2 and of x^2 + y^2 + z^2 = 45^2.
    std::vector<P3> circle, sphere;
    for (int x = -65; x <= 65; ++x)
        for (int y = -65; y <= 65; ++y) {
            if (x * x + y * y == 65 * 65)
                circle.push_back({double(x), double(y), 0});
            const int rest = 45 * 45 - x * x - y * y;
            // The clamp keeps a negative rest out of the square root. Rounding gives a candidate,
            // and the integer test below decides: x = 0, y = 27 leaves 1296 and z = 36, while a
            // rest that is no square is dropped.
            const int z = int(std::lround(std::sqrt(std::max(rest, 0))));
            if (rest >= 0 && z * z == rest) {
                sphere.push_back({double(x), double(y), double(z)});
                sphere.push_back({double(x), double(y), double(-z)});
            }
        }
    int shortcuts = 0;
    for (int i = 0; i < 6000; ++i) {
        const int test = i % 3;  // orient3d, incircle, insphere
        // Scales that keep every difference small, put it at the limits, or past them.
        const double scales[] = {1, 1, 2, 8, 64, 1024, 4096};
        // Seven entries with 1 listed twice, so scale 1 comes up twice as often as any other.
        const double scale = scales[std::uniform_int_distribution<int>(0, 6)(rng)];
        const P3 o = {double(off(rng)), double(off(rng)), double(off(rng))};
        PointSet s{};
        const int n = test == 2 ? 5 : 4;
        for (int k = 0; k < n; ++k) {
            P3 p;
            if (test == 0) {
                std::uniform_int_distribution<int> t(-4, 4);
                const int u = t(rng), v = coin(rng) == 0 ? 0 : t(rng);
                // The third coordinate is u + 2v, so all four points lie on one plane through the
                // origin, and repeated small values give many shared coordinates.
                p = {double(u), double(v), double(u + 2 * v)};
            } else {
                const auto &pts = test == 1 ? circle : sphere;
                p = pts[std::uniform_int_distribution<std::size_t>(0, pts.size() - 1)(rng)];
            }
            // Scaling and shifting stay in integers of at most 65 * 4096 + 2^20 = 1314816, which
            // doubles hold exactly, so the set remains exactly degenerate. For incircle the unused
            // third coordinate keeps its 0.
            for (int c = 0; c < 3; ++c)
                s[k][c] = p[c] * scale + (test == 1 && c == 2 ? 0 : o[c]);
        }
        const double *a = s[0].data(), *b = s[1].data(), *c = s[2].data(), *d = s[3].data(), *e = s[4].data();
        int stage = -1;
        double value = 0, former = 0;
        int truth = 0;
        if (test == 0) {
            value = orient3dStaged(a, b, c, d, stage);
            // Called directly, past the filter, to give the value that the staged form has to
            // reproduce.
            former = orient3dadapt(a, b, c, d, 1.0);
            truth = exactOrient3d(a, b, c, d);
        } else if (test == 1) {
            value = incircleStaged(a, b, c, d, stage);
            former = incircleadapt(a, b, c, d, 1.0);
            truth = exactIncircle(a, b, c, d);
        } else {
            value = insphereStaged(a, b, c, d, e, stage);
            former = insphereadapt(a, b, c, d, e, 1.0);
            truth = exactInsphere(a, b, c, d, e);
        }
        // Checks the construction itself: a set that was not exactly degenerate would make the
        // following checks meaningless.
        ASSERT_EQ(truth, 0) << i;
        ASSERT_EQ(sign(value), 0) << i;
        if (stage == 0)
            continue;  // every product zero: the filter's value stands
        ASSERT_EQ(stage, 1) << i;
        ASSERT_EQ(bitsOf(value), bitsOf(former)) << i << ": " << value << " " << former;
        // Counts the small scales, four of the seven entries, among sets that got past the filter;
        // the check after the loop demands enough of them.
        shortcuts += scale <= 8;
    }
    EXPECT_GT(shortcuts, 1000);
}

INSTANTIATE_TEST_SUITE_P(Predicates, IncircleAgreement, ::testing::ValuesIn(kIncircleCases),
                         [](const ::testing::TestParamInfo<AgreementCase> &info) { return std::string(info.param.name); });

// The merges and the scaling that every adaptive stage builds on give exactly the components of
// the plain copies above, also with zero components and with components of equal magnitude.
TEST_F(PredicatesTest, SumAndScaleGiveTheComponentsOfTheFirstForm)
{
    // Long merges in which a component of f is the negation of one of e: the tie's order changes
    // the components that follow.
    const std::vector<std::pair<incirclereference::E, incirclereference::E>> ties = {
        {{0x1.6ec18p-209, -0x1.adcaap-144, 0x1.0d4p-90, 0x1.b25p-25, 0x1.957fp+42},
         {0x1.c8086p-93, -0x1.0d4p-90, -0x1.ae938p+34}},
        {{0x1.c03b2p-212, 0x1.3637cp-151, -0x1.1a4p-97, -0x1.43d18p-29, -0x1.daa7ap+35},
         {0x1.c4e18p-101, 0x1.1a4p-97, -0x1.12cap+22}},
        {{0x1.64eep-163, -0x1.1708p-105, -0x1p-48, 0x1.30e8p+19, 0x1p+80}, {0x1.62298p-91, 0x1p-48, 0x1.a7cap+33}},
    };
    // In each pair one component of the second expansion cancels one of the first, such as
    // -0x1p-48 and 0x1p-48 in the last pair.
    for (const auto &t : ties) {
        double h[16];
        const incirclereference::E sum = incirclereference::sum(t.first, t.second);
        ASSERT_EQ(fast_expansion_sum_zeroelim(int(t.first.size()), t.first.data(), int(t.second.size()),
                                              t.second.data(), h),
                  int(sum.size()));
        for (size_t k = 0; k < sum.size(); ++k)
            ASSERT_EQ(bitsOf(h[k]), bitsOf(sum[k])) << k;
    }

    std::mt19937_64 rng(31);
    std::uniform_int_distribution<int> coin(0, 3);
    auto draw = [&](double *e) {
        const int n = randomExpansion(rng, e);
        const int zero = coin(rng);
        // One set in four starts with 0.0 and one in four with -0.0. Replacing the component
        // changes the value, which is harmless because both routines get the same changed input.
        if (zero < 2) // either sign: the zero tests read the bits
            e[0] = zero == 0 ? 0.0 : -0.0;
        return n;
    };
    for (int i = 0; i < 2000; ++i) {
        double e[16], f[16], h[32];
        const int elen = draw(e);
        int flen = draw(f);
        // Happens for one set in four and overwrites the f drawn above. Components with a turned
        // sign cancel and the others double, so both outcomes of a tie occur within one merge.
        if (coin(rng) == 0) { // e with each sign kept or turned: every pair of components ties in magnitude
            flen = elen;
            for (int k = 0; k < elen; ++k)
                f[k] = (coin(rng) % 2 ? 1.0 : -1.0) * e[k];
        }
        const incirclereference::E ev(e, e + elen), fv(f, f + flen);
        const incirclereference::E sum = incirclereference::sum(ev, fv);
        ASSERT_EQ(fast_expansion_sum_zeroelim(elen, e, flen, f, h), int(sum.size())) << i;
        // The length was asserted first, so the loop stays inside both results. Comparing bits
        // also catches a zero with the wrong sign.
        for (size_t k = 0; k < sum.size(); ++k)
            ASSERT_EQ(bitsOf(h[k]), bitsOf(sum[k])) << i << ", " << k;
        // The exponent is -15, -5, 5 or 15, so scaling both shrinks and enlarges the components.
        const double b = std::ldexp(std::uniform_real_distribution<double>(-1, 1)(rng), coin(rng) * 10 - 15);
        const incirclereference::E scaled = incirclereference::scale(ev, b);
        ASSERT_EQ(scale_expansion_zeroelim(elen, e, b, h), int(scaled.size())) << i;
        for (size_t k = 0; k < scaled.size(); ++k)
            ASSERT_EQ(bitsOf(h[k]), bitsOf(scaled[k])) << i << ", " << k;
    }
}
