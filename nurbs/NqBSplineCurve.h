#pragma once

#include "NqExport.h"
#include "NqKnotVec.h"
#include "NqPoint.h"

#include <utility>
#include <vector>

class NqFrame;
class NqMatrix;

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

    // Fit-point index and the first derivative dC/du the curve must have there.
    using DerivativePairs = std::vector<std::pair<int, NqVector>>;

    // Interpolation with caller-given degree, parameters and knots; the knots must
    // give m control points (open) or m + degree (closed). Null when they do not,
    // when no curve of that degree exists or when the system is singular.
    static NqBSplineCurve* CreateInterpolateCurve(const std::vector<NqPoint>& points, int degree,
                                                  const std::vector<double>& params, const NqKnotVec& knots,
                                                  bool closed);
    // Approximation through the first and last point; the tolerance bounds squared deviations.
    static NqBSplineCurve* CreateApproximateCurve(const std::vector<NqPoint>& points, bool closed, double tolerance);
    // Approximation through the fixed points, searching the control-point count.
    static NqBSplineCurve* CreateApproximateCurve(const std::vector<NqPoint>& points, const std::vector<int>& fixed,
                                                  bool closed, double tolerance);
    // The same with prescribed first derivatives.
    static NqBSplineCurve* CreateApproximateCurve(const std::vector<NqPoint>& points, const std::vector<int>& fixed,
                                                  const DerivativePairs& derivatives, bool closed, double tolerance);
    // Approximation with exactly N control points.
    static NqBSplineCurve* CreateApproximateCurve(const std::vector<NqPoint>& points, const std::vector<int>& fixed,
                                                  int N, bool closed);

    // Cubic from end points and end derivatives.
    static NqBSplineCurve* CreateByEndPointsAndTangents(const NqPoint& p0, const NqPoint& p1, const NqVector& t0,
                                                        const NqVector& t1);
    // Two-piece cubic through three points with end derivatives.
    static NqBSplineCurve* CreateByThreePointsAndEndTangents(const NqPoint& p0, const NqPoint& p1, const NqPoint& p2,
                                                             const NqVector& t0, const NqVector& t2);
    // Global interpolation: degree 1 for two points, 2 for three, else 3.
    static NqBSplineCurve* CreateInterpolateCurve(const std::vector<NqPoint>& points, bool closed);
    // Interpolation with first derivatives at chosen points (open curves only).
    static NqBSplineCurve* CreateInterpolateCurve(const std::vector<NqPoint>& points,
                                                  const DerivativePairs& derivatives, bool closed);
    // Least-squares cubic on the given knot vector; the tolerance is not used.
    static NqBSplineCurve* CreateApproximateCurveWithKnot(const std::vector<NqPoint>& points,
                                                          const std::vector<double>& knots,
                                                          const std::vector<int>& fixed, bool closed,
                                                          double tolerance);

    // Arc length by 4-point Gauss-Legendre quadrature per knot interval.
    double Length(double a, double b, bool signedResult) const;
    // Arc length by Romberg extrapolation of chord polygons (relative tolerance).
    double Length(double a, double b, double tolerance) const;
    // The parameter and point halving the curve's length.
    void GetMiddlePoint(NqPoint& point, double& u) const;
    // Walks distance along the curve from the projection of from. False with the
    // curve end when the rest is shorter; false, outputs untouched, when the
    // projection fails. The bisection is capped; its best estimate is returned.
    bool locatePoint(const NqPoint& from, double distance, bool forward, double& u, NqPoint& point,
                     double tolerance) const;
    bool CalculateCurvature(double u, double& curvature) const;
    double CalcRadiusOfCurvature(double u) const;
    // Origin C(u); x binormal, y tangent, z principal normal.
    bool FrenetFrame(double u, NqFrame& frame) const;
    // Curve at distance along the principal normal, transported along the curve
    // and refitted within tolerance; null when the fit fails.
    NqBSplineCurve* OffSetCurve(double distance, double tolerance) const;
    static NqBSplineCurve* CreateOffSetBSpline(const NqBSplineCurve& curve, double distance, double tolerance);

    // Boehm insertion of one knot, 0 < u < 1; a value within 1e-7 of a knot is
    // inserted as that knot. False when the multiplicity would exceed the degree.
    bool InsertKnot(double u, bool allowExisting);
    // Removes one occurrence of the knot u when the curve moves by at most tolerance.
    bool RemoveKnot(double u, double tolerance);
    void Reverse();
    // Control points and fit points by a 4-row (affine) or 3-row (linear) matrix.
    void Transform(const NqMatrix& m);
    // Open piece between two parameters, reparameterized onto [0, 1]; null for an empty range.
    NqBSplineCurve* ExtractSubCurve(double a, double b) const;
    // Piece between the projections of two points; null when a projection fails.
    NqBSplineCurve* ExtractSubCurve(const NqPoint& pa, const NqPoint& pb) const;
    // Two pieces meeting at C(u), or one copy when u is not inside the range.
    std::vector<NqBSplineCurve*> SplitCurve(double u) const;
    // Moves the start of a closed curve to C(u), 0 < u < 1.
    bool Rotate(double u);
    // Appends C(a + i (b - a) / n) for i = 0 .. n.
    void Sampling(int n, std::vector<NqPoint>& out, double a, double b) const;

private:
    friend class NqBSplineCurveTestAccess;

    void DetermineKnotVector(bool interpolate);
    void DetermineUInitial(NqPoint P, std::vector<double>& starts) const;
    NqPoint combinePoint(const double* basis, int span) const;

    // Smoothed least squares with exact side conditions (fixed points, first
    // derivatives, closure); see fitConstrained.
    bool LeastSquareFitOpen(int N, const std::vector<int>& fixed, bool keepKnots, double weight);
    bool LeastSquareFitOpen(int N, const DerivativePairs& derivatives, const std::vector<int>& fixed,
                            bool keepKnots, double weight);
    bool LeastSquareFitClosed(int N, const std::vector<int>& fixed, bool keepKnots, double weight);
    bool LeastSquareFitClosed(int N, const DerivativePairs& derivatives, const std::vector<int>& fixed,
                              bool keepKnots, double weight);
    bool LeastSquareFitSpecial(int N, const DerivativePairs& derivatives, const std::vector<int>& fixed);
    bool fitConstrained(int N, const DerivativePairs& derivatives, const std::vector<int>& fixed, bool keepKnots,
                        double weight, bool closed);
    // Integrals of products of k-th basis derivatives over the knot range.
    void CalculateEnergyMatrix(int k, NqMatrix& K, double& largest);
    // Collocation matrix of the fit points with each column's band of rows.
    void CalucalteErrorMatrix(NqMatrix& E, int* first, int* last, int N);
    // Largest squared distance from a fit point to its projection.
    double largestSquaredDeviation() const;
    static NqBSplineCurve* searchApproximation(const std::vector<NqPoint>& points, const std::vector<int>& fixed,
                                               const DerivativePairs* derivatives, bool closed, double tolerance);

    int m_degree;
    std::vector<NqPoint> m_ctrlPoints;
    NqKnotVec m_knots;
    bool m_closed;
    std::vector<NqPoint> m_fitPoints;
    std::vector<double> m_params;
};
