#pragma once

#include "NqExport.h"
#include "NqKnotVec.h"
#include "NqPoint.h"

#include <vector>

class NqBSplineCurve;
class NqBSplineSurface; // the library has no surfaces

// Numeric helpers shared by the curve code; no instances.
class NQ_EXPORT NqNurbsHelper
{
public:
    virtual ~NqNurbsHelper();
    NqNurbsHelper(const NqNurbsHelper&);
    NqNurbsHelper& operator=(const NqNurbsHelper&);

    // ders[k][j]: k-th derivative of N(span-p+j) at u, k = 0..min(n, p).
    static void GetBasisFunctionValue(const NqKnotVec& U, int p, int n, double u,
                                      std::vector<std::vector<double>>& ders, int& span);
    // Gauss-Legendre rule on [-1, 1] sized by the degree.
    static void GetGaussWeightsAndKnots(int p, std::vector<double>& nodes, std::vector<double>& weights);
    // Chord-length parameters from 0 to 1; a closed list gets one more value for the
    // closing chord. Coincident points get evenly spaced parameters.
    static void Parameterize(const std::vector<NqPoint>& points, bool closed, std::vector<double>& params);

    // Gives curves of one degree one knot vector by knot insertion. False, with the
    // curves unchanged, for differing degrees or when a curve refuses a knot.
    static bool MakeCurvesCompatible(const std::vector<NqBSplineCurve*>& curves);
    // Always false.
    static bool MakeSurfacesCompatible(const std::vector<NqBSplineSurface*>& surfaces);

private:
    NqNurbsHelper();
};
