// Hot paths of the NURBS library against Eigen, measured in the same run.
// Each benchmark reports "vs_eigen": our time per operation over Eigen's.

#include "EigenLuAnchor.h"
#include "NqBSplineCurve.h"
#include "NqMatrix.h"

#include <Eigen/Dense>
#include <unsupported/Eigen/Splines>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Returns the mean over a batch: the clock is read once at each end, so its cost is spread over
// the calls. reps must be above zero because it divides the total.
template <class F>
double secondsPerCall(F&& f, int reps)
{
    const auto t0 = Clock::now();
    for (int i = 0; i < reps; ++i)
        f();
    return std::chrono::duration<double>(Clock::now() - t0).count() / reps;
}

// Decomposition and one solve of the same random matrix, ours and Eigen's PartialPivLU in
// alternating rounds; each side's figure is its fastest round. Eigen is built with the vector width
// our LU takes here (vector_bytes).
void BM_PivotedLuSolve(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    // The fixed seed gives every run the same matrix for a given n.
    std::mt19937 gen(42);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> values(static_cast<size_t>(n) * n);
    NqMatrix a(n, n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            a[i][j] = values[static_cast<size_t>(i) * n + j] = dist(gen);
    EigenLuAnchor anchor(values.data(), n);
    std::vector<int> perm(n);
    std::vector<double> b(n);

    auto ours = [&]() {
        // The factors replace the matrix in lu, so each call starts from a fresh copy and a stays
        // intact; the copy counts in our time.
        NqMatrix lu(a);
        // The solve leaves the solution in b, so the ones must be restored before each call.
        std::fill(b.begin(), b.end(), 1.0);
        lu.LUDecompose(perm);
        lu.GetSolutionAfterLUDecompose(perm, b.data());
        benchmark::DoNotOptimize(b.data());
    };
    auto eigen = [&]() { benchmark::DoNotOptimize(anchor.solveOnes()); };
    // Both must solve the same system before their times mean anything.
    ours();
    // ex points to the anchor's own result, which holds only until the next solveOnes, so the
    // comparison comes before the timing.
    const double* ex = anchor.solveOnes();
    double worst = 0;
    // The error is relative for large components and absolute below 1: 200.000001 against 200
    // gives 5e-9 and passes, 0.010001 against 0.01 gives 1e-6 and fails.
    for (int i = 0; i < n; ++i)
        worst = std::max(worst, std::fabs(b[i] - ex[i]) / std::max(1.0, std::fabs(ex[i])));
    if (worst > 1e-8)
        state.SkipWithError("the solutions differ from Eigen's");

    // Fewer calls as the cubic work grows: n = 50 gives 4000000 / 12501 = 319 calls a round, n =
    // 100 gives 39, n = 200 gives 4, and n = 500 gives 0, raised to 1.
    const int reps = std::max(1, 4000000 / (n * n * n / 10 + 1));
    double mine = 1e300, ref = 1e300;
    for (auto _ : state) {
        for (int round = 0; round < 7; ++round) {
            mine = std::min(mine, secondsPerCall(ours, reps));
            ref = std::min(ref, secondsPerCall(eigen, reps));
        }
    }
    state.counters["ours_us"] = mine * 1e6;
    state.counters["eigen_us"] = ref * 1e6;
    state.counters["vs_eigen"] = mine / ref;
    state.counters["vector_bytes"] = EigenLuAnchor::vectorBytes();
}
// One iteration is enough because the body repeats the work itself. The reported time covers both
// sides and all rounds, so the result is in the counters.
BENCHMARK(BM_PivotedLuSolve)->Arg(50)->Arg(100)->Arg(200)->Arg(500)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_CurveEvaluate(benchmark::State& state)
{
    const int p = 3, n = 40;
    std::vector<NqPoint> ctrl;
    Eigen::Matrix3Xd ectrl(3, n);
    for (int i = 0; i < n; ++i) {
        ctrl.emplace_back(i, std::sin(i * 0.3), std::cos(i * 0.2));
        ectrl.col(i) << ctrl.back().x, ctrl.back().y, ctrl.back().z;
    }
    std::vector<double> knots(n + p + 1);
    Eigen::RowVectorXd eknots(n + p + 1);
    // Clamped uniform knots, 44 in all: i = 0 to 3 clamp to 0, i = 4 gives 1/37, and i = 40 to 43
    // give 1, so the end knots repeat p + 1 times.
    for (int i = 0; i < n + p + 1; ++i) {
        knots[i] = std::clamp(static_cast<double>(i - p) / (n - p), 0.0, 1.0);
        eknots(i) = knots[i];
    }
    NqKnotVec kv;
    kv.SetKnots(knots);
    const NqBSplineCurve curve(kv, ctrl, p, false);
    const Eigen::Spline3d spline(eknots, ectrl);

    const int samples = 1000;
    auto ours = [&]() {
        double s = 0;
        // The parameters run from 0 to 0.999. Summing one coordinate makes every evaluation count,
        // so the compiler cannot drop it.
        for (int i = 0; i < samples; ++i)
            s += curve.Evaluate(i / double(samples)).x;
        benchmark::DoNotOptimize(s);
    };
    auto eigen = [&]() {
        double s = 0;
        for (int i = 0; i < samples; ++i)
            s += spline(i / double(samples))(0);
        benchmark::DoNotOptimize(s);
    };
    const double ref = secondsPerCall(eigen, 200);

    const auto t0 = Clock::now();
    for (auto _ : state)
        ours();
    // Both mine and ref are seconds per pass of 1000 samples, so their ratio needs no scaling.
    const double mine = std::chrono::duration<double>(Clock::now() - t0).count() / state.iterations();
    state.counters["vs_eigen"] = mine / ref;
    state.SetItemsProcessed(state.iterations() * samples);
}
BENCHMARK(BM_CurveEvaluate)->Unit(benchmark::kMicrosecond);

// Approximation search on noisy samples: time per fit, with the final control-point
// count and the largest squared deviation of the samples from the curve.
void BM_ApproximateCurve(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    std::mt19937 gen(7);
    // The noise moves a sample by at most 0.005 in y and in z, a squared distance of at most 5e-5.
    std::uniform_real_distribution<double> noise(-0.005, 0.005);
    std::vector<NqPoint> pts;
    for (int i = 0; i < n; ++i) {
        // n must be at least 2, since n - 1 divides; t then spans 0 to 20 whatever the count.
        const double t = 20.0 * i / (n - 1);
        pts.emplace_back(t, std::sin(t) + noise(gen), 0.5 * std::cos(0.6 * t) + noise(gen));
    }
    const double tolerance = 1e-4;
    int ctrl = 0;
    double worst = 0;
    for (auto _ : state) {
        std::unique_ptr<NqBSplineCurve> c(NqBSplineCurve::CreateApproximateCurve(pts, false, tolerance));
        benchmark::DoNotOptimize(c.get());
        // The nearest-point check is kept out of the fit's time. The curve is freed at the end of
        // the body, after timing resumes, so its destruction is counted.
        state.PauseTiming();
        ctrl = c ? c->GetNumOfCtrlPnts() : 0;
        // Reset for each fit, so the counters describe the last one; a null fit leaves both at 0.
        worst = 0;
        for (size_t j = 0; c && j < pts.size(); ++j) {
            double u = 0;
            NqPoint near;
            if (c->FindNearestPoint(pts[j], u, near, nullptr))
                worst = std::max(worst, near.SquareDistanceToPoint(pts[j]));
        }
        state.ResumeTiming();
    }
    state.counters["ctrl_points"] = ctrl;
    state.counters["max_sq_dev"] = worst;
    state.counters["tolerance"] = tolerance;
}
BENCHMARK(BM_ApproximateCurve)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

} // namespace
