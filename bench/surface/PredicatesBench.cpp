// The adaptive predicates per call on three kinds of input: random (decided by the filter),
// near-degenerate (a few ulps off a line, plane, circle or sphere) and exactly degenerate. Each
// run also times the plain double determinant and exact GMP evaluation on the same input and
// reports the ratios, and the share of calls decided in each stage. The in-circle and in-sphere
// tests are also measured beside CGAL's filtered predicates on the same points, in alternating
// rounds.
#include "ExactOracle.h"
#include "surface/Predicates.h"
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <random>
#include <vector>

using namespace predicates;

namespace {

using Set = std::array<std::array<double, 3>, 5>;
enum Kind { Random, Near, Degenerate };
enum Test { Orient2d, Orient3d, Incircle, Insphere };

// The degenerate configurations: points on y = 3x, on the plane z = x + y, on the circle and
// the sphere of radius 5 about the origin, each moved by an offset that keeps them exact.
Set degenerate(Test test, std::mt19937_64 &rng)
{
    std::uniform_int_distribution<int> k(0, 1 << 20);
    const double off = std::ldexp(double(k(rng)), -24);
    Set s{};
    switch (test) {
    case Orient2d:
        for (int i = 0; i < 3; ++i) {
            const double x = std::ldexp(double(k(rng)), -18) + (i == 2 ? 4096.0 : 0.0);
            s[i] = {x, 3 * x, 0};
        }
        break;
    case Orient3d:
        for (int i = 0; i < 4; ++i) {
            const double x = std::ldexp(double(k(rng)), -20), y = std::ldexp(double(k(rng)), -20) + (i == 3 ? 2048 : 0);
            s[i] = {x, y, x + y};
        }
        break;
    case Incircle: {
        const double pts[4][2] = {{5, 0}, {3, 4}, {-3, 4}, {0, -5}};
        for (int i = 0; i < 4; ++i)
            s[i] = {pts[i][0] + off, pts[i][1] - off, 0};
        break;
    }
    case Insphere: {
        const double pts[5][3] = {{5, 0, 0}, {3, 4, 0}, {0, 3, 4}, {4, 0, 3}, {0, 0, -5}};
        for (int i = 0; i < 5; ++i)
            s[i] = {pts[i][0] + off, pts[i][1] - off, pts[i][2] + off};
        break;
    }
    }
    return s;
}

Set make(Test test, Kind kind, std::mt19937_64 &rng)
{
    if (kind == Random) {
        std::uniform_real_distribution<double> u(-1, 1);
        Set s;
        for (auto &p : s)
            p = {u(rng), u(rng), u(rng)};
        return s;
    }
    Set s = degenerate(test, rng);
    if (kind == Near) {
        std::uniform_int_distribution<int> ulps(1, 8), which(0, 1);
        for (int c = 0; c < 2; ++c) {
            double &v = s[0][c];
            const int n = ulps(rng) * (which(rng) ? 1 : -1);
            for (int i = 0; i < std::abs(n); ++i)
                v = std::nextafter(v, n > 0 ? 1e300 : -1e300);
        }
    }
    return s;
}

double adaptive(Test t, const Set &s)
{
    switch (t) {
    case Orient2d:
        return orient2d(s[0].data(), s[1].data(), s[2].data());
    case Orient3d:
        return orient3d(s[0].data(), s[1].data(), s[2].data(), s[3].data());
    case Incircle:
        return incircle(s[0].data(), s[1].data(), s[2].data(), s[3].data());
    default:
        return insphere(s[0].data(), s[1].data(), s[2].data(), s[3].data(), s[4].data());
    }
}

double staged(Test t, const Set &s, int &stage)
{
    switch (t) {
    case Orient2d:
        return orient2dStaged(s[0].data(), s[1].data(), s[2].data(), stage);
    case Orient3d:
        return orient3dStaged(s[0].data(), s[1].data(), s[2].data(), s[3].data(), stage);
    case Incircle:
        return incircleStaged(s[0].data(), s[1].data(), s[2].data(), s[3].data(), stage);
    default:
        return insphereStaged(s[0].data(), s[1].data(), s[2].data(), s[3].data(), s[4].data(), stage);
    }
}

double plain(Test t, const Set &s)
{
    switch (t) {
    case Orient2d:
        return orient2dfast(s[0].data(), s[1].data(), s[2].data());
    case Orient3d:
        return orient3dfast(s[0].data(), s[1].data(), s[2].data(), s[3].data());
    case Incircle:
        return incirclefast(s[0].data(), s[1].data(), s[2].data(), s[3].data());
    default:
        return inspherefast(s[0].data(), s[1].data(), s[2].data(), s[3].data(), s[4].data());
    }
}

int gmp(Test t, const Set &s)
{
    using namespace exacttest;
    switch (t) {
    case Orient2d:
        return exactOrient2d(s[0].data(), s[1].data(), s[2].data());
    case Orient3d:
        return exactOrient3d(s[0].data(), s[1].data(), s[2].data(), s[3].data());
    case Incircle:
        return exactIncircle(s[0].data(), s[1].data(), s[2].data(), s[3].data());
    default:
        return exactInsphere(s[0].data(), s[1].data(), s[2].data(), s[3].data(), s[4].data());
    }
}

template <class F>
double nsPerCall(const std::vector<Set> &sets, int rounds, F f)
{
    const auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; ++r)
        for (const Set &s : sets)
            benchmark::DoNotOptimize(f(s));
    const std::chrono::duration<double, std::nano> d = std::chrono::steady_clock::now() - start;
    return d.count() / (double(rounds) * double(sets.size()));
}

void BM_Predicate(benchmark::State &state)
{
    initPredicates();
    const Test test = Test(state.range(0));
    const Kind kind = Kind(state.range(1));
    std::mt19937_64 rng(1234 + 10 * state.range(0) + state.range(1));
    std::vector<Set> sets(1024);
    for (Set &s : sets)
        s = make(test, kind, rng);

    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(adaptive(test, sets[i]));
        i = (i + 1) % sets.size();
    }
    state.SetItemsProcessed(int64_t(state.iterations()));

    // Same run: the references on the same input, and where the calls were decided.
    const double own = nsPerCall(sets, 50, [&](const Set &s) { return adaptive(test, s); });
    const double fast = nsPerCall(sets, 50, [&](const Set &s) { return plain(test, s); });
    const double exact = nsPerCall(sets, 1, [&](const Set &s) { return gmp(test, s); });
    state.counters["vs_plain"] = own / fast;
    state.counters["vs_gmp"] = own / exact;
    int stages[4] = {};
    int wrongPlain = 0;
    for (const Set &s : sets) {
        int stage = 0;
        const double v = staged(test, s, stage);
        ++stages[stage];
        const int truth = gmp(test, s);
        if ((v > 0) - (v < 0) != truth)
            state.SkipWithError("sign differs from the exact one");
        const double p = plain(test, s);
        wrongPlain += ((p > 0) - (p < 0)) != truth;
    }
    const char *names[] = {"stageA", "stageB", "stageC", "stageD"};
    for (int k = 0; k < 4; ++k)
        state.counters[names[k]] = double(stages[k]) / double(sets.size());
    state.counters["plain_wrong"] = double(wrongPlain) / double(sets.size());
}

void arguments(benchmark::internal::Benchmark *b)
{
    b->ArgNames({"test", "input"});
    for (int t = Orient2d; t <= Insphere; ++t)
        for (int k = Random; k <= Degenerate; ++k)
            b->Args({t, k});
}

using Epick = CGAL::Exact_predicates_inexact_constructions_kernel;

// Our sign as CGAL reports it: its oriented circle and sphere agree with ours in sign; the sphere's
// positive orientation is the opposite of orient3d's, which the generated sets do not depend on.
int cgalSide(Test t, const std::vector<Epick::Point_2> &p2, const std::vector<Epick::Point_3> &p3, size_t i)
{
    if (t == Incircle)
        return int(CGAL::side_of_oriented_circle(p2[4 * i], p2[4 * i + 1], p2[4 * i + 2], p2[4 * i + 3]));
    return int(CGAL::side_of_oriented_sphere(p3[5 * i], p3[5 * i + 1], p3[5 * i + 2], p3[5 * i + 3], p3[5 * i + 4]));
}

// 2^18 calls of each per round, nine rounds; the figure of each side is its fastest round, which
// leaves out most of what other work on the machine adds.
void BM_PredicateVsCgal(benchmark::State &state)
{
    initPredicates();
    const Test test = Test(state.range(0));
    const Kind kind = Kind(state.range(1));
    std::mt19937_64 rng(4321 + 10 * state.range(0) + state.range(1));
    std::vector<Set> sets(1 << 14);
    std::vector<Epick::Point_2> p2;
    std::vector<Epick::Point_3> p3;
    for (Set &s : sets) {
        s = make(test, kind, rng);
        for (int k = 0; k < 5; ++k) {
            if (test == Incircle && k < 4)
                p2.emplace_back(s[k][0], s[k][1]);
            if (test == Insphere)
                p3.emplace_back(s[k][0], s[k][1], s[k][2]);
        }
    }
    // Both sides must give the same signs before their times mean anything.
    int sameSign = -2;
    for (size_t i = 0; i < sets.size(); ++i) {
        const double v = adaptive(test, sets[i]);
        const int ours = (v > 0) - (v < 0), theirs = cgalSide(test, p2, p3, i);
        if (ours == 0 || theirs == 0) {
            if (ours != theirs)
                state.SkipWithError("zero where CGAL is not");
            continue;
        }
        const int rel = ours * theirs;
        if (sameSign == -2)
            sameSign = rel;
        else if (rel != sameSign)
            state.SkipWithError("signs differ from CGAL's");
    }
    const int repeat = (1 << 18) / int(sets.size());
    double bestOurs = 1e300, bestCgal = 1e300;
    for (auto _ : state) {
        for (int round = 0; round < 9; ++round) {
            const double ours = nsPerCall(sets, repeat, [&](const Set &s) { return adaptive(test, s); });
            size_t i = 0;
            const auto start = std::chrono::steady_clock::now();
            for (int r = 0; r < repeat; ++r)
                for (i = 0; i < sets.size(); ++i)
                    benchmark::DoNotOptimize(cgalSide(test, p2, p3, i));
            const std::chrono::duration<double, std::nano> d = std::chrono::steady_clock::now() - start;
            const double cgal = d.count() / (double(repeat) * double(sets.size()));
            bestOurs = std::min(bestOurs, ours);
            bestCgal = std::min(bestCgal, cgal);
        }
    }
    state.counters["ours_ms_per_1M"] = bestOurs;
    state.counters["cgal_ms_per_1M"] = bestCgal;
    state.counters["ratio"] = bestOurs / bestCgal;
}

void cgalArguments(benchmark::internal::Benchmark *b)
{
    b->ArgNames({"test", "input"});
    for (int t = Incircle; t <= Insphere; ++t)
        for (int k = Random; k <= Degenerate; ++k)
            b->Args({t, k});
}

} // namespace

// test: 0 orient2d, 1 orient3d, 2 incircle, 3 insphere; input: 0 random, 1 near-degenerate,
// 2 exactly degenerate.
BENCHMARK(BM_Predicate)->Apply(arguments);
// test: 2 incircle, 3 insphere; ratio = ours / CGAL's Epick.
BENCHMARK(BM_PredicateVsCgal)->Apply(cgalArguments)->Iterations(1)->Unit(benchmark::kMillisecond);
