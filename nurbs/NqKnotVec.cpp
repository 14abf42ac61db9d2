/*
 * Stores the knots of a B-spline, finds the span a parameter falls in, and places knots for curve
 * fitting. The placement methods discard the old contents, size the vector as control points + p +
 * 1 and repeat each end value p + 1 times; they differ in what goes between. ApproximateFix and
 * the open and end-derivative interpolations average p neighbouring values, while the closed form
 * and makeBasis work from single parameters or midpoints. Merge relies on FindSpan and
 * InsertAfter, whose positions are right only while m_knots is non-decreasing.
 */
#include "NqKnotVec.h"

#include <algorithm>

namespace {
const double kKnotTol = 1e-7;

// Mean of params[j .. j+p-1]: the averaging rule of interpolation knots.
double average(const std::vector<double>& params, int j, int p)
{
    // Needs p >= 1 and j + p <= params.size(). For {0, 0.2, 0.5, 0.7, 1}, j = 1 and p = 3 give
    // (0.2 + 0.5 + 0.7) / 3, about 0.467.
    double s = 0.0;
    for (int k = j; k < j + p; ++k)
        s += params[k];
    return s / p;
}
} // namespace

NqKnotVec::NqKnotVec() = default;

void NqKnotVec::AllocateMemory(int n)
{
    m_knots.clear();
    m_knots.assign(std::max(n, 0), 0.0);
}

// i = -1 puts the knot in front. No values are compared, so the caller must choose an i that keeps
// the order.
void NqKnotVec::InsertAfter(int i, double u) { m_knots.insert(m_knots.begin() + (i + 1), u); }

int NqKnotVec::FindSpan(int p, double u) const
{
    const std::vector<double>& U = m_knots;
    // high starts at the control point count and low at p, so at least 2p + 2 knots are needed.
    // With p = 2 and {0, 0, 0, 0.5, 1, 1, 1}, u = 0.25 starts at mid = 3, is below 0.5, and ends
    // at mid = 2.
    int high = GetCount() - p - 1;
    int low = p;
    int mid = (low + high) / 2;
    int prev = mid;
    // Spans are half open, so the end parameter lies in none of them and is answered here.
    if (u == U[high])
        return high - 1;
    // Written so that a NaN parameter leaves the loop at once.
    while (u < U[mid] || u >= U[mid + 1]) {
        if (u < U[mid])
            high = mid;
        else
            low = mid;
        mid = (low + high) / 2;
        // For a parameter outside the range no span matches; mid settles on an end span, and its
        // standing still is what ends the loop.
        if (mid == prev)
            break;
        prev = mid;
    }
    return mid;
}

void NqKnotVec::Normalize()
{
    if (m_knots.empty())
        return;
    const double a = m_knots.front(), b = m_knots.back();
    if (!(b != a))
        return;
    const double s = 1.0 / (b - a);
    // For knots running from 2 to 6, s = 0.25 and o = -0.5, so a knot at 4 becomes 0.5.
    const double o = -a * s;
    for (double& x : m_knots)
        x = s * x + o;
}

void NqKnotVec::Merge(const NqKnotVec& other, int p)
{
    const std::vector<double>& theirs = other.m_knots;
    std::vector<double> missing;
    // Both vectors are walked in step and must be sorted. A match uses up one knot on each side,
    // so multiplicity counts: 0.5 twice in other against 0.5 once here leaves one 0.5 missing.
    size_t i = 0, j = 0;
    while (i < theirs.size()) {
        if (j >= m_knots.size() || theirs[i] < m_knots[j] - kKnotTol) {
            missing.push_back(theirs[i++]);
        } else if (m_knots[j] < theirs[i] - kKnotTol) {
            ++j;
        } else {
            ++i;
            ++j;
        }
    }
    // Inserting waits until the walk is over, since it would shift the knots under j. Each
    // FindSpan sees the knots already added. The missing values must lie within this vector's
    // range, or the end span returned would put them out of order.
    for (double d : missing)
        InsertAfter(FindSpan(p, d), d);
}

void NqKnotVec::ApproximateFix(const std::vector<double>& params, int N, int p)
{
    AllocateMemory(N + p + 1);
    for (int k = 0; k <= p; ++k) {
        m_knots[k] = 0.0;
        m_knots[N + k] = 1.0;
    }
    const int m = static_cast<int>(params.size());
    if (m == 0 || N <= 0)
        return;
    // N representative parameters, each the mean of a run of about m/N of them.
    std::vector<double> r(N);
    // The running end x advances by m/N and is rounded. For m = 10 and N = 4 the runs are 0-2,
    // 3-4, 5-7 and 8-9.
    const double d = static_cast<double>(m) / N;
    double x = -1.0;
    int lo = 0;
    for (int i = 0; i < N; ++i) {
        x += d;
        int hi = std::min(static_cast<int>(x + 0.5), m - 1);
        // With fewer parameters than control points some runs would be empty; the clamps make them
        // reuse a single parameter, so the divisor below is at least 1.
        const int first = std::min(lo, m - 1);
        hi = std::max(hi, first);
        double s = 0.0;
        for (int k = first; k <= hi; ++k)
            s += params[k];
        r[i] = s / (hi - first + 1);
        lo = hi + 1;
    }
    // The windows skip r[0] and r[N-1]. The parameters should lie in [0, 1] for the averages to
    // fit between the fixed ends.
    for (int j = 1; j <= N - p - 1; ++j)
        m_knots[j + p] = average(r, j, p);
}

void NqKnotVec::InterpolateFix(const std::vector<double>& params, int p, bool closed)
{
    const int m = static_cast<int>(params.size());
    if (!closed) {
        m_knots.assign(m + p + 1, 0.0);
        for (int k = 0; k <= p; ++k) {
            m_knots[k] = params[0];
            m_knots[m + k] = params[m - 1];
        }
        for (int j = 1; j <= m - p - 1; ++j)
            m_knots[j + p] = average(params, j, p);
        return;
    }
    // p + 1 knots at each end plus the m - 2 inner parameters, each a knot itself; this makes m +
    // p - 1 control points.
    const int count = m + 2 * p;
    m_knots.assign(count, 0.0);
    for (int k = 0; k <= p; ++k) {
        m_knots[k] = params[0];
        m_knots[count - 1 - k] = params[m - 1];
    }
    for (int i = 1; i <= m - 2; ++i)
        m_knots[i + p] = params[i];
}

void NqKnotVec::InterpolateFix(const std::vector<double>& params, int p, std::vector<int>& indices)
{
    const int t = static_cast<int>(indices.size());
    if (t < 1 || t > 2) {
        m_knots.clear();
        return;
    }
    const int m = static_cast<int>(params.size());
    // Each derivative condition adds one control point, hence one knot more than in the open case.
    m_knots.assign(m + t + p + 1, 0.0);
    for (int k = 0; k <= p; ++k) {
        m_knots[k] = params[0];
        m_knots[m + t + k] = params[m - 1];
    }
    if (t == 2) {
        for (int j = 0; j <= m - p; ++j)
            m_knots[j + p + 1] = average(params, j, p);
    } else if (indices[0] == 0) {
        // The windows start at the first parameter here and stop short of the last; the branch
        // below shifts them by one for a condition at the last point. With two conditions they
        // cover both ends.
        for (int j = 0; j <= m - p - 1; ++j)
            m_knots[j + p + 1] = average(params, j, p);
    } else {
        for (int j = 1; j <= m - p; ++j)
            m_knots[j + p] = average(params, j, p);
    }
}

void NqKnotVec::makeBasis(const std::vector<double>& params, int p, const std::vector<int>& indices)
{
    const int m = static_cast<int>(params.size());
    const int t = static_cast<int>(indices.size());
    const int k = p + 1;
    const int h = k / 2;
    // s and e are 2 when the first or last point carries a condition. c is the cursor into
    // indices, which must be ascending; it starts past a condition on the first point.
    const int s = (t > 0 && indices[0] == 0) ? 2 : 1;
    const int e = (t > 0 && indices[t - 1] == m - 1) ? 2 : 1;
    int c = (s == 2) ? 1 : 0;

    const int count = k + m + t;
    m_knots.assign(count, 0.0);
    for (int i = 0; i < k; ++i)
        m_knots[i] = params[0];
    int pos = k;
    auto append = [this, &pos, count](double v) {
        if (pos < count)
            m_knots[pos] = v;
        ++pos;
    };
    auto appendDoubled = [&](int l, double v) {
        append(v);
        while (c < t && indices[c] == l) {
            append(v);
            ++c;
        }
    };

    if (k % 2 == 0) {
        double a1 = (params[1] + params[0]) / 2.0;
        double a2 = (params[m - 2] + params[m - 1]) / 2.0;
        // With two points both midpoints coincide, so the knots move to the thirds: {0, 1} gives
        // 1/3 and 2/3.
        if (a1 == a2) {
            a1 = (params[1] + 2.0 * params[0]) / 3.0;
            a2 = (params[m - 2] + 2.0 * params[m - 1]) / 3.0;
        }
        for (int i = 0; i < s - h; ++i)
            append(a1);
        // A condition next to an end lies outside the interior run; it still owns one knot at its
        // own parameter, or the vector comes out short with stray zeros before the final run.
        const int first = std::max(0, h - s) + 1;
        const int last = m - 1 - std::max(0, h - e);
        for (; c < t && indices[c] < first; ++c)
            append(params[indices[c]]);
        // For p = 3, six points and a condition at point 3, this appends parameter 2 once and
        // parameter 3 twice, filling the places between the end runs.
        for (int l = first; l < last; ++l)
            appendDoubled(l, params[l]);
        for (; c < t && indices[c] < m - 1; ++c)
            append(params[indices[c]]);
        for (int i = 0; i < e - h; ++i)
            append(a2);
    } else {
        if (s > h) {
            const double step = (params[1] - params[0]) / (s - h + 1);
            for (int i = 1; i <= s - h; ++i)
                append(params[0] + i * step);
        }
        // With conditions at both ends the midpoint run starts one parameter
        // earlier; otherwise it would come out one knot short.
        const int firstMid = s + std::max(0, h - s) - ((s == 2 && e == 2) ? 1 : 0);
        for (int l = firstMid; l < m - e - std::max(0, h - e); ++l)
            appendDoubled(l, (params[l] + params[l + 1]) / 2.0);
        if (e > h) {
            const double step = (params[m - 1] - params[m - 2]) / (e - h + 1);
            for (int i = 1; i <= e - h; ++i)
                append(params[m - 2] + i * step);
        }
    }
    // Written last and at fixed positions, so the vector ends in k equal knots whatever was
    // appended before.
    for (int i = 0; i < k; ++i)
        m_knots[m + t + i] = params[m - 1];
}
