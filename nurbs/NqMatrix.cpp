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
    allocate(other.m_rows, other.m_cols, false);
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

void NqMatrix::allocate(int rows, int cols, bool zeroed)
{
    release();
    if (rows <= 0 || cols <= 0) {
        m_rows = std::max(rows, 0);
        m_cols = std::max(cols, 0);
        return;
    }
    // Both blocks are made before either is installed, so a failed allocation leaves 0x0.
    const size_t count = static_cast<size_t>(rows) * cols;
    double* data = zeroed ? new double[count]() : new double[count];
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
    // values may lie in this matrix's own storage, which allocate frees: fill a new one first.
    NqMatrix fresh;
    fresh.allocate(rows, cols, values == nullptr);
    if (values && fresh.m_data)
        std::memcpy(fresh.m_data, values, sizeof(double) * fresh.m_rows * fresh.m_cols);
    std::swap(m_rows, fresh.m_rows);
    std::swap(m_cols, fresh.m_cols);
    std::swap(m_data, fresh.m_data);
    std::swap(m_rowTable, fresh.m_rowTable);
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

namespace {

// Columns per panel of the blocked pivoted decomposition, eliminated one by one.
const int kLuPanel = 16;
// Columns per block of panels in a matrix of more than kLuBlockFrom rows: the rest of the matrix
// takes the products of a whole block in one pass, so it streams through the caches once a block
// instead of once a panel. A smaller matrix stays in the second-level cache, where the block's
// extra passes over its own rows cost more than they save.
const int kLuBlock = 48;
const int kLuBlockFrom = 200;

// Two doubles side by side; each lane is rounded on its own, exactly as the scalar operation.
typedef double V2 __attribute__((vector_size(16)));
// Four doubles side by side, used in the 256-bit registers of a processor with AVX. AVX has no fused
// multiply-add, so every product is rounded before it is subtracted, as on the two-lane path, and
// the bits are the same.
typedef double V4 __attribute__((vector_size(32)));

// The largest magnitude of v[0..count), NaN left out as std::max leaves it out; the maximum does not
// depend on the order of the comparisons, so four running maxima break the chain of them.
inline double largestMagnitude(const double* v, int count)
{
    double big[4] = {0.0, 0.0, 0.0, 0.0};
    int j = 0;
    for (; j + 4 <= count; j += 4)
        for (int q = 0; q < 4; ++q)
            big[q] = std::max(big[q], std::fabs(v[j + q]));
    for (; j < count; ++j)
        big[0] = std::max(big[0], std::fabs(v[j]));
    return std::max(std::max(big[0], big[1]), std::max(big[2], big[3]));
}

// Vectors are passed by reference only, so that the same code serves the two-lane registers and,
// compiled for AVX, the four-lane ones.
template <class V>
inline __attribute__((always_inline)) void loadV(V& v, const double* p)
{
    std::memcpy(&v, p, sizeof v);
}

template <class V>
inline __attribute__((always_inline)) void storeV(double* p, const V& v)
{
    std::memcpy(p, &v, sizeof v);
}

// One row's factor in every lane; lpack holds each factor twice, which is one two-lane load.
template <class V>
inline __attribute__((always_inline)) void factorV(V& f, const double* p)
{
    if constexpr (sizeof(V) == 2 * sizeof(double)) {
        std::memcpy(&f, p, sizeof f);
    } else {
#if defined(__x86_64__) || defined(__i386__)
        // One load that fills the lanes; the compiler's own fill took shuffles the products need.
        asm("vbroadcastsd %1, %t0" : "=x"(f) : "m"(*p));
#else
        for (int q = 0; q < static_cast<int>(sizeof(V) / sizeof(double)); ++q)
            f[q] = p[0];
#endif
    }
}

// v in every lane.
template <class V>
inline __attribute__((always_inline)) void broadcastV(V& f, const double& v)
{
    if constexpr (sizeof(V) == 2 * sizeof(double))
        f = V{v, v};
    else
        factorV(f, &v);
}

// Columns of the strip of subtractProducts's update that starts at column j: twelve, then eight,
// with AVX, four, and the last ones one by one. The strip's rows of u lie side by side in upack.
inline int stripWidth(int j, int cols, bool wide)
{
    const int left = cols - j;
    if (wide && left >= 12)
        return 12;
    if (wide && left >= 8)
        return 8;
    return left >= 4 ? 4 : 1;
}

// R rows (at most four) of one strip, NV vectors a row: R * NV sums in registers across the k loop.
// Twelve sums at most, as many as the sixteen registers leave room for beside a row of u and one
// factor.
template <class V, int NV, int R>
inline __attribute__((always_inline)) void stripTile(double* const* c, int j, const double* strip,
                                                     const double* lpack, int depth)
{
    const int w = sizeof(V) / sizeof(double);
    V a[R][NV];
#pragma GCC unroll 12
    for (int t = 0; t < R * NV; ++t)
        loadV(a[t / NV][t % NV], c[t / NV] + j + (t % NV) * w);
    const double* uk = strip;
    const double* lk = lpack;
    for (int k = 0; k < depth; ++k, uk += NV * w, lk += 8) {
        V v[NV], f;
#pragma GCC unroll 3
        for (int q = 0; q < NV; ++q)
            loadV(v[q], uk + q * w);
#pragma GCC unroll 4
        for (int r = 0; r < R; ++r) {
            factorV(f, lk + 2 * r);
#pragma GCC unroll 3
            for (int q = 0; q < NV; ++q)
                a[r][q] -= f * v[q];
        }
    }
#pragma GCC unroll 12
    for (int t = 0; t < R * NV; ++t)
        storeV(c[t / NV] + j + (t % NV) * w, a[t / NV][t % NV]);
}

// R rows of subtractProducts's update across all strips.
template <bool Wide, int R>
inline __attribute__((always_inline)) void stripRows(double* const* c, const double* upack, const double* lpack,
                                                     int cols, int depth)
{
    for (int j = 0; j < cols;) {
        const int w = stripWidth(j, cols, Wide);
        const double* strip = upack + static_cast<size_t>(j) * depth;
        if constexpr (Wide) {
            if (w == 12) {
                stripTile<V4, 3, R>(c, j, strip, lpack, depth);
                j += w;
                continue;
            }
            if (w == 8) {
                stripTile<V4, 2, R>(c, j, strip, lpack, depth);
                j += w;
                continue;
            }
        }
        if (w == 4) {
            stripTile<V2, 2, R>(c, j, strip, lpack, depth);
        } else {
            for (int r = 0; r < R; ++r) {
                double s = c[r][j];
                for (int k = 0; k < depth; ++k)
                    s -= lpack[8 * k + 2 * r] * strip[k];
                c[r][j] = s;
            }
        }
        j += w;
    }
}

// subtractScaled with vectors of either width: y[c] -= f * x[c], each product rounded before it is
// subtracted, so both widths give the same bits.
template <class V>
inline __attribute__((always_inline)) void subtractScaledT(double* y, const double* x, double f, int count)
{
    const int w = sizeof(V) / sizeof(double);
    V ff;
    for (int q = 0; q < w; ++q)
        ff[q] = f;
    int c = 0;
    for (; c + w <= count; c += w) {
        V a, b;
        loadV(a, y + c);
        loadV(b, x + c);
        a -= ff * b;
        storeV(y + c, a);
    }
    for (; c < count; ++c)
        y[c] -= f * x[c];
}

// Rows g..g+3 of the panel's rows of U, NV vectors from column c: the products of the rows above
// the group (j0..g-1, already final in these columns) with the four rows in registers, then those of
// the rows inside the group from the registers, each row's in ascending k.
template <class V, int NV>
inline __attribute__((always_inline)) void triangleTile(double* const* m, int j0, int g, int c)
{
    const int w = sizeof(V) / sizeof(double);
    V a[4][NV];
#pragma GCC unroll 12
    for (int t = 0; t < 4 * NV; ++t)
        loadV(a[t / NV][t % NV], m[g + t / NV] + c + (t % NV) * w);
    for (int k = j0; k < g; ++k) {
        V v[NV], f;
#pragma GCC unroll 3
        for (int q = 0; q < NV; ++q)
            loadV(v[q], m[k] + c + q * w);
#pragma GCC unroll 4
        for (int r = 0; r < 4; ++r) {
            broadcastV(f, m[g + r][k]);
#pragma GCC unroll 3
            for (int q = 0; q < NV; ++q)
                a[r][q] -= f * v[q];
        }
    }
#pragma GCC unroll 4
    for (int r = 1; r < 4; ++r)
#pragma GCC unroll 4
        for (int t = 0; t < r; ++t) {
            V f;
            broadcastV(f, m[g + r][g + t]);
#pragma GCC unroll 3
            for (int q = 0; q < NV; ++q)
                a[r][q] -= f * a[t][q];
        }
#pragma GCC unroll 12
    for (int t = 0; t < 4 * NV; ++t)
        storeV(m[g + t / NV] + c + (t % NV) * w, a[t / NV][t % NV]);
}

// The panel's rows of U in the columns [c0, c1), right of the panel [j0, jEnd): row r takes the
// products of rows j0..r-1 in ascending k, four rows of a strip of columns at a time in registers.
template <bool Wide>
inline __attribute__((always_inline)) void panelRowsT(double* const* m, int j0, int jEnd, int c0, int c1)
{
    int g = j0;
    for (; g + 4 <= jEnd; g += 4)
        for (int c = c0; c < c1;) {
            const int w = stripWidth(c - c0, c1 - c0, Wide);
            if constexpr (Wide) {
                if (w == 12)
                    triangleTile<V4, 3>(m, j0, g, c);
                else if (w == 8)
                    triangleTile<V4, 2>(m, j0, g, c);
            }
            if (w == 4) {
                triangleTile<V2, 2>(m, j0, g, c);
            } else if (w == 1) {
                for (int r = g; r < g + 4; ++r) {
                    double s = m[r][c];
                    for (int k = j0; k < r; ++k)
                        s -= m[r][k] * m[k][c];
                    m[r][c] = s;
                }
            }
            c += w;
        }
    for (int r = g; r < jEnd; ++r)
        for (int k = j0; k < r; ++k)
            subtractScaledT<V2>(m[r] + c0, m[k] + c0, m[r][k], c1 - c0);
}

// Exchanges a[0..count) with b[0..count); the ranges do not overlap.
template <class V>
inline __attribute__((always_inline)) void swapRowsT(double* a, double* b, int count)
{
    const int w = sizeof(V) / sizeof(double);
    int c = 0;
    for (; c + w <= count; c += w) {
        V x, y;
        loadV(x, a + c);
        loadV(y, b + c);
        storeV(a + c, y);
        storeV(b + c, x);
    }
    for (; c < count; ++c)
        std::swap(a[c], b[c]);
}

// y[0..count) *= f.
template <class V>
inline __attribute__((always_inline)) void scaleT(double* y, double f, int count)
{
    const int w = sizeof(V) / sizeof(double);
    int c = 0;
    for (; c + w <= count; c += w) {
        V a;
        loadV(a, y + c);
        a *= f;
        storeV(y + c, a);
    }
    for (; c < count; ++c)
        y[c] *= f;
}

// Rows m[0..rows) from column c0, width columns, copied to (or, Back, from) columns laid out one after
// the other, rows apart; square blocks of vectors are transposed in registers.
template <class V, bool Back>
inline __attribute__((always_inline)) void transposeT(double* const* m, int c0, double* cols, int rows, int width)
{
    const int w = sizeof(V) / sizeof(double);
    auto at = [&](int i, int c) -> double& { return cols[static_cast<size_t>(c) * rows + i]; };
    int i = 0;
    for (; i + w <= rows; i += w) {
        int c = 0;
        for (; c + w <= width; c += w) {
            V x[w], y[w];
#pragma GCC unroll 4
            for (int q = 0; q < w; ++q) {
                if (Back)
                    loadV(x[q], &at(i, c + q));
                else
                    loadV(x[q], m[i + q] + c0 + c);
            }
            if constexpr (sizeof(V) == 4 * sizeof(double)) {
                typedef long long M4 __attribute__((vector_size(32)));
                const V t0 = __builtin_shuffle(x[0], x[1], M4{0, 4, 2, 6});
                const V t1 = __builtin_shuffle(x[0], x[1], M4{1, 5, 3, 7});
                const V t2 = __builtin_shuffle(x[2], x[3], M4{0, 4, 2, 6});
                const V t3 = __builtin_shuffle(x[2], x[3], M4{1, 5, 3, 7});
                y[0] = __builtin_shuffle(t0, t2, M4{0, 1, 4, 5});
                y[1] = __builtin_shuffle(t1, t3, M4{0, 1, 4, 5});
                y[2] = __builtin_shuffle(t0, t2, M4{2, 3, 6, 7});
                y[3] = __builtin_shuffle(t1, t3, M4{2, 3, 6, 7});
            } else {
                typedef long long M2 __attribute__((vector_size(16)));
                y[0] = __builtin_shuffle(x[0], x[1], M2{0, 2});
                y[1] = __builtin_shuffle(x[0], x[1], M2{1, 3});
            }
#pragma GCC unroll 4
            for (int q = 0; q < w; ++q) {
                if (Back)
                    storeV(m[i + q] + c0 + c, y[q]);
                else
                    storeV(&at(i, c + q), y[q]);
            }
        }
        for (; c < width; ++c)
#pragma GCC unroll 4
            for (int q = 0; q < w; ++q) {
                if (Back)
                    m[i + q][c0 + c] = at(i + q, c);
                else
                    at(i + q, c) = m[i + q][c0 + c];
            }
    }
    for (; i < rows; ++i)
        for (int c = 0; c < width; ++c) {
            if (Back)
                m[i][c0 + c] = at(i, c);
            else
                at(i, c) = m[i][c0 + c];
        }
}

// The row of the largest scale[i] * |col[i]| for i in [from, to), the later row on a tie, NaN left
// out, as the scan in row order finds it; from when every merit is NaN. Each lane keeps the last
// row of its own largest merit, and the lanes' rows are then taken the same way.
template <class V>
inline __attribute__((always_inline)) int pivotRow(const double* col, const double* scale, int from, int to)
{
    const int w = sizeof(V) / sizeof(double);
    V best = {}, at, step, row;
    for (int q = 0; q < w; ++q) {
        at[q] = -1.0;
        step[q] = w;
        row[q] = from + q;
    }
    int i = from;
    for (; i + w <= to; i += w, row += step) {
        V x, s;
        loadV(x, col + i);
        loadV(s, scale + i);
        const V merit = s * (x < 0.0 ? -x : x);
        const auto take = merit >= best;
        best = take ? merit : best;
        at = take ? row : at;
    }
    double top = 0.0;
    int pivot = -1;
    for (int q = 0; q < w; ++q)
        if (at[q] >= 0.0 && (best[q] > top || (best[q] == top && at[q] > pivot))) {
            top = best[q];
            pivot = static_cast<int>(at[q]);
        }
    for (; i < to; ++i) {
        const double merit = scale[i] * std::fabs(col[i]);
        if (merit >= top && (merit > top || i > pivot)) {
            top = merit;
            pivot = i;
        }
    }
    return pivot < 0 ? from : pivot;
}

// The panel [j0, jEnd) eliminated column by column, on a copy of it laid out column by column
// (panel, rows n - j0 apart), so that each column's factors, its pivot and the updates of the
// panel's later columns run down long contiguous columns. Each element takes the same operations
// in the same order as in Crout's form. Returns -1 when a pivot is too small, 1 when the matrix's
// last column is done, 0 otherwise; the panel is copied back in every case.
template <class V>
inline __attribute__((always_inline)) int factorPanelT(double* const* m, double* scale, int* perm, int j0, int jEnd,
                                                       int n, double* panel)
{
    const int rows = n - j0, width = jEnd - j0;
    transposeT<V, false>(m + j0, j0, panel, rows, width);
    auto copyBack = [&]() { transposeT<V, true>(m + j0, j0, panel, rows, width); };
    const double* rowScale = scale + j0;
    int pivot = pivotRow<V>(panel, rowScale, 0, rows);
    int status = 0;
    for (int jj = 0; jj < width; ++jj) {
        const int j = j0 + jj;
        if (pivot != jj) {
            swapRowsT<V>(m[j0 + pivot], m[j], j0);
            swapRowsT<V>(m[j0 + pivot] + jEnd, m[j] + jEnd, n - jEnd);
            for (int c = 0; c < width; ++c)
                std::swap(panel[static_cast<size_t>(c) * rows + pivot], panel[static_cast<size_t>(c) * rows + jj]);
            scale[j0 + pivot] = scale[j];
        }
        perm[j] = j0 + pivot;
        double* lcol = panel + static_cast<size_t>(jj) * rows;
        if (std::fabs(lcol[jj]) < kPivotedTol) {
            status = -1;
            break;
        }
        if (j == n - 1) {
            status = 1;
            break;
        }
        const double inv = 1.0 / lcol[jj];
        scaleT<V>(lcol + jj + 1, inv, rows - jj - 1);
        for (int c = jj + 1; c < width; ++c) {
            double* col = panel + static_cast<size_t>(c) * rows;
            subtractScaledT<V>(col + jj + 1, lcol + jj + 1, col[jj], rows - jj - 1);
        }
        if (jj + 1 < width)
            pivot = pivotRow<V>(panel + static_cast<size_t>(jj + 1) * rows, rowScale, jj + 1, rows);
    }
    copyBack();
    return status;
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx"))) void stripRowsWide4(double* const* c, const double* upack, const double* lpack,
                                                   int cols, int depth)
{
    stripRows<true, 4>(c, upack, lpack, cols, depth);
}

__attribute__((target("avx"))) void stripRowsWide1(double* const* c, const double* upack, const double* lpack,
                                                   int cols, int depth)
{
    stripRows<true, 1>(c, upack, lpack, cols, depth);
}

bool haveAvx()
{
#ifdef NQ_MATRIX_TWO_LANES
    // The tests' build of the two-lane path, which a processor with AVX never takes.
    return false;
#else
    static const bool avx = (__builtin_cpu_init(), __builtin_cpu_supports("avx"));
    return avx;
#endif
}

__attribute__((target("avx"))) int factorPanelWide(double* const* m, double* scale, int* perm, int j0, int jEnd, int n,
                                                   double* panel)
{
    return factorPanelT<V4>(m, scale, perm, j0, jEnd, n, panel);
}

__attribute__((target("avx"))) void panelRowsWide(double* const* m, int j0, int jEnd, int c0, int c1)
{
    panelRowsT<true>(m, j0, jEnd, c0, c1);
}
#else
void stripRowsWide4(double* const* c, const double* upack, const double* lpack, int cols, int depth)
{
    stripRows<false, 4>(c, upack, lpack, cols, depth);
}

void stripRowsWide1(double* const* c, const double* upack, const double* lpack, int cols, int depth)
{
    stripRows<false, 1>(c, upack, lpack, cols, depth);
}

bool haveAvx()
{
    return false;
}

int factorPanelWide(double* const* m, double* scale, int* perm, int j0, int jEnd, int n, double* panel)
{
    return factorPanelT<V2>(m, scale, perm, j0, jEnd, n, panel);
}

void panelRowsWide(double* const* m, int j0, int jEnd, int c0, int c1)
{
    panelRowsT<false>(m, j0, jEnd, c0, c1);
}
#endif

// c[r][0..cols) -= sum over k = 0..depth-1, in that order, of l[r][k] * u[k][0..cols), for
// rows r = 0..rows-1. Each element is updated once per k in ascending k, exactly as Crout's inner
// products subtract their terms, so the factors come out bit for bit the same. Four rows of a strip
// of columns are kept in registers across the k loop. Each strip's rows of u are first copied side
// by side into upack (depth * cols in all), and each block of four rows' l into lpack (8 * depth)
// with every factor twice, so that the k loop reads both from consecutive memory.
void subtractProducts(double* const* c, double* const* l, double* const* u, int rows, int cols, int col0,
                      int lcol0, int depth, double* upack, double* lpack)
{
    const bool wide = haveAvx();
    for (int j = 0; j < cols;) {
        const int w = stripWidth(j, cols, wide);
        double* strip = upack + static_cast<size_t>(j) * depth;
        // Copies of a constant size, which the compiler turns into a few vector moves.
        for (int k = 0; k < depth; ++k) {
            const double* from = u[k] + col0 + j;
            double* to = strip + k * w;
            if (w == 12)
                std::memcpy(to, from, sizeof(double) * 12);
            else if (w == 8)
                std::memcpy(to, from, sizeof(double) * 8);
            else if (w == 4)
                std::memcpy(to, from, sizeof(double) * 4);
            else
                *to = *from;
        }
        j += w;
    }
    int r = 0;
    for (; r + 4 <= rows; r += 4) {
        for (int k = 0; k < depth; ++k)
            for (int rr = 0; rr < 4; ++rr)
                lpack[8 * k + 2 * rr] = lpack[8 * k + 2 * rr + 1] = l[r + rr][lcol0 + k];
        double* const rowsAt[4] = {c[r] + col0, c[r + 1] + col0, c[r + 2] + col0, c[r + 3] + col0};
        if (wide)
            stripRowsWide4(rowsAt, upack, lpack, cols, depth);
        else
            stripRows<false, 4>(rowsAt, upack, lpack, cols, depth);
    }
    for (; r < rows; ++r) {
        for (int k = 0; k < depth; ++k)
            lpack[8 * k] = lpack[8 * k + 1] = l[r][lcol0 + k];
        double* const rowAt[1] = {c[r] + col0};
        if (wide)
            stripRowsWide1(rowAt, upack, lpack, cols, depth);
        else
            stripRows<false, 1>(rowAt, upack, lpack, cols, depth);
    }
}

} // namespace

bool NqMatrix::LUDecompose(std::vector<int>& perm)
{
    if (m_rows != m_cols)
        return false;
    const int n = m_rows;
    double** m = m_rowTable;
    std::vector<double> scale(n);
    for (int i = 0; i < n; ++i) {
        const double big = largestMagnitude(m[i], n);
        if (big < kPivotedTol)
            return false;
        scale[i] = 1.0 / big;
    }
    // Scratch of the updates; a matrix of one panel needs none.
    std::vector<double> upack(n > kLuPanel ? static_cast<size_t>(kLuBlock) * n : 0);
    double lpack[8 * kLuBlock];
    std::vector<double> panel(static_cast<size_t>(std::min(n, kLuPanel)) * n);
    const bool wide = haveAvx();
    auto panelRows = [&](int j0, int jEnd, int c0, int c1) {
        if (wide)
            panelRowsWide(m, j0, jEnd, c0, c1);
        else
            panelRowsT<false>(m, j0, jEnd, c0, c1);
    };
    // Crout's order of operations, reached row-wise: every element receives its products in
    // ascending k as in Crout's inner products, so pivots and factors are the same, but the
    // updates run along contiguous rows, a block of columns at a time, and inside the block a
    // panel at a time.
    const int block = n > kLuBlockFrom ? kLuBlock : kLuPanel;
    for (int b0 = 0; b0 < n; b0 += block) {
        const int bEnd = std::min(n, b0 + block);
        for (int j0 = b0; j0 < bEnd; j0 += kLuPanel) {
            const int jEnd = std::min(bEnd, j0 + kLuPanel);
            const int status = wide ? factorPanelWide(m, scale.data(), perm.data(), j0, jEnd, n, panel.data())
                                    : factorPanelT<V2>(m, scale.data(), perm.data(), j0, jEnd, n, panel.data());
            if (status != 0)
                return status > 0;
            // The panel's rows of U and the rows below them, in the block's columns right of the
            // panel.
            if (jEnd < bEnd) {
                panelRows(j0, jEnd, jEnd, bEnd);
                subtractProducts(m + jEnd, m + jEnd, m + j0, n - jEnd, bEnd - jEnd, jEnd, j0, jEnd - j0,
                                 upack.data(), lpack);
            }
        }
        if (bEnd == n)
            break;
        // The block's rows of U right of the block, a panel of rows at a time: first the products
        // of the rows above the panel, then those inside it, then the rest of the matrix below.
        for (int j0 = b0; j0 < bEnd; j0 += kLuPanel) {
            const int jEnd = std::min(bEnd, j0 + kLuPanel);
            if (j0 > b0)
                subtractProducts(m + j0, m + j0, m + b0, jEnd - j0, n - bEnd, bEnd, b0, j0 - b0, upack.data(),
                                 lpack);
            panelRows(j0, jEnd, bEnd, n);
        }
        subtractProducts(m + bEnd, m + bEnd, m + b0, n - bEnd, n - bEnd, bEnd, b0, bEnd - b0, upack.data(), lpack);
    }
    return true;
}

template <class Access>
void NqMatrix::solvePivoted(const std::vector<int>& perm, Access b) const
{
    const int n = m_rows;
    double** m = m_rowTable;
    // Row i's value from the entry its pivot brought, which takes the old entry i in exchange.
    auto exchange = [&](int row, double& sum) {
        const int ip = perm[row];
        sum = b(ip);
        b(ip) = b(row);
    };
    int first = -1;
    int i = 0;
    for (; i < n && first < 0; ++i) {
        double sum;
        exchange(i, sum);
        if (std::fabs(sum) > kPivotedTol)
            first = i;
        b(i) = sum;
    }
    // Four rows at a time, each its own chain of subtractions in ascending k as one row alone
    // would run it, so the four chains overlap. A row's exchange touches only entries from its own
    // on, so the four exchanges may come first.
    for (; i + 4 <= n; i += 4) {
        double s0, s1, s2, s3;
        exchange(i, s0);
        exchange(i + 1, s1);
        exchange(i + 2, s2);
        exchange(i + 3, s3);
        const double *r0 = m[i], *r1 = m[i + 1], *r2 = m[i + 2], *r3 = m[i + 3];
        for (int k = first; k < i; ++k) {
            const double bk = b(k);
            s0 -= r0[k] * bk;
            s1 -= r1[k] * bk;
            s2 -= r2[k] * bk;
            s3 -= r3[k] * bk;
        }
        s1 -= r1[i] * s0;
        s2 -= r2[i] * s0;
        s2 -= r2[i + 1] * s1;
        s3 -= r3[i] * s0;
        s3 -= r3[i + 1] * s1;
        s3 -= r3[i + 2] * s2;
        b(i) = s0;
        b(i + 1) = s1;
        b(i + 2) = s2;
        b(i + 3) = s3;
    }
    for (; i < n; ++i) {
        double sum;
        exchange(i, sum);
        for (int k = first; k < i; ++k)
            sum -= m[i][k] * b(k);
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
    // One coordinate at a time in a plain array, with the same operations as on the points.
    std::vector<double> col(m_rows);
    for (int c = 0; c < 3; ++c) {
        for (int i = 0; i < m_rows; ++i)
            col[i] = b[i][c];
        double* v = col.data();
        solvePivoted(perm, [v](int i) -> double& { return v[i]; });
        for (int i = 0; i < m_rows; ++i)
            b[i][c] = col[i];
    }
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
