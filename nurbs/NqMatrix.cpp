#include "NqMatrix.h"

#include "NqInternal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
const double kLuPivotTol = 1e-9;      // unpivoted factors and their solver
const double kPivotedTol = 1e-10;     // pivoted factors, row scale and first nonzero rhs
const double kJacobiTol = 1e-6;
const int kJacobiMaxRotations = 60;
const double kPi = 3.141592653589793;
} // namespace

NqMatrix::NqMatrix() : m_rows(0), m_cols(0), m_data(nullptr), m_rowTable(nullptr) {}

NqMatrix::NqMatrix(int rows, int cols) : NqMatrix() { allocate(rows, cols); }

NqMatrix::NqMatrix(const NqMatrix& other) : NqMatrix()
{
    allocate(other.m_rows, other.m_cols);
    if (m_data)
        std::memcpy(m_data, other.m_data, sizeof(double) * m_rows * m_cols);
}

NqMatrix::~NqMatrix() { release(); }

NqMatrix& NqMatrix::operator=(const NqMatrix& other)
{
    if (this == &other)
        return *this;
    Set(other.m_rows, other.m_cols, other.m_data);
    return *this;
}

void NqMatrix::allocate(int rows, int cols)
{
    release();
    if (rows <= 0 || cols <= 0) {
        m_rows = std::max(rows, 0);
        m_cols = std::max(cols, 0);
        return;
    }
    // Both blocks are made before either is installed, so a failed allocation leaves 0x0.
    double* data = new double[static_cast<size_t>(rows) * cols]();
    double** table = nullptr;
    try {
        table = new double*[rows];
    } catch (...) {
        delete[] data;
        throw;
    }
    for (int i = 0; i < rows; ++i)
        table[i] = data + static_cast<size_t>(i) * cols;
    m_rows = rows;
    m_cols = cols;
    m_data = data;
    m_rowTable = table;
}

void NqMatrix::release()
{
    delete[] m_rowTable;
    delete[] m_data;
    m_rowTable = nullptr;
    m_data = nullptr;
    m_rows = m_cols = 0;
}

void NqMatrix::Set(int rows, int cols, const double* values)
{
    allocate(rows, cols);
    if (values && m_data)
        std::memcpy(m_data, values, sizeof(double) * m_rows * m_cols);
}

void NqMatrix::SetIdentity()
{
    if (m_data)
        std::fill(m_data, m_data + m_rows * m_cols, 0.0);
    for (int i = 0; i < std::min(m_rows, m_cols); ++i)
        m_rowTable[i][i] = 1.0;
}

bool NqMatrix::IsIdentity() const
{
    for (int i = 0; i < m_rows; ++i)
        for (int j = 0; j < m_cols; ++j) {
            const double v = m_rowTable[i][j];
            if (i == j) {
                if (!(v == 1.0))
                    return false;
            } else if (std::fabs(v) > 1e-9) {
                return false;
            }
        }
    return true;
}

NqMatrix NqMatrix::operator+(const NqMatrix& b) const
{
    NqMatrix r(*this);
    for (int i = 0; i < m_rows; ++i)
        for (int j = 0; j < m_cols; ++j)
            r[i][j] += b[i][j];
    return r;
}

NqMatrix NqMatrix::operator*(double s) const
{
    NqMatrix r(*this);
    for (int k = 0; k < m_rows * m_cols; ++k)
        r.m_data[k] *= s;
    return r;
}

void NqMatrix::Transpose()
{
    NqMatrix t(m_cols, m_rows);
    for (int i = 0; i < m_rows; ++i)
        for (int j = 0; j < m_cols; ++j)
            t[j][i] = m_rowTable[i][j];
    *this = t;
}

bool NqMatrix::Inverse()
{
    NqMatrix lu(*this);
    std::vector<int> perm(m_rows);
    if (!lu.LUDecompose(perm))
        return false;
    std::vector<double> col(m_rows);
    for (int j = 0; j < m_cols; ++j) {
        std::fill(col.begin(), col.end(), 0.0);
        col[j] = 1.0;
        lu.GetSolutionAfterLUDecompose(perm, col.data());
        for (int i = 0; i < m_rows; ++i)
            m_rowTable[i][j] = col[i];
    }
    return true;
}

void NqMatrix::ToArray(double* out) const
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[c * 4 + r] = m_rowTable[r][c];
}

NqMatrix NqMatrix::s_GetRotationMatrix(const NqVector& axis, double angle)
{
    NqMatrix r(3, 3);
    if (axis.IsZero()) {
        r.SetIdentity();
        return r;
    }
    NqVector a(axis);
    a.Normalize();
    const double x = a.x, y = a.y, z = a.z;
    const double c = std::cos(angle), s = std::sin(angle), t = 1.0 - c;
    r[0][0] = t * x * x + c;
    r[0][1] = t * x * y - s * z;
    r[0][2] = t * x * z + s * y;
    r[1][0] = t * x * y + s * z;
    r[1][1] = t * y * y + c;
    r[1][2] = t * y * z - s * x;
    r[2][0] = t * x * z - s * y;
    r[2][1] = t * y * z + s * x;
    r[2][2] = t * z * z + c;
    return r;
}

NqMatrix NqMatrix::s_GetRotationMatrix(const NqVector& from, const NqVector& to)
{
    NqVector n = from * to;
    if (n.IsZero()) {
        if ((from % to) >= 0.0) {
            NqMatrix r(3, 3);
            r.SetIdentity();
            return r;
        }
        // Opposite directions: a half turn about any axis perpendicular to from.
        const NqVector perp = nq_internal::anyPerpendicular(from);
        return s_GetRotationMatrix(perp, kPi);
    }
    n.Normalize();
    return s_GetRotationMatrix(n, from.AngleWith(to));
}

bool NqMatrix::JacobiEigen(double* values, NqMatrix& vectors) const
{
    const int n = m_cols;
    double** m = m_rowTable;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            vectors[i][j] = (i == j) ? 1.0 : 0.0;

    int rotations = 0;
    for (;;) {
        int p = 1, q = 0;
        double largest = -1.0;
        for (int i = 1; i < n; ++i)
            for (int j = 0; j < i; ++j)
                if (std::fabs(m[i][j]) > largest) {
                    largest = std::fabs(m[i][j]);
                    p = i;
                    q = j;
                }
        if (largest < kJacobiTol) {
            for (int k = 0; k < n; ++k)
                values[k] = m[k][k];
            return true;
        }
        if (rotations >= kJacobiMaxRotations)
            return false;

        const double a = m[p][p], b = m[q][q], e = m[p][q];
        const double x = -e;
        const double y = (b - a) / 2.0;
        double w = x / std::sqrt(x * x + y * y);
        if (y < 0.0)
            w = -w;
        const double s = w / std::sqrt(2.0 * (1.0 + std::sqrt(1.0 - w * w)));
        const double c = std::sqrt(1.0 - s * s);

        m[p][p] = a * c * c + b * s * s + e * w;
        m[q][q] = a * s * s + b * c * c - e * w;
        m[p][q] = m[q][p] = 0.0;
        for (int j = 0; j < n; ++j) {
            if (j == p || j == q)
                continue;
            const double old = m[p][j];
            m[p][j] = old * c + m[q][j] * s;
            m[q][j] = -old * s + m[q][j] * c;
        }
        for (int i = 0; i < n; ++i) {
            if (i == p || i == q)
                continue;
            const double old = m[i][p];
            m[i][p] = old * c + m[i][q] * s;
            m[i][q] = -old * s + m[i][q] * c;
        }
        for (int i = 0; i < n; ++i) {
            const double old = vectors[i][p];
            vectors[i][p] = old * c + vectors[i][q] * s;
            vectors[i][q] = -old * s + vectors[i][q] * c;
        }
        ++rotations;
    }
}

bool NqMatrix::LUDecompose()
{
    double** m = m_rowTable;
    for (int i = 0; i < m_rows; ++i) {
        for (int j = i; j < m_cols; ++j) {
            double s = m[i][j];
            for (int k = 0; k < i; ++k)
                s -= m[i][k] * m[k][j];
            m[i][j] = s;
        }
        for (int r = i + 1; r < m_cols; ++r) {
            if (std::fabs(m[i][i]) < kLuPivotTol)
                return false;
            double s = m[r][i];
            for (int k = 0; k < i; ++k)
                s -= m[r][k] * m[k][i];
            m[r][i] = s / m[i][i];
        }
    }
    return true;
}

template <class Get, class Put>
bool NqMatrix::solveUnpivoted(Get b, Put x) const
{
    double** m = m_rowTable;
    std::vector<double> y(m_rows);
    for (int i = 0; i < m_rows; ++i) {
        double s = b(i);
        for (int k = 0; k < i; ++k)
            s -= m[i][k] * y[k];
        y[i] = s;
    }
    std::vector<double> sol(m_cols, 0.0);
    for (int i = m_rows - 1; i >= 0; --i) {
        if (std::fabs(m[i][i]) < kLuPivotTol)
            return false;
        double s = y[i];
        for (int k = i + 1; k < m_cols; ++k)
            s -= m[i][k] * sol[k];
        sol[i] = s / m[i][i];
        x(i, sol[i]);
    }
    return true;
}

bool NqMatrix::GetSolutionAfterLUDecompose(const double* b, double* x)
{
    return solveUnpivoted([b](int i) { return b[i]; }, [x](int i, double v) { x[i] = v; });
}

bool NqMatrix::GetSolutionAfterLUDecompose(const std::vector<NqPoint>& b, std::vector<NqPoint>& x)
{
    for (int c = 0; c < 3; ++c) {
        if (!solveUnpivoted([&b, c](int i) { return b[i][c]; }, [&x, c](int i, double v) { x[i][c] = v; }))
            return false;
    }
    return true;
}

bool NqMatrix::LUDecompose(std::vector<int>& perm)
{
    if (m_rows != m_cols)
        return false;
    const int n = m_rows;
    double** m = m_rowTable;
    std::vector<double> scale(n);
    for (int i = 0; i < n; ++i) {
        double big = 0.0;
        for (int j = 0; j < n; ++j)
            big = std::max(big, std::fabs(m[i][j]));
        if (big < kPivotedTol)
            return false;
        scale[i] = 1.0 / big;
    }
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < j; ++i) {
            double s = m[i][j];
            for (int k = 0; k < i; ++k)
                s -= m[i][k] * m[k][j];
            m[i][j] = s;
        }
        double best = 0.0;
        int pivot = j;
        for (int i = j; i < n; ++i) {
            double s = m[i][j];
            for (int k = 0; k < j; ++k)
                s -= m[i][k] * m[k][j];
            m[i][j] = s;
            const double merit = scale[i] * std::fabs(s);
            if (merit >= best) {
                best = merit;
                pivot = i;
            }
        }
        if (pivot != j) {
            for (int k = 0; k < n; ++k)
                std::swap(m[pivot][k], m[j][k]);
            scale[pivot] = scale[j];
        }
        perm[j] = pivot;
        if (std::fabs(m[j][j]) < kPivotedTol)
            return false;
        if (j != n - 1) {
            const double inv = 1.0 / m[j][j];
            for (int i = j + 1; i < n; ++i)
                m[i][j] *= inv;
        }
    }
    return true;
}

template <class Access>
void NqMatrix::solvePivoted(const std::vector<int>& perm, Access b) const
{
    const int n = m_rows;
    double** m = m_rowTable;
    int first = -1;
    for (int i = 0; i < n; ++i) {
        const int ip = perm[i];
        double sum = b(ip);
        b(ip) = b(i);
        if (first >= 0) {
            for (int k = first; k < i; ++k)
                sum -= m[i][k] * b(k);
        } else if (std::fabs(sum) > kPivotedTol) {
            first = i;
        }
        b(i) = sum;
    }
    for (int i = n - 1; i >= 0; --i) {
        double sum = b(i);
        for (int k = i + 1; k < n; ++k)
            sum -= m[i][k] * b(k);
        b(i) = sum / m[i][i];
    }
}

bool NqMatrix::GetSolutionAfterLUDecompose(const std::vector<int>& perm, double* b)
{
    if (m_rows != m_cols)
        return false;
    solvePivoted(perm, [b](int i) -> double& { return b[i]; });
    return true;
}

bool NqMatrix::GetSolutionAfterLUDecompose(const std::vector<int>& perm, std::vector<NqPoint>& b)
{
    if (m_rows != m_cols)
        return false;
    for (int c = 0; c < 3; ++c)
        solvePivoted(perm, [&b, c](int i) -> double& { return b[i][c]; });
    return true;
}

NqMatrix NqMatrix::GetNormalMatrix(const int* first, const int* last, double* maxAbs) const
{
    const int n = m_cols;
    std::vector<int> lo(n, 0), hi(n, m_rows - 1);
    if (first)
        std::copy(first, first + n, lo.begin());
    if (last)
        std::copy(last, last + n, hi.begin());
    NqMatrix r(n, n);
    double big = 0.0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            double s = 0.0;
            const int kEnd = std::min(hi[i], hi[j]);
            for (int k = std::max(lo[i], lo[j]); k <= kEnd; ++k)
                s += m_rowTable[k][i] * m_rowTable[k][j];
            r[i][j] = s;
            big = std::max(big, std::fabs(s));
        }
    if (maxAbs)
        *maxAbs = big;
    return r;
}
