// Non-manifold vertices: the whole-mesh count, the one-vertex test, the split, and the
// removal kernel beside the count.
#include "CleanFilterFixtures.h"
#include "meshproc/CleanFilter.h"
#include "meshproc/CleanKernels.h"
#include <gtest/gtest.h>
#include <string>

namespace {

using core::CleanFilter;
using namespace cleantest;

// Vertices whose live faces form more than one fan, by union-find over the faces at the vertex
// joined across the edges at it; vertices on an edge of more than two faces are left out.
std::set<int> nonManifoldByFaces(Mesh &m)
{
    const auto faces = liveFaces(m);
    const auto use = edgeUse(m);
    // onFin collects both ends of an edge used by more than two faces. Those vertices are skipped
    // below, because a fan is not well defined where three faces meet along one edge.
    std::set<int> onFin, out;
    for (const auto &e : use)
        if (e.second > 2)
            onFin.insert({e.first.first, e.first.second});
    std::map<int, std::vector<size_t>> around;
    for (size_t i = 0; i < faces.size(); ++i)
        for (int v : faces[i])
            around[v].push_back(i);
    for (const auto &a : around) {
        if (onFin.count(a.first))
            continue;
        // The set starts with the first face at the vertex and takes in neighbours until a pass
        // adds nothing. At the tip of the two cones it stops at 5 of the 10 faces, so the tip goes
        // into out.
        std::set<size_t> reached{a.second[0]};
        bool grew = true;
        while (grew) {
            grew = false;
            for (size_t f : a.second)
                if (!reached.count(f))
                    for (size_t g : reached) {
                        // Counts equal corner pairs. Two faces around the same vertex already
                        // share that vertex, so a second match means that they share an edge at
                        // it.
                        int shared = 0;
                        for (int x : faces[f])
                            for (int y : faces[g])
                                shared += x == y;
                        if (shared >= 2) {
                            reached.insert(f);
                            grew = true;
                            // Face f is now a member, so looking for another neighbour of it would
                            // be wasted. The outer pass runs again because grew is set, which lets
                            // faces tested earlier join through f.
                            break;
                        }
                    }
        }
        if (reached.size() != a.second.size())
            out.insert(a.first);
    }
    return out;
}

// One fixture with its two expected results. make builds a new mesh on each call, so a test may
// delete or split without changing what the next test gets.
struct NmCase
{
    const char *name;
    std::function<MeshPtr()> make;
    std::set<int> counted;  // what the count reports
    std::set<int> removed;  // what the removal kernel deletes
};

// The table pairs pinched fixtures with controls: the torus and the Moebius strip expect empty
// sets, so a filter that reports too much fails there.
const std::vector<NmCase> &nmCases()
{
    static const std::vector<NmCase> table{
        {"TwoCones", twoCones, {0}, {0}},
        {"BowTie", [] { return withTopology(meshtest::bowTie()); }, {0}, {0}},
        {"FanAndCone", fanAndCone, {0}, {0}},
        // The one difference: vertices on an edge of three faces are deleted by the kernel and
        // never reported by the count.
        {"Fin", [] { return withTopology(meshtest::fin()); }, {}, {0, 1}},
        {"Torus", [] { return torus(); }, {}, {}},
        {"Moebius", [] { return moebius(); }, {}, {}},
    };
    return table;
}

class NonManifoldVertices : public ::testing::TestWithParam<NmCase>
{
};

TEST_P(NonManifoldVertices, CountMatchesTheFaceListAndTheKernelDiffersOnlyOnFins)
{
    MeshPtr m = GetParam().make();
    // The 99 is a leftover that must be gone afterwards: the comparison with counted fails if the
    // count adds to the set instead of replacing its contents.
    std::set<int> found{99};
    // One selected vertex among unselected ones shows whether the count disturbs the selection.
    // Vertex 1 has to stay selected and the vertices from 2 on have to stay clear.
    m->vert[1].SetS();
    EXPECT_EQ(CleanFilter::countNonManifoldVertices(*m, &found), int(GetParam().counted.size()));
    EXPECT_EQ(found, GetParam().counted);
    EXPECT_EQ(found, nonManifoldByFaces(*m));
    EXPECT_TRUE(m->vert[1].IsS());
    for (size_t i = 2; i < m->vert.size(); ++i)
        EXPECT_FALSE(m->vert[i].IsS());

    // Each reported vertex passes the one-vertex test too.
    std::vector<int> all(m->vert.size());
    std::iota(all.begin(), all.end(), 0);
    std::set<int> collected;
    // The check below goes one way: a vertex that was reported must also be collected. A collected
    // vertex that the count left out does not fail the test.
    CleanFilter::CollectNonManifoldVertex(*m, all, collected);
    for (int v : found)
        EXPECT_TRUE(collected.count(v)) << v;

    // The filter deletes what the count reports; the kernel also the vertices on fins.
    for (bool kernel : {false, true}) {
        // A new mesh for each pass, since the first pass has already deleted vertices from its
        // own.
        MeshPtr k = GetParam().make();
        std::set<int> deleted;
        const int before = k->vn;
        // The two expectations differ for Fin alone: the filter is to delete nothing there, the
        // kernel the two vertices 0 and 1.
        const std::set<int> &expected = kernel ? GetParam().removed : GetParam().counted;
        const int count = kernel ? core::cleanRemoveNonManifoldVertex(*k, false)
                                 : CleanFilter::RemoveNonManifoldVertex(*k, false);
        EXPECT_EQ(count, int(expected.size())) << kernel;
        // Deleted vertices keep their place in the container with a mark, so their indices can be
        // compared with the expected ones. vn counts the live ones and has to drop by the same
        // number.
        for (size_t i = 0; i < k->vert.size(); ++i)
            if (k->vert[i].IsD())
                deleted.insert(int(i));
        EXPECT_EQ(deleted, expected) << kernel;
        EXPECT_EQ(k->vn, before - int(deleted.size())) << kernel;
    }
}

// The user's selection of the other vertices survives; no live face stays selected.
TEST_P(NonManifoldVertices, RemovalKeepsTheOtherVerticesSelected)
{
    MeshPtr m = GetParam().make();
    for (size_t i = 0; i < m->vert.size(); ++i)
        m->vert[i].SetS();
    // One selected face gives the final loop something to catch. Without it, a removal that
    // ignored face selection would pass as well.
    m->face[m->face.size() - 1].SetS();
    CleanFilter::RemoveNonManifoldVertex(*m, false);
    for (size_t i = 0; i < m->vert.size(); ++i) {
        if (!m->vert[i].IsD()) {
            EXPECT_TRUE(m->vert[i].IsS()) << i;
        }
    }
    for (size_t i = 0; i < m->face.size(); ++i) {
        if (!m->face[i].IsD()) {
            EXPECT_FALSE(m->face[i].IsS()) << i;
        }
    }
}

TEST_P(NonManifoldVertices, SplittingLeavesEveryVertexManifoldAndKeepsTheFaces)
{
    MeshPtr m = GetParam().make();
    const int faces = m->fn, vertices = m->vn;
    m->face[0].SetS();
    const int added = CleanFilter::SplitNonManifoldVertex(*m, 0.0f);
    // The counted vertices in this table have two fans each, so one added vertex apiece is enough:
    // 1 for the cones, 0 for the torus and the fin.
    EXPECT_EQ(added, int(GetParam().counted.size()));
    EXPECT_TRUE(m->face[0].IsS());
    EXPECT_FALSE(m->face[1].IsS());
    EXPECT_EQ(m->fn, faces);
    EXPECT_EQ(m->vn, vertices + added);
    // The split has changed which vertex some faces use, so adjacency is marked stale before the
    // recount. The second check works from the face list and does not depend on the filter's own
    // test.
    m->dirtyTopology();
    EXPECT_EQ(CleanFilter::countNonManifoldVertices(*m), 0);
    EXPECT_TRUE(nonManifoldByFaces(*m).empty());
}

// The name becomes part of the test name, where GoogleTest accepts letters and digits but no
// spaces, and wants no repeats. New table entries have to follow that.
INSTANTIATE_TEST_SUITE_P(Fixtures, NonManifoldVertices, ::testing::ValuesIn(nmCases()),
                         [](const ::testing::TestParamInfo<NmCase> &i) { return std::string(i.param.name); });

TEST(NonManifoldVertexSplit, TheConeOfTheFirstFaceMovesToTheNewVertex)
{
    // With 0 the new vertex stays at the tip. With 0.5 it goes halfway towards the mean of the
    // barycentres of its five faces.
    for (float move : {0.0f, 0.5f}) {
        MeshPtr m = twoCones();
        // The size before the split is the index that the new vertex will get. The pointer is
        // taken after the split, once the container has grown.
        const int firstNew = int(m->vert.size());
        ASSERT_EQ(CleanFilter::SplitNonManifoldVertex(*m, move), 1);
        core::TVertex *added = &m->vert[size_t(firstNew)];
        Point3f mean(0, 0, 0);
        for (int f = 0; f < 10; ++f) {
            EXPECT_EQ(m->face[size_t(f)].V(0) == added, f < 5) << f;
            // This is the barycentre with corner 0 left out. That corner was the origin before the
            // split and adds nothing, but by now it may have moved, so including it would falsify
            // the mean.
            if (f < 5)
                mean += (m->face[size_t(f)].P(1) + m->face[size_t(f)].P(2)) / 3.0f;
        }
        mean = mean / 5.0f;
        const Point3f want = mean * move;
        EXPECT_NEAR((added->P() - want).norm(), 0.0f, 1e-5f) << move;
        EXPECT_EQ(m->vert[0].P(), Point3f(0, 0, 0));
    }
}

TEST(NonManifoldVertexSplit, LogsItsCountAlsoWhenNothingSplits)
{
    MeshPtr m = torus();
    std::string log;
    log = captureDebugLines([&] { EXPECT_EQ(CleanFilter::SplitNonManifoldVertex(*m, 0.0f), 0); });
    EXPECT_NE(log.find("Successfully split 0 non manifold vertices faces"), std::string::npos);
}

TEST(NonManifoldVertexTest, RecordsOfTheSpecialVertices)
{
    // No single field decides the verdict. The bow tie is non-manifold although its walk matched,
    // and the tip of the cones has count 0 just like the manifold hexagon centre.
    struct Row
    {
        const char *name;
        MeshPtr mesh;
        int vertex;
        bool nonManifold;
        int count;
        bool walkMatched;
    };
    const std::vector<Row> rows{
        {"bow tie", withTopology(meshtest::bowTie()), 0, true, 4, true},
        {"fan and cone", fanAndCone(), 0, true, 8, false},
        {"cones tip", twoCones(), 0, true, 0, false},
        {"cone ring", twoCones(), 1, false, 2, true},
        {"hexagon centre", withTopology(meshtest::hexagon()), 0, false, 0, true},
        {"hexagon rim", withTopology(meshtest::hexagon()), 3, false, 2, true},
        {"torus", torus(), 7, false, 0, true},
    };
    for (const Row &r : rows) {
        // A new record for each row, so a field that the test leaves unwritten cannot inherit a
        // value from the row before.
        CleanFilter::NonManifoldVertexTest test;
        EXPECT_EQ(CleanFilter::IsNonManifoldVertex(&r.mesh->vert[size_t(r.vertex)], test), r.nonManifold) << r.name;
        EXPECT_EQ(test.nonManifold, r.nonManifold) << r.name;
        EXPECT_EQ(test.count, r.count) << r.name;
        EXPECT_EQ(test.walkMatched, r.walkMatched) << r.name;
    }
}

TEST(NonManifoldVertexTest, CollectSkipsBadIndicesAndStoresEachVertexOnce)
{
    MeshPtr m = twoCones();
    std::set<int> out{42};
    // The 42 must vanish, the repeated 0 counts once, vertex 1 is manifold, and -1 and 999 lie
    // outside the mesh. That leaves one vertex.
    EXPECT_EQ(CleanFilter::CollectNonManifoldVertex(*m, {0, 0, 1, -1, 999}, out), 1);
    EXPECT_EQ(out, std::set<int>{0});
    // Faces 7 and 2 belong to different cones but meet at the tip, so vertex 0 is found twice and
    // stored once. The indices -3 and 1000 are skipped.
    EXPECT_EQ(CleanFilter::CollectNonManifoldVertexFromFaces(*m, {7, -3, 1000, 2}, out), 1);
    EXPECT_EQ(out, std::set<int>{0});
    m->deleteFace(&m->face[7]);
    m->deleteFace(&m->face[2]);
    // Deleted faces contribute no vertices, even when their indices are valid.
    EXPECT_EQ(CleanFilter::CollectNonManifoldVertexFromFaces(*m, {7, 2}, out), 0);
    // A vertex without faces is not non-manifold.
    m->addVertex(Point3f(5, 5, 5));
    m->dirtyVertexFaceTopology();
    CleanFilter::NonManifoldVertexTest test;
    EXPECT_FALSE(CleanFilter::IsNonManifoldVertex(&m->vert.back(), test));
}

} // namespace
