// Plane, viewport and bounding sphere: the edge cases as tables, transforms against Eigen and
// brute force.
#include "EigenOracle.h"
#include "mesh/TFace.h"
#include "scene/Plane.h"
#include "scene/Viewport.h"
#include <Eigen/Dense>
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <random>

using core::BoundingSphere;
using core::Box3;
using core::Matrix44;
using core::Plane;
using core::Point3;
using core::Point4;
using P3 = Point3<float>;

namespace {
// With the default tolerance of 0, EXPECT_NEAR demands equal values, but it takes -0 and 0 as
// equal and fails on NaN. A test that cares about the sign of a zero has to ask signbit itself.
void expectPlane(const Plane &p, float a, float b, float c, float d, float tol = 0.0f)
{
    EXPECT_NEAR(p[0], a, tol);
    EXPECT_NEAR(p[1], b, tol);
    EXPECT_NEAR(p[2], c, tol);
    EXPECT_NEAR(p[3], d, tol);
}

// Every scale factor stays above zero (x from 0.5, y from 0.7, z from 0.5), so the product has an
// inverse. The axis has z of at least 1, so its length can't be zero.
Matrix44<float> randomInvertible(std::mt19937 &rng)
{
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    Matrix44<float> r, s, t;
    r.setRotateRad(u(rng) * 3.0f, P3(u(rng), u(rng), u(rng) + 2.0f));
    s.setScale(1.5f + u(rng), 1.2f + u(rng) * 0.5f, 0.8f + u(rng) * 0.3f);
    t.setTranslate(u(rng) * 5, u(rng) * 5, u(rng) * 5);
    // Points are scaled first, then rotated, then moved. The uneven scale matters: it bends
    // normals differently from points, so a transform that merely rotated the normal would fail
    // the checks.
    return t * r * s;
}
} // namespace

TEST(Plane, DefaultHasZeroCornersAndACopyRecomputesThem)
{
    const Plane p;
    EXPECT_EQ(p.upperBBCorner(), 0u);
    EXPECT_EQ(p.lowerBBCorner(), 0u);
    // Copying works the corner indices out from the coefficients instead of taking over the stored
    // 0. No coefficient is negative, so all three bits are set, 1 + 2 + 4 = 7, and the lower
    // corner is the complement, 0.
    const Plane copy(p);
    EXPECT_EQ(copy.upperBBCorner(), 7u);
    EXPECT_EQ(copy.lowerBBCorner(), 0u);
    Plane assigned;
    assigned = p;
    EXPECT_EQ(assigned.upperBBCorner(), 7u);
}

TEST(Plane, NormalAndPointThenFlip)
{
    // The fourth coefficient is minus the dot product of normal and point: -(1 * 5) = -5.
    Plane p(P3(0, 0, 1), P3(0, 0, 5));
    expectPlane(p, 0, 0, 1, -5);
    p.flip();
    expectPlane(p, 0, 0, -1, 5);
    EXPECT_TRUE(std::signbit(p[0]));
    // Flipping turns the zeros into -0, which still counts as non-negative here. Bits 0 and 1 stay
    // set and only z is negative, so the upper corner is 1 + 2 = 3 and the lower 7 - 3 = 4.
    EXPECT_EQ(p.upperBBCorner(), 3u);
    EXPECT_EQ(p.lowerBBCorner(), 4u);
}

TEST(Plane, CollinearPointsGiveAZeroNormalAndStayValid)
{
    Plane p;
    p.set(P3(0, 0, 0), P3(1, 1, 1), P3(2, 2, 2));
    expectPlane(p, 0, 0, 0, 0);
    // A zero normal passes valid(), so callers that build planes from three points must look for
    // degenerate triangles themselves.
    EXPECT_TRUE(p.valid());
    p.set(P3(0, 0, 0), P3(1, 0, 0), P3(1, 1, 0));
    expectPlane(p, 0, 0, 1, 0);
}

TEST(Plane, MakeUnitLength)
{
    Plane p(0, 0, 2, 4);
    // All four coefficients are divided by the normal's length, here 2, so the plane stays in the
    // same place.
    p.makeUnitLength();
    expectPlane(p, 0, 0, 1, 2);
    Plane zero(0, 0, 0, 1);
    // The length is 0 and isn't guarded against, so the normal becomes NaN, and that is what
    // valid() rejects.
    zero.makeUnitLength();
    EXPECT_TRUE(zero.isNaN());
    EXPECT_FALSE(zero.valid());
}

TEST(Plane, ComparisonIsExactAndNaNIsUnequal)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(Plane(1, 2, 3, 4), Plane(1, 2, 3, 4));
    EXPECT_NE(Plane(nan, 0, 0, 0), Plane(nan, 0, 0, 0));
    // The order is lexicographic: 3 < 4 in the third place decides before the fourth coefficients,
    // 4 and 0, are looked at.
    EXPECT_TRUE(Plane(1, 2, 3, 4) < Plane(1, 2, 4, 0));
    EXPECT_FALSE(Plane(1, 2, 3, 4) < Plane(1, 2, 3, 4));
    Plane n(nan, 1, 1, 1);
    EXPECT_EQ(n.upperBBCorner(), 6u);  // a NaN coefficient counts as negative
    const Plane fromDouble(Point4<double>(0.1, 0.2, -0.3, 1.0));
    EXPECT_EQ(fromDouble[0], 0.1f);
    EXPECT_EQ(fromDouble.upperBBCorner(), 3u);
}

// The expected value is 1 for the normal's side, -1 for the other side and 0 for points on both
// sides.
struct PointListCase
{
    const char *name;
    std::vector<P3> points;
    int expected;
};

class PlanePointList : public ::testing::TestWithParam<PointListCase>
{
};

TEST_P(PlanePointList, ClassifiesAgainstZEqualsZero)
{
    const Plane z0(0, 0, 1, 0);
    // The result is 1 when some point is strictly above and none below. Without a point strictly
    // above it is -1, which is why an empty list and a point on the plane both give -1.
    EXPECT_EQ(z0.intersect(GetParam().points), GetParam().expected);
    std::vector<Point3<double>> doubles;
    for (const P3 &p : GetParam().points)
        doubles.emplace_back(p);
    EXPECT_EQ(z0.intersect(doubles), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlanePointList,
    ::testing::Values(PointListCase{"Empty", {}, -1}, PointListCase{"OnThePlane", {P3(0, 0, 0)}, -1},
                      PointListCase{"Straddling", {P3(0, 0, 1), P3(0, 0, -1)}, 0},
                      PointListCase{"AboveAndOn", {P3(0, 0, 1), P3(0, 0, 0)}, 1},
                      PointListCase{"Below", {P3(0, 0, -1), P3(5, 5, -2)}, -1}),
    [](const ::testing::TestParamInfo<PointListCase> &info) { return std::string(info.param.name); });

struct PlaneSphereCase
{
    const char *name;
    P3 centre;
    float radius;
    int expected;
};

class PlaneSphere : public ::testing::TestWithParam<PlaneSphereCase>
{
};

// The centre must be further from the plane than the radius to count as clear of it. At distance 1
// with radius 1 the sphere touches, and the answer is 0.
TEST_P(PlaneSphere, ClassifiesStrictly)
{
    const Plane z0(0, 0, 1, 0);
    EXPECT_EQ(z0.intersect(BoundingSphere(GetParam().centre, GetParam().radius)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, PlaneSphere,
                         ::testing::Values(PlaneSphereCase{"Above", P3(0, 0, 2), 1, 1},
                                           PlaneSphereCase{"TouchingAbove", P3(0, 0, 1), 1, 0},
                                           PlaneSphereCase{"Crossing", P3(0, 0, 0.5f), 1, 0},
                                           PlaneSphereCase{"Below", P3(0, 0, -2), 1, -1},
                                           PlaneSphereCase{"TouchingBelow", P3(0, 0, -1), 1, 0}),
                         [](const ::testing::TestParamInfo<PlaneSphereCase> &info) {
                             // gtest puts this text into the test's name, so each case name must
                             // be unique and free of spaces and punctuation.
                             return std::string(info.param.name);
                         });

TEST(Plane, BoxUsesTheCornersAlongAndAgainstTheNormal)
{
    // The mixed signs make the corner choice differ by axis: x and z are positive, so the upper
    // corner is 1 + 4 = 5 and the lower one 2.
    const Plane tilted(P3(1, -1, 1).normalized(), P3(0, 0, 0));
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-3.0f, 3.0f);
    for (int i = 0; i < 500; ++i) {
        P3 a(u(rng), u(rng), u(rng)), b(u(rng), u(rng), u(rng));
        Box3<float> box;
        box.add(a);
        box.add(b);
        int above = 0, below = 0;
        for (unsigned int k = 0; k < 8; ++k) {
            const float d = tilted.distance(box.corner(k));
            above += d > 0;
            below += d < 0;
        }
        // A corner exactly on the plane enters neither count, so such a box is expected to give 0.
        const int expected = above == 8 ? 1 : (below == 8 ? -1 : 0);
        EXPECT_EQ(tilted.intersect(box), expected) << i;
    }
}

TEST(Plane, FaceIsMappedByTheMatrixFirst)
{
    core::TVertex v[3];
    v[0].P() = P3(0, 0, 0);
    v[1].P() = P3(1, 0, 0);
    v[2].P() = P3(0, 1, 0);
    core::TFace face;
    // The face keeps pointers to the vertices, so the array has to outlive it.
    for (int i = 0; i < 3; ++i)
        face.V(i) = &v[i];
    const Plane z0(0, 0, 1, 0);
    EXPECT_EQ(z0.intersect(&face, Matrix44<float>()), -1);  // lying in the plane
    Matrix44<float> up;
    up.setTranslate(0, 0, 2);
    EXPECT_EQ(z0.intersect(&face, up), 1);
    Matrix44<float> tilt;
    tilt.setRotateRad(0.5f, P3(1, 0, 0));
    // Turning about x lifts the vertex (0, 1, 0) to z = sin 0.5, about 0.48, while the others stay
    // at 0. About y, the vertex (1, 0, 0) sinks to about -0.48 instead.
    EXPECT_EQ(z0.intersect(&face, tilt), 1);
    tilt.setRotateRad(0.5f, P3(0, 1, 0));
    EXPECT_EQ(z0.intersect(&face, tilt), -1);
    // A null face gives -1, like an empty point list. The cast gives the null pointer the face
    // type.
    EXPECT_EQ(z0.intersect(static_cast<const core::TFace *>(nullptr), up), -1);
}

TEST(Plane, ProjectionAndDistances)
{
    const Plane p(0, 0, 2, -2);
    // The value is 2 * 3 - 2 = 4, twice the true distance, because the normal has length 2. Only a
    // unit normal yields real distances.
    EXPECT_EQ(p.distance(P3(1, 1, 3)), 4.0f);
    EXPECT_EQ(p.distance(Point3<double>(1, 1, 3)), 4.0);
    EXPECT_EQ(p.dotProductNormal(P3(1, 1, 3)), 6.0f);
    // The point moves by normal times distance, so z = 3 - 2 * 4 = -5, which isn't on the plane.
    // Call makeUnitLength first for a true projection.
    EXPECT_EQ(p.projection(P3(1, 1, 3)), P3(1, 1, -5));  // the normal is not normalised first
}

// A transformed plane holds exactly the transformed points of the original plane.
TEST(Plane, TransformMovesThePlaneWithThePoints)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-4.0f, 4.0f);
    for (int i = 0; i < 200; ++i) {
        const Matrix44<float> m = randomInvertible(rng);
        const Plane original(P3(u(rng), u(rng), u(rng)).normalized(), P3(u(rng), u(rng), u(rng)));
        Plane moved = original;
        ASSERT_TRUE(moved.transform(m));
        EXPECT_NEAR(moved.getNormal().norm(), 1.0f, 1e-5);
        // Against Eigen: the plane as a row times the inverse, made unit length.
        const Eigen::Matrix4d em = scenetest::toEigen(m);
        // For a row n and a point p, n * inverse(m) * (m * p) equals n * p, so the inverse carries
        // the plane along with its points. Eigen works in double here, keeping its own rounding
        // well below the tolerance.
        Eigen::RowVector4d row(original[0], original[1], original[2], original[3]);
        Eigen::RowVector4d expected = row * em.inverse();
        expected /= expected.head<3>().norm();
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(moved[unsigned(k)], expected[k], 2e-4) << i;
        // By brute force: signs of distances survive the move.
        for (int k = 0; k < 20; ++k) {
            const P3 p(u(rng), u(rng), u(rng));
            const float before = original.distance(p);
            // Close to the plane, float rounding alone could change the sign, so those points
            // prove nothing.
            if (std::abs(before) < 1e-2f)
                continue;
            const float after = moved.distance(m * p);
            EXPECT_EQ(before > 0, after > 0) << i << " " << k;
        }
    }
}

TEST(Plane, TransformByASingularMatrixLeavesThePlane)
{
    Plane p(0, 0, 1, -5);
    Matrix44<float> flat;
    flat.setScale(1, 1, 0);
    // Scaling z by 0 leaves no inverse, so transform reports false and must not have written to
    // the plane.
    EXPECT_FALSE(p.transform(flat));
    expectPlane(p, 0, 0, 1, -5);
    EXPECT_TRUE(p.valid());
}

TEST(Viewport, DefaultsAspectAndValidity)
{
    const core::Viewport v;
    EXPECT_EQ(v.width(), 800);
    EXPECT_EQ(v.height(), 600);
    EXPECT_TRUE(v.valid());
    const core::Viewport flat(0, 0, 800, 0);
    // A zero height gives an aspect ratio of 1 instead of a division by zero.
    EXPECT_DOUBLE_EQ(flat.aspectRatio(), 1.0);
    EXPECT_FALSE(flat.valid());
}

TEST(Viewport, WindowMatrixMapsTheDeviceCube)
{
    const Matrix44<float> w = core::Viewport(10, 20, 800, 600).computeWindowMatrix();
    // Device x in -1..1 maps to 10 + (x + 1) / 2 * 800, so -1 becomes 10 and 1 becomes 810. Depth
    // goes from -1..1 to 0..1.
    EXPECT_EQ(w * P3(-1, -1, -1), P3(10, 20, 0));
    EXPECT_EQ(w * P3(1, 1, 1), P3(810, 620, 1));
}

TEST(BoundingSphere, GrowthTable)
{
    BoundingSphere s;
    // A radius of -1 marks an empty sphere, and growing one by another must keep it empty.
    s.growBy(BoundingSphere());
    EXPECT_FALSE(s.valid());
    EXPECT_EQ(s.radius(), -1.0f);
    // An empty sphere takes on the box's midpoint and half its diagonal: sqrt(12) / 2 = sqrt(3).
    s.growBy(Box3<float>(P3(0, 0, 0), P3(2, 2, 2)));
    EXPECT_EQ(s.center(), P3(1, 1, 1));
    EXPECT_FLOAT_EQ(s.radius(), std::sqrt(3.0f));
    const BoundingSphere before = s;
    s.growBy(Box3<float>());
    EXPECT_EQ(s.center(), before.center());
    EXPECT_EQ(s.radius(), before.radius());
    BoundingSphere nan(P3(0, 0, 0), std::numeric_limits<float>::quiet_NaN());
    EXPECT_FALSE(nan.valid());
}

TEST(BoundingSphere, GrowthEnclosesBothByBruteForce)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-5.0f, 5.0f);
    for (int i = 0; i < 300; ++i) {
        BoundingSphere a(P3(u(rng), u(rng), u(rng)), std::abs(u(rng)));
        const BoundingSphere b(P3(u(rng), u(rng), u(rng)), std::abs(u(rng)));
        const BoundingSphere first = a;
        a.growBy(b);
        // Rounding error grows with the size of the numbers, so the allowance does too.
        const float slack = 1e-4f * (1 + a.radius());
        // One sphere encloses another when the distance between centres plus the inner radius
        // doesn't exceed the outer radius.
        EXPECT_LE((a.center() - first.center()).norm() + first.radius(), a.radius() + slack);
        EXPECT_LE((a.center() - b.center()).norm() + b.radius(), a.radius() + slack);
        Box3<float> box;
        box.add(P3(u(rng), u(rng), u(rng)));
        box.add(P3(u(rng), u(rng), u(rng)));
        const BoundingSphere second = a;
        a.growBy(box);
        // A sphere is convex, so holding all eight corners means holding the whole box.
        for (unsigned int k = 0; k < 8; ++k)
            EXPECT_LE((box.corner(k) - a.center()).norm(), a.radius() + slack);
        EXPECT_LE((a.center() - second.center()).norm() + second.radius(), a.radius() + slack);
    }
}
