// Removal of whole connected components by size, by diameter, and all but the largest.
#include "CleanFilterFixtures.h"
#include "foundation/Notify.h"
#include "meshproc/CleanFilter.h"
#include <gtest/gtest.h>
#include <random>
#include <string>

namespace {

using core::CleanFilter;
using namespace cleantest;

// An icosahedron of radius about 1.9 and three small stray triangles.
MeshPtr sphereAndStrays()
{
    MeshPtr m = icosahedron();
    for (int k = 0; k < 3; ++k) {
        // The strays sit at x = 5, 7 and 9 and are 0.1 wide, so they share no edge with the sphere
        // or each other: four components in all.
        const float x = 5.0f + 2.0f * float(k);
        m->addVertex(std::vector<Point3f>{{x, 0, 0}, {x + 0.1f, 0, 0}, {x, 0.1f, 0}});
        // Index of the first of the three vertices just added: 12 for the first stray, after the
        // icosahedron's 0 to 11.
        const int b = m->vn - 3;
        m->addFace(b, b + 1, b + 2);
    }
    // The topology is marked dirty after the last face is added, so links made earlier are not
    // relied on.
    return withTopology(m);
}

TEST(ComponentRemoval, KeepLargestDropsTheStraysAndKeepsTies)
{
    MeshPtr m = sphereAndStrays();
    // The return value is the number of components removed. The strays' nine vertices must go with
    // their faces, from 21 down to 12.
    EXPECT_EQ(CleanFilter::keepLargestComponent(m.get()), 3);
    EXPECT_EQ(m->fn, 20);
    EXPECT_EQ(m->vn, 12);
    EXPECT_EQ(componentsByFaces(*m), 1);
    EXPECT_FALSE(m->face.IsMarkEnabled());

    // Two components of one face each: neither is larger, so both stay and the result is 0.
    MeshPtr pair = meshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 0, 0}, {6, 0, 0}, {5, 1, 0}}, {0, 1, 2, 3, 4, 5});
    EXPECT_EQ(CleanFilter::keepLargestComponent(pair.get()), 0);
    EXPECT_EQ(pair->fn, 2);
}

TEST(ComponentRemoval, BySizeReportsTotalAndRemovedAndLogsThem)
{
    MeshPtr m = sphereAndStrays();
    CleanFilter::ComponentResult r;
    // The result is assigned inside the lambda because captureDebugLines returns the log text, not
    // what the call returned.
    const std::string log = captureDebugLines([&] { r = CleanFilter::removeSmallComponentsBySize(m.get(), 2); });
    // The pair is the total found, then the number removed. The strays have 1 face each, below the
    // minimum of 2.
    EXPECT_EQ(r, (CleanFilter::ComponentResult{4, 3}));
    EXPECT_NE(log.find("    Removed 3 connected components out of 4 [BorderCount]"), std::string::npos);
    EXPECT_EQ(m->fn, 20);
    EXPECT_EQ(m->vn, 12);

    MeshPtr keep = sphereAndStrays();
    // The comparison is strict: a component of exactly the given size stays, so a minimum of 1
    // removes nothing.
    EXPECT_EQ(CleanFilter::RemoveSmallConnectedComponentsSize(*keep, 1), (CleanFilter::ComponentResult{4, 0}));
    EXPECT_EQ(keep->fn, 23);
}

TEST(ComponentRemoval, ByDiameterZeroUsesATenthOfTheBox)
{
    // A 10 mm part and a 0.5 mm part.
    MeshPtr m = icosahedron(10.0f / (2.0f * 1.902f));
    // An icosahedron of scale 1 has a radius of about 1.902, so dividing the wanted diameter by
    // twice that gives the scale, here about 0.13.
    MeshPtr small = icosahedron(0.5f / (2.0f * 1.902f), Point3f(3, 3, 3));
    Mesh::appendMesh(*m, *small);
    m->dirtyTopology();
    // Confirms by a count that does not use the filter that the two parts really are separate
    // before one is removed.
    ASSERT_EQ(componentsByFaces(*m), 2);
    CleanFilter::ComponentResult r;
    // A tenth of the whole box is about 0.85 by its side or 1.47 by its diagonal. The small part's
    // box stays below both and the large part's above both, so only the small one goes.
    const std::string log = captureDebugLines([&] { r = CleanFilter::removeSmallComponentsByDiameter(m.get(), 0.0f); });
    EXPECT_EQ(r, (CleanFilter::ComponentResult{2, 1}));
    EXPECT_NE(log.find("    Removed 1 connected components out of 2 [Bounding]"), std::string::npos);
    EXPECT_EQ(m->fn, 20);

    MeshPtr huge = sphereAndStrays();
    // The reverse filter: the sphere, about 3.8 across, exceeds 1 and is removed, while the strays
    // stay with their 3 faces and 9 vertices.
    EXPECT_EQ(CleanFilter::removeHugeComponentsByDiameter(huge.get(), 1.0f), (CleanFilter::ComponentResult{4, 1}));
    EXPECT_EQ(huge->fn, 3);
    EXPECT_EQ(huge->vn, 9);
}

TEST(ComponentRemoval, RefusedAndEmptyMeshes)
{
    // A refusal is told apart from a run that found nothing by -1 in both fields.
    const CleanFilter::ComponentResult refused{-1, -1}, none{0, 0};
    EXPECT_EQ(CleanFilter::removeHugeComponentsByDiameter(nullptr, 1.0f), refused);
    EXPECT_EQ(CleanFilter::removeSmallComponentsByDiameter(nullptr, 1.0f), refused);
    EXPECT_EQ(CleanFilter::removeSmallComponentsBySize(nullptr, 1), refused);
    Mesh empty;
    EXPECT_EQ(CleanFilter::removeSmallComponentsByDiameter(&empty, 1.0f), refused);
    EXPECT_EQ(CleanFilter::removeSmallComponentsBySize(&empty, 1), refused);
    // An empty mesh is not treated alike by all filters: the two that remove small components
    // refuse it, while this one and keepLargestComponent report zero removed.
    EXPECT_EQ(CleanFilter::removeHugeComponentsByDiameter(&empty, 1.0f), none);
    EXPECT_EQ(CleanFilter::keepLargestComponent(&empty), 0);
}

// The flood as it walked the face records before, kept to check the indexed walk against.
int recordFloodComponents(Mesh &m, CleanFilter::ComponentList &components)
{
    // Deleted faces and faces lacking a corner neither start a component nor let the walk pass
    // through them.
    const auto usable = [](const core::TFace &f) { return !f.IsD() && f.V(0) && f.V(1) && f.V(2); };
    components.clear();
    for (core::TFace &f : m.face)
        f.ClearS();
    std::vector<core::TFace *> stack;
    for (core::TFace &f : m.face) {
        if (!usable(f) || f.IsS())
            continue;
        // The flag is set when a face is put on the stack, not when it is taken off, so a face
        // reached by several edges is stacked and counted once.
        f.SetS();
        int count = 0;
        stack.assign(1, &f);
        while (!stack.empty()) {
            core::TFace *g = stack.back();
            stack.pop_back();
            ++count;
            for (int j = 0; j < 3; ++j) {
                // A face linked to itself is a border edge. Links are followed in their own
                // direction only, so if A points to B but not back, starting at A gives one
                // component of 2 and starting at B gives two of 1.
                core::TFace *h = g->FFp(j);
                if (!h || h == g || !usable(*h) || h->IsS())
                    continue;
                h->SetS();
                stack.push_back(h);
            }
        }
        // A component is recorded with its first face in mesh order, so both the counts and the
        // order of the list are fixed by the face array.
        components.emplace_back(count, &f);
    }
    return int(components.size());
}

// Triangles on a few random corners: repeated corners, shared edges of many faces, duplicates.
MeshPtr randomSoup(unsigned seed, int vertices, int faces)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> corner(0, vertices - 1);
    std::uniform_real_distribution<float> at(-1.0f, 1.0f);
    std::vector<Point3f> p;
    for (int i = 0; i < vertices; ++i)
        p.emplace_back(at(rng), at(rng), at(rng));
    std::vector<int> c;
    // Corners are drawn independently, so a face may use one vertex twice. Few vertices with many
    // faces, as in DenseSoup, give edges shared by many faces.
    for (int i = 0; i < 3 * faces; ++i)
        c.push_back(corner(rng));
    return meshOf(p, c);
}

// Eight faces on one edge, a closed fan round one vertex, and the tip of a second fan on it.
MeshPtr nonManifoldFans()
{
    std::vector<Point3f> p{{0, 0, 0}, {1, 0, 0}};
    std::vector<int> c;
    for (int k = 0; k < 8; ++k) {
        const float a = 6.2831853f * float(k) / 8.0f;
        p.emplace_back(0.5f, std::cos(a), std::sin(a));
        // The new vertex is the last one, index 2 for k = 0 up to 9 for k = 7; the edge from 0 to
        // 1 is common to all eight faces.
        c.insert(c.end(), {0, 1, int(p.size()) - 1});
    }
    // Both cones have vertex 0 as their tip but share no edge with the fan or each other, so links
    // over edges must not join them.
    appendCone(p, c, 0, 6, 1.0f);
    appendCone(p, c, 0, 5, -1.0f);
    return meshOf(p, c);
}

// Lone triangles, some of them repeated, between two closed parts.
MeshPtr isolatedFaces()
{
    MeshPtr m = icosahedron();
    for (int k = 0; k < 40; ++k) {
        const float x = 4.0f + float(k);
        m->addVertex(std::vector<Point3f>{{x, 0, 0}, {x + 0.5f, 0, 0}, {x, 0.5f, 0}});
        const int b = m->vn - 3;
        m->addFace(b, b + 1, b + 2);
        // Happens for k = 0, 7, 14, 21, 28 and 35: six exact duplicates, which share all three
        // edges with the face before.
        if (k % 7 == 0)
            m->addFace(b, b + 1, b + 2);
    }
    Mesh::appendMesh(*m, *torus(10, 7));
    return withTopology(m);
}

// Every fifth face deleted after the links were made, so neighbours still point at them.
MeshPtr deletedFaces()
{
    MeshPtr m = torus(16, 9);
    Mesh::appendMesh(*m, *randomSoup(7, 25, 60));
    m = withTopology(m);
    // The deletion comes after withTopology and is not followed by another call, as the case
    // depends on links that lead to deleted faces.
    for (size_t i = 0; i < m->face.size(); i += 5)
        m->deleteFace(&m->face[i]);
    return m;
}

// Links made one-way, pointed at a face itself, cut, or at a far face; corners taken away.
MeshPtr brokenLinks()
{
    MeshPtr m = randomSoup(11, 60, 150);
    Mesh::appendMesh(*m, *torus(8, 5));
    m = withTopology(m);
    std::mt19937 rng(83);
    std::uniform_int_distribution<size_t> any(0, m->face.size() - 1);
    std::uniform_int_distribution<int> edge(0, 2), kind(0, 3);
    for (int k = 0; k < 60; ++k) {
        core::TFace &f = m->face[any(rng)];
        const int e = edge(rng);
        // Only one side of a link is changed, so the face on the other side may still point back.
        // The last kind makes the face unusable while its neighbours keep their links to it.
        switch (kind(rng)) {
        case 0: f.FFp(e) = &m->face[any(rng)]; break;
        case 1: f.FFp(e) = &f; break;
        case 2: f.FFp(e) = nullptr; break;
        default: f.V(e) = nullptr; break;
        }
    }
    return m;
}

// The name becomes the end of the test's name. make is a plain function pointer, which the lambdas
// in floodCases convert to because they capture nothing.
struct FloodCase
{
    const char *name;
    MeshPtr (*make)();
};

class ComponentAgreement : public ::testing::TestWithParam<FloodCase>
{
};

TEST_P(ComponentAgreement, SameComponentsInTheSameOrderAsTheRecordFlood)
{
    MeshPtr m = GetParam().make();
    CleanFilter::ComponentList before;
    // Runs first, since it leaves in the selection flags the pattern that the indexed walk has to
    // reproduce.
    const int expected = recordFloodComponents(*m, before);
    std::vector<bool> selected;
    for (core::TFace &f : m->face) {
        selected.push_back(f.IsS());
        f.Flags() ^= core::ElementFlags::Selected;  // the walk must set every flag itself
    }
    // The list starts with a false entry, so a walk that appends without clearing would fail the
    // comparison.
    CleanFilter::ComponentList now{{7, nullptr}};
    EXPECT_EQ(CleanFilter::ConnectedComponents(*m, now), expected);
    // Equality covers each component's face count, its first face and the order of the list.
    EXPECT_EQ(now, before);
    for (size_t i = 0; i < m->face.size(); ++i)
        EXPECT_EQ(m->face[i].IsS(), selected[i]) << "face " << i;
    // The variant that only counts must agree on the same mesh, flags already set included.
    EXPECT_EQ(CleanFilter::CountConnectedComponents(*m), expected);
}

const FloodCase floodCases[] = {
    {"SparseSoup", [] { return randomSoup(1, 400, 150); }},
    {"DenseSoup", [] { return randomSoup(2, 12, 300); }},
    {"MixedSoup", [] { return randomSoup(3, 80, 120); }},
    {"NonManifoldFans", nonManifoldFans},
    {"IsolatedFaces", isolatedFaces},
    {"DeletedFaces", deletedFaces},
    {"BrokenLinks", brokenLinks},
};

INSTANTIATE_TEST_SUITE_P(Meshes, ComponentAgreement, ::testing::ValuesIn(floodCases),
                         [](const ::testing::TestParamInfo<FloodCase> &info) { return std::string(info.param.name); });

TEST(ComponentAgreement, ALinkOutsideTheMeshCountsAsNone)
{
    MeshPtr m = icosahedron();
    MeshPtr other = icosahedron();
    // Only this one link leaves the mesh. Face 0 keeps its other two edges, so all 20 faces are
    // still reached and form one component.
    m->face[0].FFp(0) = &other->face[3];
    CleanFilter::ComponentList list;
    EXPECT_EQ(CleanFilter::ConnectedComponents(*m, list), 1);
    EXPECT_EQ(list, (CleanFilter::ComponentList{{20, &m->face[0]}}));
    // The walk must not write to the other mesh, so its faces stay unselected.
    for (core::TFace &f : other->face)
        EXPECT_FALSE(f.IsS());
}

} // namespace
