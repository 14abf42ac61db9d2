// The adaptive predicates per call on five kinds of input: random (decided by the filter),
// near-degenerate (one fixed configuration with a point moved a few ulps off its line, plane,
// circle or sphere), exactly degenerate (the same configuration), general near-degenerate
// (points on random lines, planes, circles and spheres, rounded to double) and exactly degenerate
// lattice sets (integer points on a line, plane, circle or sphere with a random integer offset).
// Each run also times the plain double determinant and exact GMP evaluation on the same input and
// reports the ratios, and the share of calls decided in each stage. Every test is also measured
// beside CGAL's filtered predicates on the same points, in alternating rounds.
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
enum Kind { Random, Near, Degenerate, General, Lattice };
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

// Points on a random line, plane, circle or sphere, each rounded to double.
Set general(Test test, std::mt19937_64 &rng)
{
    std::uniform_real_distribution<double> u(-1, 1), t(-1, 2), radius(0.25, 1), angle(0, 2 * M_PI);
    Set s{};
    const std::array<double, 3> a{u(rng), u(rng), u(rng)}, b{u(rng), u(rng), u(rng)}, c{u(rng), u(rng), u(rng)};
    switch (test) {
    case Orient2d:
        for (int i = 0; i < 3; ++i) {
            const double k = t(rng);
            s[i] = {a[0] + k * (b[0] - a[0]), a[1] + k * (b[1] - a[1]), 0};
        }
        break;
    case Orient3d:
        for (int i = 0; i < 4; ++i) {
            const double k = t(rng), m = t(rng);
            for (int x = 0; x < 3; ++x)
                s[i][x] = a[x] + k * (b[x] - a[x]) + m * (c[x] - a[x]);
        }
        break;
    case Incircle: {
        const double r = radius(rng);
        for (int i = 0; i < 4; ++i) {
            const double th = angle(rng);
            s[i] = {a[0] + r * std::cos(th), a[1] + r * std::sin(th), 0};
        }
        break;
    }
    case Insphere: {
        const double r = radius(rng);
        std::normal_distribution<double> g;
        for (int i = 0; i < 5; ++i) {
            const double d[3] = {g(rng), g(rng), g(rng)};
            const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            for (int x = 0; x < 3; ++x)
                s[i][x] = a[x] + r * d[x] / len;
        }
        break;
    }
    }
    return s;
}

// The integer points of the circle x^2 + y^2 = 1105^2 (500 of them) and of the sphere
// x^2 + y^2 + z^2 = 105^2.
const std::vector<std::array<double, 3>> &latticePoints(bool sphere)
{
    static const auto make = [](bool sph) {
        std::vector<std::array<double, 3>> pts;
        const long r = sph ? 105 : 1105;
        for (long x = -r; x <= r; ++x)
            for (long y = -r; y <= r; ++y) {
                const long rest = r * r - x * x - y * y;
                if (rest < 0)
                    continue;
                const long z = std::lround(std::sqrt(double(rest)));
                if (z * z != rest)
                    continue;
                if (!sph) {
                    if (z == 0)
                        pts.push_back({double(x), double(y), 0});
                    continue;
                }
                pts.push_back({double(x), double(y), double(z)});
                if (z != 0)
                    pts.push_back({double(x), double(y), double(-z)});
            }
        return pts;
    };
    static const std::vector<std::array<double, 3>> circle = make(false), ball = make(true);
    return sphere ? ball : circle;
}

// Integer points exactly on a line, plane, circle or sphere, all moved by one random integer
// offset of up to 2^20 in each coordinate.
Set lattice(Test test, std::mt19937_64 &rng)
{
    std::uniform_int_distribution<int> off(-(1 << 20), 1 << 20), small(-100, 100);
    const std::array<double, 3> o{double(off(rng)), double(off(rng)), double(off(rng))};
    Set s{};
    switch (test) {
    case Orient2d: {
        const int d[2] = {small(rng), small(rng)};
        for (int i = 0; i < 3; ++i) {
            const int k = small(rng);
            s[i] = {o[0] + k * d[0], o[1] + k * d[1], 0};
        }
        break;
    }
    case Orient3d: {
        const int u[3] = {small(rng), small(rng), small(rng)}, v[3] = {small(rng), small(rng), small(rng)};
        for (int i = 0; i < 4; ++i) {
            const int k = small(rng), m = small(rng);
            for (int x = 0; x < 3; ++x)
                s[i][x] = o[x] + k * u[x] + m * v[x];
        }
        break;
    }
    case Incircle:
    case Insphere: {
        const auto &pts = latticePoints(test == Insphere);
        std::uniform_int_distribution<std::size_t> pick(0, pts.size() - 1);
        const int n = test == Insphere ? 5 : 4;
        std::size_t chosen[5];
        for (int i = 0; i < n; ++i) {
            bool again = true;
            while (again) {
                chosen[i] = pick(rng);
                again = std::find(chosen, chosen + i, chosen[i]) != chosen + i;
            }
            for (int x = 0; x < 3; ++x)
                s[i][x] = pts[chosen[i]][x] + (test == Insphere || x < 2 ? o[x] : 0);
        }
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
    if (kind == General)
        return general(test, rng);
    if (kind == Lattice)
        return lattice(test, rng);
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

// The share of the sets decided in each stage, as counters stageA ... stageD.
void stageShares(benchmark::State &state, Test test, const std::vector<Set> &sets)
{
    int stages[4] = {};
    for (const Set &s : sets) {
        int stage = 0;
        staged(test, s, stage);
        ++stages[stage];
    }
    const char *names[] = {"stageA", "stageB", "stageC", "stageD"};
    for (int k = 0; k < 4; ++k)
        state.counters[names[k]] = double(stages[k]) / double(sets.size());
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
    int wrongPlain = 0;
    for (const Set &s : sets) {
        int stage = 0;
        const double v = staged(test, s, stage);
        const int truth = gmp(test, s);
        if ((v > 0) - (v < 0) != truth)
            state.SkipWithError("sign differs from the exact one");
        const double p = plain(test, s);
        wrongPlain += ((p > 0) - (p < 0)) != truth;
    }
    stageShares(state, test, sets);
    state.counters["plain_wrong"] = double(wrongPlain) / double(sets.size());
}

void arguments(benchmark::internal::Benchmark *b)
{
    b->ArgNames({"test", "input"});
    for (int t = Orient2d; t <= Insphere; ++t)
        for (int k = Random; k <= Lattice; ++k)
            b->Args({t, k});
}

using Epick = CGAL::Exact_predicates_inexact_constructions_kernel;

// Our sign as CGAL reports it: its orientation and oriented circle agree with ours in sign; its
// orientation in space and oriented sphere may have the opposite sign throughout, which the check
// below allows.
int cgalSide(Test t, const std::vector<Epick::Point_2> &p2, const std::vector<Epick::Point_3> &p3, size_t i)
{
    if (t == Orient2d)
        return int(CGAL::orientation(p2[4 * i], p2[4 * i + 1], p2[4 * i + 2]));
    if (t == Orient3d)
        return int(CGAL::orientation(p3[5 * i], p3[5 * i + 1], p3[5 * i + 2], p3[5 * i + 3]));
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
            if ((test == Orient2d || test == Incircle) && k < 4)
                p2.emplace_back(s[k][0], s[k][1]);
            if (test == Orient3d || test == Insphere)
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
    stageShares(state, test, sets);
}

} // namespace

// test: 0 orient2d, 1 orient3d, 2 incircle, 3 insphere; input: 0 random, 1 near-degenerate,
// 2 exactly degenerate, 3 general near-degenerate, 4 exactly degenerate lattice.
BENCHMARK(BM_Predicate)->Apply(arguments);
// ratio = ours / CGAL's Epick.
BENCHMARK(BM_PredicateVsCgal)->Apply(arguments)->Iterations(1)->Unit(benchmark::kMillisecond);
