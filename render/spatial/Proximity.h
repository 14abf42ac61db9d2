#pragma once
// Contacts, separation distance and clearance between two built OBB models, and the geometric
// kernels beneath them. All arithmetic in double; matrices are row-major.
#include "foundation/RenderExport.h"
#include <vector>

namespace core {

class OBBModel;

struct ZY_RENDER_EXPORT OBB_ContactPair
{
    int face1;
    int face2;
};

struct ZY_RENDER_EXPORT OBB_CollideResult
{
    int box_tests = 0;
    int triangle_tests = 0;
    double rotation[3][3] = {};
    double translation[3] = {};
    int pair_capacity = 0;
    int num_pairs = 0;
    std::vector<OBB_ContactPair> pairs;

    // Resizes the pair array to exactly n, keeping the recorded pairs; refuses n < num_pairs.
    void SizeTo(int n);
    // A full array first grows to 2 * pair_capacity + 8; a refused growth drops the pair.
    void addPair(int face1, int face2);
    void releasePairs();
};

struct ZY_RENDER_EXPORT OBB_SeparationResult
{
    int box_tests = 0;
    int triangle_tests = 0;
    double rotation[3][3] = {};
    double translation[3] = {};
    double relative_error = 0;
    double absolute_error = 0;
    double distance = 0;
    double point1[3] = {};
    double point2[3] = {};
    int queue_size = 0;
};

struct ZY_RENDER_EXPORT OBB_ClearanceResult
{
    int box_tests = 0;
    int triangle_tests = 0;
    double rotation[3][3] = {};
    double translation[3] = {};
    int within_tolerance = 0;
    double tolerance = 0;
    double distance = 0;
    double point1[3] = {};
    double point2[3] = {};
    int queue_size = 0;
};

// Each query places model 1 by (R1, T1) and model 2 by (R2, T2) in a common frame; -1 when a
// model is not built, else 0. Contact mode 2 stops at the first contact.
ZY_RENDER_EXPORT int OBB_Contacts(OBB_CollideResult *result, const double R1[3][3], const double T1[3],
                                  OBBModel *model1, const double R2[3][3], const double T2[3], OBBModel *model2,
                                  int contactMode);
// A queue size above 2 selects the queued search. Moves both models' last closest faces.
ZY_RENDER_EXPORT int OBB_Separation(OBB_SeparationResult *result, const double R1[3][3], const double T1[3],
                                    OBBModel *model1, const double R2[3][3], const double T2[3], OBBModel *model2,
                                    double relativeError, double absoluteError, int queueSize);
ZY_RENDER_EXPORT int OBB_Clearance(OBB_ClearanceResult *result, const double R1[3][3], const double T1[3],
                                   OBBModel *model1, const double R2[3][3], const double T2[3], OBBModel *model2,
                                   double tolerance, int queueSize);

// Distance from point to the triangle, and the triangle's closest point.
ZY_RENDER_EXPORT double closestPointOnTriangle(const double point[3], const double triangle[3][3], double closest[3]);
ZY_RENDER_EXPORT double proxMax4(double a, double b, double c, double d);
ZY_RENDER_EXPORT double proxMin4(double a, double b, double c, double d);

// The kernels. Box test: 0 when the boxes (half extents a, b; box b placed by R, T) overlap,
// else the number of the first separating axis (1..15).
ZY_RENDER_EXPORT int proxBoxSeparation(const double R[3][3], const double T[3], const double a[3], const double b[3]);
ZY_RENDER_EXPORT bool proxTrianglesTouch(const double p[3][3], const double q[3][3]);
ZY_RENDER_EXPORT double proxTriangleDistance(const double S[3][3], const double T[3][3], double P[3], double Q[3]);
// Distance between rectangle [0, a0] x [0, a1] and rectangle [0, b0] x [0, b1] placed by R, T.
ZY_RENDER_EXPORT double proxRectangleDistance(const double R[3][3], const double T[3], const double a[2],
                                              const double b[2]);

} // namespace core
