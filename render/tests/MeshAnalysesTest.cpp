// The decoration analyses against brute-force counts over the same fixture meshes.
#include "CleanFilterFixtures.h"
#include "MeshFixtures.h"
#include "mesh/MeshKernels.h"
#include "meshproc/MeshAnalyses.h"
#include "zytest/MessageCapture.h"
#include <gtest/gtest.h>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <numeric>
#include <set>
#include <utility>

using core::ColoredPoint;
using core::ColoredPointList;
using core::ColorHistogram;
using core::DecorationPointList;
using core::Mesh;
using core::TFace;
using MaP = core::Point3<float>;
namespace MeshAnalyses = core::MeshAnalyses;

namespace {

using AnalysisEdge = std::pair<int, int>;

// The smaller vertex index goes first, so two faces that walk the same edge in opposite directions
// produce the same map key. Side i runs from corner i to the next one, and side 2 wraps back to
// corner 0: a face with corners 7, 3, 9 gives (3, 7), (3, 9) and (7, 9).
AnalysisEdge analysisEdgeOf(const TFace &f, int i)
{
    const int a = int(f.V(i)->Index()), b = int(f.V((i + 1) % 3)->Index());
    return a < b ? AnalysisEdge(a, b) : AnalysisEdge(b, a);
}

// A torus of n x m quads, each two triangles whose shared diagonal is faux: every vertex has
// four real edges.
std::shared_ptr<Mesh> quadTorus(int n, int m)
{
    std::vector<MaP> points;
    std::vector<int> corners;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < m; ++j) {
            const float u = 6.2831855f * float(i) / float(n), v = 6.2831855f * float(j) / float(m);
            points.emplace_back((2 + std::cos(v)) * std::cos(u), (2 + std::cos(v)) * std::sin(u), std::sin(v));
        }
    // Both indices wrap, so the last row and column join the first and the surface has no border.
    // Vertices are numbered row by row: with n = 6 and m = 5, at(6, 5) is at(0, 0) = 0 and at(2,
    // 3) is 13. The added n and m also keep an index of -1 in range.
    auto at = [n, m](int i, int j) { return ((i + n) % n) * m + (j + m) % m; };
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < m; ++j)
            for (int c : {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j), at(i + 1, j + 1), at(i, j + 1)})
                corners.push_back(c);
    auto mesh = meshtest::build(points, corners);
    // The diagonal runs from at(i, j) to at(i + 1, j + 1). It is the last side of the first
    // triangle, corner 2 back to corner 0, and the first side of the second. Faces are pushed in
    // that alternating order, so face parity decides which flag to set, and the diagonal is faux
    // seen from either triangle.
    for (size_t f = 0; f < mesh->face.size(); ++f)
        mesh->face[f].Flags() |= (f % 2 == 0) ? core::ElementFlags::FauxEdge2 : core::ElementFlags::FauxEdge0;
    mesh->dirtyMesh(55);
    return mesh;
}

// n x n squares in the plane z = 0, two triangles each.
std::shared_ptr<Mesh> analysisGrid(int n)
{
    std::vector<MaP> points;
    std::vector<int> corners;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
            points.emplace_back(float(i), float(j), 0.0f);
    // A row holds n + 1 vertices, so with n = 3 the corner (1, 1) is vertex 5. Square (i, j)
    // becomes faces 2 * (j * n + i) and the one after it. The tests below pick faces and vertices
    // by these numbers, so the numbering and the push order must stay as they are.
    auto at = [n](int i, int j) { return j * (n + 1) + i; };
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            for (int c : {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j), at(i + 1, j + 1), at(i, j + 1)})
                corners.push_back(c);
    auto mesh = meshtest::build(points, corners);
    mesh->dirtyMesh(55);
    return mesh;
}

std::shared_ptr<Mesh> octahedron()
{
    // Vertices come in opposite pairs along the axes, and a vertex is joined to the four that are
    // not its opposite. It therefore has valence 4 with no faux edges at all, unlike the torus.
    auto mesh = meshtest::build({{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}},
                                {0, 2, 4, 2, 1, 4, 1, 3, 4, 3, 0, 4, 2, 0, 5, 1, 2, 5, 3, 1, 5, 0, 3, 5});
    mesh->dirtyMesh(55);
    return mesh;
}

// Green has no parameter because the decorations tested here leave it at 0. Coordinates are
// compared exactly, which works because the caller computes the expected midpoint with the same
// float arithmetic.
bool samePoint(const ColoredPoint &p, const MaP &at, int r, int b, int a)
{
    return p.x == at[0] && p.y == at[1] && p.z == at[2] && p.r == r && p.g == 0 && p.b == b && p.a == a;
}

// Undirected edges of the live faces with the number of faces on each.
std::map<AnalysisEdge, int> analysisEdgeUses(Mesh &mesh)
{
    // The count is per face side, so 1 means a border edge, 2 an inner edge and more a
    // non-manifold one. Deleted faces add no entry, so looking up one of their edges with at() may
    // throw; callers test IsD() first.
    std::map<AnalysisEdge, int> uses;
    for (const TFace &f : mesh.face)
        if (!f.IsD())
            for (int i = 0; i < 3; ++i)
                ++uses[analysisEdgeOf(f, i)];
    return uses;
}

} // namespace

TEST(MeshAnalysesTest, ExtraordinaryVerticesMatchTheirRealEdgeCount)
{
    struct Case
    {
        const char *what;
        std::shared_ptr<Mesh> mesh;
        // Expected numbers of vertices with exactly three and exactly five real edges. In the
        // tetrahedron each of the four vertices meets the other three, hence 4 and 0. The torus
        // and the octahedron have valence 4 throughout, so both counts are 0.
        int valence3, valence5;
    } cases[] = {{"quad torus", quadTorus(6, 5), 0, 0},
                 {"octahedron", octahedron(), 0, 0},
                 {"tetrahedron", meshtest::tetrahedron(), 4, 0},
                 {"cube of triangles", meshtest::cube(), 0, 4},
                 {"empty", std::make_shared<Mesh>(), 0, 0}};
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Created inside the loop and before the analysis runs, so the messages checked below come
        // from this case and not from an earlier one.
        zytest::MessageCapture capture;
        Mesh &mesh = *c.mesh;
        // Brute force: the distinct real edges at each vertex, twice (each is on two faces).
        std::map<AnalysisEdge, bool> real;
        // An edge is real as soon as one of its sides is not flagged faux. The shift picks the
        // flag that belongs to side i. The map holds an edge once however many faces use it, which
        // makes this count independent of the per-face counting in the analysis.
        for (const TFace &f : mesh.face)
            for (int i = 0; i < 3; ++i)
                real[analysisEdgeOf(f, i)] |= !(f.Flags() & (core::ElementFlags::FauxEdge0 << i));
        // Valences are kept doubled because an edge of a closed mesh is seen from two faces.
        // Valence 3 is therefore 6, the regular valence 4 is 8 and valence 5 is 10.
        std::vector<int> twice(mesh.vert.size(), 0);
        for (const auto &e : real)
            if (e.second) {
                twice[size_t(e.first.first)] += 2;
                twice[size_t(e.first.second)] += 2;
            }
        const MeshAnalyses::ValenceCounts counts = MeshAnalyses::computeExtraordinaryVertices(mesh);
        EXPECT_EQ(counts.valence3, c.valence3);
        EXPECT_EQ(counts.valence5, c.valence5);
        EXPECT_TRUE(capture.contains(QString("Found %1 vertices with valence 3").arg(c.valence3)));
        EXPECT_TRUE(capture.contains(QString("Found %1 vertices with valence 5").arg(c.valence5)));

        const ColoredPointList *list = MeshAnalyses::coloredPoints(mesh, "ExtraordinaryVertexVector");
        ASSERT_NE(list, nullptr);
        size_t at = 0;
        for (const TFace &f : mesh.face)
            for (int j = 0; j < 3; ++j) {
                const int k = twice[f.V(j)->Index()];
                // A doubled count of 8 is the regular valence, and such corners leave no points in
                // the list.
                if (k > 6 && k < 10)
                    continue;
                // Low valences are red and high ones blue, and the step next to regular is
                // fainter. A count of 6 gives red with alpha 128, 4 gives red with alpha 192, 10
                // gives blue with alpha 128 and 12 gives blue with alpha 192.
                const int r = k <= 6 ? 255 : 0, b = 255 - r, alpha = (k == 6 || k == 10) ? 128 : 192;
                // An assertion rather than an expectation, since the next three lines would read
                // past the end of a list that is too short.
                ASSERT_LT(at + 2, list->size());
                // A corner contributes three points in a fixed order: the middle of the side that
                // arrives at it, the corner itself, and the middle of the side that leaves it. The
                // two midpoints have alpha 0 and the corner carries the visible colour.
                EXPECT_TRUE(samePoint((*list)[at], (f.P(j) + f.P((j + 2) % 3)) * 0.5f, r, b, 0));
                EXPECT_TRUE(samePoint((*list)[at + 1], f.P(j), r, b, alpha));
                EXPECT_TRUE(samePoint((*list)[at + 2], (f.P(j) + f.P((j + 1) % 3)) * 0.5f, r, b, 0));
                at += 3;
            }
        // The loop checked a prefix of the list; equal sizes show that nothing follows it.
        EXPECT_EQ(at, list->size());
        // A second run replaces the list.
        MeshAnalyses::computeExtraordinaryVertices(mesh);
        EXPECT_EQ(MeshAnalyses::coloredPoints(mesh, "ExtraordinaryVertexVector")->size(), at);
    }
}

TEST(MeshAnalysesTest, BoundaryListsMatchTheEdgesOfOneFace)
{
    auto holed = analysisGrid(3);
    // Face 8 is the first triangle of the middle square, with corners 5, 6 and 10. Its three edges
    // are inner ones, so deleting it turns them into border edges and raises the count from 12 to
    // 15.
    holed->deleteFace(&holed->face[8]);
    struct Case
    {
        const char *what;
        std::shared_ptr<Mesh> mesh;
        // Number of edges used by one face. The 3 x 3 grid has four sides of three edges each,
        // hence 12.
        int edges;
    } cases[] = {{"single triangle", meshtest::triangle(), 3},
                 {"grid", analysisGrid(3), 12},
                 {"grid with a hole", holed, 15},
                 {"closed cube", meshtest::cube(), 0},
                 {"empty", std::make_shared<Mesh>(), 0}};
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        Mesh &mesh = *c.mesh;
        const std::map<AnalysisEdge, int> uses = analysisEdgeUses(mesh);
        int lone = 0, borderFaces = 0;
        for (const auto &e : uses)
            lone += e.second == 1 ? 1 : 0;
        for (const TFace &f : mesh.face) {
            bool onBorder = false;
            // The deleted test sits in the loop condition so that uses.at() is never asked for an
            // edge of a deleted face. A face with two border edges still counts once, as its three
            // corners are expected once in the face list.
            for (int i = 0; !f.IsD() && i < 3; ++i)
                onBorder |= uses.at(analysisEdgeOf(f, i)) == 1;
            borderFaces += onBorder ? 1 : 0;
        }
        EXPECT_EQ(MeshAnalyses::computeBoundary(mesh), c.edges);
        EXPECT_EQ(lone, c.edges);
        const DecorationPointList *edges = MeshAnalyses::points(mesh, "BoundaryVertVector");
        const DecorationPointList *faces = MeshAnalyses::points(mesh, "BoundaryFaceVector");
        ASSERT_TRUE(edges && faces);
        // An edge takes two points in its list and a border face three in the other. The single
        // triangle gives 6 and 3.
        EXPECT_EQ(edges->size(), size_t(2 * lone));
        EXPECT_EQ(faces->size(), size_t(3 * borderFaces));
        // Every listed pair is an edge of one face only.
        auto key = [](const MaP &a, const MaP &b) { return std::array<float, 6>{a[0], a[1], a[2], b[0], b[1], b[2]}; };
        // The key keeps the direction of the side, so a listed pair must run the same way as the
        // face that owns it. Looking up a pair that is not a border side inserts 0 and fails the
        // comparison with 1.
        std::map<std::array<float, 6>, int> byPosition;
        for (const TFace &f : mesh.face)
            for (int i = 0; !f.IsD() && i < 3; ++i)
                if (uses.at(analysisEdgeOf(f, i)) == 1)
                    ++byPosition[key(f.P(i), f.P((i + 1) % 3))];
        // Written as i + 1 < size so that an empty list does not wrap the unsigned size around.
        for (size_t i = 0; i + 1 < edges->size(); i += 2)
            EXPECT_EQ(byPosition[key((*edges)[i], (*edges)[i + 1])], 1);
    }
}

TEST(MeshAnalysesTest, TextureSeamsAreWhereTheWedgesDisagree)
{
    // A cut of 0 leaves the coordinates continuous, so only the border counts as seams. Cuts 1 and
    // 2 add a seam along an inner column line of the grid.
    for (int cut : {0, 1, 2}) {
        SCOPED_TRACE(cut);
        auto mesh = analysisGrid(3);
        // Without wedge coordinates the analysis refuses with false. Only after the mask is
        // updated does the mesh have the WT values that the loop below writes.
        EXPECT_FALSE(MeshAnalyses::computeTextureSeams(*mesh));
        mesh->mask().updateMask(0x100000);
        ASSERT_TRUE(mesh->face.IsWedgeTexCoordEnabled());
        // Coordinates from the position; faces right of x = cut get another texture sheet.
        for (TFace &f : mesh->face) {
            // The centre of the face decides, so a triangle belongs wholly to one side. Squares do
            // not straddle an integer x: with cut = 1, centres in column 0 lie at 0.33 or 0.67 and
            // those in column 1 at 1.33 or 1.67.
            const bool right = cut > 0 && (f.P(0)[0] + f.P(1)[0] + f.P(2)[0]) / 3.0f > float(cut);
            for (int j = 0; j < 3; ++j) {
                // Along the cut the same vertex gets two values of u. For cut = 1 the left face
                // stores 1/3 at x = 1 and the right face stores 4/3.
                f.WT(j).u = f.P(j)[0] / 3.0f + (right ? 1.0f : 0.0f);
                f.WT(j).v = f.P(j)[1] / 3.0f;
            }
        }
        // Collects the face sides by edge directly from the vertices, without using the face
        // links. The stored pointers stay valid because no face is added while the map is in use.
        std::map<AnalysisEdge, std::vector<std::pair<const TFace *, int>>> sides;
        for (const TFace &f : mesh->face)
            for (int i = 0; i < 3; ++i)
                sides[analysisEdgeOf(f, i)].push_back({&f, i});
        int expected = 0;
        for (const auto &e : sides) {
            if (e.second.size() == 1) {
                ++expected;
                continue;
            }
            // Two faces: seam when a shared vertex carries other coordinates on the two sides.
            bool differ = false;
            // Only u is compared, since v depends on the position alone and is the same on both
            // sides. Both faces contain both ends of the edge, so u[0] and u[1] are always filled.
            for (int end : {e.first.first, e.first.second}) {
                float u[2];
                for (int s = 0; s < 2; ++s) {
                    TFace *f = const_cast<TFace *>(e.second[size_t(s)].first);
                    for (int j = 0; j < 3; ++j)
                        if (int(f->V(j)->Index()) == end)
                            u[s] = f->WT(j).u;
                }
                differ |= u[0] != u[1];
            }
            expected += 2 * int(differ); // one entry per side
        }
        // A copy of the links from before the analysis. They are compared at the end, after two
        // runs, because finding texture seams must not leave the face-face links changed.
        std::vector<TFace *> links;
        for (TFace &f : mesh->face)
            for (int i = 0; i < 3; ++i)
                links.push_back(f.FFp(i));
        // Starts at a value that no count can have, so a call that fails to store its result is
        // noticed.
        int seams = -1;
        ASSERT_TRUE(MeshAnalyses::computeTextureSeams(*mesh, &seams));
        EXPECT_EQ(seams, expected);
        // The border gives 12 entries. The cut line crosses three inner edges, each listed from
        // both sides, which adds 6.
        EXPECT_EQ(seams, 12 + (cut > 0 ? 6 : 0));
        // Taken as a copy, because the next run rebuilds the list that the pointer leads to.
        const DecorationPointList first = *MeshAnalyses::points(*mesh, "BoundaryTexVector");
        ASSERT_TRUE(MeshAnalyses::computeTextureSeams(*mesh, &seams));
        EXPECT_EQ(*MeshAnalyses::points(*mesh, "BoundaryTexVector"), first);
        size_t k = 0;
        for (TFace &f : mesh->face)
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(f.FFp(i), links[k++]);
    }
}

TEST(MeshAnalysesTest, EmptyMeshHasNoTextureSeams)
{
    Mesh empty;
    // With wedge coordinates enabled, an empty mesh is a success with zero seams and not a
    // refusal: the list must exist and be empty.
    empty.mask().updateMask(0x100000);
    int seams = -1;
    ASSERT_TRUE(MeshAnalyses::computeTextureSeams(empty, &seams));
    EXPECT_EQ(seams, 0);
    ASSERT_NE(MeshAnalyses::points(empty, "BoundaryTexVector"), nullptr);
    EXPECT_TRUE(MeshAnalyses::points(empty, "BoundaryTexVector")->empty());
}

TEST(MeshAnalysesTest, QualityHistogramMatchesABruteForceCount)
{
    struct Case
    {
        const char *what;
        std::shared_ptr<Mesh> mesh;
        // When set, every vertex gets the same quality, so the range of the histogram has zero
        // width.
        bool allEqual;
    } cases[] = {{"varied", analysisGrid(12), false},
                 {"all equal", analysisGrid(4), true},
                 {"empty", std::make_shared<Mesh>(), false}};
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        Mesh &mesh = *c.mesh;
        std::vector<float> values;
        for (core::TVertex &v : mesh.vert) {
            const size_t i = v.Index();
            v.Q() = c.allEqual ? 2.5f : std::sin(float(i) * 0.7f) * 10.0f + float(i % 7);
            // The products wrap to a byte, so vertex 7 has red 259 - 256 = 3. Alpha is set to 1 on
            // purpose to differ from the 255 that the mean colour must report.
            v.C() = core::Color4b((unsigned char)(i * 37), (unsigned char)(i * 11), 9, 1);
            values.push_back(v.Q());
        }
        ASSERT_TRUE(MeshAnalyses::computeQualityHistogram(mesh, false));
        const ColorHistogram *h = MeshAnalyses::histogram(mesh, "VertQualityHist");
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(h->binCount(), 256);
        // The 256 equal bins need 257 edges, and one more edge on each end makes 259. That is why
        // the loops below run up to and including bin 256 and may read edge bin + 1.
        ASSERT_EQ(h->edges().size(), 259u);
        float lo = FLT_MAX, hi = -FLT_MAX;
        for (float v : values) {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        // No value replaced the starting limits, so the range expected for an empty mesh is 0 to
        // 0.
        if (values.empty())
            lo = hi = 0.0f;
        EXPECT_EQ(h->rangeMin(), lo);
        EXPECT_EQ(h->rangeMax(), hi);
        EXPECT_EQ(h->valueCount(), int(values.size()));
        // Brute force: bin i holds the values above edge i and up to edge i + 1.
        int most = 0, filled = 0;
        for (int bin = 0; bin <= 256; ++bin) {
            int n = 0;
            int red = 0;
            // Each bin is open below and closed above, so a value equal to an edge belongs to the
            // bin under it. A value equal to the minimum therefore falls into bin 0.
            for (size_t k = 0; k < values.size(); ++k)
                if (values[k] > h->edges()[size_t(bin)] && values[k] <= h->edges()[size_t(bin) + 1]) {
                    ++n;
                    red += mesh.vert[k].C()[0];
                }
            EXPECT_EQ(h->count(bin), n) << bin;
            most = std::max(most, n);
            filled += n > 0 ? 1 : 0;
            core::Color4b mean;
            // An empty bin has no mean and the call returns false; the colour is read only when n
            // is positive, which also keeps the division below from dividing by zero.
            ASSERT_EQ(h->meanColor(bin, mean), n > 0) << bin;
            if (n > 0) {
                // Integer division, so the expected mean is rounded down: red values 3 and 40 give
                // 21.
                EXPECT_EQ(mean[0], red / n) << bin;
                EXPECT_EQ(mean[3], 255);
            }
        }
        EXPECT_EQ(h->maxCount(), most);
        for (int bin = 0; bin <= 256; ++bin) {
            const float bar = h->barFraction(bin);
            EXPECT_TRUE(bar >= 0.0f && bar <= 1.0f) << bin;
            // The fullest bin has a bar of 1. With no values at all there is no largest count to
            // divide by, and the bar has to be 0.
            EXPECT_EQ(bar, most > 0 ? float(h->count(bin)) / float(most) : 0.0f) << bin;
        }
        if (c.allEqual) {
            EXPECT_EQ(filled, 1);
            EXPECT_EQ(h->minAdded(), h->maxAdded());
        }
        // Dividing by a range of zero width would put NaN or infinity into the edges; the case
        // with equal values guards against that.
        for (float e : h->edges())
            EXPECT_TRUE(std::isfinite(e) || std::fabs(e) == FLT_MAX);
    }
}

TEST(MeshAnalysesTest, FaceQualityHistogramNeedsFaceQuality)
{
    auto mesh = analysisGrid(2);
    // Face quality is an optional part of the mesh. While it is off, the analysis returns false
    // and leaves no histogram behind.
    EXPECT_FALSE(MeshAnalyses::computeQualityHistogram(*mesh, true));
    EXPECT_EQ(MeshAnalyses::histogram(*mesh, "FaceQualityHist"), nullptr);
    mesh->enableFaceQuality(true);
    for (TFace &f : mesh->face)
        f.Q() = float(f.Index() % 3);
    ASSERT_TRUE(MeshAnalyses::computeQualityHistogram(*mesh, true));
    const ColorHistogram *h = MeshAnalyses::histogram(*mesh, "FaceQualityHist");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->valueCount(), 8);
    EXPECT_EQ(h->count(0), 3);   // the smallest value sits on the first inner edge
    // The range 0 to 2 in 256 bins gives steps of 1/128 starting at edge 1, so edge 129 is exactly
    // 1. The maximum 2 is edge 257, the top of bin 256.
    EXPECT_EQ(h->count(128), 3); // 1 is the upper edge of bin 128
    EXPECT_EQ(h->count(256), 2);
    core::Color4b white;
    // The faces were given no colour, and the mean still has to come out as opaque white.
    ASSERT_TRUE(h->meanColor(256, white));
    EXPECT_EQ(white, core::Color4b(255, 255, 255, 255));
}

namespace {

// Five faces on the edge 0-1.
std::shared_ptr<Mesh> analysisFiveFin()
{
    std::vector<MaP> points{{0, 0, 0}, {1, 0, 0}};
    std::vector<int> corners;
    // The tips lie 72 degrees apart on a unit circle around the edge, so no two faces coincide.
    // Five is more than the four at which the edge colour stops changing, which tests the upper
    // limit of that count.
    for (int k = 0; k < 5; ++k) {
        const float a = 6.2831855f * float(k) / 5.0f;
        points.emplace_back(0.5f, std::cos(a), std::sin(a));
        for (int c : {0, 1, 2 + k})
            corners.push_back(c);
    }
    return meshtest::build(points, corners);
}

// Two tetrahedra sharing their vertex 0.
std::shared_ptr<Mesh> analysisTwoTetrahedra()
{
    // The second tetrahedron is the first mirrored through the origin. Each edge stays on two
    // faces, so the only defect is vertex 0, where two closed fans meet.
    return meshtest::build({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, 0, 0}, {0, -1, 0}, {0, 0, -1}},
                           {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3, 0, 5, 4, 0, 4, 6, 0, 6, 5, 4, 5, 6});
}

struct AnalysisNonManifoldCase
{
    const char *name;
    // A function instead of a mesh, so that the edge test and the vertex test each start from a
    // fresh one.
    std::function<std::shared_ptr<Mesh>()> make;
    size_t edges; // what the brute force finds, so that no case passes on two empty lists
    size_t vertices;
};

// Unlike analysisEdgeUses this does not look at the deleted flag, so it suits meshes without
// deleted faces.
std::map<AnalysisEdge, int> analysisFacesPerEdge(Mesh &mesh)
{
    std::map<AnalysisEdge, int> uses;
    for (const TFace &f : mesh.face)
        for (int i = 0; i < 3; ++i)
            ++uses[analysisEdgeOf(f, i)];
    return uses;
}

// Vertices whose faces form more than one fan (joined across edges through the vertex), not
// counting vertices on an edge of three or more faces.
std::set<int> analysisSplitFanVertices(Mesh &mesh)
{
    const auto uses = analysisFacesPerEdge(mesh);
    // Vertices on an edge with three or more faces belong to the edge analysis and are left out.
    // This is why the two fins in the table expect one edge but no vertex.
    std::set<int> onBadEdge;
    for (const auto &use : uses)
        if (use.second > 2) {
            onBadEdge.insert(use.first.first);
            onBadEdge.insert(use.first.second);
        }
    std::set<int> out;
    for (size_t v = 0; v < mesh.vert.size(); ++v) {
        if (onBadEdge.count(int(v)))
            continue;
        std::vector<size_t> around;
        for (size_t f = 0; f < mesh.face.size(); ++f)
            for (int k = 0; k < 3; ++k)
                if (mesh.face[f].V(k)->Index() == v)
                    around.push_back(f);
        // A small union-find over the faces around v: an entry names its parent, and a face whose
        // entry is itself is the root of a fan. To begin with each face is a fan of its own.
        std::vector<int> fan(around.size());
        std::iota(fan.begin(), fan.end(), 0);
        std::function<int(int)> root = [&](int x) { return fan[size_t(x)] == x ? x : root(fan[size_t(x)]); };
        for (size_t a = 0; a < around.size(); ++a)
            for (size_t b = a + 1; b < around.size(); ++b)
                for (int i = 0; i < 3; ++i)
                    for (int j = 0; j < 3; ++j) {
                        const AnalysisEdge ea = analysisEdgeOf(mesh.face[around[a]], i);
                        // Two faces join only across an edge that has v as one end. Sharing the
                        // edge opposite v, or just v itself, keeps them apart, so the two faces of
                        // a bow tie remain two fans. Linking root to root keeps the parent chains
                        // free of cycles, which root() needs in order to end.
                        if (ea == analysisEdgeOf(mesh.face[around[b]], j) && (ea.first == int(v) || ea.second == int(v)))
                            fan[size_t(root(int(a)))] = root(int(b));
                    }
        std::set<int> fans;
        for (size_t a = 0; a < around.size(); ++a)
            fans.insert(root(int(a)));
        // A vertex without faces has no fan and is not reported.
        if (fans.size() > 1)
            out.insert(int(v));
    }
    return out;
}

const AnalysisNonManifoldCase kAnalysisNonManifoldCases[] = {
    {"tetrahedron", [] { return meshtest::tetrahedron(); }, 0, 0},
    {"bow tie", [] { return meshtest::bowTie(); }, 0, 1},
    {"fin", [] { return meshtest::fin(); }, 1, 0},
    {"five fin", analysisFiveFin, 1, 0},
    {"two cones", [] { return cleantest::twoCones(); }, 0, 1},
    {"fan and cone", [] { return cleantest::fanAndCone(); }, 0, 1},
    {"two tetrahedra", analysisTwoTetrahedra, 0, 1},
};

} // namespace

TEST(MeshAnalysesTest, NonManifoldEdgesMatchABruteForceCount)
{
    for (const AnalysisNonManifoldCase &c : kAnalysisNonManifoldCases) {
        SCOPED_TRACE(c.name);
        auto mesh = c.make();
        const auto uses = analysisFacesPerEdge(*mesh);
        std::map<AnalysisEdge, int> expected;
        size_t faceSides = 0;
        for (const auto &use : uses)
            if (use.second > 2) {
                // Counts of four and more are treated alike, since the colour tells only three
                // faces from more. The full count still goes into faceSides: the five fin expects
                // 4 here but 5 faces, thus 15 points.
                expected[use.first] = std::min(use.second, 4);
                faceSides += size_t(use.second);
            }
        EXPECT_EQ(expected.size(), c.edges);
        // The second run on the same mesh must replace both lists instead of adding to them.
        for (int run = 0; run < 2; ++run) {
            EXPECT_EQ(MeshAnalyses::computeNonManifoldEdges(*mesh), int(expected.size()));
            const ColoredPointList *edges = MeshAnalyses::coloredPoints(*mesh, "NonManifEdgeVector");
            const ColoredPointList *faces = MeshAnalyses::coloredPoints(*mesh, "NonManifFaceVector");
            ASSERT_TRUE(edges && faces);
            ASSERT_EQ(edges->size(), 2 * expected.size());
            EXPECT_EQ(faces->size(), 3 * faceSides);
            for (size_t k = 0; k < edges->size(); k += 2) {
                const ColoredPoint &p = (*edges)[k];
                const ColoredPoint &q = (*edges)[k + 1];
                // The list holds positions only, so they are traced back to vertex indices. A
                // position that matches no vertex leaves -1, and the lookup below then fails.
                int a = -1, b = -1;
                for (size_t v = 0; v < mesh->vert.size(); ++v) {
                    if (mesh->vert[v].P() == MaP(p.x, p.y, p.z))
                        a = int(v);
                    if (mesh->vert[v].P() == MaP(q.x, q.y, q.z))
                        b = int(v);
                }
                const auto it = expected.find(AnalysisEdge(std::min(a, b), std::max(a, b)));
                ASSERT_NE(it, expected.end());
                EXPECT_EQ(p.r, 255);
                // Blue separates the two kinds: an edge with three faces is red, one with four or
                // more is red and blue together.
                EXPECT_EQ(p.b, it->second == 4 ? 255 : 0);
                EXPECT_EQ(p.a, 255);
            }
        }
    }
}

TEST(MeshAnalysesTest, NonManifoldVerticesMatchABruteForceFanCount)
{
    for (const AnalysisNonManifoldCase &c : kAnalysisNonManifoldCases) {
        SCOPED_TRACE(c.name);
        auto mesh = c.make();
        const std::set<int> expected = analysisSplitFanVertices(*mesh);
        EXPECT_EQ(expected.size(), c.vertices);
        // Counts the face corners at the expected vertices. Each of them puts a whole triangle
        // into the triangle list, so a face touching two such vertices would be listed twice.
        size_t corners = 0;
        for (const TFace &f : mesh->face)
            for (int k = 0; k < 3; ++k)
                corners += expected.count(int(f.V(k)->Index()));
        mesh->vert[1].SetS();
        EXPECT_EQ(MeshAnalyses::computeNonManifoldVertices(*mesh), int(expected.size()));
        EXPECT_TRUE(mesh->vert[1].IsS()); // the selection is kept
        // Vertex 0 was not selected by the test, so it may not come out selected unless it is one
        // of the reported vertices.
        EXPECT_FALSE(mesh->vert[0].IsS() && !expected.count(0));
        const ColoredPointList *verts = MeshAnalyses::coloredPoints(*mesh, "NonManifVertVertVector");
        const ColoredPointList *tris = MeshAnalyses::coloredPoints(*mesh, "NonManifVertTriVector");
        ASSERT_TRUE(verts && tris);
        ASSERT_EQ(verts->size(), expected.size());
        EXPECT_EQ(tris->size(), 3 * corners);
        // The set iterates in ascending order, so this also requires the vertex list to follow the
        // vertex order of the mesh.
        auto v = expected.begin();
        for (size_t k = 0; k < verts->size(); ++k, ++v) {
            const ColoredPoint &p = (*verts)[k];
            EXPECT_EQ(MaP(p.x, p.y, p.z), mesh->vert[size_t(*v)].P());
            EXPECT_EQ(p.a, 255);
        }
    }
}

// ---- the boundary lists against the mesh library's border update ----

namespace {

// The boundary analysis as first written: the library's border update, then every face.
void referenceBoundary(Mesh &mesh, DecorationPointList &edges, DecorationPointList &faces)
{
    core::MeshKernels::faceBorderFromNone(mesh);
    for (const TFace &f : mesh.face) {
        // Deleted faces and faces with a missing corner give no points; reading a position through
        // a null corner would crash.
        if (f.IsD() || !f.V(0) || !f.V(1) || !f.V(2))
            continue;
        bool onBorder = false;
        // Border sides are written in side order as start and end, and the corners follow once per
        // face. The test compares whole lists, so this order is part of the expected result.
        for (int i = 0; i < 3; ++i)
            if (f.IsB(i)) {
                edges.push_back(f.P(i));
                edges.push_back(f.P((i + 1) % 3));
                onBorder = true;
            }
        if (onBorder)
            for (int j = 0; j < 3; ++j)
                faces.push_back(f.P(j));
    }
}

// Random triangles over few vertices: edges on many faces, repeated corners, zero areas.
std::shared_ptr<Mesh> boundarySoup(int vertices, int faces, unsigned seed)
{
    // A fixed generator in place of std::rand: the same seed builds the same mesh again, and the
    // agreement tests build each mesh twice. Unsigned arithmetic wraps by definition, and the
    // shift drops the lowest bits, which repeat quickly in this kind of generator.
    unsigned state = seed;
    auto next = [&state](int n) {
        state = state * 1664525u + 1013904223u;
        return int((state >> 8) % unsigned(n));
    };
    std::vector<MaP> points;
    for (int i = 0; i < vertices; ++i)
        points.emplace_back(float(next(100)), float(next(100)), float(next(100)));
    std::vector<int> corners;
    for (int i = 0; i < 3 * faces; ++i)
        corners.push_back(next(vertices));
    auto mesh = meshtest::build(points, corners);
    mesh->dirtyMesh(55);
    return mesh;
}

// Rewrites face-face links after they were built, as stale or broken links would be: every
// side picked by pick(face, side) gets the link that make(mesh, face, side) chooses.
template <typename Pick, typename Make>
std::shared_ptr<Mesh> relinked(std::shared_ptr<Mesh> mesh, Pick pick, Make make)
{
    for (size_t f = 0; f < mesh->face.size(); ++f)
        for (int j = 0; j < 3; ++j)
            if (pick(f, j)) {
                // make runs before side j is overwritten and can read its old link. The mesh is
                // changed in place, however, so links of earlier faces and sides already show
                // their new values.
                const std::pair<TFace *, int> link = make(*mesh, f, j);
                mesh->face[f].FFp(j) = link.first;
                mesh->face[f].FFi(j) = link.second;
            }
    return mesh;
}

// One side in oneIn, picked at random, gets a link to a random face and a random side number
// from lowest to lowest + span - 1 (numbers outside 0 ... 2 name no side).
std::shared_ptr<Mesh> randomlyRelinked(std::shared_ptr<Mesh> mesh, unsigned seed, unsigned oneIn, int lowest, unsigned span)
{
    // The generator state is shared by both lambdas below, so the sequence depends on how often
    // each is called. Equal arguments still give equal damage, which the comparison of two
    // separately built meshes relies on.
    unsigned state = seed;
    auto next = [&state](unsigned n) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % n;
    };
    return relinked(
        std::move(mesh), [&](size_t, int) { return next(oneIn) == 0; },
        [&](Mesh &m, size_t, int) {
            // With lowest = -1 and span = 5 the side numbers run from -1 to 3, so some name no
            // side. With 0 and 3 each link names a real side, just usually the wrong one.
            return std::make_pair(&m.face[next(unsigned(m.face.size()))], lowest + int(next(span)));
        });
}

// Faces outside the mesh's array whose sides join the mesh's own vertices.
TFace *strayFaceOver(Mesh &mesh, size_t face)
{
    // A deque does not move its elements when it grows at the end, so pointers returned earlier
    // stay valid. A vector would invalidate them when it reallocates.
    static std::deque<TFace> stray; // kept: the links point at them for as long as the test runs
    stray.emplace_back();
    TFace &g = stray.back();
    for (int j = 0; j < 3; ++j)
        g.V(j) = mesh.face[face].V(j);
    return &g;
}

struct BoundaryAgreementCase
{
    const char *name;
    // Called twice per test, once for the analysis and once for the reference, so it must build an
    // identical mesh each time.
    std::function<std::shared_ptr<Mesh>()> make;
};

// GoogleTest finds this overload by argument lookup and prints the name of the case instead of the
// raw bytes of the struct.
void PrintTo(const BoundaryAgreementCase &c, std::ostream *out)
{
    *out << c.name;
}

class BoundaryAgreementTest : public ::testing::TestWithParam<BoundaryAgreementCase>
{
};

// The names become parts of test names, so they have to be unique and made of letters and digits.
// Several cases first build the links and then change the faces or the links, because the analysis
// must agree with the border update even when the links no longer fit the vertices.
const BoundaryAgreementCase kBoundaryCases[] = {
    {"GridLinksCurrent", [] { return analysisGrid(8); }},
    {"ClosedCube", [] { return meshtest::cube(); }},
    {"FaceDeletedAfterLinks",
     [] {
         auto m = analysisGrid(6);
         // Face 20 lies inside the grid, in square 4 of row 1, so its three neighbours each gain a
         // border side.
         m->deleteFace(&m->face[20]);
         return m;
     }},
    {"FacesAddedOnTheBorderAfterLinks",
     [] {
         auto m = analysisGrid(6);
         // Read before the vertices are added, so it is the index that the first new vertex will
         // get.
         const int apex = int(m->vert.size());
         m->addVertex(std::vector<MaP>{{2.5f, -1.0f, 0.0f}, {-1.0f, 2.5f, 1.0f}});
         // Over border edges 2-3 of the bottom row and 14-21 of the left column, and a copy of face 0.
         m->addFace(std::vector<int>{3, 2, apex, 21, 14, apex + 1, 0, 1, 8});
         return m;
     }},
    {"CornerMovedAfterLinks",
     [] {
         auto m = analysisGrid(6);
         // The corners of face 30 were 17, 18 and 25. With 25 replaced by 0, the edges 18-25 and
         // 17-25 keep one face each, and the new sides 0-18 and 0-17 have no partner.
         m->face[30].V(2) = &m->vert[0];
         return m;
     }},
    {"NonManifoldAndDegenerate",
     [] {
         auto m = analysisGrid(4);
         const int top = int(m->vert.size());
         m->addVertex(std::vector<MaP>{{1.0f, 1.0f, 3.0f}, {2.0f, 2.0f, 0.0f}});
         // In order: a third face on the inner edge 6-7, a face with a repeated corner, a face of
         // zero area along the diagonal 6-12-18, a face with one vertex three times, and one that
         // starts and ends at vertex 1.
         m->addFace(std::vector<int>{6, 7, top, 7, 7, 8, 6, 12, 18, 0, 0, 0, 1, top + 1, 1});
         m->dirtyMesh(55);
         return m;
     }},
    {"CornerOutsideTheVertices",
     [] {
         auto m = analysisGrid(3);
         // The grid has 16 vertices, so index 999 names none of them.
         m->addFace(std::vector<int>{0, 1, 999});
         return m;
     }},
    {"LinksSwitchedOff",
     [] {
         auto m = analysisGrid(5);
         m->mask().clearMask(0x40000);
         return m;
     }},
    {"SoupLinksCurrent", [] { return boundarySoup(40, 300, 3); }},
    {"SoupCornersShuffledAfterLinks",
     [] {
         auto m = boundarySoup(200, 3000, 5);
         for (size_t f = 0; f < m->face.size(); f += 7)
             std::swap(m->face[f].V(0), m->face[(f * 13) % m->face.size()].V(1));
         return m;
     }},
    {"LargeGridLinksCurrent", [] { return analysisGrid(60); }},
    // Links to a side that holds only one of the two vertices: for an inner side another side of
    // the right face, for a border side the side of the face across its next side.
    {"LinksNamingASideWithOneOfTheVertices",
     [] {
         return relinked(
             analysisGrid(12), [](size_t, int) { return true; },
             [](Mesh &m, size_t f, int j) {
                 TFace &face = m.face[f];
                 // A side linked to its own face is a border side. It borrows the link of another
                 // side of the same face, the next one for even faces and the one after that for
                 // odd faces.
                 if (face.FFp(j) == &face) {
                     const int across = (j + 1 + int(f % 2)) % 3;
                     return std::make_pair(face.FFp(across), face.FFi(across));
                 }
                 // An inner side keeps its neighbour, but where f + j is a multiple of 13 the side
                 // number moves on by one: face 12, side 1 is the first such place.
                 return std::make_pair(face.FFp(j), (face.FFi(j) + ((f + size_t(j)) % 13 == 0 ? 1 : 0)) % 3);
             });
     }},
    // One side of an inner edge names its neighbour, the neighbour's side names itself.
    {"BackLinksMissing",
     [] {
         auto m = analysisGrid(7);
         for (size_t f = 0; f < m->face.size(); f += 5)
             for (int j = 0; j < 3; ++j) {
                 TFace *g = m->face[f].FFp(j);
                 const int k = m->face[f].FFi(j);
                 if (g != &m->face[f]) {
                     // Only the pointer changes; the side number stays. The break limits this to
                     // one side per chosen face, so its other links remain as they were.
                     g->FFp(k) = g;
                     break;
                 }
             }
         return m;
     }},
    {"SelfLinksOnInnerEdges",
     [] {
         return relinked(
             analysisGrid(12), [](size_t f, int j) { return (f * 7 + size_t(j)) % 11 == 0; },
             [](Mesh &m, size_t f, int j) { return std::make_pair(&m.face[f], j); });
     }},
    {"LinksToAnotherSideOfTheSameFace",
     [] {
         return relinked(
             analysisGrid(12), [](size_t f, int) { return f % 13 == 0; },
             [](Mesh &m, size_t f, int j) { return std::make_pair(&m.face[f], (j + 1) % 3); });
     }},
    // The named side joins the two vertices, but its face is deleted: a live copy stands in for
    // one deleted face, none for the other.
    {"LinksIntoADeletedFaceWithTheSameSides",
     [] {
         auto m = analysisGrid(6);
         std::vector<int> corners;
         // The corners are copied as indices first, because adding a face may move the face array.
         for (int j = 0; j < 3; ++j)
             corners.push_back(int(m->face[20].V(j)->Index()));
         m->addFace(corners);
         m->face[20].SetD();
         // Face 20 has its copy to take over its edges, while the three neighbours of face 33 are
         // left on a border.
         m->face[33].SetD();
         return m;
     }},
    // Side numbers out of range, pointers into the middle of a face, past the array, null, and to
    // faces outside the array whose named side joins the same two vertices.
    {"LinksLeavingTheFaces",
     [] {
         return relinked(
             analysisGrid(20), [](size_t, int) { return true; },
             [](Mesh &m, size_t f, int j) -> std::pair<TFace *, int> {
                 TFace *g = m.face[f].FFp(j);
                 const int k = m.face[f].FFi(j);
                 if (g == &m.face[f])
                     return {strayFaceOver(m, f), j};
                 // One inner side in sixteen is damaged and the others keep their link, so good
                 // and bad links stand side by side.
                 if ((f + size_t(j)) % 16 != 0)
                     return {g, k};
                 // Rotates through the six kinds of damage. Face 15, side 1 gives 0 + 1, which is
                 // case 1, and so gets side number 3 + 0 = 3.
                 switch ((f / 16 + size_t(j)) % 6) {
                 case 0: return {g, -1};
                 case 1: return {g, 3 + int(f % 5)};
                 // Shifts the address by 8 to 40 bytes, so the pointer can lie within the range of
                 // the array without being the start of a face. Such a link has to be recognised
                 // by its value before anything is read through it.
                 case 2: return {reinterpret_cast<TFace *>(reinterpret_cast<char *>(g) + 8 * (1 + f % 5)), k};
                 case 3: return {m.face.data() + m.face.size(), k};
                 case 4: return {nullptr, k};
                 default: return {g - 1, k};
                 }
             });
     }},
    {"LinksAtRandomOnAGrid", [] { return randomlyRelinked(analysisGrid(20), 11, 20, -1, 5); }},
    {"LinksAtRandomOnASoup", [] { return randomlyRelinked(boundarySoup(30, 500, 13), 17, 4, 0, 3); }},
    {"Empty", [] { return std::make_shared<Mesh>(); }},
};

} // namespace

TEST_P(BoundaryAgreementTest, SameListsAndBorderFlagsAsTheBorderUpdate)
{
    auto mine = GetParam().make();
    // Two separate meshes, since both the analysis and the border update write border flags into
    // the faces.
    auto reference = GetParam().make();
    DecorationPointList expectedEdges, expectedFaces;
    referenceBoundary(*reference, expectedEdges, expectedFaces);
    EXPECT_EQ(MeshAnalyses::computeBoundary(*mine), int(expectedEdges.size() / 2));
    const DecorationPointList *edges = MeshAnalyses::points(*mine, "BoundaryVertVector");
    const DecorationPointList *faces = MeshAnalyses::points(*mine, "BoundaryFaceVector");
    ASSERT_TRUE(edges && faces);
    EXPECT_EQ(*edges, expectedEdges);
    EXPECT_EQ(*faces, expectedFaces);
    ASSERT_EQ(mine->face.size(), reference->face.size());
    // All flags are compared, not just the border bits, and deleted faces are included. The
    // analysis must therefore leave the same border flags as the update and disturb no other bit.
    for (size_t i = 0; i < mine->face.size(); ++i)
        EXPECT_EQ(mine->face[i].Flags(), reference->face[i].Flags()) << "face " << i;
}

INSTANTIATE_TEST_SUITE_P(MeshAnalysesTest, BoundaryAgreementTest, ::testing::ValuesIn(kBoundaryCases),
                         [](const ::testing::TestParamInfo<BoundaryAgreementCase> &info) {
                             return std::string(info.param.name);
                         });

// ---- the valence list against the analysis as first written ----

namespace {

// Green is not set here and keeps the value that a new ColoredPoint has.
ColoredPoint valenceReferencePoint(const MaP &p, unsigned char r, unsigned char b, unsigned char a)
{
    ColoredPoint c;
    c.x = p[0];
    c.y = p[1];
    c.z = p[2];
    c.r = r;
    c.b = b;
    c.a = a;
    return c;
}

ColoredPointList referenceValenceList(Mesh &mesh, MeshAnalyses::ValenceCounts &counts)
{
    // Tested ahead of any access to a corner, because the loops below use the indices and
    // positions of all three.
    auto live = [](const TFace &f) { return !f.IsD() && f.V(0) && f.V(1) && f.V(2); };
    // A side that is not faux adds one at both its ends, so an inner edge counts twice and a
    // border edge once. Corner vertex 0 of a grid gets 1 + 1 from its two border edges and 2 from
    // the diagonal, in total 4. Odd counts are possible, unlike in the brute force of the first
    // test.
    std::vector<int> counter(mesh.vert.size(), 0);
    for (const TFace &f : mesh.face)
        for (int i = 0; live(f) && i < 3; ++i)
            if (!(f.Flags() & (core::ElementFlags::FauxEdge0 << i))) {
                ++counter[f.V(i)->Index()];
                ++counter[f.V((i + 1) % 3)->Index()];
            }
    ColoredPointList list;
    for (const TFace &f : mesh.face)
        for (int j = 0; live(f) && j < 3; ++j) {
            const int c = counter[f.V(j)->Index()];
            if (c > 6 && c < 10)
                continue;
            const unsigned char r = c <= 6 ? 255 : 0, b = c <= 6 ? 0 : 255;
            const unsigned char alpha = (c == 6 || c == 10) ? 128 : 192;
            list.push_back(valenceReferencePoint((f.P(j) + f.P((j + 2) % 3)) * 0.5f, r, b, 0));
            list.push_back(valenceReferencePoint(f.P(j), r, b, alpha));
            list.push_back(valenceReferencePoint((f.P(j) + f.P((j + 1) % 3)) * 0.5f, r, b, 0));
        }
    for (size_t i = 0; i < mesh.vert.size(); ++i)
        if (!mesh.vert[i].IsD()) {
            // Adds to what the caller passes in, so the counts must start at zero. The comparison
            // is on the sum, so a border vertex with a sum of 6 is counted too although it has
            // more than three edges.
            counts.valence3 += counter[i] == 6 ? 1 : 0;
            counts.valence5 += counter[i] == 10 ? 1 : 0;
        }
    return list;
}

class ValenceAgreementTest : public ::testing::TestWithParam<BoundaryAgreementCase>
{
};

const BoundaryAgreementCase kValenceCases[] = {
    {"TriangleGrid", [] { return analysisGrid(7); }},
    {"QuadTorus", [] { return quadTorus(8, 6); }},
    {"Octahedron", [] { return octahedron(); }},
    {"RandomFauxEdgesAndDeletedFaces",
     [] {
         auto m = analysisGrid(9);
         for (size_t f = 0; f < m->face.size(); ++f)
             m->face[f].Flags() |= core::ElementFlags::FauxEdge0 << (f * 7 % 5 % 3);
         m->deleteFace(&m->face[11]);
         m->deleteFace(&m->face[40]);
         return m;
     }},
    {"DegenerateIsolatedAndOutside",
     [] {
         auto m = analysisGrid(3);
         m->addVertex(std::vector<MaP>{{9, 9, 9}, {1, 1, 5}});
         // The grid has vertices 0 to 15 and the two added are 16 and 17. Vertex 16 stays without
         // a face, 5 and 0 are repeated within a face, and 999 does not exist.
         m->addFace(std::vector<int>{5, 6, 17, 5, 5, 6, 0, 0, 0, 1, 2, 999});
         return m;
     }},
    {"Soup", [] { return boundarySoup(50, 400, 9); }},
    {"Empty", [] { return std::make_shared<Mesh>(); }},
};

} // namespace

TEST_P(ValenceAgreementTest, SameListAndCountsAsFirstWritten)
{
    auto mine = GetParam().make();
    auto reference = GetParam().make();
    MeshAnalyses::ValenceCounts expected;
    const ColoredPointList expectedList = referenceValenceList(*reference, expected);
    const MeshAnalyses::ValenceCounts counts = MeshAnalyses::computeExtraordinaryVertices(*mine);
    EXPECT_EQ(counts.valence3, expected.valence3);
    EXPECT_EQ(counts.valence5, expected.valence5);
    // Bit for bit; an empty list may have no storage to compare.
    const auto sameAsExpected = [&](const ColoredPointList &list) {
        // The sizes are compared first so that memcmp never reads beyond the shorter list.
        // Comparing bytes also tells 0 from -0, which a float comparison would not.
        return list.size() == expectedList.size() &&
               (list.empty() || std::memcmp(list.data(), expectedList.data(), list.size() * sizeof(ColoredPoint)) == 0);
    };
    ColoredPointList *list = MeshAnalyses::coloredPoints(*mine, "ExtraordinaryVertexVector");
    ASSERT_TRUE(list);
    EXPECT_TRUE(sameAsExpected(*list));

    // The list is written over in place: what an earlier run left, longer, shorter or beyond the
    // storage it has, leaves no trace.
    const ColoredPoint junk{-7.0f, 7.0f, 1e9f, 1, 2, 3, 4};
    // The three lengths are worked out before the loop starts, so the capacity is that of the list
    // after the first run. Going 100 beyond it forces the assignment to allocate new storage.
    for (const size_t left : {expectedList.size() + 5, expectedList.size() / 2, list->capacity() + 100}) {
        SCOPED_TRACE(left);
        list->assign(left, junk);
        MeshAnalyses::computeExtraordinaryVertices(*mine);
        // The list is fetched again after each run, so the check does not depend on the analysis
        // keeping the same list object.
        list = MeshAnalyses::coloredPoints(*mine, "ExtraordinaryVertexVector");
        EXPECT_TRUE(sameAsExpected(*list));
    }
}

INSTANTIATE_TEST_SUITE_P(MeshAnalysesTest, ValenceAgreementTest, ::testing::ValuesIn(kValenceCases),
                         [](const ::testing::TestParamInfo<BoundaryAgreementCase> &info) {
                             return std::string(info.param.name);
                         });
