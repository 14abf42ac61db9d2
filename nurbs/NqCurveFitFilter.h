#pragma once

#include "NqExport.h"
#include "NqPoint.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

class NqBSplineCurve;

// Turns a list of points into one smooth curve and answers questions along it.
// The filter never deletes its curve: whoever takes it with getCurve, or hands
// one in with setCurve, owns it. Copies share the curve pointer.
class NQ_EXPORT NqCurveFitFilter
{
public:
    NqCurveFitFilter();
    explicit NqCurveFitFilter(const std::vector<NqPoint>& points);
    // The first count points, with preprocessing on.
    NqCurveFitFilter(const std::vector<NqPoint>& points, int count);

    void setPreprocess(bool on) { m_preprocess = on; }
    // Fits the points (evening out their spacing first when preprocessing is on).
    bool doFit(double tolerance);
    NqBSplineCurve* getCurve() const { return m_curve; }
    void setCurve(NqBSplineCurve* curve) { m_curve = curve; }

    NqPoint getPoint(double u);
    NqVector getDirection(double u);
    NqVector getHeadDirection();
    NqVector getTailDirection();
    double getCurveLength(double a, double b, double tolerance) const;

    bool interpolate(const NqPoint& from, double distance, bool forward, double& u, NqPoint& point,
                     double tolerance) const;
    // Parameter after the arc length ds by one first-order step.
    bool interpolateByTaylor1Order(double u0, double ds, double& u) const;
    // Parameter at the chord distance ds forward from u0.
    bool interpolateByNewtonIter(double u0, double ds, double& u, double tolerance) const;
    bool interpolateByNewtonIterW(double u0, double ds, double& u, NqPoint& point, double tolerance) const;

    double getRadiusOfCurvature(double u) const;
    double getRadiusOfCurvature(const NqPoint& point) const;

    // Local curvature maxima and minima of the curve (parameter to curvature).
    bool computeExtremeCurvatures();
    std::map<double, double>& getLocalMaxCurvatures();
    std::map<double, double>& getLocalMinCurvatures();
    // The largest local maximum; u is untouched when no curvature exceeds 0.
    bool getMaxCurvature(double& u, double& curvature);

    // Writes n sampled curve points, one "x y z" line each, to path (replaced whole).
    static void exportCurve(NqBSplineCurve* curve, const std::string& path, int n);

    // Connecting curves. Every curve made here belongs to the caller; a bridge or
    // rest whose out-pointer is null is not made available and is released.

    // A line from a to b followed by curve: the line is shortened (or used up) and
    // a cubic bridge leads from lineEnd onto the rest of the curve.
    static bool fitCurveToConnectLineAndCurve(const NqPoint& a, const NqPoint& b, NqBSplineCurve* curve,
                                              double maxDeviation, NqPoint& lineStart, NqPoint& lineEnd,
                                              NqBSplineCurve** bridge, NqBSplineCurve** rest);
    // curve followed by a line from a to b: rest of the curve, bridge, then the line.
    static bool fitCurveToConnectCurveAndLine(NqBSplineCurve* curve, const NqPoint& a, const NqPoint& b,
                                              double maxDeviation, NqBSplineCurve** rest, NqBSplineCurve** bridge,
                                              NqPoint& lineStart, NqPoint& lineEnd);
    static NqBSplineCurve* fitCurveBetweenSplineCurves(NqBSplineCurve* first, NqBSplineCurve* second);
    static NqBSplineCurve* fitCurveBetweenSplineCurves(NqBSplineCurve* first, NqBSplineCurve* second,
                                                       const NqPoint& via);
    // Fit through points that continue previous with its end derivative.
    static NqBSplineCurve* fitConnectCurve(NqBSplineCurve* previous, std::vector<NqPoint>& points,
                                           double tolerance);
    static NqBSplineCurve* fitCurve(const std::vector<NqPoint>& points, const NqVector& startDerivative,
                                    const NqVector& endDerivative, double tolerance);
    static std::vector<NqBSplineCurve*> splitCurve(NqBSplineCurve* curve, double u);

private:
    friend class NqCurveFitFilterTestAccess;

    void preprocessFitPoints();
    bool newtonChordStep(double u0, double ds, double& u, NqPoint& point, double tolerance) const;
    static bool iterateFunction(NqBSplineCurve* curve, const NqPoint& p0, double u, double ds2, double& uNew);
    static bool findInitialInterpolate(NqBSplineCurve* curve, double u0, double ds, double& u, double unused);
    static bool findInterpolateParam(NqBSplineCurve* curve, double u0, double ds, double& u, double tolerance);
    static bool chordSearch(NqBSplineCurve* curve, double u0, double ds, double& u, NqPoint& point,
                            double tolerance, double lowerBound);

    using Ranges = std::vector<std::pair<double, double>>;
    bool computeLocalMaxCurvature();
    bool computeLocalMinCurvature();
    bool roughSearchLocaMaxCvt(Ranges& ranges);
    bool roughSearchLocaMinCvt(Ranges& ranges);
    bool exzactSearchLocalMaxCvt(const Ranges& ranges);
    bool exzactSearchLocalMinCvt(const Ranges& ranges);
    bool shrinkRangeForFindingLocalMaxCvt(const std::pair<double, double>& range, std::pair<double, double>& result,
                                          bool fromLeft);
    bool shrinkRangeForFindingLocalMinCvt(const std::pair<double, double>& range, std::pair<double, double>& result,
                                          bool fromLeft);
    bool findMaxCurvatureFromExtremes(const Ranges& extremes, double& curvature, double& u);
    bool findMinCurvatureFromExtremes(const Ranges& extremes, double& curvature, double& u);
    // The maxima and minima searches are twins with their comparisons turned round.
    double curvatureAt(double u) const;
    bool roughSearch(Ranges& ranges, bool maxima);
    bool exactSearch(const Ranges& ranges, bool maxima);
    bool shrinkRange(const std::pair<double, double>& range, std::pair<double, double>& result, bool fromLeft,
                     bool maxima);

    bool m_preprocess;
    std::vector<NqPoint> m_fitPoints;
    NqBSplineCurve* m_curve;
    std::map<double, double> m_localMax;
    std::map<double, double> m_localMin;
};
