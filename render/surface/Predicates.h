#pragma once
// Adaptive-precision orientation, in-circle and in-sphere tests on doubles, with the expansion
// arithmetic beneath them. The signs are exact unless an intermediate value overflows or
// underflows. initPredicates must have run before the first test.
//
// Points are pointers to consecutive doubles: x, y for the 2-D tests, x, y, z for the 3-D ones.
// A coordinate that is infinite or not a number gives a result that is not finite (NaN or
// infinite); its sign means nothing. No test hangs, throws or allocates.
#include "foundation/RenderExport.h"

namespace predicates {

// The process-wide parameters; all zero until initPredicates first runs.
struct Parameters
{
    double epsilon;
    double splitter;
    double resulterrbound;
    double ccwerrboundA, ccwerrboundB, ccwerrboundC;
    double o3derrboundA, o3derrboundB, o3derrboundC;
    double iccerrboundA, iccerrboundB, iccerrboundC;
    double isperrboundA, isperrboundB, isperrboundC;
};

ZY_RENDER_EXPORT void initPredicates();
ZY_RENDER_EXPORT const Parameters &parameters();

ZY_RENDER_EXPORT double orient2d(const double *pa, const double *pb, const double *pc);
ZY_RENDER_EXPORT double orient3d(const double *pa, const double *pb, const double *pc, const double *pd);
ZY_RENDER_EXPORT double incircle(const double *pa, const double *pb, const double *pc, const double *pd);
ZY_RENDER_EXPORT double insphere(const double *pa, const double *pb, const double *pc, const double *pd,
                                 const double *pe);

ZY_RENDER_EXPORT double orient2dadapt(const double *pa, const double *pb, const double *pc, double detsum);
ZY_RENDER_EXPORT double orient3dadapt(const double *pa, const double *pb, const double *pc, const double *pd,
                                      double permanent);
ZY_RENDER_EXPORT double incircleadapt(const double *pa, const double *pb, const double *pc, const double *pd,
                                      double permanent);
ZY_RENDER_EXPORT double insphereadapt(const double *pa, const double *pb, const double *pc, const double *pd,
                                      const double *pe, double permanent);

// The stage that decided: 0 the plain filter (A), then 1, 2, 3 for stages B, C and the exact one.
// The same computation as the plain tests, for measuring how often each stage is reached.
ZY_RENDER_EXPORT double orient2dStaged(const double *pa, const double *pb, const double *pc, int &stage);
ZY_RENDER_EXPORT double orient3dStaged(const double *pa, const double *pb, const double *pc, const double *pd,
                                       int &stage);
ZY_RENDER_EXPORT double incircleStaged(const double *pa, const double *pb, const double *pc, const double *pd,
                                       int &stage);
ZY_RENDER_EXPORT double insphereStaged(const double *pa, const double *pb, const double *pc, const double *pd,
                                       const double *pe, int &stage);

// Plain double determinants; no guarantee on the sign.
ZY_RENDER_EXPORT double orient2dfast(const double *pa, const double *pb, const double *pc);
ZY_RENDER_EXPORT double orient3dfast(const double *pa, const double *pb, const double *pc, const double *pd);
ZY_RENDER_EXPORT double incirclefast(const double *pa, const double *pb, const double *pc, const double *pd);
ZY_RENDER_EXPORT double inspherefast(const double *pa, const double *pb, const double *pc, const double *pd,
                                     const double *pe);

// The whole determinant exactly, from products of the raw coordinates.
ZY_RENDER_EXPORT double orient2dexact(const double *pa, const double *pb, const double *pc);
ZY_RENDER_EXPORT double orient3dexact(const double *pa, const double *pb, const double *pc, const double *pd);
ZY_RENDER_EXPORT double incircleexact(const double *pa, const double *pb, const double *pc, const double *pd);
ZY_RENDER_EXPORT double insphereexact(const double *pa, const double *pb, const double *pc, const double *pd,
                                      const double *pe);

// The whole determinant exactly, from the exact coordinate differences.
ZY_RENDER_EXPORT double orient2dslow(const double *pa, const double *pb, const double *pc);
ZY_RENDER_EXPORT double orient3dslow(const double *pa, const double *pb, const double *pc, const double *pd);
ZY_RENDER_EXPORT double incircleslow(const double *pa, const double *pb, const double *pc, const double *pd);
ZY_RENDER_EXPORT double insphereslow(const double *pa, const double *pb, const double *pc, const double *pd,
                                     const double *pe);

// Expansions: components stored from the least significant up; h never aliases an input.
ZY_RENDER_EXPORT int grow_expansion(int elen, const double *e, double b, double *h);
ZY_RENDER_EXPORT int grow_expansion_zeroelim(int elen, const double *e, double b, double *h);
ZY_RENDER_EXPORT int expansion_sum(int elen, const double *e, int flen, const double *f, double *h);
ZY_RENDER_EXPORT int expansion_sum_zeroelim1(int elen, const double *e, int flen, const double *f, double *h);
ZY_RENDER_EXPORT int expansion_sum_zeroelim2(int elen, const double *e, int flen, const double *f, double *h);
ZY_RENDER_EXPORT int fast_expansion_sum(int elen, const double *e, int flen, const double *f, double *h);
ZY_RENDER_EXPORT int fast_expansion_sum_zeroelim(int elen, const double *e, int flen, const double *f, double *h);
ZY_RENDER_EXPORT int linear_expansion_sum(int elen, const double *e, int flen, const double *f, double *h);
ZY_RENDER_EXPORT int linear_expansion_sum_zeroelim(int elen, const double *e, int flen, const double *f,
                                                   double *h);
ZY_RENDER_EXPORT int scale_expansion(int elen, const double *e, double b, double *h);
ZY_RENDER_EXPORT int scale_expansion_zeroelim(int elen, const double *e, double b, double *h);
ZY_RENDER_EXPORT int compress(int elen, const double *e, double *h);
ZY_RENDER_EXPORT double estimate(int elen, const double *e);

} // namespace predicates
