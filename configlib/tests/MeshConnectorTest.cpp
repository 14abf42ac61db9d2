/*
 * Checks how two tooth meshes are joined by a tube, from single steps up to the whole result.
 * Fixture ellipsoids and plain triangles go through the anchor search, the ring and tube builders,
 * the subdivision and finally buildConnector. Results are judged by known positions and by edge
 * counts: no directed edge used twice means consistent winding, and vertices minus edges plus
 * faces is 0 for an open band and 2 for a closed tooth.
 */
#include "DentalMeshes.h"
#include "dental/MeshConnector.h"
#include "meshproc/MeshFilter.h"
#include "zytest/MessageCapture.h"
#include <gtest/gtest.h>
#include <cmath>

using core::MeshConnector;
using McP = core::Point3<float>;

namespace {

// The order a, b, c sets the facing: the normal is (b - a) x (c - a), and the refusal cases below
// depend on it.
std::shared_ptr<core::Mesh> connectorTriangle(const McP &a, const McP &b, const McP &c)
{
    auto mesh = std::make_shared<core::Mesh>();
    mesh->addVertex(std::vector<McP>{a, b, c});
    mesh->addFace(std::vector<int>{0, 1, 2});
    mesh->dirtyMesh(55);
    return mesh;
}

// Compares positions exactly, with no tolerance, so a rim point passes only if it equals a mesh
// vertex; an interpolated point near one would not.
bool connectorIsVertexOf(core::Mesh &mesh, const McP &p)
{
    for (const core::TVertex &v : mesh.vert)
        if (v.P() == p)
            return true;
    return false;
}

void expectNear(const McP &got, const McP &want, float tolerance)
{
    EXPECT_NEAR(got[0], want[0], tolerance);
    EXPECT_NEAR(got[1], want[1], tolerance);
    EXPECT_NEAR(got[2], want[2], tolerance);
}

} // namespace

TEST(MeshConnectorTest, AnchorsAreTheFacingVerticesOnTheLineBetweenTheCentres)
{
    auto left = dentaltest::ellipsoidTooth(4, {1, 1, 1});
    auto right = dentaltest::ellipsoidTooth(4, {1, 1, 1}, {3, 0, 0});
    MeshConnector connector;
    McP a1, a2;
    ASSERT_TRUE(connector.findAnchors(left.get(), right.get(), a1, a2));
    expectNear(a1, {1, 0, 0}, 1e-5f);
    expectNear(a2, {2, 0, 0}, 1e-5f);

    // A vertex looking away from the other mesh is never an anchor, however near the line.
    for (core::TVertex &v : left->vert)
        if ((v.P() - McP(1, 0, 0)).norm() < 1e-5f)
            v.N() = McP(-1, 0, 0);
    // With the normal at (1, 0, 0) turned round, the search must settle on another left vertex:
    // more than 0.1 away, yet still on the half towards the right tooth.
    ASSERT_TRUE(connector.findAnchors(left.get(), right.get(), a1, a2));
    EXPECT_GT((a1 - McP(1, 0, 0)).norm(), 0.1f);
    EXPECT_GT(a1[0], 0.0f);
    // The anchor search keeps nothing of its own.
    EXPECT_EQ(connector.anchor1(), McP());
    EXPECT_TRUE(connector.ring().empty());
}

TEST(MeshConnectorTest, MeshesWithNothingFacingTheOtherAreRefused)
{
    // A flat triangle whose face looks away from its neighbour: none of its vertices faces it.
    struct Case
    {
        const char *what;
        bool awayFirst;
    } cases[] = {{"second looks away", false}, {"first looks away", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        zytest::MessageCapture capture;
        auto tooth = dentaltest::ellipsoidTooth(3, {1, 1, 1});
        // Both triangles turn their back on the tooth at the origin. The one at x = 3 has the
        // edges (0, 1, 0) and (0, 0, 1), whose cross product is (1, 0, 0); the one at x = -3 takes
        // them in the other order and gets (-1, 0, 0).
        auto away = c.awayFirst ? connectorTriangle({-3, 0, 0}, {-3, 0, 1}, {-3, 1, 0})
                                : connectorTriangle({3, 0, 0}, {3, 1, 0}, {3, 0, 1});
        core::Mesh *first = c.awayFirst ? away.get() : tooth.get();
        core::Mesh *second = c.awayFirst ? tooth.get() : away.get();
        MeshConnector::VertexSet set1, set2;
        MeshConnector::collectFacingVertices(first, second, core::MeshFilter::computeCenter(first, true),
                                             core::MeshFilter::computeCenter(second, true), set1,
                                             set2);
        EXPECT_TRUE((c.awayFirst ? set1 : set2).empty());
        EXPECT_FALSE((c.awayFirst ? set2 : set1).empty());

        MeshConnector connector;
        // No vertex of either mesh lies here, so the comparisons after the failed call show that
        // neither output was written.
        const McP sentinel(7, 7, 7);
        McP a1 = sentinel, a2 = sentinel;
        EXPECT_FALSE(connector.findAnchors(first, second, a1, a2));
        EXPECT_EQ(a1, sentinel);
        EXPECT_EQ(a2, sentinel);
        EXPECT_EQ(connector.buildConnector(first, second), nullptr);
        EXPECT_TRUE(connector.ring().empty());
        EXPECT_TRUE(connector.firstRim().empty());
        EXPECT_EQ(connector.buildConnector(first, nullptr), nullptr);
        EXPECT_FALSE(connector.findAnchors(nullptr, second, a1, a2));
    }
}

TEST(MeshConnectorTest, RingAroundTheAxis)
{
    MeshConnector::Points ring;
    MeshConnector::makeRing({0, 0, 0}, {0, 0, 1}, 4, 1.0f, ring);
    ASSERT_EQ(ring.size(), 4u);
    const float h = std::sqrt(0.5f);
    // The ring starts half a step off the coordinate axes: the four points lie at 135, 225, 315
    // and 45 degrees, counter-clockwise seen from the tip of +z, so each coordinate is sqrt(0.5)
    // in size.
    const McP want[4] = {{-h, h, 0}, {-h, -h, 0}, {h, -h, 0}, {h, h, 0}};
    for (int i = 0; i < 4; ++i)
        expectNear(ring[size_t(i)], want[i], 1e-6f);
    // Any axis: points at the radius in the plane through the centre.
    const McP axis = McP(0.6f, -0.3f, 0.74f).normalized(), centre(1, 2, 3);
    // The vector still holds the four points of the first call; a size of 6 afterwards shows that
    // makeRing replaces the content and does not append.
    MeshConnector::makeRing(centre, axis, 6, 1.2f, ring);
    ASSERT_EQ(ring.size(), 6u);
    for (const McP &p : ring) {
        EXPECT_NEAR((p - centre).norm(), 1.2f, 1e-5f);
        EXPECT_NEAR((p - centre).dot(axis), 0.0f, 1e-5f);
    }
}

TEST(MeshConnectorTest, TubeIsAnOpenConsistentlyOrientedBand)
{
    MeshConnector::Points a, b, c;
    MeshConnector::makeRing({0, 0, 0}, {1, 0, 0}, 6, 0.8f, a);
    MeshConnector::makeRing({1, 0, 0}, {1, 0, 0}, 6, 1.2f, b);
    MeshConnector::makeRing({2, 0, 0}, {1, 0, 0}, 6, 0.8f, c);
    auto tube = MeshConnector::makeTube(a, b, c);
    // Three rings of 6 points make 18 vertices. Two bands of 6 quads, each cut into 2 triangles,
    // make 24 faces; with 12 border edges that is (24 * 3 + 12) / 2 = 42 edges, and 18 - 42 + 24 =
    // 0.
    EXPECT_EQ(tube->numVertex(), 18);
    EXPECT_EQ(tube->numFace(), 24);
    const dentaltest::EdgeCounts counts = dentaltest::edgeCountsOf(*tube);
    EXPECT_EQ(counts.repeatedDirected, 0);
    EXPECT_EQ(counts.borderEdges, 12); // the two open ends
    EXPECT_EQ(counts.vertices - counts.edges + counts.faces, 0);
}

TEST(MeshConnectorTest, ConnectorJoinsFixtureTeethWithAClosedOrientedRefinedBand)
{
    struct Case
    {
        const char *what;
        McP axes2, centre2;
    } cases[] = {{"spheres side by side", {1, 1, 1}, {3, 0, 0}},
                 {"ellipsoids at a slant", {0.9f, 1.1f, 0.7f}, {2.6f, 1.1f, -0.4f}},
                 {"one above the other", {1, 0.8f, 1.2f}, {0.2f, 0.1f, 3.5f}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto first = dentaltest::ellipsoidTooth(6);
        auto second = dentaltest::ellipsoidTooth(6, c.axes2, c.centre2);
        MeshConnector connector;
        auto tube = connector.buildConnector(first.get(), second.get());
        ASSERT_NE(tube, nullptr);
        ASSERT_EQ(connector.ring().size(), 6u);
        for (size_t i = 0; i < 6; ++i) {
            EXPECT_TRUE(connectorIsVertexOf(*first, connector.firstRim()[i]));
            EXPECT_TRUE(connectorIsVertexOf(*second, connector.secondRim()[i]));
            EXPECT_NEAR((connector.ring()[i] - connector.centre()).norm(), 1.2f, 1e-5f);
        }
        const dentaltest::EdgeCounts counts = dentaltest::edgeCountsOf(*tube);
        EXPECT_GT(counts.faces, 24);
        EXPECT_EQ(counts.repeatedDirected, 0);
        EXPECT_EQ(counts.vertices - counts.edges + counts.faces, 0); // a band: closed around
        // Every face turns the same way about the axis.
        int inward = 0, turned = 0;
        for (const core::TFace &f : tube->face) {
            const McP normal = (f.P(1) - f.P(0)) ^ (f.P(2) - f.P(0));
            const McP middle = (f.P(0) + f.P(1) + f.P(2)) / 3.0f - connector.centre();
            // Taking the axis part away leaves the direction straight out from the axis, so the
            // sign of its product with the normal tells whether the face looks in or out.
            const McP radial = middle - connector.axis() * middle.dot(connector.axis());
            if (normal.norm() > 1e-9f) {
                // Each face adds +1 or -1, so the absolute sum reaches the number of faces only
                // when all signs agree; one odd face lowers it by 2. Either direction is accepted.
                inward += normal.dot(radial) < 0.0f ? 1 : -1;
                ++turned;
            }
        }
        EXPECT_EQ(std::abs(inward), turned) << "faces turned both ways";
    }
}

TEST(MeshConnectorTest, SubdivisionOfABorderTriangle)
{
    const McP p[3] = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}};
    auto mesh = connectorTriangle(p[0], p[1], p[2]);
    MeshConnector connector;
    connector.SubDivideMesh(mesh.get(), 0);
    EXPECT_EQ(mesh->numVertex(), 3);
    connector.SubDivideMesh(mesh.get(), 1);
    ASSERT_EQ(mesh->numVertex(), 6);
    EXPECT_EQ(mesh->numFace(), 4);
    // Each corner keeps 0.9 of itself and takes 0.05 of each other corner: (0, 0, 0) moves to
    // (0.1, 0.1, 0) and (2, 0, 0) to (1.8, 0.1, 0).
    for (int i = 0; i < 3; ++i)
        expectNear(mesh->vert[size_t(i)].P(), p[i] * 0.9f + (p[(i + 1) % 3] + p[(i + 2) % 3]) * 0.05f, 1e-6f);
    // New vertex 3 + i sits midway between corners i and i + 1 as they were before their move: (1,
    // 0, 0) for the first edge, where the moved corners would give (0.95, 0.1, 0).
    for (int i = 0; i < 3; ++i)
        expectNear(mesh->vert[size_t(3 + i)].P(), (p[i] + p[(i + 1) % 3]) * 0.5f, 1e-6f);
    const dentaltest::EdgeCounts counts = dentaltest::edgeCountsOf(*mesh);
    EXPECT_EQ(counts.repeatedDirected, 0);
    EXPECT_EQ(counts.borderEdges, 6);
}

TEST(MeshConnectorTest, SubdivisionKeepsAClosedMeshClosedAndSkipsVerticesWithoutFaces)
{
    for (bool loose : {false, true}) {
        SCOPED_TRACE(loose ? "with a vertex without faces" : "closed tooth");
        zytest::MessageCapture capture;
        auto mesh = dentaltest::ellipsoidTooth(2);
        const McP alone(5, 5, 5);
        if (loose) {
            mesh->addVertex(alone);
            mesh->dirtyMesh(55);
        }
        const int vertices = mesh->numVertex(), faces = mesh->numFace();
        MeshConnector connector;
        connector.SubDivideMesh(mesh.get(), 2);
        // A pass cuts each face in four, so two passes give 4 * 4 = 16 times as many.
        EXPECT_EQ(mesh->numFace(), faces * 16);
        const dentaltest::EdgeCounts counts = dentaltest::edgeCountsOf(*mesh);
        EXPECT_EQ(counts.borderEdges, 0);
        EXPECT_EQ(counts.repeatedDirected, 0);
        EXPECT_EQ(counts.vertices - counts.edges + counts.faces, 2);
        for (const core::TVertex &v : mesh->vert)
            EXPECT_TRUE(v.P().isFinite());
        if (loose) {
            // It keeps its place and its index, once per pass.
            EXPECT_EQ(mesh->vert[size_t(vertices - 1)].P(), alone);
            EXPECT_EQ(capture.count("core::MeshConnector::SubDivideMesh, VFp=NULL"), 2);
        }
    }
}
