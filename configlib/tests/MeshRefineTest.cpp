/*
 * Checks refineMesh, which splits edges longer than a threshold and smooths the surface as it does
 * so. The first tests judge single properties: closedness, winding, edge length, refusals and the
 * threshold taken from the bounding box. The rest run refineMesh and the reference in refineold on
 * two equal meshes and demand the same points, faces, flags and links. The random recipes for
 * these meshes use fixed seeds, so calling one twice yields the same mesh; the comparison depends
 * on it.
 */
#include "DentalMeshes.h"
#include "MeshRefineReference.h"
#include "dental/MeshRefine.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>

using RfP = core::Point3<float>;

namespace {

using RefineCounts = dentaltest::EdgeCounts;

RefineCounts refineCountsOf(core::Mesh &mesh)
{
    return dentaltest::edgeCountsOf(mesh);
}

// Vertices run row by row, n + 1 to a row, so n = 3 gives 16 points and 18 faces. A square's
// diagonal is sqrt(2) times the step, so a threshold between the two splits diagonals only.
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
    // By the reference's signature the arguments are scheme 3, an option, the threshold 0.03, no
    // threshold from the box, 2 passes, weights, the dirty mask and the refusal of non-manifold
    // edges.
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
        // The tooth is centred on the origin, so the sum of the corners points from the inside
        // out, and a positive product means an outward normal.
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
        // True means the request was accepted, not that the mesh changed: the tooth is 0.2 across,
        // so no edge exceeds 1.0 and no split is made. Another scheme is turned down with false.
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
        // When not refused, each edge is longer than 0.1, so each face becomes four: 3 * 4 = 12.
        EXPECT_EQ(mesh->numFace(), refuse ? 3 : 12);
    }
}

TEST(RefineMeshTest, FlatGridStaysFlatAndBoxThresholdSplitsAll)
{
    // A diagonal below 1: the threshold from the box is 0, every edge splits, each face in four.
    auto mesh = refineGrid(3, 0.1f);
    const RefineCounts before = refineCountsOf(*mesh);
    // The 5.0 must be ignored. The box diagonal is 0.3 * sqrt(2), about 0.42, which the reference
    // truncates to 0 before multiplying by 0.01; with 5.0 in force nothing would split.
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

// ---- agreement with the refinement as first written ----

namespace {

using RefineRecipe = std::function<std::shared_ptr<core::Mesh>()>;

std::shared_ptr<core::Mesh> refineMeshFrom(const std::vector<RfP> &points, const std::vector<int> &corners)
{
    auto mesh = std::make_shared<core::Mesh>();
    mesh->addVertex(points);
    mesh->addFace(corners);
    mesh->dirtyMesh(55);
    return mesh;
}

// A tooth with its vertices shaken, so edge lengths spread over the thresholds.
std::shared_ptr<core::Mesh> refineShakenTooth(int n, unsigned seed)
{
    auto mesh = dentaltest::ellipsoidTooth(n, {1.0f, 0.8f, 1.2f});
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> shake(-0.3f / float(n), 0.3f / float(n));
    for (auto &v : mesh->vert)
        v.P() += RfP(shake(random), shake(random), shake(random));
    mesh->dirtyMesh(55);
    return mesh;
}

// Random triangles over few vertices: borders, edges on many faces, repeated and unused
// vertices, zero-area faces.
std::shared_ptr<core::Mesh> refineSoup(int vertices, int faces, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> coord(0.0f, 1.0f);
    // Picks are independent, so a triangle may name one vertex twice. With 30 vertices there are
    // only 435 possible pairs for the 600 sides of 200 faces, so some sides must share an edge.
    std::uniform_int_distribution<int> pick(0, vertices - 1);
    std::vector<RfP> points;
    for (int i = 0; i < vertices; ++i)
        points.emplace_back(coord(random), coord(random), coord(random));
    std::vector<int> corners;
    for (int f = 0; f < faces; ++f)
        for (int j = 0; j < 3; ++j)
            corners.push_back(pick(random));
    return refineMeshFrom(points, corners);
}

// Triangles sharing no vertex: three times as many edges as faces.
std::shared_ptr<core::Mesh> refineLoose(int faces)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> coord(0.0f, 1.0f);
    std::vector<RfP> points;
    std::vector<int> corners;
    // Each corner is a vertex of its own. For 300 faces that makes 900 edges, more than the 466
    // the reference reserves (300 * 3 / 2 + 16), so its map has to grow while it is being filled.
    for (int i = 0; i < 3 * faces; ++i) {
        points.emplace_back(coord(random), coord(random), coord(random));
        corners.push_back(i);
    }
    return refineMeshFrom(points, corners);
}

// A disc of n triangles around one hub vertex, the hub numbered first or last: every rim vertex
// is on four sides, the hub on 2n.
std::shared_ptr<core::Mesh> refineHubFan(int n, bool hubLast)
{
    std::vector<RfP> points;
    // With n = 300 the hub is vertex 300 and the rim 0 to 299, or the hub is 0 and the rim 1 to
    // 300; inserting the hub at the front below shifts the rim to match.
    const int hub = hubLast ? n : 0, rim = hubLast ? 0 : 1;
    for (int i = 0; i < n; ++i) {
        const float t = 6.2831853f * float(i) / float(n);
        points.emplace_back(std::cos(t), std::sin(t), 0.0f);
    }
    points.insert(hubLast ? points.end() : points.begin(), RfP(0.0f, 0.0f, 0.3f));
    std::vector<int> corners;
    for (int i = 0; i < n; ++i)
        corners.insert(corners.end(), {hub, rim + i, rim + (i + 1) % n});
    return refineMeshFrom(points, corners);
}

// A grid with a fan of five faces on one edge, a collinear face, a face with a repeated corner,
// isolated vertices and a deleted face.
std::shared_ptr<core::Mesh> refineDegenerate()
{
    auto mesh = refineGrid(6, 0.2f);
    std::vector<RfP> extra = {{0.2f, 0.2f, 0.5f}, {0.2f, 0.2f, -0.5f}, {0.3f, 0.1f, 0.4f},
                              {5.0f, 5.0f, 5.0f}, {-5.0f, 1.0f, 0.0f}, {0.0f, 0.6f, 0.0f}};
    // The grid has 7 * 7 = 49 vertices, so the extra points are 49 to 54. Numbers base + 3 and
    // base + 4 are in no face and stay isolated.
    const int base = int(mesh->vert.size());
    mesh->addVertex(extra);
    // Grid vertex 8 is (0.2, 0.2); 9 is (0.4, 0.2); 14 is (0.4, 0.4).
    mesh->addFace(std::vector<int>{8, 9, base, 9, 8, base + 1, 8, 9, base + 2, 0, 1, 2, 3, 3, 10, 14, base + 5, 14});
    // Face 5 is the grid triangle 2, 10, 9, which does not contain edge 8-9, so that edge keeps
    // its five faces.
    mesh->deleteFace(&mesh->face[5]);
    mesh->dirtyMesh(55);
    return mesh;
}

struct RefineAgreementCase
{
    const char *name;
    RefineRecipe make;
    float threshold;
    int passes;
    bool refuse;
    bool fromBox;
    int dirtyMask = 55;
};

// The adjacency links as face indices (-1 for none) and corners, after whether each kind is on.
std::vector<long> refineLinksOf(core::Mesh &mesh)
{
    const bool ff = mesh.face.IsFFAdjacencyEnabled(), fvf = mesh.face.IsVFAdjacencyEnabled(),
               vvf = mesh.vert.IsVFAdjacencyEnabled();
    // The three switches come first, so meshes with different links enabled cannot compare equal
    // by chance.
    std::vector<long> links = {ff, fvf, vvf};
    auto put = [&](core::TFace *f, int z) {
        // Subtracting the container's start turns a pointer into an index; the addresses
        // themselves differ between two meshes.
        links.push_back(f ? long(f - mesh.face.data()) : -1L);
        links.push_back(z);
    };
    for (core::TFace &f : mesh.face)
        for (int j = 0; j < 3; ++j) {
            if (ff)
                put(f.FFp(j), f.FFi(j));
            if (fvf)
                put(f.VFp(j), f.VFi(j));
        }
    if (vvf)
        for (core::TVertex &v : mesh.vert)
            put(v.VFp(), v.VFi());
    return links;
}

// GoogleTest finds this overload through the namespace of the argument and prints the case name
// instead of raw bytes.
void PrintTo(const RefineAgreementCase &c, std::ostream *out)
{
    *out << c.name;
}

class RefineAgreementTest : public ::testing::TestWithParam<RefineAgreementCase>
{
};

} // namespace

// The order of vertices is part of the match: the reference numbers new ones while walking its
// unordered_map, so refineMesh has to arrive at that order too. The sizes are asserted first
// because the loops index both meshes with the same counter.
TEST_P(RefineAgreementTest, SameVerticesFacesAndFlagsAsTheFirstRefinement)
{
    const RefineAgreementCase &c = GetParam();
    auto mine = c.make();
    auto reference = c.make();
    const bool mineResult =
        refineMesh(mine.get(), 3, 0, c.threshold, c.fromBox, c.passes, 0, c.dirtyMask, c.refuse);
    const bool referenceResult = refineold::refineMeshOld(reference.get(), 3, 0, c.threshold, c.fromBox, c.passes,
                                                          0, c.dirtyMask, c.refuse);
    ASSERT_EQ(mineResult, referenceResult);
    ASSERT_EQ(mine->vert.size(), reference->vert.size());
    ASSERT_EQ(mine->face.size(), reference->face.size());
    size_t differentPoints = 0, differentFlags = 0, differentFaces = 0;
    for (size_t i = 0; i < mine->vert.size(); ++i) {
        // Bit for bit: the same sums in the same order.
        differentPoints += std::memcmp(&mine->vert[i].P(), &reference->vert[i].P(), sizeof(RfP)) != 0 ? 1 : 0;
        differentFlags += mine->vert[i].Flags() != reference->vert[i].Flags() ? 1 : 0;
    }
    for (size_t i = 0; i < mine->face.size(); ++i) {
        for (int j = 0; j < 3; ++j)
            differentFaces += mine->face[i].V(j)->Index() != reference->face[i].V(j)->Index() ? 1 : 0;
        differentFlags += mine->face[i].Flags() != reference->face[i].Flags() ? 1 : 0;
    }
    // Links rebuilt by the mask, or kept and re-pointed as the containers grew.
    const std::vector<long> mineLinks = refineLinksOf(*mine), referenceLinks = refineLinksOf(*reference);
    ASSERT_EQ(mineLinks.size(), referenceLinks.size());
    size_t differentLinks = 0;
    for (size_t i = 0; i < mineLinks.size(); ++i)
        differentLinks += mineLinks[i] != referenceLinks[i] ? 1 : 0;
    EXPECT_EQ(differentPoints, 0u);
    EXPECT_EQ(differentFaces, 0u);
    EXPECT_EQ(differentFlags, 0u);
    EXPECT_EQ(differentLinks, 0u);
    // Keeps a recipe that yields no faces from passing with nothing compared.
    EXPECT_GT(mine->face.size(), 0u);
}

// Two thresholds worked out: in GridWithBorder sides of 0.1 stay under 0.12 while diagonals of
// 0.141 are split in the first pass. GridFromBox spans 4.5, its diagonal of about 6.36 is
// truncated to 6, and the threshold becomes 0.06. The last three cases pass masks other than 55,
// so that links kept through the growth of the containers are compared too.
INSTANTIATE_TEST_SUITE_P(
    RefineMeshTest, RefineAgreementTest,
    ::testing::Values(
        RefineAgreementCase{"ToothEveryEdgeTwoPasses", [] { return refineShakenTooth(12, 1); }, 1e-6f, 2, true, false},
        RefineAgreementCase{"ToothSomeEdges", [] { return refineShakenTooth(12, 2); }, 0.12f, 2, true, false},
        RefineAgreementCase{"ToothFewEdgesThreePasses", [] { return refineShakenTooth(20, 3); }, 0.09f, 3, true, false},
        RefineAgreementCase{"GridWithBorder", [] { return refineGrid(9, 0.1f); }, 0.12f, 2, true, false},
        RefineAgreementCase{"GridFromBox", [] { return refineGrid(9, 0.5f); }, 0.0f, 2, true, true},
        RefineAgreementCase{"DegenerateKept", refineDegenerate, 0.05f, 2, false, false},
        RefineAgreementCase{"DegenerateRefused", refineDegenerate, 0.05f, 2, true, false},
        RefineAgreementCase{"SoupManyFacesPerEdge", [] { return refineSoup(30, 200, 4); }, 0.4f, 2, false, false},
        RefineAgreementCase{"SoupSparse", [] { return refineSoup(400, 300, 5); }, 0.2f, 2, false, false},
        RefineAgreementCase{"LooseTrianglesRegrowTheMap", [] { return refineLoose(300); }, 0.3f, 2, false, false},
        RefineAgreementCase{"SingleTriangle", [] { return refineLoose(1); }, 0.0f, 3, true, false},
        RefineAgreementCase{"HubFirst", [] { return refineHubFan(300, false); }, 0.0f, 2, true, false},
        RefineAgreementCase{"HubLast", [] { return refineHubFan(300, true); }, 0.0f, 2, true, false},
        RefineAgreementCase{"ToothLinksKept", [] { return refineShakenTooth(12, 6); }, 0.12f, 2, true, false, 0x3},
        RefineAgreementCase{"DegenerateLinksKept", refineDegenerate, 0.05f, 1, false, false, 0x0},
        RefineAgreementCase{"DegenerateOnlyTopology", refineDegenerate, 0.05f, 2, false, false, 0x4}),
    [](const ::testing::TestParamInfo<RefineAgreementCase> &info) { return std::string(info.param.name); });
