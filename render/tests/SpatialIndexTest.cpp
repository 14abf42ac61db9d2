// The index factory and the kd-trees against a brute-force segment-triangle loop.
#include "MeshFixtures.h"
#include "TriMeshFixtures.h"
#include "geometry/SphereGeometry.h"
#include "mesh/CTriMesh.h"
#include "mesh/Mesh.h"
#include "spatial/KdTree.h"
#include "spatial/KdTree2.h"
#include "spatial/KdTreeSpace.h"
#include "spatial/TriKdTree.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <string>
#include <vector>

using core::Point3;

namespace {

// Points and corner triples from which both mesh kinds are built, so that face f has the same
// number in each of them and in the brute-force loop.
struct SpatialMeshData
{
    std::vector<Point3<float>> points;
    std::vector<int> corners;
};

// Loose triangles with three corners of their own and no neighbours. Centres lie in the cube from
// -1 to 1, and each corner is at most 0.2 away from its centre along an axis.
SpatialMeshData spatialRandomSoup(int triangles, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.f, 1.f);
    SpatialMeshData d;
    for (int t = 0; t < triangles; ++t) {
        // The order in which the three draws are evaluated is left to the compiler, so the points
        // may differ between builds. The tests compute what they expect from the same data and
        // don't rely on particular values.
        const Point3<float> c(u(rng), u(rng), u(rng));
        for (int k = 0; k < 3; ++k) {
            d.points.push_back(c + Point3<float>(u(rng), u(rng), u(rng)) * 0.2f);
            d.corners.push_back(int(d.points.size()) - 1);
        }
    }
    return d;
}

// Starts from 20 faces, and each level turns one face into four: three levels give 20 * 64 = 1280.
SpatialMeshData spatialIcosphere(int levels)
{
    const float t = (1.f + std::sqrt(5.f)) / 2.f;
    SpatialMeshData d;
    d.points = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0}, {0, -1, t}, {0, 1, t},
                {0, -1, -t}, {0, 1, -t}, {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
    d.corners = {0, 11, 5, 0, 5, 1, 0, 1, 7, 0, 7, 10, 0, 10, 11, 1, 5, 9, 5, 11, 4, 11, 10, 2, 10, 7, 6, 7, 1, 8,
                 3, 9, 4, 3, 4, 2, 3, 2, 6, 3, 6, 8, 3, 8, 9, 4, 9, 5, 2, 4, 11, 6, 2, 10, 8, 6, 7, 9, 8, 1};
    for (int l = 0; l < levels; ++l) {
        std::vector<int> next;
        for (size_t i = 0; i < d.corners.size(); i += 3) {
            int m[3];
            for (int e = 0; e < 3; ++e) {
                // m[e] is the middle of the edge from corner e to the next. Neighbouring faces
                // each add their own copy, so the points coincide but the indices differ, and the
                // faces are not connected across these edges.
                d.points.push_back((d.points[size_t(d.corners[i + size_t(e)])] +
                                    d.points[size_t(d.corners[i + size_t((e + 1) % 3)])]) * 0.5f);
                m[e] = int(d.points.size()) - 1;
            }
            const int a = d.corners[i], b = d.corners[i + 1], c = d.corners[i + 2];
            // Three corner triangles and the middle one, all wound like the face they came from.
            next.insert(next.end(), {a, m[0], m[2], b, m[1], m[0], c, m[2], m[1], m[0], m[1], m[2]});
        }
        d.corners.swap(next);
    }
    // Done once at the end: the midpoints are taken on the flat faces and then pushed out to the
    // unit sphere.
    for (auto &p : d.points)
        p = p.normalized();
    return d;
}

// A wave over the unit square with heights within 0.2 of zero. It has 2 * n * n faces, 3200 for n
// = 40.
SpatialMeshData spatialHeightfield(int n)
{
    SpatialMeshData d;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            const float x = float(i) / float(n), y = float(j) / float(n);
            d.points.push_back({x, y, 0.2f * std::sin(6 * x) * std::cos(5 * y)});
        }
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const int a = j * (n + 1) + i;
            d.corners.insert(d.corners.end(), {a, a + 1, a + n + 2, a, a + n + 2, a + n + 1});
        }
    return d;
}

std::shared_ptr<core::Mesh> spatialMesh(const SpatialMeshData &d)
{
    return meshtest::build(d.points, d.corners);
}

std::shared_ptr<core::CTriMesh> spatialTriMesh(const SpatialMeshData &d)
{
    return trimeshtest::buildTri(d.points, d.corners);
}

// Faces a segment crosses, by trying every live triangle.
std::set<unsigned> kdBruteForceHits(const std::vector<Point3<float>> &points, const std::vector<int> &corners,
                                  const std::vector<bool> &deleted, const Point3<double> &s, const Point3<double> &e)
{
    // The reference shares no code with the trees, and it works in double because near an edge
    // rounding would decide whether a face counts.
    std::set<unsigned> out;
    const Point3<double> dir = e - s;
    const double len = dir.norm();
    for (size_t f = 0; f * 3 < corners.size(); ++f) {
        if (deleted[f])
            continue;
        const Point3<double> a(points[size_t(corners[3 * f])]), b(points[size_t(corners[3 * f + 1])]),
            c(points[size_t(corners[3 * f + 2])]);
        // Solve s + t dir = a + u (b - a) + v (c - a) by Cramer's rule.
        const Point3<double> e1 = b - a, e2 = c - a, r = s - a;
        // On these points ^ is the cross product and * between two of them the dot product. The
        // determinant vanishes when the segment is parallel to the plane or the triangle has no
        // area; such faces are left out before the division.
        const double det = (dir ^ e2) * e1;
        if (std::fabs(det) < 1e-12)
            continue;
        const double u = ((dir ^ e2) * r) / det;
        const double v = ((r ^ e1) * dir) / det;
        const double t = ((r ^ e1) * e2) / det;
        // Edges, corners and both segment ends count as hits. u and v are the weights of b and c,
        // and t runs from 0 at s to 1 at e.
        if (u >= 0 && v >= 0 && u + v <= 1 && t >= 0 && t <= 1)
            out.insert(unsigned(f));
        (void)len;
    }
    return out;
}

// The mesh is given as a function, so it is made when the test runs and not while the cases are
// registered. deletedShare is the chance that a face is deleted.
struct KdOracleCase
{
    const char *name;
    SpatialMeshData (*make)();
    double deletedShare;
};

class KdTreeAgainstBruteForce : public ::testing::TestWithParam<KdOracleCase>
{
};

TEST_P(KdTreeAgainstBruteForce, EveryFormFindsTheSameLiveFaces)
{
    const KdOracleCase &c = GetParam();
    const SpatialMeshData d = c.make();
    const size_t faces = d.corners.size() / 3;
    std::mt19937 rng(99);
    std::bernoulli_distribution drop(c.deletedShare);
    std::vector<bool> deleted(faces);
    // The generator has a fixed seed and goes on to supply the segments, so a failing segment
    // number can be reproduced.
    for (size_t f = 0; f < faces; ++f)
        deleted[f] = drop(rng);

    auto mesh = spatialMesh(d);
    auto tri = spatialTriMesh(d);
    // OpenMesh stores no face status until it is asked to; the call must come before the first
    // status access.
    tri->request_face_status();
    for (size_t f = 0; f < faces; ++f)
        if (deleted[f]) {
            // Both meshes mark the face and keep its slot, so the numbers still agree with the
            // corner list. This has to happen before the trees are built, because they pick up the
            // live faces then.
            mesh->deleteFace(&mesh->face[f]);
            tri->status(OpenMesh::FaceHandle(int(f))).set_deleted(true);
        }
    auto kd = std::make_shared<core::KdTree>(mesh.get());
    auto triKd = std::make_shared<core::TriKdTree>(tri.get());
    ASSERT_TRUE(kd->build());
    ASSERT_TRUE(triKd->build());

    // The range reaches beyond the shapes, so segments start and end inside as well as outside
    // them.
    std::uniform_real_distribution<double> u(-1.6, 1.6);
    int crossings = 0;
    for (int q = 0; q < 300; ++q) {
        const Point3<double> s(u(rng), u(rng), u(rng)), e(u(rng), u(rng), u(rng));
        const std::set<unsigned> expected = kdBruteForceHits(d.points, d.corners, deleted, s, e);
        crossings += int(expected.size());
        std::vector<core::KdTreeHit> hits, triHits;
        kd->intersect(s, e, hits);
        triKd->intersect(s, e, triHits);
        // Multisets, because a face stored in several leaves could be reported twice; a plain set
        // would hide that.
        std::multiset<unsigned> got, triGot;
        for (const auto &h : hits)
            got.insert(h.faceIndex);
        for (const auto &h : triHits)
            triGot.insert(h.faceIndex);
        ASSERT_EQ(got, std::multiset<unsigned>(expected.begin(), expected.end())) << "segment " << q;
        ASSERT_EQ(triGot, got) << "segment " << q;
    }
    // Comparing empty results would pass too, so some real crossings are required over the 300
    // segments.
    EXPECT_GT(crossings, 10);

    // The indexed tree stores exactly the live faces, each once.
    core::KdTree2 kd2(mesh.get());
    ASSERT_TRUE(kd2.build());
    std::multiset<std::vector<unsigned>> stored, live;
    // In the index array, the entry one past an offset is the corner count and the three after it
    // are the corners.
    for (std::uint32_t offset : kd2.primitiveOffsets()) {
        ASSERT_EQ(kd2.vertexIndices()[offset + 1], 3u);
        stored.insert({kd2.vertexIndices()[offset + 2], kd2.vertexIndices()[offset + 3], kd2.vertexIndices()[offset + 4]});
    }
    // Compared by corner triple in mesh order, so a face that is missing, doubled or wound
    // differently makes the two sides unequal.
    for (size_t f = 0; f < faces; ++f)
        if (!deleted[f])
            live.insert({unsigned(d.corners[3 * f]), unsigned(d.corners[3 * f + 1]), unsigned(d.corners[3 * f + 2])});
    EXPECT_EQ(stored, live);
}

// Each shape comes once whole and once with about three faces in ten deleted, to show that the
// index skips them.
INSTANTIATE_TEST_SUITE_P(
    Meshes, KdTreeAgainstBruteForce,
    ::testing::Values(KdOracleCase{"Random", [] { return spatialRandomSoup(2000, 5); }, 0.0},
                      KdOracleCase{"RandomDeleted", [] { return spatialRandomSoup(2000, 6); }, 0.3},
                      KdOracleCase{"Icosphere", [] { return spatialIcosphere(3); }, 0.0},
                      KdOracleCase{"IcosphereDeleted", [] { return spatialIcosphere(3); }, 0.3},
                      KdOracleCase{"Heightfield", [] { return spatialHeightfield(40); }, 0.0},
                      KdOracleCase{"HeightfieldDeleted", [] { return spatialHeightfield(40); }, 0.3}),
    [](const ::testing::TestParamInfo<KdOracleCase> &info) { return std::string(info.param.name); });

TEST(KdTree, OneTriangleIsOneLeafWithTheWeightsOfItsHit)
{
    auto mesh = spatialMesh({{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2}});
    core::KdTree kd(mesh.get());
    ASSERT_TRUE(kd.build());
    ASSERT_EQ(kd.nodes().size(), 1u);
    ASSERT_EQ(kd.triangles().size(), 1u);
    std::vector<core::KdTreeHit> hits;
    ASSERT_TRUE(kd.intersect({0.25, 0.5, 1}, {0.25, 0.5, -1}, hits));
    ASSERT_EQ(hits.size(), 1u);
    // The segment goes from z = 1 to z = -1 and meets the plane halfway, so the ratio is 0.5. The
    // point (0.25, 0.5) has weight 0.25 on corner 1 and 0.5 on corner 2, which leaves 0.25 for
    // corner 0.
    EXPECT_NEAR(hits[0].ratio, 0.5, 1e-12);
    EXPECT_NEAR(hits[0].weight1, 0.25, 1e-12);
    EXPECT_NEAR(hits[0].weight2, 0.5, 1e-12);
    // The segment passes beside the triangle. A miss returns false and leaves the caller's list
    // alone, so the earlier hit is still in it.
    EXPECT_FALSE(kd.intersect({2, 2, 1}, {2, 2, -1}, hits));
    EXPECT_EQ(hits.size(), 1u);
}

TEST(KdTree, TooFewVerticesAndDegenerateTrianglesAreRefused)
{
    auto two = std::make_shared<core::Mesh>();
    two->addVertex(std::vector<Point3<float>>{{0, 0, 0}, {1, 0, 0}});
    core::KdTree refused(two.get());
    EXPECT_FALSE(refused.build());
    std::vector<core::KdTreeHit> hits;
    // After a refused build a query finds nothing and returns false.
    EXPECT_FALSE(refused.intersect({0, 0, 1}, {0, 0, -1}, hits));

    // Vertices 0 and 2 coincide, so the first triangle has no area and is dropped. The one that is
    // kept still reports its number in the mesh, 1, and not its place in the tree.
    auto flat = spatialMesh({{{0, 0, 0}, {1, 0, 0}, {0, 0, 0}, {0, 1, 0}}, {0, 1, 2, 0, 1, 3}});
    core::KdTree kd(flat.get());
    ASSERT_TRUE(kd.build());
    ASSERT_EQ(kd.triangles().size(), 1u);
    EXPECT_EQ(kd.triangles()[0].faceIndex, 1u);
}

// ---- factory ----

enum class SpatialKind { Mesh, TriMesh, Sphere };

// One row of the factory table: what goes in, and the name and type expected back. With a null
// name the type is not looked at.
struct FactoryRow
{
    SpatialKind kind;
    int code;
    const char *useSpaceKey; // set true on the drawable, or null
    const char *name;        // null: no index
    int type;
};

class TreeFactoryTable : public ::testing::TestWithParam<FactoryRow>
{
};

TEST_P(TreeFactoryTable, CodeAndKindGiveTheForm)
{
    const FactoryRow &row = GetParam();
    std::shared_ptr<core::Drawable> drawable;
    if (row.kind == SpatialKind::Mesh)
        drawable = spatialMesh(spatialHeightfield(2));
    else if (row.kind == SpatialKind::TriMesh)
        drawable = spatialTriMesh(spatialHeightfield(2));
    else
        drawable = std::make_shared<core::SphereGeometry>(Point3<float>(0, 0, 0), 1.f, 1.f);
    // The key must be on the drawable before the call, since the factory picks the form while it
    // creates the index.
    if (row.useSpaceKey)
        drawable->addPara(row.useSpaceKey, true);
    std::shared_ptr<ITree> tree = ITree::createTree(row.code, drawable.get());
    if (!row.name) {
        EXPECT_EQ(tree, nullptr);
        return;
    }
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->getName(), QString(row.name));
    EXPECT_EQ(tree->type(), row.type);
    // The AABB tree alone builds in its constructor.
    EXPECT_EQ(tree->isDirty(), row.type != 4);
}

// A space key acts on its own code alone: the OBB key leaves code 1 a plain KdTree. The lower-case
// row shows that the key is found whatever its case. Triangle meshes have no form for codes 2, 4
// and 6, the sphere has none for the codes tried, and 0 and 7 give nothing even for a mesh.
INSTANTIATE_TEST_SUITE_P(
    Rows, TreeFactoryTable,
    ::testing::Values(FactoryRow{SpatialKind::Mesh, 0, nullptr, nullptr, 0},
                      FactoryRow{SpatialKind::Mesh, 1, nullptr, "KdTree", 1},
                      FactoryRow{SpatialKind::Mesh, 1, "__UseKdTreeSpace__", "KdTreeSpace", 1},
                      FactoryRow{SpatialKind::Mesh, 1, "__usekdtreespace__", "KdTreeSpace", 1},
                      FactoryRow{SpatialKind::Mesh, 2, nullptr, "OBBTree", 2},
                      FactoryRow{SpatialKind::Mesh, 3, nullptr, "QuickGrid", 3},
                      FactoryRow{SpatialKind::Mesh, 4, nullptr, "AABBTree", 4},
                      FactoryRow{SpatialKind::Mesh, 5, nullptr, "ObbModel", 5},
                      FactoryRow{SpatialKind::Mesh, 5, "__UseObbTreeSpace__", "ObbTreeSpace", 5},
                      FactoryRow{SpatialKind::Mesh, 1, "__UseObbTreeSpace__", "KdTree", 1},
                      FactoryRow{SpatialKind::Mesh, 6, nullptr, "KdTree2", 6},
                      FactoryRow{SpatialKind::Mesh, 7, nullptr, nullptr, 0},
                      FactoryRow{SpatialKind::TriMesh, 1, nullptr, "KdTreeTM", 1},
                      FactoryRow{SpatialKind::TriMesh, 1, "__UseKdTreeSpace__", "TriKdTreeSpace", 1},
                      FactoryRow{SpatialKind::TriMesh, 2, nullptr, nullptr, 0},
                      FactoryRow{SpatialKind::TriMesh, 3, nullptr, "QuickGrid", 3},
                      FactoryRow{SpatialKind::TriMesh, 4, nullptr, nullptr, 0},
                      FactoryRow{SpatialKind::TriMesh, 5, nullptr, "ObbModel", 5},
                      FactoryRow{SpatialKind::TriMesh, 5, "__UseObbTreeSpace__", "ObbTreeSpaceT", 5},
                      FactoryRow{SpatialKind::TriMesh, 6, nullptr, nullptr, 0},
                      FactoryRow{SpatialKind::Sphere, 1, nullptr, nullptr, 0},
                      FactoryRow{SpatialKind::Sphere, 3, nullptr, nullptr, 0}));

TEST(TreeFactory, GridAndObbCastsOnlyForTheirForms)
{
    auto mesh = spatialMesh(spatialHeightfield(2));
    EXPECT_NE(ITree::createTree(3, mesh.get())->asGrid(), nullptr);
    EXPECT_EQ(ITree::createTree(1, mesh.get())->asGrid(), nullptr);
    EXPECT_NE(ITree::createTree(5, mesh.get())->asOBBTree(), nullptr);
    // Code 2 is named OBBTree, yet this cast refuses it; the form that answers is the one made by
    // code 5.
    EXPECT_EQ(ITree::createTree(2, mesh.get())->asOBBTree(), nullptr);
    EXPECT_EQ(ITree::createTree(1, mesh.get())->asOBBTree(), nullptr);
}

TEST(TreeFactory, NullDrawablesGiveNoIndex)
{
    EXPECT_EQ(ITree::createTree(0, nullptr), nullptr);
    EXPECT_EQ(ITree::createTree(1, nullptr), nullptr);
}

TEST(TreeFactory, KdCastSharesOwnershipOnlyForTheKdTreeItself)
{
    auto mesh = spatialMesh(spatialHeightfield(2));
    std::shared_ptr<ITree> kd = ITree::createTree(1, mesh.get());
    // The count shows whether the cast joins the existing owners. A second shared_ptr made from
    // the raw pointer would leave it unchanged and delete the tree twice.
    const long before = kd.use_count();
    std::shared_ptr<core::KdTree> cast = kd->asKdTree();
    ASSERT_NE(cast, nullptr);
    EXPECT_EQ(kd.use_count(), before + 1);

    mesh->addPara("__UseKdTreeSpace__", true);
    // With the key set, code 1 gives the per-space form, which is not itself a KdTree; the indexed
    // tree and the triangle-mesh tree answer null as well.
    EXPECT_EQ(ITree::createTree(1, mesh.get())->asKdTree(), nullptr);
    EXPECT_EQ(ITree::createTree(6, mesh.get())->asKdTree(), nullptr);
    auto tri = spatialTriMesh(spatialHeightfield(2));
    EXPECT_EQ(ITree::createTree(1, tri.get())->asKdTree(), nullptr);

    // The copy is a local object that no shared_ptr owns. It keeps the type and counts as not
    // built, and since the cast first asks for a shared pointer to itself, it throws here, where
    // the same kind of tree held by a shared_ptr returned null.
    core::KdTree2 copy(*std::static_pointer_cast<core::KdTree2>(ITree::createTree(6, mesh.get())));
    EXPECT_EQ(copy.type(), 6);
    EXPECT_TRUE(copy.isDirty());
    EXPECT_THROW(copy.asKdTree(), std::bad_weak_ptr);
}

} // namespace
