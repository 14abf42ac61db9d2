/*
 * Checks a dense matrix class by comparing it with small hand-worked cases and with Eigen. It
 * covers storage and products, rotations, Jacobi eigenvalues, LU solving with and without
 * pivoting, inversion and normal matrices. Factorising overwrites the matrix, and the solvers then
 * read the factors from it, so the tests copy the input to Eigen first and call decompose before
 * solve. A shared parameterised suite for pivoted LU is run at the end.
 */
#include "NqMatrix.h"
#include "PivotedLuAgreement.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

const double kPi = 3.141592653589793;

// Copies entry by entry because Eigen stores columns one after another by default, while this
// class is indexed by rows.
Eigen::MatrixXd toEigen(const NqMatrix& m)
{
    Eigen::MatrixXd e(m.GetRow(), m.GetCol());
    for (int i = 0; i < m.GetRow(); ++i)
        for (int j = 0; j < m.GetCol(); ++j)
            e(i, j) = m[i][j];
    return e;
}

TEST(NqMatrix, IsIdentityTolerances)
{
    struct Case { int r, c; double v; bool identity; };
    // Off the diagonal 1e-10 passes and 2e-9 does not, but on the diagonal even 1e-12 is too much.
    // NaN must fail, so a check that only looks for differences above a limit would wrongly accept
    // it.
    const Case cases[] = {
        {0, 1, 1e-10, true},
        {0, 1, 2e-9, false},
        {1, 1, 1.0 + 1e-12, false},
        {2, 2, std::nan(""), false},
    };
    for (const Case& c : cases) {
        NqMatrix m(3, 3);
        m.SetIdentity();
        m[c.r][c.c] = c.v;
        EXPECT_EQ(m.IsIdentity(), c.identity) << c.r << "," << c.c << " = " << c.v;
    }
}

TEST(NqMatrix, CopyAssignSetAndTranspose)
{
    const double v[6] = {1, 2, 3, 4, 5, 6};
    NqMatrix m;
    EXPECT_EQ(m.GetRow(), 0);
    // The data is read row by row: {1, 2, 3} and then {4, 5, 6}.
    m.Set(2, 3, v);
    NqMatrix copy(m);
    // Writing to the copy must not reach m, so copies need storage of their own.
    copy[0][0] = 9;
    EXPECT_EQ(m[0][0], 1.0);
    NqMatrix assigned;
    assigned = m;
    // Self-assignment must not free the storage before reading from it.
    assigned = assigned;
    EXPECT_EQ(assigned[1][2], 6.0);
    // Transposes in place and swaps the dimensions, so the 6 at [1][2] moves to [2][1].
    m.Transpose();
    ASSERT_EQ(m.GetRow(), 3);
    ASSERT_EQ(m.GetCol(), 2);
    EXPECT_EQ(m[2][1], 6.0);
    EXPECT_EQ(m[0][1], 4.0);
    // A null source gives a matrix of the new size filled with zeros.
    m.Set(2, 2, nullptr);
    EXPECT_EQ(m[1][1], 0.0);
    const NqMatrix sum = assigned + assigned * 2.0;
    EXPECT_EQ(sum[1][0], 12.0);
}

// A reshape from the matrix's own rows reads them before their storage is freed.
TEST(NqMatrix, SetFromItsOwnDataKeepsTheValues)
{
    const double v[6] = {1, 2, 3, 4, 5, 6};
    NqMatrix m;
    m.Set(2, 3, v);
    m.Set(1, 3, m[0]);
    ASSERT_EQ(m.GetRow(), 1);
    ASSERT_EQ(m.GetCol(), 3);
    EXPECT_EQ(m[0][0], 1.0);
    EXPECT_EQ(m[0][1], 2.0);
    EXPECT_EQ(m[0][2], 3.0);
}

TEST(NqMatrix, ToArrayIsColumnMajor)
{
    NqMatrix m(4, 4);
    m.SetIdentity();
    m[0][3] = 5;
    m[2][1] = 7;
    double out[16];
    m.ToArray(out);
    // In a 4x4 matrix, row r and column c land at 4 * c + r: [0][3] goes to 12 and [2][1] to 4 + 2
    // = 6.
    EXPECT_EQ(out[12], 5.0);
    EXPECT_EQ(out[6], 7.0);
    EXPECT_EQ(out[15], 1.0);
}

TEST(NqMatrix, MatrixTimesPointByRowCount)
{
    NqMatrix t(4, 4);
    t.SetIdentity();
    t[0][3] = 1;
    t[1][3] = 2;
    t[2][3] = 3;
    const NqPoint p(1, 1, 1);
    EXPECT_TRUE(t * p == NqPoint(2, 3, 4));
    // A vector is a direction, so the translation column moves the point above but not this one.
    EXPECT_TRUE(t * NqVector(1, 1, 1) == NqVector(1, 1, 1));
    NqMatrix r(3, 3);
    r.SetIdentity();
    r[0][0] = 2;
    EXPECT_TRUE(r * p == NqPoint(2, 1, 1));
    // A matrix with 2 rows cannot act on a point in space; the product is the zero point.
    NqMatrix small(2, 2);
    small.SetIdentity();
    EXPECT_TRUE(small * p == NqPoint(0, 0, 0));
}

TEST(NqMatrix, RotationAboutAxis)
{
    NqMatrix z = NqMatrix::s_GetRotationMatrix(NqVector(0, 0, 1), kPi / 2);
    EXPECT_TRUE(z * NqVector(1, 0, 0) == NqVector(0, 1, 0));
    for (double angle : {0.0, 1.0, kPi}) {
        // A zero axis cannot be normalised, so the result is the identity whatever the angle.
        NqMatrix id = NqMatrix::s_GetRotationMatrix(NqVector(0, 0, 0), angle);
        EXPECT_TRUE(id.IsIdentity());
    }
    // Against Eigen's axis-angle rotation.
    const NqVector axis(1, 2, -0.5);
    NqMatrix r = NqMatrix::s_GetRotationMatrix(axis, 0.7);
    // Eigen expects a unit axis, so it is normalised here; s_GetRotationMatrix takes it at its raw
    // length.
    const Eigen::Matrix3d e = Eigen::AngleAxisd(0.7, Eigen::Vector3d(1, 2, -0.5).normalized()).toRotationMatrix();
    EXPECT_LT((toEigen(r) - e).cwiseAbs().maxCoeff(), 1e-14);
}

// The rotation turning one direction onto another must be a proper rotation
// that maps the direction, including for opposite directions.
TEST(NqMatrix, RotationFromToIsProperRotation)
{
    struct Case { NqVector from, to; };
    // For opposite directions the cross product is zero and gives no axis, so a perpendicular one
    // has to come from elsewhere. The scaled pairs check that lengths do not matter.
    const Case cases[] = {
        {{1, 0, 0}, {0, 1, 0}},
        {{1, 0, 0}, {2, 0, 0}},
        {{0, 0, 1}, {0, 0, -1}},
        {{1, 0, 0}, {-1, 0, 0}},
        {{0, 3, 0}, {0, -1, 0}},
        {{1, 2, 3}, {-2, -4, -6}},
        {{1, 2, 3}, {3, -1, 0.5}},
    };
    for (const Case& c : cases) {
        const NqMatrix r = NqMatrix::s_GetRotationMatrix(c.from, c.to);
        const Eigen::MatrixXd e = toEigen(r);
        EXPECT_LT((e * e.transpose() - Eigen::Matrix3d::Identity()).cwiseAbs().maxCoeff(), 1e-12);
        // A reflection would also be orthogonal and could map the direction; a determinant of +1
        // rules it out.
        EXPECT_NEAR(e.determinant(), 1.0, 1e-12);
        NqVector mapped = r * c.from, target = c.to;
        mapped.Normalize();
        target.Normalize();
        EXPECT_TRUE(mapped == target) << c.from.x << " " << c.from.y << " " << c.from.z;
    }
    EXPECT_TRUE(NqMatrix::s_GetRotationMatrix(NqVector(1, 0, 0), NqVector(2, 0, 0)).IsIdentity());
}

TEST(NqMatrix, JacobiWorkedExamples)
{
    // Entries that are not set rely on the constructor filling the matrix with zeros. A diagonal
    // matrix needs no rotation, so the values keep their diagonal order, 3, 1, 2, and are not
    // sorted.
    NqMatrix d(3, 3);
    d[0][0] = 3;
    d[1][1] = 1;
    d[2][2] = 2;
    double values[3];
    NqMatrix vectors(3, 3);
    ASSERT_TRUE(d.JacobiEigen(values, vectors));
    EXPECT_EQ(values[0], 3.0);
    EXPECT_EQ(values[1], 1.0);
    EXPECT_EQ(values[2], 2.0);
    EXPECT_TRUE(vectors.IsIdentity());

    // One turn by 45 degrees makes this matrix diagonal: 2 + 1 = 3 belongs to column (h, h) and 2
    // - 1 = 1 to column (-h, h).
    const double v[4] = {2, 1, 1, 2};
    NqMatrix m;
    m.Set(2, 2, v);
    NqMatrix vec2(2, 2);
    ASSERT_TRUE(m.JacobiEigen(values, vec2));
    const double h = std::sqrt(0.5);
    EXPECT_NEAR(values[0], 3.0, 1e-14);
    EXPECT_NEAR(values[1], 1.0, 1e-14);
    EXPECT_NEAR(vec2[0][0], h, 1e-14);
    EXPECT_NEAR(vec2[1][0], h, 1e-14);
    EXPECT_NEAR(vec2[0][1], -h, 1e-14);
    EXPECT_NEAR(vec2[1][1], h, 1e-14);
}

TEST(NqMatrix, JacobiMatchesEigen)
{
    for (unsigned seed : {1u, 2u, 3u}) {
        for (int n : {3, 4, 5}) {
            NqMatrix a = randomMatrix(n, n, seed);
            // Jacobi's method needs a symmetric matrix, so the upper triangle is copied onto the
            // lower one.
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < i; ++j)
                    a[i][j] = a[j][i];
            const Eigen::MatrixXd ea = toEigen(a);
            std::vector<double> values(n);
            NqMatrix vectors(n, n);
            ASSERT_TRUE(a.JacobiEigen(values.data(), vectors)) << "n=" << n << " seed=" << seed;
            Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(ea);
            // Eigen returns its values in ascending order and JacobiEigen does not. A copy is
            // sorted, because values[k] must stay matched to column k for the check below.
            std::vector<double> sorted(values);
            std::sort(sorted.begin(), sorted.end());
            for (int k = 0; k < n; ++k)
                EXPECT_NEAR(sorted[k], solver.eigenvalues()(k), 1e-5);
            const Eigen::MatrixXd ev = toEigen(vectors);
            for (int k = 0; k < n; ++k) {
                const Eigen::VectorXd x = ev.col(k);
                EXPECT_NEAR(x.norm(), 1.0, 1e-12);
                EXPECT_LT((ea * x - values[k] * x).norm(), 1e-5);
            }
        }
    }
}

TEST(NqMatrix, JacobiGivesUpAfterSixtyRotations)
{
    // A dense 12x12 matrix needs far more than 60 rotations.
    NqMatrix a = randomMatrix(12, 12, 7);
    // Once symmetric, the matrix has 12 * 11 / 2 = 66 pairs off the diagonal, more than the limit
    // of 60 rotations.
    for (int i = 0; i < 12; ++i)
        for (int j = 0; j < i; ++j)
            a[i][j] = a[j][i];
    std::vector<double> values(12, -99.0);
    NqMatrix vectors(12, 12);
    EXPECT_FALSE(a.JacobiEigen(values.data(), vectors));
    // The preset -99 shows that a failed run leaves the output values alone.
    EXPECT_EQ(values[0], -99.0);
}

TEST(NqMatrix, UnpivotedLuSolvesLikeEigen)
{
    const int n = 6;
    NqMatrix a = randomMatrix(n, n, 11, 4.0);
    const Eigen::MatrixXd ea = toEigen(a);
    Eigen::VectorXd eb = Eigen::VectorXd::LinSpaced(n, 1.0, 2.0);
    std::vector<double> b(eb.data(), eb.data() + n), x(n);
    std::vector<NqPoint> bp(n), xp(n);
    // The three coordinates are b, 2b and -b, so by linearity the solution must be x, 2x and -x.
    for (int i = 0; i < n; ++i)
        bp[i].Set(eb(i), 2 * eb(i), -eb(i));
    ASSERT_TRUE(a.LUDecompose());
    ASSERT_TRUE(a.GetSolutionAfterLUDecompose(b.data(), x.data()));
    ASSERT_TRUE(a.GetSolutionAfterLUDecompose(bp, xp));
    const Eigen::VectorXd ex = ea.partialPivLu().solve(eb);
    for (int i = 0; i < n; ++i) {
        EXPECT_NEAR(x[i], ex(i), 1e-12);
        EXPECT_NEAR(xp[i].x, ex(i), 1e-12);
        EXPECT_NEAR(xp[i].y, 2 * ex(i), 1e-12);
        EXPECT_NEAR(xp[i].z, -ex(i), 1e-12);
    }
}

TEST(NqMatrix, UnpivotedLuRejectsZeroPivot)
{
    // This matrix can be inverted, but its first pivot is 0, and without row exchanges elimination
    // cannot start.
    const double v[4] = {0, 1, 1, 0};
    NqMatrix a;
    a.Set(2, 2, v);
    EXPECT_FALSE(a.LUDecompose());
    // Elimination leaves 4 - 2 * 2 = 0 as the last pivot. A successful decomposition therefore
    // does not prove that the system can be solved, and callers must check the solver's result
    // too.
    const double s[4] = {1, 2, 2, 4};
    NqMatrix singular;
    singular.Set(2, 2, s);
    EXPECT_TRUE(singular.LUDecompose()); // the last pivot is tested by the solver
    double b[2] = {1, 1}, x[2];
    EXPECT_FALSE(singular.GetSolutionAfterLUDecompose(b, x));
}

TEST(NqMatrix, PivotedLuSolvesLikeEigen)
{
    for (int n : {3, 10, 40}) {
        NqMatrix a = randomMatrix(n, n, 100 + n);
        const Eigen::MatrixXd ea = toEigen(a);
        const Eigen::VectorXd eb = Eigen::VectorXd::LinSpaced(n, -1.0, 3.0);
        std::vector<double> b(eb.data(), eb.data() + n);
        std::vector<NqPoint> bp(n);
        for (int i = 0; i < n; ++i)
            bp[i].Set(eb(i), 0.5, -eb(i));
        // perm records the row exchanges made by LUDecompose, and the solves must receive the same
        // one to reorder the right-hand side.
        std::vector<int> perm(n);
        ASSERT_TRUE(a.LUDecompose(perm));
        // This overload overwrites the right-hand side with the solution, unlike the unpivoted
        // one, which takes separate arrays.
        ASSERT_TRUE(a.GetSolutionAfterLUDecompose(perm, b.data()));
        ASSERT_TRUE(a.GetSolutionAfterLUDecompose(perm, bp));
        const Eigen::VectorXd ex = ea.fullPivLu().solve(eb);
        const Eigen::VectorXd ey = ea.fullPivLu().solve(Eigen::VectorXd::Constant(n, 0.5));
        for (int i = 0; i < n; ++i) {
            EXPECT_NEAR(b[i], ex(i), 1e-9) << "n=" << n;
            EXPECT_NEAR(bp[i].x, ex(i), 1e-9);
            EXPECT_NEAR(bp[i].y, ey(i), 1e-9);
            EXPECT_NEAR(bp[i].z, -ex(i), 1e-9);
        }
    }
}

TEST(NqMatrix, PivotedLuRejectsBadShapes)
{
    NqMatrix rect(3, 2);
    rect[0][0] = rect[1][1] = 1;
    std::vector<int> perm(3);
    EXPECT_FALSE(rect.LUDecompose(perm));
    NqMatrix zeroRow(3, 3);
    zeroRow.SetIdentity();
    zeroRow[1][1] = 0;
    // A zero row offers no pivot even with exchanges, so here the decomposition itself reports the
    // failure.
    EXPECT_FALSE(zeroRow.LUDecompose(perm));
}

TEST(NqMatrix, InverseOfTransformAndSingular)
{
    NqMatrix t(4, 4);
    const NqMatrix r = NqMatrix::s_GetRotationMatrix(NqVector(1, 1, 0), 0.4);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            t[i][j] = r[i][j];
    t[0][3] = 5;
    t[1][3] = -2;
    t[2][3] = 1;
    t[3][3] = 1;
    // Inverse works in place, so the original is kept for the product.
    NqMatrix inv(t);
    ASSERT_TRUE(inv.Inverse());
    const NqMatrix prod = inv * t;
    EXPECT_LT((toEigen(prod) - Eigen::Matrix4d::Identity()).cwiseAbs().maxCoeff(), 1e-12);

    // The second row is twice the first, so no inverse exists. The exact comparison below shows
    // that a failed call leaves the matrix unchanged.
    const double s[9] = {1, 2, 3, 2, 4, 6, 0, 1, 1};
    NqMatrix singular;
    singular.Set(3, 3, s);
    EXPECT_FALSE(singular.Inverse());
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ(singular[k / 3][k % 3], s[k]);
}

TEST(NqMatrix, NormalMatrixWithAndWithoutBands)
{
    // A banded 6x4 collocation-like matrix.
    NqMatrix a(6, 4);
    // Column j is non-zero only in rows first[j] to last[j], both included; the banded call may
    // skip the rest. Columns 0 and 3 share no row, so their entry in the product is 0.
    const int first[4] = {0, 1, 2, 3};
    const int last[4] = {2, 3, 4, 5};
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> dist(0.1, 1.0);
    for (int j = 0; j < 4; ++j)
        for (int i = first[j]; i <= last[j]; ++i)
            a[i][j] = dist(gen);
    const Eigen::MatrixXd ea = toEigen(a);
    const Eigen::MatrixXd expected = ea.transpose() * ea;
    double maxAbs = -1;
    // Without bands the sums run over whole columns, and the largest absolute entry of the product
    // is written to maxAbs; a null pointer there means it is not wanted.
    const NqMatrix full = a.GetNormalMatrix(nullptr, nullptr, &maxAbs);
    const NqMatrix banded = a.GetNormalMatrix(first, last, nullptr);
    EXPECT_LT((toEigen(full) - expected).cwiseAbs().maxCoeff(), 1e-14);
    EXPECT_LT((toEigen(banded) - expected).cwiseAbs().maxCoeff(), 1e-14);
    EXPECT_NEAR(maxAbs, expected.cwiseAbs().maxCoeff(), 1e-14);
}

// Runs the shared suite once for each entry of kLuCases and labels it with the entry's name.
// GoogleTest needs these names to be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(NqMatrix, PivotedLuAgreement, ::testing::ValuesIn(kLuCases),
                         [](const ::testing::TestParamInfo<LuCase>& info) { return std::string(info.param.name); });

} // namespace
