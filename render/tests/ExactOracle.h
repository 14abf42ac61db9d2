/*
 * Each predicate puts its points in an array and takes the last one as the origin; differences()
 * turns the others into matrix rows relative to it. The determinant is then worked out in
 * mpq_class, where no step rounds, and only its sign, -1, 0 or 1, is returned. Coordinates must be
 * finite, since infinity and NaN have no rational value.
 */
#pragma once
// Exact rational arithmetic (GMP) as the reference for the robust geometry tests and benchmarks:
// the signs of the orientation, in-circle and in-sphere determinants of double points.
#include <gmpxx.h>

namespace exacttest {

inline int sgn(const mpq_class &v)
{
    // The leading :: selects GMP's template; without it this overload would be chosen and call
    // itself.
    const int s = ::sgn(v);
    return (s > 0) - (s < 0);
}

inline mpq_class det3(const mpq_class m[3][3])
{
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// Rows p[i] - last, for i < rows, over cols coordinates; lifted adds the squared length.
inline void differences(const double *const *p, int rows, int cols, bool lifted, mpq_class (*m)[4])
{
    for (int i = 0; i < rows; ++i) {
        mpq_class lift = 0;
        for (int j = 0; j < cols; ++j) {
            // p must hold rows + 1 pointers, because p[rows] is the point subtracted.
            m[i][j] = mpq_class(p[i][j]) - mpq_class(p[rows][j]);
            lift += m[i][j] * m[i][j];
        }
        if (lifted)
            m[i][cols] = lift;
    }
}

inline int exactOrient2d(const double *a, const double *b, const double *c)
{
    const double *p[] = {a, b, c};
    mpq_class m[2][4];
    differences(p, 2, 2, false, m);
    // For a = (0,0), b = (1,0), c = (0,1) the rows are (0,-1) and (1,-1), so the result is 0 + 1 =
    // 1: counterclockwise is positive.
    return sgn(m[0][0] * m[1][1] - m[0][1] * m[1][0]);
}

inline int exactRows3(const double *const *p, int cols, bool lifted)
{
    mpq_class m[3][4], r[3][3];
    differences(p, 3, cols, lifted, m);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i][j] = m[i][j];
    return sgn(det3(r));
}

inline int exactOrient3d(const double *a, const double *b, const double *c, const double *d)
{
    const double *p[] = {a, b, c, d};
    return exactRows3(p, 3, false);
}

inline int exactIncircle(const double *a, const double *b, const double *c, const double *d)
{
    const double *p[] = {a, b, c, d};
    return exactRows3(p, 2, true);
}

inline int exactInsphere(const double *a, const double *b, const double *c, const double *d, const double *e)
{
    const double *p[] = {a, b, c, d, e};
    mpq_class m[4][4];
    differences(p, 4, 3, true, m);
    mpq_class det = 0;
    for (int col = 0; col < 4; ++col) {
        mpq_class minor[3][3];
        for (int i = 1; i < 4; ++i)
            for (int j = 0, k = 0; j < 4; ++j)
                if (j != col)
                    minor[i - 1][k++] = m[i][j];
        // Expansion along row 0, with signs + - + - over the columns.
        det += ((col % 2) ? -1 : 1) * m[0][col] * det3(minor);
    }
    return sgn(det);
}

} // namespace exacttest
