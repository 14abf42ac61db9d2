// Principal axes, against Eigen's symmetric eigensolver.
#include "EigenOracle.h"
#include "MeshFixtures.h"
#include "surface/PCA.h"
#include <QString>
#include <QtGlobal>
#include <Eigen/Eigenvalues>
#include <gtest/gtest.h>
#include "zytest/MessageCapture.h"
#include <cmath>
#include <random>
#include <string>
#include <vector>

using core::Point3f;

namespace {

// Equal up to sign.
void expectAxis(const Point3f &axis, const Point3f &expected, float tol = 1e-5f)
{
    // An eigenvector is only defined up to its sign, so the axis is flipped to the expected side
    // before comparing.
    const float s = axis.dot(expected) < 0 ? -1.0f : 1.0f;
    EXPECT_NEAR(axis.x() * s, expected.x(), tol);
    EXPECT_NEAR(axis.y() * s, expected.y(), tol);
    EXPECT_NEAR(axis.z() * s, expected.z(), tol);
}

} // namespace

TEST(PCA, DiagonalCloudOnTheSlant)
{
    // The mean is the origin. The x and y entries of the scatter are all 10 and the z entry is
    // 0.5, which gives eigenvalues 20 along (1, 1, 0), 0.5 along z and 0 along (1, -1, 0). That is
    // the order of the axes below.
    const std::vector<Point3f> pts = {{1, 1, 0}, {-1, -1, 0}, {2, 2, 0}, {-2, -2, 0}, {0, 0, 0.5f}, {0, 0, -0.5f}};
    PCAResult r;
    ASSERT_TRUE(PCAWrapper::Compute(pts, r));
    EXPECT_EQ(r.center, Point3f(0, 0, 0));
    const float h = float(1 / std::sqrt(2.0));
    expectAxis(r.axis1, Point3f(h, h, 0));
    expectAxis(r.axis2, Point3f(0, 0, 1));
    expectAxis(r.axis3, Point3f(h, -h, 0));
}

TEST(PCA, AlreadyDiagonalStopsWithPositiveCoordinateAxes)
{
    // The scatter is already diagonal with 200, 2 and 0.02, so there is nothing to rotate. The
    // axes are therefore compared exactly, sign included, instead of through expectAxis.
    const std::vector<Point3f> pts = {{-10, 0, 0}, {10, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 0.1f}, {0, 0, -0.1f}};
    PCAResult r;
    ASSERT_TRUE(PCAWrapper::Compute(pts, r));
    EXPECT_EQ(r.axis1, Point3f(1, 0, 0));
    EXPECT_EQ(r.axis2, Point3f(0, 1, 0));
    EXPECT_EQ(r.axis3, Point3f(0, 0, 1));
}

TEST(PCA, SortMovesTheLaterOfEqualEigenvaluesForward)
{
    PCA::Vector d(3, 0.0);
    d[0] = 1;
    d[1] = 2;
    d[2] = 2;
    PCA::Matrix v(3, 3, 0.0);
    for (int i = 0; i < 3; ++i)
        v[i][i] = 1;
    // Sorts the eigenvalues in descending order and moves the columns of v along with them, so
    // that each vector stays with its value.
    PCA::sort(d, v);
    EXPECT_EQ(d[0], 2);
    EXPECT_EQ(v[2][0], 1); // column 2 went first
    EXPECT_EQ(d[2], 1);
}

TEST(PCA, TooFewPointsAndAllEqual)
{
    zytest::MessageCapture capture;
    PCAResult r;
    // A marker value: it must still be there after the failed calls, which shows that they leave
    // the centre alone.
    r.center = Point3f(7, 7, 7);
    EXPECT_FALSE(PCAWrapper::Compute(std::vector<Point3f>{{0, 0, 0}, {1, 0, 0}}, r));
    const float x[] = {0, 1}, y[] = {0, 0}, z[] = {0, 0};
    Point3f c, a1, a2, a3;
    // The raw-array form applies the same minimum of three points and reports it with its own
    // message.
    EXPECT_FALSE(PCA().Compute(x, y, z, 2, c, a1, a2, a3));
    EXPECT_FALSE(PCAWrapper::Compute(std::vector<core::Mesh *>{}, r));
    EXPECT_FALSE(PCAWrapper::Compute(static_cast<core::Mesh *>(nullptr), r));
    const QStringList messages = capture.lines();
    EXPECT_EQ(r.center, Point3f(7, 7, 7));
    // Four calls fail but only three lines are logged, so one of them fails silently. The first
    // two lines follow the order of the calls.
    ASSERT_EQ(messages.size(), 3);
    EXPECT_EQ(messages[0].toStdString(), "PCAWrapper::Compute, Error: veclist.size < 3.");
    EXPECT_EQ(messages[1].toStdString(), "PCA::Compute, Error: n<3.");

    // Three points are the smallest accepted input.
    ASSERT_TRUE(PCAWrapper::Compute(std::vector<Point3f>{{1, 2, 3}, {4, 0, 0}, {0, 0, 5}}, r));
    // Coinciding points are no error: the scatter is zero, and the result is their common position
    // with the coordinate axes in x, y, z order.
    ASSERT_TRUE(PCAWrapper::Compute(std::vector<Point3f>(4, Point3f(2, 3, 4)), r));
    EXPECT_EQ(r.center, Point3f(2, 3, 4));
    EXPECT_EQ(r.axis1, Point3f(1, 0, 0));
    EXPECT_EQ(r.axis2, Point3f(0, 1, 0));
    EXPECT_EQ(r.axis3, Point3f(0, 0, 1));
}

TEST(PCA, MeshFormsReadEveryVertexEntry)
{
    auto cube = meshtest::cube();
    auto tri = meshtest::triangle();
    PCAResult fromMesh, fromList, fromBoth, fromPoints;
    ASSERT_TRUE(PCAWrapper::Compute(cube.get(), fromMesh));
    // The points are gathered in the mesh's own vertex order, so both forms add the same floats in
    // the same sequence and can be compared exactly.
    std::vector<Point3f> pts;
    for (const auto &v : cube->getVertexList())
        pts.push_back(v.P());
    ASSERT_TRUE(PCAWrapper::Compute(pts, fromList));
    EXPECT_EQ(fromMesh.center, fromList.center);
    EXPECT_EQ(fromMesh.axis1, fromList.axis1);

    // A null entry between two meshes is skipped and does not fail the call.
    ASSERT_TRUE(PCAWrapper::Compute(std::vector<core::Mesh *>{cube.get(), nullptr, tri.get()}, fromBoth));
    // Appended after the cube's points to match the order of the mesh list.
    for (const auto &v : tri->getVertexList())
        pts.push_back(v.P());
    ASSERT_TRUE(PCAWrapper::Compute(pts, fromPoints));
    EXPECT_EQ(fromBoth.center, fromPoints.center);
    EXPECT_EQ(fromBoth.axis3, fromPoints.axis3);
}

TEST(PCA, RandomCloudsAgainstEigen)
{
    // The seed is fixed, but the standard distributions may yield other values in another library.
    // That does no harm, because the expected axes are computed from the same cloud.
    std::mt19937 rng(41);
    std::normal_distribution<float> g(0, 1);
    std::uniform_real_distribution<float> u(-1, 1);
    for (int cloud = 0; cloud < 30; ++cloud) {
        // Distinct spreads along a random frame, so the axes are well defined.
        Eigen::Matrix3d frame = Eigen::Quaterniond(u(rng), u(rng), u(rng), u(rng)).normalized().toRotationMatrix();
        // With 200 points the eigenvalues come near 5000, 800 and 50, far enough apart for each
        // axis to be stable.
        const double spread[3] = {5, 2, 0.5};
        std::vector<Point3f> pts;
        for (int i = 0; i < 200; ++i) {
            Eigen::Vector3d p = frame * Eigen::Vector3d(g(rng) * spread[0], g(rng) * spread[1], g(rng) * spread[2]);
            // The shift away from the origin would spoil the axes if the mean were not subtracted.
            pts.emplace_back(float(p.x() + 3), float(p.y() - 1), float(p.z() + 2));
        }
        PCAResult r;
        ASSERT_TRUE(PCAWrapper::Compute(pts, r));
        Eigen::Vector3d mean = Eigen::Vector3d::Zero();
        for (const auto &p : pts)
            mean += Eigen::Vector3d(p.x(), p.y(), p.z());
        mean /= double(pts.size());
        Eigen::Matrix3d scatter = Eigen::Matrix3d::Zero();
        for (const auto &p : pts) {
            const Eigen::Vector3d q = Eigen::Vector3d(p.x(), p.y(), p.z()) - mean;
            // Not divided by the point count, since a common factor changes the eigenvalues but
            // not their vectors.
            scatter += q * q.transpose();
        }
        Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver(scatter);
        // Eigen orders increasingly.
        const Point3f *axes[3] = {&r.axis1, &r.axis2, &r.axis3};
        for (int k = 0; k < 3; ++k) {
            // Column 2 belongs to the largest eigenvalue and so pairs with axis1, column 0 with
            // axis3.
            const Eigen::Vector3d e = solver.eigenvectors().col(2 - k);
            // A looser tolerance than the default, as the cloud was rounded to float.
            expectAxis(*axes[k], Point3f(float(e.x()), float(e.y()), float(e.z())), 1e-3f);
            EXPECT_NEAR(axes[k]->norm(), 1.0f, 1e-5f);
        }
        EXPECT_NEAR(r.center.x(), mean.x(), 1e-4);
    }
}
