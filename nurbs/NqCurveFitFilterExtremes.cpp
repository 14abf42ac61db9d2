// Curvature extremes of the filter's curve: a rough stage cuts the domain into
// ranges holding one extremum each, an exact stage narrows every range.

#include "NqCurveFitFilter.h"

#include "NqBSplineCurve.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {
// Parameter distance between compared curvature samples; intervals narrower than this use a third
// of their width instead.
const double kStep = 1e-5;
const double kKnotWindow = 5.0;
const double kExactWidth = 1e-6;
// Share of the width probed on either side of the midpoint. It must stay below 0.5, or a range
// closed in around its midpoint would no longer shrink.
const double kBracket = 0.1;
} // namespace

// Uses m_curve without a test, so the searches check it first. Where CalculateCurvature sets
// nothing, the result is 0.
double NqCurveFitFilter::curvatureAt(double u) const
{
    double k = 0.0;
    m_curve->CalculateCurvature(u, k);
    return k;
}

bool NqCurveFitFilter::computeExtremeCurvatures()
{
    if (!m_curve)
        return false;
    // Cleared here as well as in exactSearch, because a rough search that fails returns before
    // that clear and would leave old values.
    m_localMax.clear();
    if (!computeLocalMaxCurvature())
        return false;
    m_localMin.clear();
    return computeLocalMinCurvature();
}

std::map<double, double>& NqCurveFitFilter::getLocalMaxCurvatures()
{
    // An empty map triggers the search, a filled one is returned as it is. After setCurve,
    // computeExtremeCurvatures is the call that refreshes the values.
    if (m_localMax.empty())
        computeLocalMaxCurvature();
    return m_localMax;
}

std::map<double, double>& NqCurveFitFilter::getLocalMinCurvatures()
{
    if (m_localMin.empty())
        computeLocalMinCurvature();
    return m_localMin;
}

bool NqCurveFitFilter::getMaxCurvature(double& u, double& curvature)
{
    if (m_localMax.empty() && !computeLocalMaxCurvature())
        return false;
    curvature = 0.0;
    // The map is ordered by parameter and the test is strict, so of equal peaks the one with the
    // smallest u wins.
    for (const auto& e : m_localMax)
        if (e.second > curvature) {
            curvature = e.second;
            u = e.first;
        }
    return true;
}

bool NqCurveFitFilter::computeLocalMaxCurvature()
{
    Ranges ranges;
    // An empty range list still counts as success: the exact stage then leaves an empty map.
    return roughSearchLocaMaxCvt(ranges) && exzactSearchLocalMaxCvt(ranges);
}

bool NqCurveFitFilter::computeLocalMinCurvature()
{
    Ranges ranges;
    return roughSearchLocaMinCvt(ranges) && exzactSearchLocalMinCvt(ranges);
}

bool NqCurveFitFilter::roughSearchLocaMaxCvt(Ranges& ranges) { return roughSearch(ranges, true); }
bool NqCurveFitFilter::roughSearchLocaMinCvt(Ranges& ranges) { return roughSearch(ranges, false); }
bool NqCurveFitFilter::exzactSearchLocalMaxCvt(const Ranges& ranges) { return exactSearch(ranges, true); }
bool NqCurveFitFilter::exzactSearchLocalMinCvt(const Ranges& ranges) { return exactSearch(ranges, false); }

bool NqCurveFitFilter::shrinkRangeForFindingLocalMaxCvt(const std::pair<double, double>& range,
                                                        std::pair<double, double>& result, bool fromLeft)
{
    return shrinkRange(range, result, fromLeft, true);
}

bool NqCurveFitFilter::shrinkRangeForFindingLocalMinCvt(const std::pair<double, double>& range,
                                                        std::pair<double, double>& result, bool fromLeft)
{
    return shrinkRange(range, result, fromLeft, false);
}

bool NqCurveFitFilter::roughSearch(Ranges& ranges, bool maxima)
{
    if (!m_curve)
        return false;
    const int p = m_curve->Degree();
    const std::vector<double>& U = m_curve->KnotVec().GetKnots();
    const int m = static_cast<int>(U.size());
    if (m < p + 1)
        return false;
    const double lastKnot = U[m - p - 1];
    const double s = m_curve->startParam(), e = m_curve->endParam();

    Ranges candidates;
    // The loop covers the knot spans of the domain. Degree 3 with knots 0,0,0,0,1,2,2,2,2 gives m
    // = 9 and i = 3 to 4: spans 0 to 1 and 1 to 2, plus a window from 0.99995 to 1.00005 around
    // knot 1.
    for (int i = p; i <= m - p - 2; ++i) {
        const double width = U[i + 1] - U[i];
        const double h = width < kStep ? width / 3.0 : kStep;
        // A repeated interior knot makes a span of width 0. All its samples coincide, so no rise
        // is found below and it adds no range.
        candidates.emplace_back(U[i], U[i + 1]);
        // Curvature may jump at an interior knot: look at a small window around it,
        // kept inside the domain.
        if (U[i + 1] != lastKnot)
            candidates.emplace_back(std::max(s, U[i + 1] - kKnotWindow * h), std::min(e, U[i + 1] + kKnotWindow * h));
    }

    for (const auto& c : candidates) {
        const double a = c.first, b = c.second;
        const double h = (b - a) < kStep ? (b - a) / 3.0 : kStep;
        const double lo = a + h, hi = b - h, mid = (a + b) / 2.0;
        // The slopes at both ends classify the interval. Up then down encloses a maximum, down
        // then up a minimum; equal slopes mean either a monotone run or a pair of extremes, which
        // the middle has to separate.
        const bool risesLeft = curvatureAt(a) < curvatureAt(lo);
        const bool fallsRight = curvatureAt(hi) >= curvatureAt(b);
        std::pair<double, double> shrunk;
        if (risesLeft && fallsRight) {
            if (maxima)
                ranges.emplace_back(a, b);
        } else if (!risesLeft && !fallsRight) {
            if (!maxima)
                ranges.emplace_back(a, b);
        } else if (!risesLeft && fallsRight) {
            // Curvature falls at both ends, so a minimum, if there is one, comes before the
            // maximum. A rise at the middle puts the maximum to the right and the minimum to the
            // left; without it, shrinkRange looks for a rise step by step.
            if (maxima) {
                if (curvatureAt(mid + h) > curvatureAt(mid))
                    ranges.emplace_back(mid + h, hi);
                else if (shrinkRange({lo, hi}, shrunk, true, true))
                    ranges.push_back(shrunk);
            } else {
                if (curvatureAt(mid) > curvatureAt(mid - h))
                    ranges.emplace_back(lo, mid - h);
                else if (shrinkRange({lo, hi}, shrunk, false, false))
                    ranges.push_back(shrunk);
            }
        } else {
            // The mirrored case: rising at both ends, the maximum comes first, and a fall at the
            // middle separates the two.
            if (maxima) {
                if (curvatureAt(mid - h) > curvatureAt(mid))
                    ranges.emplace_back(lo, mid - h);
                else if (shrinkRange({lo, hi}, shrunk, false, true))
                    ranges.push_back(shrunk);
            } else {
                if (curvatureAt(mid) > curvatureAt(mid + h))
                    ranges.emplace_back(mid + h, hi);
                else if (shrinkRange({lo, hi}, shrunk, true, false))
                    ranges.push_back(shrunk);
            }
        }
    }
    return true;
}

// Walks from one end in steps of kStep until curvature first turns the wanted way, then keeps the
// part beyond that sample, where the extremum must lie. False means no turn was seen, and result
// stays untouched. A monotone span of width 1 costs about 100000 curvature evaluations.
bool NqCurveFitFilter::shrinkRange(const std::pair<double, double>& range, std::pair<double, double>& result,
                                   bool fromLeft, bool maxima)
{
    auto turns = [maxima](double current, double previous) {
        return maxima ? current > previous : current < previous;
    };
    if (fromLeft) {
        double previous = curvatureAt(range.first);
        for (double t = range.first + kStep; t < range.second; t += kStep) {
            const double current = curvatureAt(t);
            if (turns(current, previous)) {
                result = {t, range.second};
                return true;
            }
            previous = current;
        }
    } else {
        double previous = curvatureAt(range.second);
        for (double t = range.second - kStep; t > range.first; t -= kStep) {
            const double current = curvatureAt(t);
            if (turns(current, previous)) {
                result = {range.first, t};
                return true;
            }
            previous = current;
        }
    }
    return false;
}

bool NqCurveFitFilter::exactSearch(const Ranges& ranges, bool maxima)
{
    if (!m_curve)
        return false;
    std::map<double, double>& found = maxima ? m_localMax : m_localMin;
    found.clear();
    for (const auto& range : ranges) {
        double a = range.first, b = range.second;
        // A range already this narrow contributes its midpoint.
        double mid = (a + b) / 2.0;
        double kMid = curvatureAt(mid);
        // A midpoint at least as good as both probes narrows the range to a fifth: 0 to 1 becomes
        // 0.4 to 0.6. Otherwise the half on the better side is kept. From width 1 that takes 9
        // rounds at best and 20 at worst.
        while (std::fabs(b - a) > kExactWidth) {
            mid = (a + b) / 2.0;
            const double d = (b - a) * kBracket;
            const double l = mid - d, r = mid + d;
            const double kl = curvatureAt(l), kr = curvatureAt(r);
            kMid = curvatureAt(mid);
            if (maxima) {
                if (kMid >= kl && kMid >= kr) {
                    a = l;
                    b = r;
                } else if (kMid >= kl && kr >= kMid) {
                    a = mid;
                } else {
                    b = mid;
                }
            } else {
                if (kMid <= kl && kMid <= kr) {
                    a = l;
                    b = r;
                } else if (kl >= kMid && kMid > kr) {
                    a = mid;
                } else {
                    b = mid;
                }
            }
        }
        // The stored parameter is the last midpoint evaluated, so it matches kMid exactly even
        // though a and b have moved since. If two ranges end on the same parameter, the first
        // entry stays.
        found.emplace(mid, kMid);
    }
    return true;
}

// The pairs here hold parameter and curvature, not range limits. With no curvature above 0 the
// result is still true, curvature is 0 and u keeps its old value.
bool NqCurveFitFilter::findMaxCurvatureFromExtremes(const Ranges& extremes, double& curvature, double& u)
{
    if (extremes.empty())
        return false;
    curvature = 0.0;
    for (const auto& e : extremes)
        if (e.second > curvature) {
            curvature = e.second;
            u = e.first;
        }
    return true;
}

bool NqCurveFitFilter::findMinCurvatureFromExtremes(const Ranges& extremes, double& curvature, double& u)
{
    if (extremes.empty())
        return false;
    curvature = FLT_MAX;
    for (const auto& e : extremes)
        if (e.second < curvature) {
            curvature = e.second;
            u = e.first;
        }
    return true;
}
