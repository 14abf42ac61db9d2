/*
 * Solves one dense square system with Eigen's partially pivoted LU, hiding the Eigen types behind
 * a pointer so that the header needs no Eigen include.
 */
#include "EigenLuAnchor.h"

#include <Eigen/Dense>

struct EigenLuAnchor::Impl
{
    Eigen::MatrixXd a;
    Eigen::VectorXd b, x;
};

EigenLuAnchor::EigenLuAnchor(const double* a, int n) : d(new Impl)
{
    d->a.resize(n, n);
    // Eigen's matrices are column-major by default, so the row-by-row input is copied element by
    // element.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            d->a(i, j) = a[static_cast<long>(i) * n + j];
    d->b = Eigen::VectorXd::Ones(n);
}

EigenLuAnchor::~EigenLuAnchor()
{
    delete d;
}

const double* EigenLuAnchor::solveOnes()
{
    d->x = d->a.partialPivLu().solve(d->b);
    return d->x.data();
}

int EigenLuAnchor::vectorBytes()
{
#ifdef EIGEN_VECTORIZE_AVX
    return 32;
#elif defined(EIGEN_VECTORIZE_SSE2)
    return 16;
#else
    return 8;
#endif
}
