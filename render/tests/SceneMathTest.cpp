// Point, box, quaternion and matrix types, against Eigen.
#include "EigenOracle.h"
#include "mesh/Box3.h"
#include "mesh/Matrix44.h"
#include "mesh/Quaternion.h"
#include <Eigen/Dense>
#include <gtest/gtest.h>
#include <cmath>
#include <random>

using core::Box3;
using core::Matrix44;
using core::Point3;
using core::Quaternion;

using scenetest::toEigen;

namespace {
// The entries lie in [-2, 2) and come from the caller's generator, so a fixed seed gives the same
// series of matrices on each run.
Matrix44<float> randomMatrix(std::mt19937 &rng)
{
    std::uniform_real_distribution<float> u(-2.0f, 2.0f);
    Matrix44<float> m;
    for (int i = 0; i < 16; ++i)
        m.V()[i] = u(rng);
    return m;
}
} // namespace

TEST(Box3, NewBoxIsTheEmptyUnitBox)
{
    // The empty state is min above max, here 1 against -1. The first added point must replace both
    // corners instead of being merged with them, or the box would wrongly reach to 1 or -1.
    Box3<float> b;
    EXPECT_EQ(b.min, Point3<float>(1, 1, 1));
    EXPECT_EQ(b.max, Point3<float>(-1, -1, -1));
    EXPECT_TRUE(b.isNull());
    b.add(Point3<float>(2, 3, 4));
    EXPECT_FALSE(b.isNull());
    EXPECT_EQ(b.min, b.max);
    b.add(Box3<float>());  // an empty box adds nothing
    EXPECT_EQ(b.min, Point3<float>(2, 3, 4));
    b.add(Point3<float>(0, 5, 4));
    EXPECT_EQ(b.min, Point3<float>(0, 3, 4));
    EXPECT_EQ(b.max, Point3<float>(2, 5, 4));
    // Bit 0 of the corner number picks x and bit 1 picks y, from max when set. Corner 3 has both
    // bits and gives (2, 5); corner 4 has neither and gives (0, 3).
    EXPECT_EQ(b.corner(3), Point3<float>(2, 5, 4));
    EXPECT_EQ(b.corner(4), Point3<float>(0, 3, 4));
}

TEST(Matrix44, StoredRowByRowAndTransformsColumns)
{
    Matrix44<float> t;
    t.setTranslate(1, 2, 3);
    EXPECT_EQ(t.V()[3], 1.0f);  // M(0, 3) at index 3
    EXPECT_EQ(t.V()[7], 2.0f);
    EXPECT_EQ(t * Point3<float>(1, 1, 1), Point3<float>(2, 3, 4));
}

TEST(Matrix44, ProductsAndInverseMatchEigen)
{
    std::mt19937 rng(7);
    for (int i = 0; i < 200; ++i) {
        const Matrix44<float> a = randomMatrix(rng), b = randomMatrix(rng);
        // The reference is computed in double, so the differences measured below come from the
        // float side.
        const Eigen::Matrix4d ea = toEigen(a), eb = toEigen(b);
        EXPECT_TRUE(toEigen(a * b).isApprox(ea * eb, 1e-5)) << i;
        Matrix44<float> inv;
        // Near a zero determinant the float inverse loses too many digits to compare; such
        // matrices skip the determinant check as well.
        if (std::abs(ea.determinant()) < 1e-3)
            continue;
        ASSERT_TRUE(a.invert(inv));
        EXPECT_TRUE(toEigen(inv).isApprox(ea.inverse(), 1e-3)) << i;
        // The tolerance is relative for determinants above 1 and absolute below: 0.001 at 0.5, but
        // 0.02 at 20.
        EXPECT_NEAR(a.determinant(), ea.determinant(), 1e-3 * std::max(1.0, std::abs(ea.determinant())));
    }
}

TEST(Matrix44, SingularMatrixIsReportedAndTheTargetKept)
{
    Matrix44<float> singular;
    singular(2, 2) = 0.0f;
    Matrix44<float> target;
    target.setTranslate(5, 5, 5);
    const Matrix44<float> before = target;
    EXPECT_FALSE(singular.invert(target));
    EXPECT_EQ(target, before);
    bool ok = true;
    // On failure inverse() returns the identity, so only the flag tells a singular matrix from an
    // identity one.
    EXPECT_TRUE(singular.inverse(&ok).isIdentity());
    EXPECT_FALSE(ok);
}

TEST(Matrix44, RotationMatchesEigenAngleAxis)
{
    const Point3<float> axis(1, 2, 3);
    Matrix44<float> r;
    // The axis is passed at length sqrt(14) while Eigen gets it normalised, so the match requires
    // that the length has no influence.
    r.setRotateRad(0.7f, axis);
    const Eigen::Matrix3d e = Eigen::AngleAxisd(0.7, Eigen::Vector3d(1, 2, 3).normalized()).toRotationMatrix();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(r(i, j), e(i, j), 1e-6);
}

TEST(Quaternion, MatrixMatchesEigenAndIsReadWFirst)
{
    const Quaternion<float> q = Quaternion<float>::fromAxisAngle(1.1f, Point3<float>(0, 1, 1));
    const Eigen::Quaterniond e(q[0], q[1], q[2], q[3]);  // Eigen also takes w first here
    const Eigen::Matrix3d em = e.toRotationMatrix();
    const Matrix44<float> m = q.toMatrix();
    for (int i = 0; i < 3; ++i) {
        // The rotation is embedded in a 4x4 matrix, so the last column and row must add no
        // translation or projection.
        EXPECT_EQ(m(i, 3), 0.0f);
        EXPECT_EQ(m(3, i), 0.0f);
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(m(i, j), em(i, j), 1e-6);
    }
    const Point3<float> p = q.rotate(Point3<float>(1, 0, 0));
    const Eigen::Vector3d ep = e * Eigen::Vector3d(1, 0, 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(p[i], ep[i], 1e-6);
}
