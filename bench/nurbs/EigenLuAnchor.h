// Eigen's PartialPivLU as the pivoted LU's anchor, compiled apart with the vector width the
// project's own LU takes on this processor: four lanes with AVX, two without.
#pragma once

#define EIGEN_LU_ANCHOR_API __attribute__((visibility("default")))

class EIGEN_LU_ANCHOR_API EigenLuAnchor
{
public:
    // a: n * n doubles, row by row.
    EigenLuAnchor(const double* a, int n);
    ~EigenLuAnchor();
    EigenLuAnchor(const EigenLuAnchor&) = delete;
    EigenLuAnchor& operator=(const EigenLuAnchor&) = delete;

    // Decomposes a copy of the matrix and solves it against a right-hand side of ones; the
    // solution stays until the next call.
    const double* solveOnes();
    // Bytes of the vectors Eigen was compiled for: 32 with AVX, 16 with SSE2.
    static int vectorBytes();

private:
    struct Impl;
    Impl* d;
};
