#pragma once

namespace core {

// 4x4 matrix stored row by row: M(r, c) at index 4 * r + c.
template <typename T>
class Matrix44
{
public:
    Matrix44() { setIdentity(); }
    explicit Matrix44(const T *rowMajor)
    {
        for (int i = 0; i < 16; ++i)
            m[i] = rowMajor[i];
    }

    T &operator()(int r, int c) { return m[4 * r + c]; }
    const T &operator()(int r, int c) const { return m[4 * r + c]; }
    T *V() { return m; }
    const T *V() const { return m; }

    void setIdentity()
    {
        for (int i = 0; i < 16; ++i)
            m[i] = (i % 5 == 0) ? T(1) : T(0);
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
    bool operator==(const Matrix44 &o) const
    {
        for (int i = 0; i < 16; ++i)
            if (m[i] != o.m[i])
                return false;
        return true;
    }

private:
    T m[16];
};

using Matrix44f = Matrix44<float>;

} // namespace core
