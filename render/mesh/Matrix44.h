/*
 * Provides the 4x4 arithmetic for transforming points: building translations, scales and
 * rotations, combining them, applying them and undoing them. The setters overwrite the whole
 * matrix and return it, so transforms are combined with the product, not by calling setters in a
 * row. Determinant and inverse share one cofactor pass, done in double even for float matrices.
 */
#pragma once
#include "mesh/Point3.h"
#include "mesh/Point4.h"
#include <cmath>

namespace core {

// 4x4 matrix stored row by row: M(r, c) at index 4 * r + c. A * B is the ordinary product;
// points are transformed as columns, translation in the fourth column and the fourth row giving
// the homogeneous divisor.
template <typename T>
class Matrix44
{
public:
    using ScalarType = T;

    Matrix44() { setIdentity(); }
    explicit Matrix44(const T *rowMajor)
    {
        for (int i = 0; i < 16; ++i)
            m[i] = rowMajor[i];
    }
    template <typename U>
    explicit Matrix44(const Matrix44<U> &o)
    {
        for (int i = 0; i < 16; ++i)
            m[i] = T(o.V()[i]);
    }

    T &operator()(int r, int c) { return m[4 * r + c]; }
    const T &operator()(int r, int c) const { return m[4 * r + c]; }
    // Exposes the live entries row by row, with translation at indices 3, 7 and 11; a column-major
    // consumer needs transposed() first.
    T *V() { return m; }
    const T *V() const { return m; }
    T &ElementAt(int r, int c) { return m[4 * r + c]; }
    T ElementAt(int r, int c) const { return m[4 * r + c]; }

    void setIdentity()
    {
        // The diagonal lies at indices 0, 5, 10 and 15, the multiples of 5.
        for (int i = 0; i < 16; ++i)
            m[i] = (i % 5 == 0) ? T(1) : T(0);
    }
    void setZero()
    {
        for (int i = 0; i < 16; ++i)
            m[i] = T(0);
    }
    // The comparison is exact, so a product that differs from the identity by rounding alone gives
    // false.
    bool isIdentity() const { return *this == Matrix44(); }

    // Pure translation, scale and rotation (right-handed, angle in radians about the axis).
    Matrix44 &setTranslate(T x, T y, T z)
    {
        setIdentity();
        (*this)(0, 3) = x;
        (*this)(1, 3) = y;
        (*this)(2, 3) = z;
        return *this;
    }
    Matrix44 &setTranslate(const Point3<T> &t) { return setTranslate(t[0], t[1], t[2]); }
    Matrix44 &setScale(T x, T y, T z)
    {
        setIdentity();
        (*this)(0, 0) = x;
        (*this)(1, 1) = y;
        (*this)(2, 2) = z;
        return *this;
    }
    Matrix44 &setRotateRad(T angle, const Point3<T> &axis)
    {
        setIdentity();
        // The formula below holds for a unit axis only, so the caller's axis is normalized first.
        // A quarter turn about z has c = 0, s = 1, t = 1, which puts -1 at (0, 1) and 1 at (1, 0):
        // the x axis turns onto the y axis.
        const Point3<T> a = axis.normalized();
        const T c = std::cos(angle), s = std::sin(angle), t = T(1) - c;
        const T x = a[0], y = a[1], z = a[2];
        (*this)(0, 0) = t * x * x + c;
        (*this)(0, 1) = t * x * y - s * z;
        (*this)(0, 2) = t * x * z + s * y;
        (*this)(1, 0) = t * x * y + s * z;
        (*this)(1, 1) = t * y * y + c;
        (*this)(1, 2) = t * y * z - s * x;
        (*this)(2, 0) = t * x * z - s * y;
        (*this)(2, 1) = t * y * z + s * x;
        (*this)(2, 2) = t * z * z + c;
        return *this;
    }

    Matrix44 operator*(const Matrix44 &o) const
    {
        // Collected in a separate matrix because the operands are still being read. Applied to a
        // point, the right-hand factor acts first.
        Matrix44 r;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                T s = T(0);
                for (int k = 0; k < 4; ++k)
                    s += (*this)(i, k) * o(k, j);
                r(i, j) = s;
            }
        return r;
    }
    Matrix44 &operator*=(const Matrix44 &o) { return *this = *this * o; }
    Matrix44 operator*(T s) const
    {
        Matrix44 r(*this);
        for (int i = 0; i < 16; ++i)
            r.m[i] *= s;
        return r;
    }
    Matrix44 operator+(const Matrix44 &o) const
    {
        Matrix44 r(*this);
        for (int i = 0; i < 16; ++i)
            r.m[i] += o.m[i];
        return r;
    }
    Matrix44 operator-(const Matrix44 &o) const
    {
        Matrix44 r(*this);
        for (int i = 0; i < 16; ++i)
            r.m[i] -= o.m[i];
        return r;
    }

    // The point as a column (x, y, z, 1), divided by the fourth row's result.
    Point3<T> operator*(const Point3<T> &p) const
    {
        // With a last row of 0, 0, 0, 1 the divisor is 1 and the result is the plain affine one;
        // only a projective matrix makes it vary with the point.
        const T w = (*this)(3, 0) * p[0] + (*this)(3, 1) * p[1] + (*this)(3, 2) * p[2] + (*this)(3, 3);
        const T iw = T(1) / w;
        Point3<T> r;
        for (int i = 0; i < 3; ++i)
            r[i] = ((*this)(i, 0) * p[0] + (*this)(i, 1) * p[1] + (*this)(i, 2) * p[2] + (*this)(i, 3)) * iw;
        return r;
    }
    Point4<T> operator*(const Point4<T> &p) const
    {
        // No division here, unlike the Point3 form: the fourth component is returned as computed.
        // An input with p[3] = 0 is not moved by the translation column.
        Point4<T> r;
        for (int i = 0; i < 4; ++i)
            r[i] = (*this)(i, 0) * p[0] + (*this)(i, 1) * p[1] + (*this)(i, 2) * p[2] + (*this)(i, 3) * p[3];
        return r;
    }

    void transposeInPlace()
    {
        for (int r = 0; r < 4; ++r)
            for (int c = r + 1; c < 4; ++c) {
                T t = (*this)(r, c);
                (*this)(r, c) = (*this)(c, r);
                (*this)(c, r) = t;
            }
    }
    Matrix44 transposed() const
    {
        Matrix44 r(*this);
        r.transposeInPlace();
        return r;
    }

    T determinant() const
    {
        double c[16];
        double det = 0;
        cofactors(c, det);
        return T(det);
    }
    // General inverse through the adjugate, in double. False for a singular matrix (zero or
    // non-finite determinant, or a non-finite result); out is then left alone.
    bool invert(Matrix44 &out) const
    {
        double c[16];
        double det = 0;
        cofactors(c, det);
        // There is no tolerance: a nearly singular matrix with a tiny but non-zero determinant is
        // still inverted.
        if (det == 0.0 || !std::isfinite(det))
            return false;
        const double inv = 1.0 / det;
        // Filled aside and assigned only at the end, so a failure halfway leaves out untouched and
        // out may be this very matrix.
        Matrix44 r;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                const double v = c[4 * j + i] * inv;  // adjugate: transposed cofactors
                if (!std::isfinite(v))
                    return false;
                r(i, j) = T(v);
            }
        out = r;
        return true;
    }
    // The inverse; the identity for a singular matrix, ok telling which.
    Matrix44 inverse(bool *ok = nullptr) const
    {
        // Starts as the identity, and invert does not write to it on failure, which gives the
        // fallback.
        Matrix44 r;
        const bool good = invert(r);
        if (ok)
            *ok = good;
        return r;
    }

    bool operator==(const Matrix44 &o) const
    {
        for (int i = 0; i < 16; ++i)
            if (m[i] != o.m[i])
                return false;
        return true;
    }
    bool operator!=(const Matrix44 &o) const { return !(*this == o); }

private:
    // Cofactor matrix (row by row) and determinant, in double.
    void cofactors(double *c, double &det) const
    {
        double a[16];
        for (int i = 0; i < 16; ++i)
            a[i] = double(m[i]);
        for (int r = 0; r < 4; ++r)
            for (int col = 0; col < 4; ++col) {
                // Gathers the nine entries left after striking out row r and column col, row by
                // row, so s[0] to s[2] are the first remaining row.
                double s[9];
                int n = 0;
                for (int i = 0; i < 4; ++i) {
                    if (i == r)
                        continue;
                    for (int j = 0; j < 4; ++j) {
                        if (j == col)
                            continue;
                        s[n++] = a[4 * i + j];
                    }
                }
                const double minor = s[0] * (s[4] * s[8] - s[5] * s[7]) -
                                     s[1] * (s[3] * s[8] - s[5] * s[6]) +
                                     s[2] * (s[3] * s[7] - s[4] * s[6]);
                // Signs alternate like a chessboard: position (0, 1) has an odd sum and is
                // negated, (1, 1) is not.
                c[4 * r + col] = ((r + col) & 1) ? -minor : minor;
            }
        // Expansion along the first row, possible only once its cofactors exist. For a diagonal of
        // 2, 3, 4, 1, c[0] is 12 and the determinant 24.
        det = a[0] * c[0] + a[1] * c[1] + a[2] * c[2] + a[3] * c[3];
    }

    T m[16];
};

using Matrix44f = Matrix44<float>;
using Matrix44d = Matrix44<double>;

} // namespace core
