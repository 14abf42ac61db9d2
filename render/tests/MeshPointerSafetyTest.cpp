// What the mesh stores stays valid when its containers grow, and elements assigned across
// meshes keep their own container.
#include "MeshFixtures.h"
#include "mesh/CTriMesh.h"
#include <gtest/gtest.h>
#include <array>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

using namespace meshtest;
using core::TFace;
using core::TVertex;

namespace {

// One way to grow a mesh. The name becomes part of the test name, so it must be unique and made of
// letters, digits or underscores. movesVertices selects whose base address the test compares: the
// vertices' if true, the faces' otherwise.
struct GrowthCase
{
    std::string name;
    std::function<void(Mesh &)> grow;
    bool movesVertices;
};

// GoogleTest prints a parameter through this operator; without it a failure would show the raw
// bytes of the struct.
std::ostream &operator<<(std::ostream &out, const GrowthCase &c)
{
    return out << c.name;
}

class MeshGrowth : public ::testing::TestWithParam<GrowthCase>
{
};

// Every form of growth far enough that the container must move.
const GrowthCase kGrowthCases[] = {
    {"addVertexCount", [](Mesh &m) { m.addVertex(200000); }, true},
    {"addVertexPoint", [](Mesh &m) { m.addVertex(Point3f(1, 2, 3)); }, true},
    {"addVertexPoints", [](Mesh &m) { m.addVertex(std::vector<Point3f>(5000, Point3f(1, 1, 1))); }, true},
    {"addVertexPointers",
     [](Mesh &m) {
         // All 3000 pointers aim at a vertex inside the container being grown, so the sources
         // themselves move during the call.
         std::vector<TVertex *> own(3000, &m.vert[0]);
         m.addVertex(own);
     },
     true},
    {"appendMesh",
     [](Mesh &m) {
         // The source dies when the lambda returns, so nothing in m may go on pointing into it.
         Mesh source;
         source.addVertex(5000);
         m.addPara("append_is_dirty", false);
         Mesh::appendMesh(m, source);
     },
     true},
    {"addFaceCount", [](Mesh &m) { m.addFace(200000); }, false},
};

} // namespace

// Fills the edge and half-edge tables, grows the mesh and expects both tables to be empty, since
// entries made before the move could refer to the old storage. A rebuild must then work on the new
// addresses.
TEST_P(MeshGrowth, EmptiesTheEdgeTablesWhenTheContainerMoves)
{
    auto m = triangle();
    m->dirtyMesh(0x37);
    ASSERT_EQ(m->computeEdge(true), 3);
    ASSERT_EQ(m->computeHalfEdge(true), 3);
    // The cast gives both branches a common type, as pointers to a vertex and to a face have none
    // of their own.
    const void *oldBase = GetParam().movesVertices ? static_cast<void *>(&m->vert[0]) : &m->face[0];
    GetParam().grow(*m);
    const void *newBase = GetParam().movesVertices ? static_cast<void *>(&m->vert[0]) : &m->face[0];
    // A precondition of the test: if the container stayed in place, the checks below would say
    // nothing about moving.
    ASSERT_NE(oldBase, newBase);
    // With false the call must not rebuild the table, so the count is 0 here and returns to 3 only
    // after the call with true. The added vertices and faces contribute no edges of their own.
    EXPECT_EQ(m->computeEdge(false), 0);
    EXPECT_EQ(m->computeHalfEdge(false), 0);
    ASSERT_TRUE(m->edges().empty());
    ASSERT_TRUE(m->edgesInfo().empty());
    ASSERT_TRUE(m->halfEdgeMap().empty());
    int a = 0, b = 0;
    EXPECT_FALSE(m->getEdgeVertices(0, a, b));
    // Rebuilt on the moved elements.
    EXPECT_EQ(m->computeEdge(true), 3);
    ASSERT_TRUE(m->getEdgeVertices(0, a, b));
    // A round trip: the two ends read from edge 0 must lead back to number 0.
    EXPECT_EQ(m->isEdge(a, b), 0);
}

INSTANTIATE_TEST_SUITE_P(EveryForm, MeshGrowth, ::testing::ValuesIn(kGrowthCases),
                         [](const auto &info) { return info.param.name; });

// Assignment copies what a vertex holds, such as position, flags and mark, but not where it lives:
// container and index stay those of the target slot.
TEST(MeshElementAssignment, AVertexFromAnotherMeshKeepsItsOwnContainer)
{
    auto target = cube();
    auto source = triangle();
    target->enableVertexMark(true);
    // Radius is enabled in the target alone, so the source has no value to hand over and 0 is
    // expected after the assignment.
    target->enableVertexRadius(true);
    source->enableVertexMark(true);
    source->vert[1].IMark() = 7;
    source->vert[1].Flags() |= core::ElementFlags::Selected;
    target->vert[5] = source->vert[1];
    TVertex &v = target->vert[5];
    EXPECT_EQ(v.container(), &target->vert);
    EXPECT_EQ(v.Index(), 5u);
    EXPECT_EQ(v.P(), source->vert[1].P());
    EXPECT_TRUE(v.IsS());
    EXPECT_EQ(v.IMark(), 7);
    EXPECT_EQ(v.R(), 0.0f);
    EXPECT_EQ(source->vert[1].container(), &source->vert);
}

// A face refers to vertices and neighbours by pointer. Taking these over from the source would
// leave the target pointing into another mesh, so only data such as the normal may cross, while
// corners and adjacency remain the target's.
TEST(MeshElementAssignment, AFaceFromAnotherMeshKeepsItsContainerAndCorners)
{
    auto target = cube();
    auto source = triangle();
    target->dirtyMesh(0x37);
    source->dirtyMesh(0x37);
    // Saved before the assignment, because afterwards the old corners could no longer be told from
    // wrongly copied ones.
    const std::array<TVertex *, 3> corners = {target->face[4].V(0), target->face[4].V(1), target->face[4].V(2)};
    target->face[4] = source->face[0];
    TFace &f = target->face[4];
    EXPECT_EQ(f.container(), &target->face);
    EXPECT_EQ(f.Index(), 4u);
    EXPECT_EQ(f.N(), source->face[0].N());
    for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(f.V(j), corners[size_t(j)]);
        ASSERT_NE(f.FFp(j), nullptr);
        EXPECT_EQ(f.FFp(j)->container(), &target->face);
    }
    // The index map of the conversion reads the element's own container.
    auto converted = target->toMesh();
    EXPECT_EQ(int(converted->n_faces()), target->numFace());
}

// ---- the container's own members ----

namespace {

// The fallback of a detection pair: it applies when the call in the specialisation below does not
// compile for C. The other pairs work the same way.
template <typename C, typename = void>
struct HasEmplaceBack : std::false_type
{
};
// Chosen when emplace_back() is a valid expression from outside the class. A member that exists
// but is private or protected also counts as missing, since access is checked during substitution.
template <typename C>
struct HasEmplaceBack<C, std::void_t<decltype(std::declval<C &>().emplace_back())>> : std::true_type
{
};
template <typename C, typename = void>
struct HasInsert : std::false_type
{
};
// The probe also calls begin(), so a container without a reachable begin() would report false
// whatever its insert is like. The same holds for erase below.
template <typename C>
struct HasInsert<C, std::void_t<decltype(std::declval<C &>().insert(std::declval<C &>().begin(),
                                                                     std::declval<typename C::value_type>()))>>
    : std::true_type
{
};
template <typename C, typename = void>
struct HasErase : std::false_type
{
};
template <typename C>
struct HasErase<C, std::void_t<decltype(std::declval<C &>().erase(std::declval<C &>().begin()))>> : std::true_type
{
};
template <typename C, typename = void>
struct HasAssign : std::false_type
{
};
template <typename C>
struct HasAssign<C, std::void_t<decltype(std::declval<C &>().assign(size_t(1), std::declval<typename C::value_type>()))>>
    : std::true_type
{
};
template <typename C, typename = void>
struct HasPopBack : std::false_type
{
};
template <typename C>
struct HasPopBack<C, std::void_t<decltype(std::declval<C &>().pop_back())>> : std::true_type
{
};

// Lists which vector operations outside code can call on C. The last entry asks whether C converts
// to a pointer to its vector base: public inheritance would expose every vector member through
// that pointer, even ones hidden in C.
template <typename C>
std::vector<bool> vectorMembersReachable()
{
    return {HasEmplaceBack<C>::value, HasInsert<C>::value, HasErase<C>::value, HasAssign<C>::value,
            HasPopBack<C>::value,
            std::is_convertible<C *, std::vector<typename C::value_type> *>::value};
}

} // namespace

TEST(MeshContainerMembers, OnlyTheGrowthThatKeepsSideArraysInStepIsReachable)
{
    // One entry for each probe in vectorMembersReachable. The comparison includes the length, so a
    // new probe needs this 6 raised too.
    const std::vector<bool> none(6, false);
    EXPECT_EQ(vectorMembersReachable<core::TVertContainer>(), none);
    EXPECT_EQ(vectorMembersReachable<core::TFaceContainer>(), none);
}

// The side arrays are enabled while the mesh is empty, so their sizes of 3 and 4 can come only
// from resize and push_back. The pushed elements are built outside any container and must adopt
// the one they land in.
TEST(MeshContainerMembers, GrowthGivesNewElementsTheContainerAndTheSideArrays)
{
    Mesh m;
    m.enableVertexMark(true);
    m.enableFaceColor(true);
    m.vert.resize(2);
    m.vert.push_back(TVertex());
    m.face.resize(3);
    m.face.push_back(TFace());
    ASSERT_EQ(m.vert.marks.size(), 3u);
    ASSERT_EQ(m.face.colors.size(), 4u);
    for (size_t i = 0; i < m.vert.size(); ++i) {
        EXPECT_EQ(m.vert[i].container(), &m.vert);
        EXPECT_EQ(m.vert[i].Index(), i);
    }
    for (size_t i = 0; i < m.face.size(); ++i) {
        EXPECT_EQ(m.face[i].container(), &m.face);
        EXPECT_EQ(m.face[i].Index(), i);
    }
    const TVertex *before = m.vert.data();
    // Moves the elements without changing their number; container, index and mark must still be
    // right at the new address.
    m.vert.moveToFreshStorage();
    EXPECT_NE(m.vert.data(), before);
    EXPECT_EQ(m.vert[2].Index(), 2u);
    EXPECT_EQ(m.vert[2].IMark(), 0);
}

// ---- edges ----

TEST(MeshEdges, TheContainerHoldsTheEdgesAddedAndFollowsTheVertices)
{
    auto m = cube();
    m->dirtyMesh(0x37);
    // The cube's 12 edges plus one diagonal on each of its 6 sides. These come from the faces and
    // are kept apart from the edge container, whose count en is still 0.
    EXPECT_EQ(m->computeEdge(true), 18);
    EXPECT_EQ(m->en, 0);
    m->addVertex(std::vector<Point3f>{{5, 0, 0}, {6, 0, 0}, {7, 0, 0}});  // 8, 9, 10: no face
    // Includes a loop at vertex 2 and the edge 0-1 again in reverse. The container must keep all
    // five as given, without merging or reordering.
    const std::vector<std::pair<int, int>> added = {{0, 1}, {1, 2}, {2, 2}, {1, 0}, {10, 3}};
    // AddEdges returns the position of the first new edge; the ends are then set by hand.
    auto it = core::MeshAllocator::AddEdges(*m, added.size());
    for (size_t k = 0; k < added.size(); ++k) {
        (it + long(k))->V(0) = &m->vert[size_t(added[k].first)];
        (it + long(k))->V(1) = &m->vert[size_t(added[k].second)];
    }
    EXPECT_EQ(m->en, 5);
    EXPECT_EQ(m->computeEdge(true), 18);
    EXPECT_EQ(m->edgeCount(), 5u);

    // Growth moves the vertices, compaction shifts vertex 10 down to 9: the edges follow.
    m->addVertex(100000);
    m->deleteVertex(&m->vert[9]);
    m->compact();
    // 8 cube vertices, 3 added and 100000 grown, less the deleted one.
    ASSERT_EQ(m->vert.size(), 100010u);
    EXPECT_EQ(m->vert[9].P(), Point3f(7, 0, 0));
    std::vector<std::pair<int, int>> walked;
    if (m->en > 0)
        for (const core::TEdge &e : m->edge)
            walked.emplace_back(int(e.V(0)->Index()), int(e.V(1)->Index()));
    // Only the last edge reads differently: its end was vertex 10 and is now 9, with the same
    // position (7, 0, 0).
    const std::vector<std::pair<int, int>> expected = {{0, 1}, {1, 2}, {2, 2}, {1, 0}, {9, 3}};
    EXPECT_EQ(walked, expected);
    for (const core::TEdge &e : m->edge)
        EXPECT_EQ(e.V(0)->container(), &m->vert);
    // A vertex that only an edge uses is referenced: vertex 8 and the grown ones are not.
    EXPECT_EQ(m->countUnreferencedVertex(), 1 + 100000);
    m->Clear();
    EXPECT_EQ(m->en, 0);
    EXPECT_TRUE(m->edge.empty());
}
