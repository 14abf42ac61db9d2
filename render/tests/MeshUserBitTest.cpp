// The run-time user bits of vertices and faces: where each pool lies, its end, the order
// bits come back in, and two meshes on two threads taking and giving bits.
#include "MeshFixtures.h"
#include "mesh/TopologyFilter.h"
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace meshtest;
using core::ElementFlags;
using core::TFace;
using core::TVertex;

namespace {

struct Pool
{
    const char *name;
    int (*take)();
    bool (*giveBack)(int);
    int first;
    int count;  // bits from first up to bit 30
    int reserved;
};

std::ostream &operator<<(std::ostream &out, const Pool &p)
{
    return out << p.name;
}

const Pool kPools[] = {
    {"Vertex", &TVertex::NewBitFlag, &TVertex::DeleteBitFlag, ElementFlags::UserBit0, 19, 0},
    {"Face", &TFace::NewBitFlag, &TFace::DeleteBitFlag, ElementFlags::FaceUserBit0, 10,
     ElementFlags::FauxEdge0 | ElementFlags::FauxEdge1 | ElementFlags::FauxEdge2},
};

class MeshUserBits : public ::testing::TestWithParam<Pool>
{
};

} // namespace

TEST(MeshFlags, FauxEdgeBitsLieBelowTheFacePool)
{
    EXPECT_EQ(ElementFlags::FauxEdge0 | ElementFlags::FauxEdge1 | ElementFlags::FauxEdge2, 0x1C0000);
    EXPECT_EQ(ElementFlags::FaceUserBit0, 0x200000);
}

TEST_P(MeshUserBits, TakenUntilRefusedAndGivenBackInOrder)
{
    const Pool &p = GetParam();
    std::vector<int> taken;
    for (int bit = p.take(); bit != 0; bit = p.take()) {
        taken.push_back(bit);
        ASSERT_LE(int(taken.size()), p.count) << "no end to the pool";
    }
    ASSERT_EQ(int(taken.size()), p.count);
    EXPECT_EQ(p.take(), 0);
    for (size_t i = 0; i < taken.size(); ++i) {
        EXPECT_EQ(taken[i], p.first << i);
        EXPECT_EQ(taken[i] & p.reserved, 0);
        EXPECT_GT(taken[i], 0);
        EXPECT_LE(taken[i], ElementFlags::LastUserBit);
    }
    for (size_t i = taken.size(); i-- > 0;)
        EXPECT_TRUE(p.giveBack(taken[i]));
    EXPECT_FALSE(p.giveBack(taken[0]));
    const int again = p.take();
    EXPECT_EQ(again, p.first);
    EXPECT_TRUE(p.giveBack(again));
}

// A bit given back early is free at once: the next take gets the lowest free bit.
TEST_P(MeshUserBits, AnEarlyGiveBackIsTheNextBitTaken)
{
    const Pool &p = GetParam();
    const int a = p.take(), b = p.take();
    EXPECT_EQ(b, a << 1);
    EXPECT_TRUE(p.giveBack(a));
    EXPECT_FALSE(p.giveBack(a));
    EXPECT_FALSE(p.giveBack(0));
    EXPECT_FALSE(p.giveBack(a | b));
    EXPECT_EQ(p.take(), a);
    EXPECT_EQ(p.take(), b << 1);
    EXPECT_TRUE(p.giveBack(b << 1));
    EXPECT_TRUE(p.giveBack(b));
    EXPECT_TRUE(p.giveBack(a));
    EXPECT_EQ(p.take(), a);
    EXPECT_TRUE(p.giveBack(a));
}

INSTANTIATE_TEST_SUITE_P(BothKinds, MeshUserBits, ::testing::ValuesIn(kPools),
                         [](const auto &info) { return std::string(info.param.name); });

// Each clean-up takes and gives back bits of the shared pools on its own mesh.
TEST(MeshUserBitsThreads, TwoMeshesOnTwoThreadsLeaveThePoolsAsTheyFoundThem)
{
    constexpr int kRounds = 300;
    auto prepared = [] {
        auto m = fin();
        m->addVertex(2);  // two vertices no face uses
        m->dirtyMesh(0x37);
        return m;
    };
    auto work = [](std::shared_ptr<Mesh> m, int *wrong) {
        for (int i = 0; i < kRounds; ++i) {
            if (m->countUnreferencedVertex() != 2)
                ++*wrong;
            if (core::TopologyFilter::CountNonManifoldEdge(m.get(), &m->face[0]) != 1)
                ++*wrong;
        }
    };
    int wrongA = 0, wrongB = 0;
    std::thread a(work, prepared(), &wrongA);
    std::thread b(work, prepared(), &wrongB);
    a.join();
    b.join();
    EXPECT_EQ(wrongA, 0);
    EXPECT_EQ(wrongB, 0);
    for (const Pool &p : kPools) {
        const int bit = p.take();
        EXPECT_EQ(bit, p.first) << p.name;
        EXPECT_TRUE(p.giveBack(bit));
    }
}
