// Removal of whole connected components by size, by diameter, and all but the largest.
#include "CleanFilterFixtures.h"
#include "foundation/Notify.h"
#include "meshproc/CleanFilter.h"
#include <gtest/gtest.h>
#include <string>

namespace {

using core::CleanFilter;
using namespace cleantest;

// An icosahedron of radius about 1.9 and three small stray triangles.
MeshPtr sphereAndStrays()
{
    MeshPtr m = icosahedron();
    for (int k = 0; k < 3; ++k) {
        const float x = 5.0f + 2.0f * float(k);
        m->addVertex(std::vector<Point3f>{{x, 0, 0}, {x + 0.1f, 0, 0}, {x, 0.1f, 0}});
        const int b = m->vn - 3;
        m->addFace(b, b + 1, b + 2);
    }
    return withTopology(m);
}

TEST(ComponentRemoval, KeepLargestDropsTheStraysAndKeepsTies)
{
    MeshPtr m = sphereAndStrays();
    EXPECT_EQ(CleanFilter::keepLargestComponent(m.get()), 3);
    EXPECT_EQ(m->fn, 20);
    EXPECT_EQ(m->vn, 12);
    EXPECT_EQ(componentsByFaces(*m), 1);
    EXPECT_FALSE(m->face.IsMarkEnabled());

    MeshPtr pair = meshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 0, 0}, {6, 0, 0}, {5, 1, 0}}, {0, 1, 2, 3, 4, 5});
    EXPECT_EQ(CleanFilter::keepLargestComponent(pair.get()), 0);
    EXPECT_EQ(pair->fn, 2);
}

TEST(ComponentRemoval, BySizeReportsTotalAndRemovedAndLogsThem)
{
    MeshPtr m = sphereAndStrays();
    CleanFilter::ComponentResult r;
    const std::string log = captureDebugLines([&] { r = CleanFilter::removeSmallComponentsBySize(m.get(), 2); });
    EXPECT_EQ(r, (CleanFilter::ComponentResult{4, 3}));
    EXPECT_NE(log.find("    Removed 3 connected components out of 4 [BorderCount]"), std::string::npos);
    EXPECT_EQ(m->fn, 20);
    EXPECT_EQ(m->vn, 12);

    MeshPtr keep = sphereAndStrays();
    EXPECT_EQ(CleanFilter::RemoveSmallConnectedComponentsSize(*keep, 1), (CleanFilter::ComponentResult{4, 0}));
    EXPECT_EQ(keep->fn, 23);
}

TEST(ComponentRemoval, ByDiameterZeroUsesATenthOfTheBox)
{
    // A 10 mm part and a 0.5 mm part.
    MeshPtr m = icosahedron(10.0f / (2.0f * 1.902f));
    MeshPtr small = icosahedron(0.5f / (2.0f * 1.902f), Point3f(3, 3, 3));
    Mesh::appendMesh(*m, *small);
    m->dirtyTopology();
    ASSERT_EQ(componentsByFaces(*m), 2);
    CleanFilter::ComponentResult r;
    const std::string log = captureDebugLines([&] { r = CleanFilter::removeSmallComponentsByDiameter(m.get(), 0.0f); });
    EXPECT_EQ(r, (CleanFilter::ComponentResult{2, 1}));
    EXPECT_NE(log.find("    Removed 1 connected components out of 2 [Bounding]"), std::string::npos);
    EXPECT_EQ(m->fn, 20);

    MeshPtr huge = sphereAndStrays();
    EXPECT_EQ(CleanFilter::removeHugeComponentsByDiameter(huge.get(), 1.0f), (CleanFilter::ComponentResult{4, 1}));
    EXPECT_EQ(huge->fn, 3);
    EXPECT_EQ(huge->vn, 9);
}

TEST(ComponentRemoval, RefusedAndEmptyMeshes)
{
    const CleanFilter::ComponentResult refused{-1, -1}, none{0, 0};
    EXPECT_EQ(CleanFilter::removeHugeComponentsByDiameter(nullptr, 1.0f), refused);
    EXPECT_EQ(CleanFilter::removeSmallComponentsByDiameter(nullptr, 1.0f), refused);
    EXPECT_EQ(CleanFilter::removeSmallComponentsBySize(nullptr, 1), refused);
    Mesh empty;
    EXPECT_EQ(CleanFilter::removeSmallComponentsByDiameter(&empty, 1.0f), refused);
    EXPECT_EQ(CleanFilter::removeSmallComponentsBySize(&empty, 1), refused);
    EXPECT_EQ(CleanFilter::removeHugeComponentsByDiameter(&empty, 1.0f), none);
    EXPECT_EQ(CleanFilter::keepLargestComponent(&empty), 0);
}

} // namespace
