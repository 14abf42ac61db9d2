#include "DentalMeshes.h"
#include "dental/MeshRefine.h"
#include <gtest/gtest.h>
#include <map>
#include <set>

using RfP = core::Point3<float>;

namespace {

using RefineCounts = dentaltest::EdgeCounts;

RefineCounts refineCountsOf(core::Mesh &mesh)
{
    return dentaltest::edgeCountsOf(mesh);
}

std::shared_ptr<core::Mesh> refineGrid(int n, float step)
{
    std::vector<RfP> points;
    std::vector<int> corners;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
            points.emplace_back(i * step, j * step, 0.0f);
    auto at = [n](int i, int j) { return j * (n + 1) + i; };
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            for (int c : {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j), at(i + 1, j + 1), at(i, j + 1)})
                corners.push_back(c);
    auto mesh = std::make_shared<core::Mesh>();
    mesh->addVertex(points);
    mesh->addFace(corners);
    return mesh;
}

} // namespace

TEST(RefineMeshTest, ClosedToothStaysClosedAndOrientedWithShortEdges)
{
    // Edges of about 0.03 to 0.05, as on a connector.
    auto mesh = dentaltest::ellipsoidTooth(4, {0.1f, 0.1f, 0.1f});
    const RefineCounts before = refineCountsOf(*mesh);
    ASSERT_GT(before.longest, 0.03f);
    ASSERT_TRUE(refineMesh(mesh.get(), 3, 0, 0.03f, false, 2, 0, 55, true));
    const RefineCounts after = refineCountsOf(*mesh);
    EXPECT_GT(after.faces, before.faces);
    EXPECT_EQ(after.borderEdges, 0);
    EXPECT_EQ(after.repeatedDirected, 0);
    EXPECT_EQ(after.vertices - after.edges + after.faces, 2);
    EXPECT_LE(after.longest, 0.03f);
    // Faces still face outward.
    for (const core::TFace &f : mesh->face) {
        const RfP normal = (f.P(1) - f.P(0)) ^ (f.P(2) - f.P(0));
        EXPECT_GT(normal.dot(f.P(0) + f.P(1) + f.P(2)), 0.0f);
    }
}

TEST(RefineMeshTest, ShortEdgesAndOtherSchemesChangeNothing)
{
    struct Case
    {
        const char *what;
        int scheme;
        float threshold;
        bool result;
    } cases[] = {{"every edge short", 3, 1.0f, true}, {"another scheme", 1, 0.001f, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto mesh = dentaltest::ellipsoidTooth(2, {0.1f, 0.1f, 0.1f});
        std::vector<RfP> points;
        for (const auto &v : mesh->vert)
            points.push_back(v.P());
        EXPECT_EQ(refineMesh(mesh.get(), c.scheme, 0, c.threshold, false, 2, 0, 55, true), c.result);
        ASSERT_EQ(mesh->vert.size(), points.size());
        for (size_t i = 0; i < points.size(); ++i)
            EXPECT_EQ(mesh->vert[i].P(), points[i]);
        EXPECT_FALSE(refineMesh(nullptr, 3, 0, 0.03f, false, 2, 0, 55, true));
    }
}

TEST(RefineMeshTest, NonManifoldEdgeIsRefusedWhenAsked)
{
    for (bool refuse : {true, false}) {
        SCOPED_TRACE(refuse);
        auto mesh = std::make_shared<core::Mesh>();
        mesh->addVertex(std::vector<RfP>{{0, 0, 0}, {1, 0, 0}, {0.5f, 1, 0}, {0.5f, -1, 0}, {0.5f, 0, 1}});
        mesh->addFace(std::vector<int>{0, 1, 2, 1, 0, 3, 0, 1, 4});
        EXPECT_EQ(refineMesh(mesh.get(), 3, 0, 0.1f, false, 1, 0, 55, refuse), !refuse);
        EXPECT_EQ(mesh->numFace(), refuse ? 3 : 12);
    }
}

TEST(RefineMeshTest, FlatGridStaysFlatAndBoxThresholdSplitsAll)
{
    // A diagonal below 1: the threshold from the box is 0, every edge splits, each face in four.
    auto mesh = refineGrid(3, 0.1f);
    const RefineCounts before = refineCountsOf(*mesh);
    ASSERT_TRUE(refineMesh(mesh.get(), 3, 0, 5.0f, true, 1, 0, 55, true));
    const RefineCounts after = refineCountsOf(*mesh);
    EXPECT_EQ(after.faces, 4 * before.faces);
    EXPECT_EQ(after.repeatedDirected, 0);
    EXPECT_EQ(after.borderEdges, 2 * before.borderEdges);
    for (const auto &v : mesh->vert) {
        EXPECT_EQ(v.P()[2], 0.0f);
        // Border vertices stay on their border line.
        for (int k = 0; k < 2; ++k)
            EXPECT_TRUE(v.P()[k] >= -1e-6f && v.P()[k] <= 0.3f + 1e-6f);
    }
}
