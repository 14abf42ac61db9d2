// Tubes swept along paths: ring counts, fillets, and the wall as a mesh (two border rings,
// every other edge shared by two faces running through it in opposite directions).
#include "geometry/AxisModel.h"
#include "geometry/ConeGeometry.h"
#include "geometry/CylinderGeometry.h"
#include "geometry/SphereGeometry.h"
#include "geometry/Geometry.h"
#include "geometry/TubeBuilder.h"
#include "mesh/Mesh.h"
#include "scene/MatrixTransform.h"
#include "scene/Node.h"
#include <gtest/gtest.h>
#include <cmath>

using P3 = core::Point3<float>;

namespace {

const core::Color4<float> kTubeRed(1, 0, 0, 1);

// The tolerance is absolute and applies to each component separately, not to the distance between
// the points.
void expectTubePoint(const P3 &got, const P3 &want, float tol = 1e-4f)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(got[i], want[i], tol) << "component " << i;
}

// The centre of ring k of a tube with rings of n vertices.
P3 tubeRingCentre(core::Mesh &mesh, int k, int n)
{
    // Vertices lie ring after ring, so ring k takes indices k * n to k * n + n - 1. The mean of
    // evenly spaced points on a circle is its centre.
    P3 sum(0, 0, 0);
    auto &v = mesh.getVertexList();
    for (int i = 0; i < n; ++i)
        sum += v[size_t(k * n + i)].P();
    return sum / float(n);
}

// Counts gathered over a whole mesh. A sound wall leaves them at zero except borderEdges, which
// must be twice the ring size.
struct TubeWallReport
{
    int borderEdges = 0;
    int borderOffEndRings = 0;
    int unmatchedNeighbours = 0;
    int nonFinite = 0;
};

// Walks the face-face links that dirtyMesh built.
TubeWallReport inspectTubeWall(core::Mesh &mesh, int ringSize)
{
    TubeWallReport r;
    auto &verts = mesh.getVertexList();
    // Relies on the vertex count being a multiple of ringSize: 1020 vertices in rings of 20 give
    // 51 rings.
    const int rings = mesh.numVertex() / ringSize;
    // Uses the vertex's offset in the list, so with rings of 8 vertex 17 belongs to ring 2.
    auto ringOf = [&](const core::TVertex *v) { return int(v - &verts[0]) / ringSize; };
    for (auto &v : verts)
        for (int k = 0; k < 3; ++k)
            r.nonFinite += std::isfinite(v.P()[k]) ? 0 : 1;
    for (auto &f : mesh.getFaceList()) {
        for (int k = 0; k < 3; ++k) {
            core::TFace *g = f.FFp(k);
            // A face linked to itself across an edge has no neighbour there, which is how a border
            // edge is recognised.
            if (g == &f) {
                ++r.borderEdges;
                const int a = ringOf(f.V(k)), b = ringOf(f.V1(k));
                // A border edge is in place only if both ends lie in the same ring and that ring
                // is the first or last. An edge from ring 0 to ring 1 would mean a slit along the
                // wall, and one within ring 5 a gap between rings.
                if (a != b || (a != 0 && a != rings - 1))
                    ++r.borderOffEndRings;
                continue;
            }
            // j is the same edge as numbered in the neighbour. An inner edge is visited from both
            // of its faces, so one bad pair can count twice.
            const int j = f.FFi(k);
            // Consistent orientation: the neighbour runs through the edge the other way.
            if (g->V(j) != f.V1(k) || g->V1(j) != f.V(k) || g->FFp(j) != &f)
                ++r.unmatchedNeighbours;
        }
    }
    return r;
}

// A path and the options to sweep it with. The name becomes the test's suffix, so it must be
// unique and made of letters and digits.
struct TubeWallCase
{
    const char *name;
    std::vector<P3> points;
    bool closed;
    int sides;
    int rings;  // 0: as many as sweepFrames gives
};

class TubeWall : public ::testing::TestWithParam<TubeWallCase>
{
};

TEST_P(TubeWall, RingsAndAClosedConsistentlyOrientedWall)
{
    const TubeWallCase &c = GetParam();
    auto mesh = core::createTubeMesh(c.points, c.sides, 0.15f, c.closed, kTubeRed);
    ASSERT_TRUE(mesh);
    // Fewer than three sides cannot enclose anything, so the builder is expected to raise them: 2
    // sides give rings of 3 vertices.
    const int n = std::max(c.sides, 3);
    std::vector<P3> path = c.points;
    // A closed path is extended by its first point, so the last corner gets a fillet too, and by
    // the middle of its first edge, where the sweep ends.
    if (c.closed) {
        path.push_back(c.points[0]);
        path.push_back((c.points[0] + c.points[1]) * 0.5f);
    }
    const int rings = c.rings ? c.rings : int(core::sweepFrames(path, 0.15f).size());
    EXPECT_EQ(mesh->numVertex(), rings * n);
    // Each gap between neighbouring rings holds n quads of two triangles. The right-angle case has
    // 21 rings of 8, so 2 * 8 * 20 = 320 faces.
    EXPECT_EQ(mesh->numFace(), 2 * n * (rings - 1));
    const TubeWallReport r = inspectTubeWall(*mesh, n);
    EXPECT_EQ(r.nonFinite, 0);
    // One open ring of n edges at each end. This holds for closed paths as well: their first and
    // last rings meet in space but are not joined in the mesh.
    EXPECT_EQ(r.borderEdges, 2 * n);
    EXPECT_EQ(r.borderOffEndRings, 0);
    EXPECT_EQ(r.unmatchedNeighbours, 0);
    EXPECT_FALSE(mesh->isClosure());
    EXPECT_EQ(mesh->intersectionTreeType(), 1);
}

// A right-angle corner contributes 19 frames, so one corner and two ends give 21, and the square's
// four corners give 4 * 19 + 2 = 78. The repeated point, the turn back and the single point have
// zero-length or reversed segments, where a careless normalisation would show up as non-finite
// vertices.
INSTANTIATE_TEST_SUITE_P(
    Paths, TubeWall,
    ::testing::Values(
        TubeWallCase{"TwoPoints", {P3(0, 0, 0), P3(1, 0, 0)}, false, 8, 2},
        TubeWallCase{"StraightThreePoints", {P3(0, 0, 0), P3(1, 0, 0), P3(2, 0, 0)}, false, 8, 3},
        TubeWallCase{"RightAngle", {P3(0, 0, 0), P3(5, 0, 0), P3(5, 5, 0)}, false, 8, 21},
        TubeWallCase{"ClosedSquare", {P3(0, 0, 0), P3(2, 0, 0), P3(2, 2, 0), P3(0, 2, 0)}, true, 8, 78},
        TubeWallCase{"BentInSpace", {P3(0, 0, 0), P3(1, 0, 0), P3(1, 1, 1), P3(0, 2, 1), P3(0, 2, 3)}, false, 20, 0},
        TubeWallCase{"RepeatedPoint", {P3(0, 0, 0), P3(1, 0, 0), P3(1, 0, 0), P3(2, 0, 0)}, false, 8, 0},
        TubeWallCase{"TurnBack", {P3(0, 0, 0), P3(1, 0, 0), P3(0, 0, 0)}, false, 8, 0},
        TubeWallCase{"AllOnePoint", {P3(1, 1, 1), P3(1, 1, 1), P3(1, 1, 1)}, false, 8, 0},
        TubeWallCase{"TwoSidesGetThree", {P3(0, 0, 0), P3(0, 0, 1)}, false, 2, 2}),
    [](const ::testing::TestParamInfo<TubeWallCase> &info) { return std::string(info.param.name); });

TEST(LineTube, OneRingEveryFifthOfAUnit)
{
    auto mesh = core::createLineTube(P3(0, 0, 0), P3(10, 0, 0), 0.15f, kTubeRed);
    ASSERT_TRUE(mesh);
    // Ten units in steps of 0.2 make 50 steps and 51 rings of 20 vertices, so 1020 vertices and 50
    // * 2 * 20 = 2000 faces.
    EXPECT_EQ(mesh->numVertex(), 1020);
    EXPECT_EQ(mesh->numFace(), 2000);
    // The first ring sits halfway along the first step, the last at the end.
    expectTubePoint(tubeRingCentre(*mesh, 0, 20), P3(0.1f, 0, 0));
    expectTubePoint(tubeRingCentre(*mesh, 50, 20), P3(10, 0, 0));
    // Any vertex of the ring lies one radius from its centre.
    EXPECT_NEAR((mesh->getVertexList()[0].P() - P3(0.1f, 0, 0)).norm(), 0.15f, 1e-5f);
    // A line of no length still gives a mesh, with the minimum of two rings of 20.
    auto zero = core::createLineTube(P3(1, 2, 3), P3(1, 2, 3), 0.15f, kTubeRed);
    ASSERT_TRUE(zero);
    EXPECT_EQ(zero->numVertex(), 40);
}

TEST(SweepFrames, RightAngleFilletSpansItsDistanceInEighteenSteps)
{
    // Frame 0 is the start, frames 1 to 19 are the fillet and frame 20 is the end. The fillet
    // starts and stops 0.195 from the corner, and its middle frame 10 has turned by half of the 90
    // degrees.
    const auto frames = core::sweepFrames({P3(0, 0, 0), P3(5, 0, 0), P3(5, 5, 0)}, 0.15f);
    ASSERT_EQ(frames.size(), 21u);
    expectTubePoint(frames[1].position, P3(5 - 0.195f, 0, 0));
    expectTubePoint(frames[1].direction, P3(1, 0, 0));
    expectTubePoint(frames[19].position, P3(5, 0.195f, 0));
    expectTubePoint(frames[19].direction, P3(0, 1, 0));
    expectTubePoint(frames[10].direction, P3(std::sqrt(0.5f), std::sqrt(0.5f), 0));
}

TEST(SweepFrames, FilletStepsFollowTheCornerAngle)
{
    struct Row
    {
        double cornerDegrees;
        size_t frames;
    };
    // k = (181 - angle) / 5 steps, k + 1 frames; above 155 degrees one frame at the point.
    for (const Row &row : {Row{90, 2 + 19}, Row{150, 2 + 7}, Row{30, 2 + 31}, Row{154, 2 + 6}, Row{156, 3},
                           Row{180, 3}}) {
        const double a = row.cornerDegrees * M_PI / 180.0;
        // The angle is the one between the two segments at p1, so 180 degrees is a straight path
        // and small angles turn back towards p0. At 90 degrees p2 is (0, 4, 0).
        const P3 p0(-4, 0, 0), p1(0, 0, 0), p2(float(-4 * std::cos(a)), float(4 * std::sin(a)), 0);
        EXPECT_EQ(core::sweepFrames({p0, p1, p2}, 0.15f).size(), row.frames) << row.cornerDegrees;
    }
}

TEST(SweepFrames, ClosedPathEndsWhereItsFirstFrameLies)
{
    // The square with its first point repeated and then the middle of its first edge. The sweep
    // must also begin at that middle point, although the list begins at a corner, so that both
    // ends coincide.
    const std::vector<P3> square{P3(0, 0, 0), P3(2, 0, 0), P3(2, 2, 0), P3(0, 2, 0), P3(0, 0, 0), P3(1, 0, 0)};
    const auto frames = core::sweepFrames(square, 0.15f);
    expectTubePoint(frames.front().position, P3(1, 0, 0));
    expectTubePoint(frames.back().position, P3(1, 0, 0));
}

TEST(ShapeMaths, RingsQuaternionsAnglesAndBinomials)
{
    // Two sides are raised to three here as well.
    EXPECT_EQ(core::createCircleRing(2, 1.0f).size(), 3u);
    const auto ring = core::createCircleRing(8, 2.0f);
    ASSERT_EQ(ring.size(), 8u);
    expectTubePoint(ring[0], P3(2, 0, 0));
    // Eight points are 45 degrees apart, so point 2 lies at 90 degrees, counter-clockwise from the
    // x axis.
    expectTubePoint(ring[2], P3(0, 2, 0));

    // Opposite vectors have a zero cross product and so no axis of their own. A half turn about y
    // is expected, with the scalar part stored last.
    const auto half = core::rotationQuaternion(P3(0, 0, 1), P3(0, 0, -1));
    EXPECT_NEAR(half[0], 0, 1e-6);
    EXPECT_NEAR(half[1], 1, 1e-6);
    EXPECT_NEAR(half[2], 0, 1e-6);
    EXPECT_NEAR(half[3], 0, 1e-6);
    // A quarter turn about z has sin 45 as its z part and cos 45 as its scalar part, both 0.7071.
    const auto quarter = core::rotationQuaternion(P3(1, 0, 0), P3(0, 1, 0));
    EXPECT_NEAR(quarter[2], 0.7071, 1e-4);
    EXPECT_NEAR(quarter[3], 0.7071, 1e-4);
    // Row-vector layout: the image of (0, 0, 1) is row 2.
    const auto m = core::rotationMatrix(P3(0, 0, 1), P3(1, 0, 0));
    expectTubePoint(P3(m(2, 0), m(2, 1), m(2, 2)), P3(1, 0, 0));

    EXPECT_NEAR(core::vectorAngle(P3(1, 0, 0), P3(0, 3, 0)), 90.0, 1e-9);
    // A zero vector has no direction, so the angle is given as exactly 0 instead of NaN.
    EXPECT_EQ(core::vectorAngle(P3(0, 0, 0), P3(1, 0, 0)), 0.0);
    // -1 reports an argument out of range, here a negative number and below a choice of 3 out of
    // 2.
    EXPECT_EQ(core::factorial(-1), -1);
    EXPECT_EQ(core::factorial(0), 1);
    EXPECT_EQ(core::factorial(5), 120);
    EXPECT_EQ(core::binomial(2, 3), -1);
    EXPECT_EQ(core::binomial(4, 2), 6);
    // At 0.5 the three points weigh 1/4, 1/2 and 1/4, so y is 2 * 1/2 = 1. A single control point
    // below yields the origin, not the point itself.
    expectTubePoint(core::bezierPoint({P3(0, 0, 0), P3(1, 2, 0), P3(2, 0, 0)}, 0.5f), P3(1, 1, 0));
    expectTubePoint(core::bezierPoint({P3(5, 5, 5)}, 0.5f), P3(0, 0, 0));
    // One point gives no direction to sweep along, so the result is a null mesh.
    EXPECT_FALSE(core::createTubeMesh({P3(0, 0, 0)}, 8, 1.0f, false, kTubeRed));
}

TEST(PolylineNode, CylindersSpanTheSegmentsAndSpheresSitOnThePoints)
{
    const std::vector<P3> points{P3(0, 0, 0), P3(2, 0, 0), P3(2, 3, 0)};
    for (bool closed : {false, true}) {
        auto root = core::createPolylineNode(points, 0.1f, closed, kTubeRed);
        const size_t segments = closed ? 3 : 2;
        // Children alternate: the transform of segment i is child 2i and the sphere on its first
        // point is child 2i + 1. An open path needs one more sphere for its last point, so three
        // points give 5 children open and 6 closed.
        ASSERT_EQ(size_t(root->childCount()), segments * 2 + (closed ? 0 : 1)) << closed;
        for (size_t i = 0; i < segments; ++i) {
            auto transform = root->getChildNode(int(2 * i))->asMatrixTransform();
            ASSERT_TRUE(transform);
            auto cylinder = std::dynamic_pointer_cast<core::CylinderGeometry>(
                transform->getChildNode(0)->getDrawable(0));
            ASSERT_TRUE(cylinder);
            const auto &m = transform->matrix();
            // The cylinder is stored in its own coordinates, so both ends are taken through the
            // transform before they are compared with the path.
            expectTubePoint(m * cylinder->getCenter(), points[i]);
            // The remainder wraps the closing segment: for i = 2 of three points the far end is
            // point 0.
            expectTubePoint(m * (cylinder->getCenter() + cylinder->getAxis() * cylinder->height()),
                            points[(i + 1) % points.size()]);
            auto sphere = std::dynamic_pointer_cast<core::SphereGeometry>(
                root->getChildNode(int(2 * i + 1))->getDrawable(0));
            ASSERT_TRUE(sphere);
            expectTubePoint(sphere->getCenter(), points[i]);
        }
    }
}

TEST(AxisModelNode, TubesAndConesInOrder)
{
    auto node = core::AxisModel::createAxisModel(10.0f, 0.3f, true);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->getName(), QStringLiteral("Axis"));
    EXPECT_EQ(core::AxisModel::getNodeName(), QStringLiteral("Axis"));
    const char *names[] = {"X_L", "Y_L", "Z_L", "X_R", "Y_R", "Z_R"};
    ASSERT_GE(node->drawableCount(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(node->getDrawable(i)->getName(), QString::fromLatin1(names[i]));
    auto tube = node->getDrawable(0)->asMesh();
    ASSERT_TRUE(tube);
    // The same count as a line tube of length 10, that is 51 rings of 20.
    EXPECT_EQ(tube->numVertex(), 1020);
    auto cone = std::dynamic_pointer_cast<core::ConeGeometry>(node->getDrawable(3));
    ASSERT_TRUE(cone);
    // The tip of the x cone reaches 2 units past the axis length of 10.
    expectTubePoint(cone->getCenter() + cone->getAxis() * cone->height(), P3(12, 0, 0));

    const auto labels = core::AxisModel::axisLabels(P3(0, 0, 0), P3(10, 20, 30), 0.0f);
    EXPECT_EQ(labels[0].text, QStringLiteral("X:10.00"));
    // The 10 by 20 by 30 box is centred on the origin, so its half sizes are 5, 10 and 15. The x
    // label sits at the end of the x edge, moved 1 unit in y from -10 to -9, and the y label is
    // moved 1 unit in x.
    expectTubePoint(labels[0].position, P3(5, -9, -15));
    EXPECT_EQ(labels[1].text, QStringLiteral("Y:20.00"));
    expectTubePoint(labels[1].position, P3(-4, 10, -15));
    auto boxed = core::AxisModel::createAxisModel(P3(0, 0, 0), P3(10, 20, 30), 0.0f, 0.3f, true);
    auto xTube = boxed->getDrawable(0)->asMesh();
    ASSERT_TRUE(xTube);
    // The last ring marks the end of the x tube, on the box edge at y -10 and z -15.
    expectTubePoint(tubeRingCentre(*xTube, xTube->numVertex() / 20 - 1, 20), P3(5, -10, -15));
}

TEST(AxisModelNode, PrecutOutlines)
{
    // A null node is refused with false, not dereferenced.
    EXPECT_FALSE(core::AxisModel::showPrecutAxis(nullptr, P3(1, 0, 0), 1, 5));
    auto node = std::make_shared<core::Node>();
    ASSERT_TRUE(core::AxisModel::showPrecutAxis(node, P3(1, 0, 0), 1.0f, 5.0f));
    ASSERT_EQ(node->drawableCount(), 2);
    auto fl = std::dynamic_pointer_cast<core::LineGeometry>(node->getDrawable(0));
    auto sl = std::dynamic_pointer_cast<core::LineGeometry>(node->getDrawable(1));
    ASSERT_TRUE(fl && sl);
    EXPECT_EQ(fl->getName(), QStringLiteral("FL"));
    EXPECT_EQ(sl->getName(), QStringLiteral("SL"));
    EXPECT_EQ(fl->getLineType(), core::LineGeometry::LINE_STRIP);
    // A line strip does not close itself, so the first corner is repeated and four sides take five
    // points. FL lies in the plane z = 0 and SL is the same rectangle in the plane y = 0.
    const std::vector<P3> wantFl{P3(-2, -1, 0), P3(-2, 1, 0), P3(5, 1, 0), P3(5, -1, 0), P3(-2, -1, 0)};
    const std::vector<P3> wantSl{P3(-2, 0, -1), P3(-2, 0, 1), P3(5, 0, 1), P3(5, 0, -1), P3(-2, 0, -1)};
    EXPECT_EQ(fl->getVertexArray(), wantFl);
    EXPECT_EQ(sl->getVertexArray(), wantSl);
}

} // namespace
