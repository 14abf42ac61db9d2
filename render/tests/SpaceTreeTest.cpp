// Mesh spaces and the per-space kd-trees: which trees each dirty code rebuilds, and that a
// replaced or removed space map never leaves a tree on its old records.
#include "TriMeshFixtures.h"
#include "mesh/Mesh.h"
#include "spatial/KdTree.h"
#include "spatial/KdTreeSpace.h"
#include "spatial/OBBModel.h"
#include "spatial/ObbTreeSpace.h"
#include "spatial/SpacePartition.h"
#include <gtest/gtest.h>
#include <omp.h>
#include <map>
#include <set>
#include <vector>

using core::Point3;

namespace {

// A flat grid of 2 n n faces.
std::shared_ptr<core::Mesh> spaceGridMesh(int n, int bridgeId)
{
    // The grid has (n + 1) squared vertices one unit apart in the plane z = 0, numbered row by row
    // from the origin.
    auto m = std::make_shared<core::Mesh>();
    std::vector<Point3<float>> points;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
            points.push_back({float(i), float(j), 0.f});
    std::vector<int> corners;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            // The lower left vertex of the cell. Its two triangles share the diagonal from a to a
            // + n + 2; for n = 8 the first cell gives 0, 1, 10 and 0, 10, 9.
            const int a = j * (n + 1) + i;
            corners.insert(corners.end(), {a, a + 1, a + n + 2, a, a + n + 2, a + n + 1});
        }
    m->addVertex(points);
    m->addFace(corners);
    // The space map of a mesh is registered under this number written as text: a mesh made with 61
    // finds the map set for "61". Two live meshes with one number would share a map.
    m->addPara("BridgeId", bridgeId);
    return m;
}

// Spaces 0..count-1 over consecutive runs of faces.
std::shared_ptr<SpaceMap> spaceRuns(core::Mesh &mesh, int count)
{
    // Nothing is registered here; the caller hands the map to SetSpaceMap. Each record keeps the
    // address of the mesh, so the mesh must outlive any use of the records.
    auto map = std::make_shared<SpaceMap>();
    const int faces = int(mesh.face.size());
    for (int s = 0; s < count; ++s) {
        auto space = std::make_shared<SpaceInfo>();
        space->id = s;
        space->mesh = &mesh;
        // Each run ends where the next begins, as both bounds come from the same integer formula,
        // so no face is lost or doubled even when count does not divide the faces. 128 faces in 4
        // runs give 0-31, 32-63, 64-95 and 96-127.
        for (int f = s * faces / count; f < (s + 1) * faces / count; ++f)
            space->faceSet.insert(f);
        (*map)[s] = space;
    }
    return map;
}

// Tree triangle counts by the id of their space.
std::map<int, size_t> trianglesBySpace(const KdTreeSpace &spaces)
{
    // Reads the id through the record pointer, so the record must still be alive; the tests
    // compare the addresses before they call this. A whole-mesh tree has no record and is listed
    // under -1.
    std::map<int, size_t> out;
    for (const auto &tree : spaces.kdTrees())
        out[tree->space() ? tree->space()->id : -1] = tree->triangles().size();
    return out;
}

// Addresses rather than ids: a replacement map uses the same ids again, so ids alone could not
// show that a tree still points at an old record.
std::set<const SpaceInfo *> spaceRecordsOf(const SpaceMap &map)
{
    std::set<const SpaceInfo *> out;
    for (const auto &entry : map)
        out.insert(entry.second.get());
    return out;
}

// Copies the pointers without following them, so it can be called even when a tree might hold a
// record that is gone.
std::set<const SpaceInfo *> spaceTreeRecords(const KdTreeSpace &spaces)
{
    std::set<const SpaceInfo *> out;
    for (const auto &tree : spaces.kdTrees())
        out.insert(tree->space());
    return out;
}

// One update round: leaves the code on the mesh, lets the trees read it, and checks that the build
// took the key away. A code left behind would be acted on again at the next build.
void runSpaceUpdate(KdTreeSpace &spaces, core::Mesh &mesh, int code)
{
    mesh.addPara("__DirtySpaceKdTree__", code);
    spaces.build();
    EXPECT_FALSE(mesh.exist("__DirtySpaceKdTree__"));
}

// Model face counts by the id of their space (-1 the whole mesh); unbuilt models count -1.
std::map<int, int> obbFacesBySpace(const ObbTreeSpace &spaces)
{
    std::map<int, int> out;
    for (const auto &model : spaces.models())
        out[model->space() ? model->space()->id : -1] = model->isBuilt() ? model->numFaces() : -1;
    return out;
}

std::set<const SpaceInfo *> obbModelRecords(const ObbTreeSpace &spaces)
{
    std::set<const SpaceInfo *> out;
    for (const auto &model : spaces.models())
        out.insert(model->space());
    return out;
}

// The same round with the key of the OBB consumer. The two kinds of index have separate keys, so
// one build does not use up the other's code.
void runObbSpaceUpdate(ObbTreeSpace &spaces, core::Mesh &mesh, int code)
{
    mesh.addPara("__DirtySpaceObbTree__", code);
    spaces.build();
    EXPECT_FALSE(mesh.exist("__DirtySpaceObbTree__"));
}

// Runs each test with a given number of OpenMP threads. The expectations are the same for all, so
// building in parallel must not change which trees exist or what they hold.
class SpaceCodes : public ::testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        m_threads = omp_get_max_threads();
        omp_set_num_threads(GetParam());
    }
    void TearDown() override
    {
        // The thread count is global to the process; without this, later tests would run with the
        // parameter of the last case.
        omp_set_num_threads(m_threads);
        // The registry is static and outlives the test. A map left in it would point at a
        // destroyed mesh and be found by the next mesh numbered 61.
        SpacePartition::SetSpaceMap("61", nullptr);
    }
    int m_threads = 1;
};

TEST_P(SpaceCodes, EachCodeRebuildsExactlyItsTrees)
{
    auto mesh = spaceGridMesh(8, 61); // 128 faces
    auto map = spaceRuns(*mesh, 4);
    SpacePartition::SetSpaceMap("61", map);
    // The mesh already has spaces, so construction makes no tree; the trees wait for a code.
    KdTreeSpace spaces(mesh.get());
    EXPECT_TRUE(spaces.kdTrees().empty());
    spaces.build();
    EXPECT_TRUE(spaces.kdTrees().empty()); // no code yet

    runSpaceUpdate(spaces, *mesh, 1);
    EXPECT_EQ(spaceTreeRecords(spaces), spaceRecordsOf(*map));
    EXPECT_EQ(trianglesBySpace(spaces), (std::map<int, size_t>{{0, 32}, {1, 32}, {2, 32}, {3, 32}}));

    // Shrinks each space by one face and raises its flag. The changed size is the probe: a tree
    // that was rebuilt has 31 triangles, one that was left alone still has 32.
    for (auto &entry : *map) {
        entry.second->faceSet.erase(entry.second->faceSet.begin());
        entry.second->kdTreeDirty = true;
    }
    runSpaceUpdate(spaces, *mesh, 2);
    EXPECT_EQ(trianglesBySpace(spaces), (std::map<int, size_t>{{0, 31}, {1, 31}, {2, 31}, {3, 31}}));
    for (auto &entry : *map)
        EXPECT_FALSE(entry.second->kdTreeDirty);

    // Each space loses a further face, but two of them alone are flagged, so a tree's count and
    // the size of its set can now differ.
    for (auto &entry : *map)
        entry.second->faceSet.erase(entry.second->faceSet.begin());
    (*map)[1]->kdTreeDirty = true;
    (*map)[3]->kdTreeDirty = true;
    runSpaceUpdate(spaces, *mesh, 3);
    // Code 3 rebuilds the flagged spaces: 1 and 3 go to 30. Spaces 0 and 2 hold 30 faces as well,
    // yet their trees still show 31, which proves they were not touched.
    EXPECT_EQ(trianglesBySpace(spaces), (std::map<int, size_t>{{0, 31}, {1, 30}, {2, 31}, {3, 30}}));
    for (auto &entry : *map)
        EXPECT_FALSE(entry.second->kdTreeDirty);

    // Another value only goes away; code 1 keeps the spaces' flags.
    (*map)[2]->kdTreeDirty = true;
    // An unknown code is taken off the mesh and rebuilds nothing: the tree of space 2 stays at 31
    // although its flag is up.
    runSpaceUpdate(spaces, *mesh, 9);
    EXPECT_EQ(trianglesBySpace(spaces).at(2), 31u);
    runSpaceUpdate(spaces, *mesh, 1);
    EXPECT_EQ(trianglesBySpace(spaces), (std::map<int, size_t>{{0, 30}, {1, 30}, {2, 30}, {3, 30}}));
    // Codes 2 and 3 lower the flags of what they rebuild, code 1 does not. After a code 1 the flag
    // is still up, and a later code 3 would build this space once more.
    EXPECT_TRUE((*map)[2]->kdTreeDirty);
}

TEST_P(SpaceCodes, ReplacedMapIsNeverReadThroughOldTrees)
{
    auto mesh = spaceGridMesh(8, 61);
    // Made while the mesh has no spaces: one whole-mesh tree.
    KdTreeSpace spaces(mesh.get());
    // The whole-mesh form needs no code to be built.
    spaces.build();
    ASSERT_EQ(spaces.kdTrees().size(), 1u);
    EXPECT_EQ(spaces.kdTrees()[0]->space(), nullptr);
    EXPECT_EQ(spaces.kdTrees()[0]->triangles().size(), 128u);

    // Spaces arrive and a local dirt overwrites the pending 1 before any update read it.
    SpacePartition::SetSpaceMap("61", spaceRuns(*mesh, 2));
    // No flag was raised by hand and the code is the local one, yet a tree is needed for each new
    // space. The build has to notice that its trees do not match the map, whatever the code says.
    runSpaceUpdate(spaces, *mesh, 3);
    EXPECT_EQ(spaceTreeRecords(spaces), spaceRecordsOf(*SpacePartition::FindSpaceMap(mesh.get())));

    // The map is replaced; the only owner of the old records is gone before the next update.
    SpacePartition::SetSpaceMap("61", spaceRuns(*mesh, 4));
    // The four new records were made while the old map was still registered, so none of them can
    // sit at an old address. That is what makes the pointer comparison below meaningful.
    runSpaceUpdate(spaces, *mesh, 3);
    EXPECT_EQ(spaceTreeRecords(spaces), spaceRecordsOf(*SpacePartition::FindSpaceMap(mesh.get())));
    EXPECT_EQ(trianglesBySpace(spaces), (std::map<int, size_t>{{0, 32}, {1, 32}, {2, 32}, {3, 32}}));

    // Removed: back to one whole-mesh tree, even with a code pending.
    SpacePartition::SetSpaceMap("61", nullptr);
    mesh->addPara("__DirtySpaceKdTree__", 3);
    // Built directly and not by the helper, since the helper also demands that the key is gone,
    // and nothing is claimed about that here.
    spaces.build();
    ASSERT_EQ(spaces.kdTrees().size(), 1u);
    EXPECT_EQ(spaces.kdTrees()[0]->space(), nullptr);
    EXPECT_EQ(spaces.kdTrees()[0]->triangles().size(), 128u);
}

TEST_P(SpaceCodes, EachCodeRebuildsExactlyItsObbModels)
{
    auto mesh = spaceGridMesh(8, 61); // 128 faces
    auto map = spaceRuns(*mesh, 4);
    SpacePartition::SetSpaceMap("61", map);
    ObbTreeSpace spaces(mesh.get());
    EXPECT_TRUE(spaces.models().empty());
    spaces.build();
    EXPECT_TRUE(spaces.models().empty()); // no code yet

    // An unbuilt model would be listed as -1, so the counts of 32 also show that the models were
    // built.
    runObbSpaceUpdate(spaces, *mesh, 1);
    EXPECT_EQ(obbModelRecords(spaces), spaceRecordsOf(*map));
    EXPECT_EQ(obbFacesBySpace(spaces), (std::map<int, int>{{0, 32}, {1, 32}, {2, 32}, {3, 32}}));

    for (auto &entry : *map) {
        entry.second->faceSet.erase(entry.second->faceSet.begin());
        entry.second->obbTreeDirty = true;
    }
    runObbSpaceUpdate(spaces, *mesh, 2);
    EXPECT_EQ(obbFacesBySpace(spaces), (std::map<int, int>{{0, 31}, {1, 31}, {2, 31}, {3, 31}}));
    for (auto &entry : *map)
        EXPECT_FALSE(entry.second->obbTreeDirty);

    for (auto &entry : *map)
        entry.second->faceSet.erase(entry.second->faceSet.begin());
    (*map)[0]->obbTreeDirty = true;
    (*map)[3]->obbTreeDirty = true;
    (*map)[2]->kdTreeDirty = true; // another consumer's flag
    runObbSpaceUpdate(spaces, *mesh, 3);
    // Spaces 0 and 3 are flagged and drop to 30. Space 2 has the kd flag alone, so its model stays
    // at 31, and the check below shows that the build leaves that flag up for its own consumer.
    EXPECT_EQ(obbFacesBySpace(spaces), (std::map<int, int>{{0, 30}, {1, 31}, {2, 31}, {3, 30}}));
    for (auto &entry : *map)
        EXPECT_FALSE(entry.second->obbTreeDirty);
    EXPECT_TRUE((*map)[2]->kdTreeDirty);

    (*map)[1]->obbTreeDirty = true;
    // As with the kd-trees, code 9 is removed without effect, and the code 1 that follows brings
    // all four models to 30.
    runObbSpaceUpdate(spaces, *mesh, 9);
    EXPECT_EQ(obbFacesBySpace(spaces).at(1), 31);
    runObbSpaceUpdate(spaces, *mesh, 1);
    EXPECT_EQ(obbFacesBySpace(spaces), (std::map<int, int>{{0, 30}, {1, 30}, {2, 30}, {3, 30}}));
}

TEST_P(SpaceCodes, ObbModelsNeverReadARemovedRecord)
{
    auto mesh = spaceGridMesh(8, 61);
    // Made while the mesh has no spaces: one whole-mesh model, rebuilt at every build.
    ObbTreeSpace spaces(mesh.get());
    // Without spaces the single model exists from construction on, whereas with spaces the list
    // starts empty.
    ASSERT_EQ(spaces.models().size(), 1u);
    EXPECT_EQ(spaces.models()[0]->getName(), QString("ObbModel"));
    spaces.build();
    EXPECT_EQ(obbFacesBySpace(spaces), (std::map<int, int>{{-1, 128}}));

    // Spaces arrive with a rebuild or a local code in place of the 1: the whole-mesh model
    // gives way to one model per space.
    for (int code : {2, 3}) {
        SpacePartition::SetSpaceMap("61", spaceRuns(*mesh, 2));
        runObbSpaceUpdate(spaces, *mesh, code);
        EXPECT_EQ(obbModelRecords(spaces), spaceRecordsOf(*SpacePartition::FindSpaceMap(mesh.get()))) << code;
        EXPECT_EQ(obbFacesBySpace(spaces), (std::map<int, int>{{0, 64}, {1, 64}})) << code;

        // Brings the models into a settled state with two live records, so the replacement below
        // meets trees that were right a moment ago.
        runObbSpaceUpdate(spaces, *mesh, 1);
        ASSERT_EQ(obbFacesBySpace(spaces), (std::map<int, int>{{0, 64}, {1, 64}})) << code;

        // The map is replaced and its only owner drops the old records before the next update.
        SpacePartition::SetSpaceMap("61", spaceRuns(*mesh, 4));
        (*SpacePartition::FindSpaceMap(mesh.get()))[1]->obbTreeDirty = true;
        // Space 1 alone is flagged, but four new models of 32 faces are expected under either
        // code: once the records have changed, the flags do not limit what is rebuilt.
        runObbSpaceUpdate(spaces, *mesh, code);
        EXPECT_EQ(obbModelRecords(spaces), spaceRecordsOf(*SpacePartition::FindSpaceMap(mesh.get()))) << code;
        EXPECT_EQ(obbFacesBySpace(spaces), (std::map<int, int>{{0, 32}, {1, 32}, {2, 32}, {3, 32}})) << code;

        // Removed: back to one whole-mesh model, even with a code pending.
        SpacePartition::SetSpaceMap("61", nullptr);
        // The round ends without a map, so the next code starts from the same whole-mesh state as
        // the first.
        mesh->addPara("__DirtySpaceObbTree__", code);
        spaces.build();
        EXPECT_EQ(obbModelRecords(spaces), (std::set<const SpaceInfo *>{nullptr})) << code;
        EXPECT_EQ(obbFacesBySpace(spaces), (std::map<int, int>{{-1, 128}})) << code;
    }
}

// No space service is registered for triangle meshes: one whole-mesh model, rebuilt at every
// build, and the pending code stays for a consumer that has spaces.
TEST(ObbTreeSpaceTri, WholeModelWithoutASpaceService)
{
    auto tri = trimeshtest::triCube();
    ObbTreeSpace spaces(tri.get());
    EXPECT_EQ(spaces.getName(), QString("ObbTreeSpaceT"));
    EXPECT_EQ(spaces.type(), 5);
    ASSERT_EQ(spaces.models().size(), 1u);
    // The model is made with the index but not built; the listing below would show -1 without the
    // build call.
    EXPECT_FALSE(spaces.models()[0]->isBuilt());
    tri->addPara("__DirtySpaceObbTree__", 2);
    EXPECT_TRUE(spaces.build());
    EXPECT_EQ(obbFacesBySpace(spaces), (std::map<int, int>{{-1, 12}}));
    // Here, unlike in the rounds above, the key must survive the build.
    EXPECT_TRUE(tri->exist("__DirtySpaceObbTree__"));
}

// One thread gives the serial order, four give each of the four spaces a chance of its own thread.
INSTANTIATE_TEST_SUITE_P(Threads, SpaceCodes, ::testing::Values(1, 4));

// ---- the space partition ----

class SpacePartitionTest : public ::testing::Test
{
protected:
    // Removes the maps of both meshes used below. It also runs after a failed ASSERT, so no record
    // stays behind with a pointer to a destroyed mesh.
    void TearDown() override
    {
        SpacePartition::SetSpaceMap("62", nullptr);
        SpacePartition::SetSpaceMap("63", nullptr);
    }
};

TEST_F(SpacePartitionTest, AutoSpacesHoldEveryFaceOnceAndAnnounceThemselves)
{
    auto mesh = spaceGridMesh(10, 62);
    auto map = SpacePartition::CreateSpaceAuto(mesh.get(), 4);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(SpacePartition::FindSpaceMap(mesh.get()), map);
    // Counts for each face how many spaces hold it. As many keys as faces means none is missing,
    // and a count of one for each means none is shared.
    std::map<int, int> holders;
    for (auto &entry : *map) {
        EXPECT_EQ(entry.second->id, entry.first);
        // Spaces made without child meshes have a negative radius.
        EXPECT_LT(entry.second->radius, 0.f);
        for (int f : entry.second->faceSet)
            ++holders[f];
    }
    EXPECT_EQ(holders.size(), mesh->face.size());
    for (auto &h : holders)
        EXPECT_EQ(h.second, 1);
    // Creation also sets up the consumers: a switch that selects the per-space form of each index,
    // and a pending code 1 so that each builds its trees at the next chance.
    for (const char *key : {"__UseKdTreeSpace__", "__UseObbTreeSpace__", "__UseRenderSpace__", "__UseDepthMapSpace__"})
        EXPECT_TRUE(mesh->valueBool(key)) << key;
    for (const char *key : {"__DirtySpaceKdTree__", "__DirtySpaceObbTree__", "__DirtySpaceRender__", "__DirtySpaceDepthMap__"})
        EXPECT_EQ(mesh->valueInt(key), 1) << key;

    // The kd consumer takes its key, the other consumers' keys stay.
    KdTreeSpace spaces(mesh.get());
    spaces.build();
    EXPECT_FALSE(mesh->exist("__DirtySpaceKdTree__"));
    EXPECT_TRUE(mesh->exist("__DirtySpaceRender__"));
    EXPECT_EQ(spaces.kdTrees().size(), map->size());

    // Without a list of faces the change may be anywhere, so all spaces are flagged and the code
    // is 2.
    SpacePartition::DirtySpaceMap(mesh.get());
    EXPECT_EQ(mesh->valueInt("__DirtySpaceKdTree__"), 2);
    for (auto &entry : *map)
        EXPECT_TRUE(entry.second->kdTreeDirty && entry.second->renderDirty);

    // One part is the whole mesh.
    auto one = SpacePartition::CreateSpaceAuto(mesh.get(), 1);
    ASSERT_NE(one, nullptr);
    ASSERT_EQ(one->size(), 1u);
    EXPECT_EQ(one->begin()->second->faceSet.size(), mesh->face.size());
}

TEST_F(SpacePartitionTest, RefusedCreationsKeepTheMapAndItsTrees)
{
    auto mesh = spaceGridMesh(6, 63);
    auto map = SpacePartition::CreateSpaceAuto(mesh.get(), 3);
    ASSERT_NE(map, nullptr);
    auto child = spaceGridMesh(2, 0);
    // A refused creation returns null and must do so before it touches the registry, as callers
    // still hold trees on the records of the earlier map.
    EXPECT_EQ(SpacePartition::CreateSpace(mesh.get(), {SpaceChildMeshInfo{0, 5, child, 0}}, 1.f, nullptr), nullptr);
    EXPECT_EQ(SpacePartition::FindSpaceMap(mesh.get()), map);
    EXPECT_EQ(SpacePartition::CreateSpaceAuto(mesh.get(), 256), nullptr);
    EXPECT_EQ(SpacePartition::FindSpaceMap(mesh.get()), map);

    // A mesh whose BridgeId is 0 gets no map, and nothing is registered for it.
    auto noBridge = spaceGridMesh(2, 0);
    EXPECT_EQ(SpacePartition::CreateSpaceAuto(noBridge.get(), 3), nullptr);
    EXPECT_EQ(SpacePartition::FindSpaceMap(noBridge.get()), nullptr);
}

TEST_F(SpacePartitionTest, ChildSpheresCoverEveryFace)
{
    auto mesh = spaceGridMesh(10, 62);
    // The two child triangles lie in opposite corners of the 10 by 10 grid, so a point near one is
    // far from the other.
    auto left = std::make_shared<core::Mesh>();
    left->addVertex(std::vector<Point3<float>>{{1, 1, 0}, {3, 1, 0}, {1, 3, 0}});
    left->addFace(0, 1, 2);
    auto right = std::make_shared<core::Mesh>();
    right->addVertex(std::vector<Point3<float>>{{7, 7, 0}, {9, 7, 0}, {7, 9, 0}});
    right->addFace(0, 1, 2);
    auto map = SpacePartition::CreateSpace(mesh.get(), {{0, 11, left, 0}, {1, 12, right, 0}}, 1.f, nullptr);
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(map->size(), 2u);
    EXPECT_EQ((*map)[0]->sourceId, 11);
    EXPECT_EQ((*map)[1]->sourceId, 12);
    // A set of the union, not a count per face: the spaces may overlap here, and the claim is that
    // no face is left out, not that it has a single holder.
    std::set<int> covered;
    for (auto &entry : *map)
        covered.insert(entry.second->faceSet.begin(), entry.second->faceSet.end());
    EXPECT_EQ(covered.size(), mesh->face.size());
    // Starts with a number that is no face, to show that the result replaces what the caller had
    // in the set.
    std::unordered_set<int> missing{-5};
    EXPECT_EQ(SpacePartition::CheckSpace(mesh.get(), missing, nullptr), 0);
    EXPECT_TRUE(missing.empty());

    // An added face inside a sphere joins it, and its corners join the space's filled vertex
    // set; it marks that space for every consumer; the code is 3.
    mesh->removePara("__DirtySpaceKdTree__");
    for (auto &entry : *map) {
        entry.second->kdTreeDirty = entry.second->normalSplitDirty = false;
        // The sets are filled with one known vertex, so an addition is told apart from a set built
        // anew: vertex 0 must still be there afterwards.
        entry.second->vertexSet = {0};
    }
    mesh->addVertex(std::vector<Point3<float>>{{1.5f, 1.5f, 0}, {1.6f, 1.5f, 0}, {1.5f, 1.6f, 0}});
    // Taken after the vertices are added, so the new corners are n - 3 to n - 1 and the new face
    // is the last one.
    const int n = int(mesh->vert.size());
    mesh->addFace(n - 3, n - 2, n - 1);
    const int added = int(mesh->face.size()) - 1;
    SpacePartition::DirtySpaceMap(mesh.get(), {added}, {});
    EXPECT_TRUE((*map)[0]->faceSet.count(added));
    EXPECT_TRUE((*map)[0]->kdTreeDirty);
    EXPECT_FALSE((*map)[1]->kdTreeDirty);
    EXPECT_TRUE((*map)[0]->normalSplitDirty);
    EXPECT_FALSE((*map)[1]->normalSplitDirty);
    // The three corners join vertex 0 in the space that took the face; the other space keeps its
    // set as it was.
    EXPECT_EQ((*map)[0]->vertexSet, (std::set<int>{0, n - 3, n - 2, n - 1}));
    EXPECT_EQ((*map)[1]->vertexSet, std::set<int>{0});
    EXPECT_EQ(mesh->valueInt("__DirtySpaceKdTree__"), 3);
}

} // namespace
