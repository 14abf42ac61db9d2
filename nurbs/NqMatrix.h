#pragma once

#include "NqExport.h"
#include "NqPoint.h"

#include <vector>

// Dense row-major matrix of doubles: 3x3 rotations, 4x4 homogeneous transforms,
// normal equations of curve fitting and small symmetric eigen problems.
class NQ_EXPORT NqMatrix
{
public:
    NqMatrix();
    NqMatrix(int rows, int cols);
    NqMatrix(const NqMatrix& other);
    ~NqMatrix();
    NqMatrix& operator=(const NqMatrix& other);

    int GetRow() const { return m_rows; }
    int GetCol() const { return m_cols; }
    // Row pointer; elements are read and written through it.
    double* operator[](int i) const { return m_rowTable[i]; }

    // Reshapes and copies rows*cols values in row-major order; null values zero-fill.
    void Set(int rows, int cols, const double* values);
    void SetIdentity();
    bool IsIdentity() const;

    // Adds b over this matrix's shape; b must be at least as large.
    NqMatrix operator+(const NqMatrix& b) const;
    NqMatrix operator*(double s) const;

    void Transpose();
    // Leaves the matrix unchanged and returns false when it is singular.
    bool Inverse();
    // 16 doubles, column-major, as graphics transforms expect; needs at least 4x4.
    void ToArray(double* out) const;

    static NqMatrix s_GetRotationMatrix(const NqVector& axis, double angle);
    static NqMatrix s_GetRotationMatrix(const NqVector& from, const NqVector& to);

    // Jacobi eigen-decomposition of a symmetric matrix. Works on the matrix's own
    // elements (they end up nearly diagonal). values needs cols entries, vectors
    // at least cols x cols; eigenvector k is column k.
    bool JacobiEigen(double* values, NqMatrix& vectors) const;

    // Doolittle, no pivoting, in place.
    bool LUDecompose();
    bool GetSolutionAfterLUDecompose(const double* b, double* x);
    bool GetSolutionAfterLUDecompose(const std::vector<NqPoint>& b, std::vector<NqPoint>& x);

    // Crout with scaled partial pivoting, in place; perm must hold rows entries.
    bool LUDecompose(std::vector<int>& perm);
    bool GetSolutionAfterLUDecompose(const std::vector<int>& perm, double* b);
    bool GetSolutionAfterLUDecompose(const std::vector<int>& perm, std::vector<NqPoint>& b);

    // Band-limited A^T * A: column j of A is nonzero only in rows first[j]..last[j].
    NqMatrix GetNormalMatrix(const int* first, const int* last, double* maxAbs) const;

private:
    // Without zeroed the elements are left unset, for a caller that fills them all at once.
    void allocate(int rows, int cols, bool zeroed = true);
    void release();
    template <class Get, class Put>
    bool solveUnpivoted(Get b, Put x) const;
    template <class Access>
    void solvePivoted(const std::vector<int>& perm, Access b) const;

    int m_rows;
    int m_cols;
    double* m_data;
    double** m_rowTable;
};

inline NqMatrix operator*(const NqMatrix& a, const NqMatrix& b)
{
    NqMatrix r(a.GetRow(), b.GetCol());
    for (int i = 0; i < a.GetRow(); ++i)
        for (int j = 0; j < b.GetCol(); ++j) {
            double s = 0.0;
            for (int k = 0; k < a.GetCol(); ++k)
                s += a[i][k] * b[k][j];
            r[i][j] = s;
        }
    return r;
}

// Upper-left 3x3 block times the vector.
inline NqVector operator*(const NqMatrix& m, const NqVector& v)
{
    return NqVector(m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z,
                    m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
                    m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z);
}

// 4 rows: homogeneous transform; 3 rows: linear map; otherwise the origin.
inline NqPoint operator*(const NqMatrix& m, const NqPoint& p)
{
    if (m.GetRow() != 4 && m.GetRow() != 3)
        return NqPoint(0.0, 0.0, 0.0);
    NqPoint r(m[0][0] * p.x + m[0][1] * p.y + m[0][2] * p.z,
              m[1][0] * p.x + m[1][1] * p.y + m[1][2] * p.z,
              m[2][0] * p.x + m[2][1] * p.y + m[2][2] * p.z);
    if (m.GetRow() == 4)
        r.Set(r.x + m[0][3], r.y + m[1][3], r.z + m[2][3]);
    return r;
}
