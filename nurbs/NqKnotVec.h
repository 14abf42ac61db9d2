#pragma once

#include "NqExport.h"

#include <vector>

// Non-decreasing knot values of a B-spline, with the rules that place knots for
// interpolation and approximation. The order is not enforced.
class NQ_EXPORT NqKnotVec
{
public:
    NqKnotVec();

    void SetKnots(const std::vector<double>& knots) { m_knots = knots; }
    std::vector<double>& GetKnots() { return m_knots; }
    const std::vector<double>& GetKnots() const { return m_knots; }
    int GetCount() const { return static_cast<int>(m_knots.size()); }
    void AddKnot(double u) { m_knots.push_back(u); }
    void AllocateMemory(int n);
    void InsertAfter(int i, double u);

    // Span i with U[i] <= u < U[i+1], p <= i <= N-1; the end parameter belongs to
    // the last span, parameters outside the range to the end spans.
    int FindSpan(int p, double u) const;
    // Maps the knots linearly onto [0, 1]; equal end knots leave them unchanged.
    void Normalize();
    // Adds the knots of other that this vector lacks (values within 1e-7 are one).
    void Merge(const NqKnotVec& other, int p);

    // Clamped [0, 1] vector for least-squares approximation with N control points.
    void ApproximateFix(const std::vector<double>& params, int N, int p);
    // Interpolation through the parameters, open or closed.
    void InterpolateFix(const std::vector<double>& params, int p, bool closed);
    // Interpolation with a derivative at the first point (index 0), the last, or
    // both; a list that is empty or longer than two leaves the vector empty.
    void InterpolateFix(const std::vector<double>& params, int p, std::vector<int>& indices);
    // Interpolation with derivative conditions at the points named by indices.
    void makeBasis(const std::vector<double>& params, int p, const std::vector<int>& indices);

private:
    std::vector<double> m_knots;
};
