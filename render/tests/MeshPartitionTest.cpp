// Angular partition of a mesh's vertices.
#include "meshproc/MeshPartition.h"
#include "mesh/Mesh.h"
#include <gtest/gtest.h>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <vector>

using core::Point3;

namespace {

// Turns degrees into radians, and also serves as a gap that partition must still accept, whereas
// 3.2 is refused.
const float kSectorPi = 3.14159265f;

// Points at radius 1 and the given angle from +y, counter-clockwise about +z.
void addPartitionPointsAt(std::vector<Point3<float>> &points, float degrees, int count)
{
    // At 90 degrees the point is (-1, 0), a quarter turn from +y towards -x.
    const float a = degrees * kSectorPi / 180.f;
    // The height cycles through 0, 0.01 and 0.02, so the points of a group share one angle without
    // all coinciding. A count of 0 adds nothing.
    for (int i = 0; i < count; ++i)
        points.push_back({-std::sin(a), std::cos(a), 0.01f * float(i % 3)});
}

std::shared_ptr<core::Mesh> partitionPointMesh(const std::vector<Point3<float>> &points)
{
    auto m = std::make_shared<core::Mesh>();
    m->addVertex(points);
    return m;
}

// Reads back the label that partition stored for each vertex, in vertex order. The labels are
// unsigned chars, widened to int so that they compare and print as numbers.
std::vector<int> partitionLabelsOf(core::Mesh &mesh)
{
    core::Mesh::UCharVertexHandle h;
    EXPECT_TRUE(mesh.getVertexAttribute("PARTITION", h));
    std::vector<int> out;
    for (size_t i = 0; i < mesh.vert.size(); ++i)
        out.push_back(h[i]);
    return out;
}

// Recounts the stored labels and compares them with the map that partition filled, for several
// part counts with and without the pca flag. The six runs share one mesh, so each must replace the
// labels of the run before.
TEST(MeshPartition, EveryVertexIsCountedInExactlyItsPart)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-1.f, 1.f);
    std::vector<Point3<float>> points;
    for (int i = 0; i < 2000; ++i)
        points.push_back({u(rng) * 2.f, u(rng), u(rng) * 0.1f});
    auto mesh = partitionPointMesh(points);
    for (unsigned n : {2u, 5u, 12u}) {
        for (bool pca : {false, true}) {
            std::map<int, int> parts;
            ASSERT_TRUE(MeshPartition(mesh, nullptr).partition(parts, n, 0.f, pca));
            std::map<int, int> counted;
            for (int label : partitionLabelsOf(*mesh)) {
                ASSERT_GE(label, 1) << n;
                ASSERT_LE(label, int(n));
                ++counted[label];
            }
            // Whole maps are compared: a part that received no vertex must be absent from parts,
            // not present with a count of 0.
            EXPECT_EQ(counted, parts) << n << " " << pca;
        }
    }
}

TEST(MeshPartition, FourSectorsFromTheStartDirection)
{
    std::vector<Point3<float>> points;
    for (float degrees : {15.f, 100.f, 200.f, 300.f})
        addPartitionPointsAt(points, degrees, 20);
    // Corners that centre the box on the axis.
    for (float x : {-3.f, 3.f})
        for (float y : {-3.f, 3.f})
            points.push_back({x, y, 0});
    auto mesh = partitionPointMesh(points);
    std::map<int, int> parts;
    ASSERT_TRUE(MeshPartition(mesh, nullptr).partition(parts, 4, 0.f, false));
    const std::vector<int> labels = partitionLabelsOf(*mesh);
    // Sector 1 ends at the start direction +y, so 300 degrees falls in it, while 15 lies in 0 to
    // 90 and gets label 2. Group g occupies the vertices from 20 g; the corners come last and are
    // not checked.
    const int expected[] = {2, 3, 4, 1};
    for (int g = 0; g < 4; ++g)
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(labels[size_t(g * 20 + i)], expected[g]) << g;
}

struct SectorCounts
{
    std::vector<int> counts; // per sector, at 45 + 90 k degrees from +y shifted to sector k + 1
    std::map<int, int> parts;
    std::vector<int> labels; // label of each group afterwards
};

class SmallSectorMerge : public ::testing::TestWithParam<SectorCounts>
{
};

// In the first case the corners raise the counts to 100, 10, 100 and 100. Sector 2 joins sector 3,
// giving 110, although sector 1 is just as large. In the second case sectors 2 and 3 hold one
// corner each and join 1 and 4. The remaining parts keep their numbers, so gaps in the numbering
// are expected.
TEST_P(SmallSectorMerge, MergesIntoTheLargerNeighbour)
{
    const SectorCounts &c = GetParam();
    // Sector k + 1 covers 90 k - 90 .. 90 k degrees.
    const float middles[] = {315.f, 45.f, 135.f, 225.f};
    std::vector<Point3<float>> points;
    for (size_t k = 0; k < 4; ++k)
        addPartitionPointsAt(points, middles[k], c.counts[k]);
    for (float x : {-3.f, 3.f})
        for (float y : {-3.f, 3.f})
            points.push_back({x, y, 0}); // the four corners at 45 + 90 k
    auto mesh = partitionPointMesh(points);
    std::map<int, int> parts;
    ASSERT_TRUE(MeshPartition(mesh, nullptr).partition(parts, 4, 0.f, false));
    EXPECT_EQ(parts, c.parts);
    const std::vector<int> labels = partitionLabelsOf(*mesh);
    // Start of group k in the label list. The groups differ in size, so it advances by each count;
    // an empty group checks no label.
    size_t at = 0;
    for (size_t k = 0; k < 4; ++k) {
        for (int i = 0; i < c.counts[k]; ++i)
            EXPECT_EQ(labels[at + size_t(i)], c.labels[k]) << k;
        at += size_t(c.counts[k]);
    }
}

// Each corner point adds one to the sector it lies in (corners at 135, 45, 315, 225 degrees).
INSTANTIATE_TEST_SUITE_P(Counts, SmallSectorMerge,
                         ::testing::Values(SectorCounts{{99, 9, 99, 99}, {{1, 100}, {3, 110}, {4, 100}}, {1, 3, 3, 4}},
                                           SectorCounts{{99, 0, 0, 99}, {{1, 101}, {4, 101}}, {1, 1, 4, 4}}));

// 52 angles from 0 to 357 degrees with two points each make 104 vertices, all of which must carry
// label 1.
TEST(MeshPartition, OnePartHoldsEveryVertex)
{
    std::vector<Point3<float>> points;
    for (float degrees = 0; degrees < 360; degrees += 7)
        addPartitionPointsAt(points, degrees, 2);
    auto mesh = partitionPointMesh(points);
    std::map<int, int> parts;
    ASSERT_TRUE(MeshPartition(mesh, nullptr).partition(parts, 1, 0.f, true));
    EXPECT_EQ(parts, (std::map<int, int>{{1, int(points.size())}}));
    for (int label : partitionLabelsOf(*mesh))
        EXPECT_EQ(label, 1);
}

TEST(MeshPartition, PartCountsAndGapsOutsideTheirRangeChangeNothing)
{
    std::vector<Point3<float>> points;
    addPartitionPointsAt(points, 10, 5);
    addPartitionPointsAt(points, 190, 5);
    auto mesh = partitionPointMesh(points);
    MeshPartition partition(mesh, nullptr);
    // An entry no partition into these counts would produce by chance, so clearing or filling the
    // map on a refused call shows up.
    const std::map<int, int> untouched{{7, 7}};
    // One value beyond each limit: 256 and 0 parts, then a gap below 0 and one just above pi.
    // After each refusal the attribute must still be readable, with every label 0.
    for (auto bad : {std::make_pair(256u, 0.f), std::make_pair(0u, 0.f), std::make_pair(4u, -0.1f),
                     std::make_pair(4u, 3.2f)}) {
        std::map<int, int> parts = untouched;
        EXPECT_FALSE(partition.partition(parts, bad.first, bad.second, false)) << bad.first << " " << bad.second;
        EXPECT_EQ(parts, untouched);
        for (int label : partitionLabelsOf(*mesh))
            EXPECT_EQ(label, 0);
    }
    // The accepted limits come last, because a successful run writes labels and would spoil the
    // check for zeros above.
    std::map<int, int> parts;
    EXPECT_TRUE(partition.partition(parts, 255, 0.f, false));
    EXPECT_TRUE(partition.partition(parts, 2, kSectorPi, false));
}

} // namespace
