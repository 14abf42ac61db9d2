#pragma once

#include "NqExport.h"
#include "NqKnotVec.h"
#include "NqPoint.h"

#include <vector>

// Non-rational B-spline curve in 3D that also keeps the points it was fitted to
// and their parameters. Curves handed out by the creators belong to the caller.
class NQ_EXPORT NqBSplineCurve
{
public:
    // Empty cubic, open.
    NqBSplineCurve();
    // Degenerate closed cubic standing on one point.
    explicit NqBSplineCurve(const NqPoint& point);
    // Fit points only; control points and knots come from a fitting step.
    NqBSplineCurve(const std::vector<NqPoint>& points, int degree, bool closed);
    NqBSplineCurve(const NqKnotVec& knots, const std::vector<NqPoint>& ctrlPoints, int degree, bool closed);
    NqBSplineCurve(const NqBSplineCurve& other);
    NqBSplineCurve& operator=(const NqBSplineCurve& other);
    virtual ~NqBSplineCurve();

    int Degree() const { return m_degree; }
    NqKnotVec& KnotVec() { return m_knots; }
    const NqKnotVec& KnotVec() const { return m_knots; }
    std::vector<NqPoint>& CtrlPoints() { return m_ctrlPoints; }
    const std::vector<NqPoint>& CtrlPoints() const { return m_ctrlPoints; }
    int GetNumOfCtrlPnts() const { return static_cast<int>(m_ctrlPoints.size()); }
    bool IsClosed() const { return m_closed; }
    const std::vector<NqPoint>& FitPoints() const { return m_fitPoints; }
    const std::vector<double>& GetPointsParams() const { return m_params; }
    // Index not tested: 0 <= i < number of fit parameters.
    double GetPointParam(int i) const { return m_params[i]; }
    double startParam() const { return m_knots.GetKnots().front(); }
    double endParam() const { return m_knots.GetKnots().back(); }

    // Sets the degree and N zero control points; optionally N + degree + 1 zero knots.
    void AllocateMemory(int degree, int N, bool allocateKnots);

    NqPoint Evaluate(double u) const;
    // derivatives[d] is the (d+1)-th derivative; orders above the degree are zero.
    bool Evaluate(double u, int n, NqPoint& point, std::vector<NqVector>& derivatives) const;

    // Projects P onto the curve by Newton iteration from a given start parameter or
    // from up to five sampled ones; false leaves u and nearest unchanged.
    bool FindNearestPoint(const NqPoint& P, double& u, NqPoint& nearest, double* start) const;

private:
    void DetermineKnotVector(bool interpolate);
    void DetermineUInitial(NqPoint P, std::vector<double>& starts) const;
    NqPoint combinePoint(const double* basis, int span) const;

    int m_degree;
    std::vector<NqPoint> m_ctrlPoints;
    NqKnotVec m_knots;
    bool m_closed;
    std::vector<NqPoint> m_fitPoints;
    std::vector<double> m_params;
};
