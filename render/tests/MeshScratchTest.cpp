// What mesh operations keep beside the mesh for a while: named per-mesh attributes,
// temporary per-vertex values and saved selections.
#include "MeshFixtures.h"
#include "mesh/MeshTempData.h"
#include <gtest/gtest.h>
#include <array>
#include <string>
#include <vector>

using namespace meshtest;
using core::MeshAllocator;
using core::TFace;
using core::TVertex;

namespace {
struct ColoredPoint
{
    float x, y, z;
    unsigned char rgba[4];
};
} // namespace

TEST(MeshPerMeshAttributes, FoundByNameAndElementSize)
{
    auto m = triangle();
    auto list = MeshAllocator::AddPerMeshAttribute<std::vector<ColoredPoint>>(*m, "SeparatrixGraph");
    ASSERT_TRUE(list.isValid());
    EXPECT_TRUE(list().empty());
    list().push_back({1, 2, 3, {4, 5, 6, 7}});
    auto count = MeshAllocator::AddPerMeshAttribute<int>(*m, "Count");
    count() = 42;

    auto found = MeshAllocator::FindPerMeshAttribute<std::vector<ColoredPoint>>(*m, "SeparatrixGraph");
    ASSERT_TRUE(found.isValid());
    ASSERT_EQ(found().size(), 1u);
    EXPECT_EQ(found()[0].rgba[3], 7);
    EXPECT_EQ(MeshAllocator::FindPerMeshAttribute<int>(*m, "Count")(), 42);
    // The lookup compares the element size as well as the name: "Count" was stored as an int, so
    // asking for it as a double yields an invalid handle.
    EXPECT_FALSE((MeshAllocator::FindPerMeshAttribute<double>(*m, "Count").isValid()));
    EXPECT_FALSE((MeshAllocator::FindPerMeshAttribute<int>(*m, "Missing").isValid()));
    // Adding again gives the attribute that is there.
    EXPECT_EQ(MeshAllocator::AddPerMeshAttribute<int>(*m, "Count")(), 42);
    // A taken name with another element size is refused instead of replaced. The list below
    // therefore still has two entries, and "Count" keeps the size of an int.
    EXPECT_FALSE((MeshAllocator::AddPerMeshAttribute<double>(*m, "Count").isValid()));
    // Beside the element attributes, listed by name and size.
    const Mesh::AttributeList listed = m->meshAttributes();
    // "Count" was added second but is listed first, ahead of "SeparatrixGraph".
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].name, "Count");
    EXPECT_EQ(listed[0].elementSize, sizeof(int));
    EXPECT_TRUE(m->vertexAttributes().empty());

    EXPECT_TRUE(MeshAllocator::DeletePerMeshAttribute(*m, "Count"));
    EXPECT_FALSE(MeshAllocator::HasPerMeshAttribute(*m, "Count"));
    // The handle was taken before Clear, so it has to notice by itself that its attribute is gone.
    m->Clear();
    EXPECT_FALSE(found.isValid());
}

TEST(MeshTempData, OneValuePerVertexSlotFromTheGivenValue)
{
    auto m = cube();
    // The values are sized by the vertex container and not by the number of live vertices, hence a
    // deletion first.
    m->deleteVertex(&m->vert[7]);
    core::PerVertexTempData<bool> seen(*m, true);
    core::PerVertexTempData<float> weight(*m, 0.5f);
    ASSERT_EQ(seen.size(), m->vert.size());
    for (TVertex &v : m->vert) {
        EXPECT_TRUE(seen[v]);
        EXPECT_EQ(weight[&v], 0.5f);
    }
    // Index, pointer and reference must reach the same slot: what is written through one is read
    // through another, 0.5 + 1.0 = 1.5 for slot 3.
    seen[size_t(3)] = false;
    weight[&m->vert[3]] += 1.0f;
    EXPECT_FALSE(seen[&m->vert[3]]);
    EXPECT_EQ(weight[size_t(3)], 1.5f);
    EXPECT_TRUE(seen[&m->vert[2]]);
    // A second init overwrites slots changed since the first, so slot 3 goes from 1.5 to 2.
    weight.init(2.0f);
    EXPECT_EQ(weight[size_t(3)], 2.0f);
}

TEST(MeshSelectionStack, PopRestoresWhatPushSaved)
{
    auto m = cube();
    // Vertex flags first, then face flags, in one vector, so a single comparison covers both
    // kinds.
    auto selection = [&m] {
        std::vector<bool> s;
        for (TVertex &v : m->vert)
            s.push_back(v.IsS());
        for (TFace &f : m->face)
            s.push_back(f.IsS());
        return s;
    };
    m->vert[1].SetS();
    m->face[4].SetS();
    const std::vector<bool> first = selection();
    core::SelectionStack stack(*m);
    stack.push();
    for (TVertex &v : m->vert)
        v.SetS();
    // The second state both gains and loses flags against the first. A pop that only set flags,
    // without clearing any, would fail.
    m->face[4].ClearS();
    m->face[0].SetS();
    const std::vector<bool> second = selection();
    stack.push();
    for (TFace &f : m->face)
        f.ClearS();
    EXPECT_EQ(stack.depth(), 2u);
    EXPECT_TRUE(stack.pop());
    EXPECT_EQ(selection(), second);
    EXPECT_TRUE(stack.pop());
    EXPECT_EQ(selection(), first);
    // Popping an empty stack returns false and must leave the selection as it is.
    EXPECT_FALSE(stack.pop());
    EXPECT_EQ(selection(), first);
}
