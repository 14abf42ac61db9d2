/*
 * Fits a cubic curve to a list of points and then answers questions about it: positions,
 * directions, lengths, radii and the parameter a given step further on. doFit has to succeed
 * first, because the queries read the fitted curve and return a neutral value or false without
 * one. Steps come in kinds: by arc length, by a first-order estimate, or by straight-line
 * distance, where Newton's method refines that estimate. The static helpers take the curve as an
 * argument and share one chord search. The export writes sampled points as text and replaces the
 * target file in one move.
 */
#include "NqCurveFitFilter.h"

#include "NqBSplineCurve.h"
#include "NqInternal.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <locale>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {
const double kExportInset = 1e-8;

// Creates path.<pid>.<n>.tmp exclusively (ordinary permissions under the umask); -1 on failure.
int createUniqueBeside(const std::string& path, std::string& temp)
{
    // The counter separates calls and threads within the process, the process id separates
    // processes.
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = path + "." + std::to_string(::getpid()) + "." + std::to_string(counter++) + ".tmp";
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // A taken name is the one error worth another try; for others fd is already -1 and goes
        // back at once.
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

const double kOnCurve = 0.001;
const int kNewtonCorrections = 10;
} // namespace

NqCurveFitFilter::NqCurveFitFilter() : m_preprocess(false), m_curve(nullptr) {}

NqCurveFitFilter::NqCurveFitFilter(const std::vector<NqPoint>& points)
    : m_preprocess(false), m_fitPoints(points), m_curve(nullptr)
{
}

NqCurveFitFilter::NqCurveFitFilter(const std::vector<NqPoint>& points, int count)
    : m_preprocess(true),
      m_fitPoints(points.begin(), points.begin() + std::clamp(count, 0, static_cast<int>(points.size()))),
      m_curve(nullptr)
{
}

// Fills wide gaps with evenly spaced points on the straight line between neighbours, so that
// sparse stretches guide the fit as well. Fewer than two points leave the list empty, and the fit
// then fails.
void NqCurveFitFilter::preprocessFitPoints()
{
    const std::vector<NqPoint> pts = m_fitPoints;
    m_fitPoints.clear();
    const size_t n = pts.size();
    if (n < 2)
        return;
    // Enough for the worst case, since the pieces of all gaps together number at most 2(n - 1).
    m_fitPoints.reserve(2 * n);
    double sum = 0.0;
    for (size_t i = 0; i + 1 < n; ++i)
        sum += pts[i].DistanceToPoint(pts[i + 1]);
    const double mean = sum / (n - 1);
    const double threshold = 1.5 * mean;
    for (size_t i = 0; i + 1 < n; ++i) {
        const double d = pts[i].DistanceToPoint(pts[i + 1]);
        if (d > threshold) {
            // Gaps of 1, 1, 1 and 5 have mean 2 and threshold 3. The last gap is cut into
            // ceil(2.5) = 3 pieces, with new points at one and two thirds.
            const int k = static_cast<int>(std::ceil(d / mean));
            const NqVector gap = pts[i + 1] - pts[i];
            // j = 0 adds the left point itself. The right one is left to the next gap or to the
            // final push, so none is added twice.
            for (int j = 0; j < k; ++j)
                m_fitPoints.push_back(pts[i] + (static_cast<double>(j) / k) * gap);
        } else {
            m_fitPoints.push_back(pts[i]);
        }
    }
    m_fitPoints.push_back(pts[n - 1]);
}

bool NqCurveFitFilter::doFit(double tolerance)
{
    if (m_preprocess)
        preprocessFitPoints();
    // The fit is open and passes exactly through the first and last point.
    m_curve = NqBSplineCurve::CreateApproximateCurve(m_fitPoints, false, tolerance);
    return m_curve != nullptr;
}

NqPoint NqCurveFitFilter::getPoint(double u) { return m_curve ? m_curve->Evaluate(u) : NqPoint(0, 0, 0); }

NqVector NqCurveFitFilter::getDirection(double u)
{
    // Outside the parameter range the zero vector stands for no direction.
    if (!m_curve || u < m_curve->startParam() || u > m_curve->endParam())
        return NqVector();
    NqVector t = nq_internal::firstDerivative(*m_curve, u);
    t.Normalize();
    return t;
}

NqVector NqCurveFitFilter::getHeadDirection() { return m_curve ? getDirection(m_curve->startParam()) : NqVector(); }

NqVector NqCurveFitFilter::getTailDirection() { return m_curve ? getDirection(m_curve->endParam()) : NqVector(); }

double NqCurveFitFilter::getCurveLength(double a, double b, double tolerance) const
{
    // An empty or reversed range counts as zero length. A tolerance of 0 could never be met by the
    // strict test in Length.
    if (!m_curve || a >= b || tolerance == 0.0 || a < m_curve->startParam() || b > m_curve->endParam())
        return 0.0;
    return m_curve->Length(a, b, tolerance);
}

bool NqCurveFitFilter::interpolate(const NqPoint& from, double distance, bool forward, double& u, NqPoint& point,
                                   double tolerance) const
{
    if (!m_curve || distance < 0.0 || tolerance == 0.0)
        return false;
    return m_curve->locatePoint(from, distance, forward, u, point, tolerance);
}

bool NqCurveFitFilter::findInitialInterpolate(NqBSplineCurve* curve, double u0, double ds, double& u, double)
{
    if (!curve || ds < 0.0)
        return false;
    // Treats the speed at u0 as constant over the step. With speed 10, a step of 2 from 0.3 leads
    // to 0.5.
    u = u0 + ds / nq_internal::firstDerivative(*curve, u0).Magnitude();
    return true;
}

bool NqCurveFitFilter::interpolateByTaylor1Order(double u0, double ds, double& u) const
{
    return findInitialInterpolate(m_curve, u0, ds, u, 0.0);
}

// Makes one Newton step on f(u) = |C(u) - p0|^2 - ds2, whose root is the point at the wanted
// straight-line distance. Squared distances keep the derivative a plain dot product.
bool NqCurveFitFilter::iterateFunction(NqBSplineCurve* curve, const NqPoint& p0, double u, double ds2, double& uNew)
{
    if (!curve)
        return false;
    NqPoint c;
    std::vector<NqVector> d;
    curve->Evaluate(u, 1, c, d);
    const NqVector r = c - p0;
    const double f = r.Length2() - ds2;
    const double df = 2.0 * (r % d[0]);
    // With distance 3, wanted 2 and the curve running straight away at speed 10, f = 5 and df =
    // 60, so u drops by about 0.083.
    const double next = u - f / df;
    // A flat distance function gives no Newton step.
    if (!std::isfinite(next))
        return false;
    // u is passed by value, so a caller may use one variable for both input and output; it stays
    // unchanged on failure.
    uNew = next;
    return true;
}

// Finds the parameter whose straight-line distance from C(u0) is ds, to within tolerance. The
// outputs are written only on success. When no parameter in range has that distance, as near the
// end of the curve, the result is false.
bool NqCurveFitFilter::chordSearch(NqBSplineCurve* curve, double u0, double ds, double& u, NqPoint& point,
                                   double tolerance, double lowerBound)
{
    if (!curve)
        return false;
    const double s = curve->startParam(), e = curve->endParam();
    if (u0 < s || u0 > e)
        return false;
    double u1 = 0.0;
    if (!findInitialInterpolate(curve, u0, ds, u1, tolerance))
        return false;
    u1 = std::clamp(u1, s, e);
    const NqPoint p0 = curve->Evaluate(u0);
    NqPoint p1 = curve->Evaluate(u1);
    double err = std::fabs(p1.DistanceToPoint(p0) - ds);
    // The error is tested before each correction, so a good first estimate costs no Newton step,
    // and the last correction is still checked.
    for (int corrections = 0;; ++corrections) {
        if (err <= tolerance) {
            u = u1;
            point = p1;
            return true;
        }
        if (corrections == kNewtonCorrections)
            return false;
        if (!iterateFunction(curve, p0, u1, ds * ds, u1))
            return false;
        // lowerBound decides which side of u0 is allowed. Passing u0 keeps the search ahead of the
        // start, passing the start of the curve also admits points behind it.
        u1 = std::clamp(u1, lowerBound, e);
        p1 = curve->Evaluate(u1);
        err = std::fabs(p1.DistanceToPoint(p0) - ds);
    }
}

bool NqCurveFitFilter::findInterpolateParam(NqBSplineCurve* curve, double u0, double ds, double& u, double tolerance)
{
    NqPoint point;
    return curve && chordSearch(curve, u0, ds, u, point, tolerance, curve->startParam());
}

bool NqCurveFitFilter::newtonChordStep(double u0, double ds, double& u, NqPoint& point, double tolerance) const
{
    return chordSearch(m_curve, u0, ds, u, point, tolerance, u0);
}

bool NqCurveFitFilter::interpolateByNewtonIter(double u0, double ds, double& u, double tolerance) const
{
    NqPoint point;
    return newtonChordStep(u0, ds, u, point, tolerance);
}

bool NqCurveFitFilter::interpolateByNewtonIterW(double u0, double ds, double& u, NqPoint& point,
                                                double tolerance) const
{
    return newtonChordStep(u0, ds, u, point, tolerance);
}

double NqCurveFitFilter::getRadiusOfCurvature(double u) const
{
    if (!m_curve || u < m_curve->startParam() || u > m_curve->endParam())
        return -1.0;
    return m_curve->CalcRadiusOfCurvature(u);
}

double NqCurveFitFilter::getRadiusOfCurvature(const NqPoint& point) const
{
    if (!m_curve)
        return -1.0;
    double u = 0.0;
    NqPoint nearest;
    // The radius is given only for a point within kOnCurve of the curve, and is taken at its foot.
    if (!m_curve->FindNearestPoint(point, u, nearest, nullptr) || nearest.DistanceToPoint(point) > kOnCurve)
        return -1.0;
    return m_curve->CalcRadiusOfCurvature(u);
}

void NqCurveFitFilter::exportCurve(NqBSplineCurve* curve, const std::string& path, int n)
{
    if (!curve || n < 1 || curve->KnotVec().GetCount() == 0)
        return;
    const double s = curve->startParam(), e = curve->endParam();
    const double step = (e - s) / n;
    std::ostringstream text;
    // The classic locale writes a decimal point whatever locale the program has set.
    text.imbue(std::locale::classic());
    text.precision(6); // the %g form: six significant digits
    // The samples start just inside the range and stop before its end. On [0, 1] with n = 4 they
    // lie near 0, 0.25, 0.5 and 0.75, so n lines are written and the end point is not.
    for (double t = s + kExportInset; t <= e - kExportInset; t += step) {
        const NqPoint p = curve->Evaluate(t);
        text << p.x << ' ' << p.y << ' ' << p.z << '\n';
    }
    // Written beside the target under a name of its own and renamed over it, so a reader never
    // sees half a file, no other file is overwritten and two exports to one path do not meet.
    std::string temp;
    const int fd = createUniqueBeside(path, temp);
    if (fd < 0)
        return;
    const std::string bytes = text.str();
    bool written = true;
    // write may take fewer bytes than offered, so the loop goes on from where it stopped. An
    // interrupted call is repeated; a result of zero ends the loop as a failure.
    for (size_t done = 0; written && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        written = n > 0;
        done += written ? size_t(n) : 0;
    }
    // close comes first in the condition so that it runs even after a failed write, and its own
    // error counts too.
    written = ::close(fd) == 0 && written;
    // On failure the temporary file is removed and the old target stays as it was.
    if (!written || std::rename(temp.c_str(), path.c_str()) != 0)
        std::remove(temp.c_str());
}
