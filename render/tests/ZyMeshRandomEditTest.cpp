/*
 * Applies long random sequences of collapse, split, swap and remove edits to several meshes and
 * checks the structure after each one. A step notes the counts and Euler number, makes one edit,
 * then compares the result with what that kind of edit should do. Invariants are checked first,
 * since the later checks walk the same links. Where the case asks for it, a refused edit must
 * leave the mesh identical to a snapshot taken before it.
 */
#include "ZyMeshFixtures.h"
#include <gtest/gtest.h>
#include <functional>
#include <random>
#include <tuple>

using zyfix::P;

namespace {

struct RandomCase
{
    const char *name;
    // A factory and not a mesh, so a test starts from a fresh one that no other run has edited.
    std::function<std::shared_ptr<ZyMesh>()> make;
    // An upper limit: the run ends sooner if the mesh shrinks to four faces.
    int steps;
    // Whether every snapshot is compared after a refused edit (costly on big meshes).
    bool compareRefusals;
};

void PrintTo(const RandomCase &c, std::ostream *os)
{
    *os << c.name;
}

class ZyRandomEditTest : public ::testing::TestWithParam<RandomCase>
{
};

std::tuple<int, int, int> counts(const ZyMesh &m)
{
    return std::make_tuple(m.getVNum(), m.getENum(), m.getFNum());
}

P midpoint(const ZyMesh &m, int e)
{
    return (m.getV(m.getE(e).v[0]).p + m.getV(m.getE(e).v[1]).p) * 0.5f;
}

P centroid(const ZyMesh &m, int f)
{
    const ZyFace &face = m.getF(f);
    return (m.getV(face.v[0]).p + m.getV(face.v[1]).p + m.getV(face.v[2]).p) / 3.0f;
}

// What removing face f with its isolated vertices takes away: its edges that no other face
// holds, and its corners all of whose edges are among them.
std::pair<int, int> removalCost(const ZyMesh &m, int f)
{
    // An inner face costs {0, 0}, a face with one border edge {0, 1}, and a lone triangle {3, 3}.
    // Corners are judged by their edges, so one that still serves another face keeps a live edge
    // and survives.
    std::set<int> dead;
    for (int e : m.getF(f).e)
        if (m.getE(e).getOtherF(f) < 0)
            dead.insert(e);
    int vertices = 0;
    for (int v : m.getF(f).v) {
        bool all = true;
        for (int e : m.getV(v).nbE)
            all = all && dead.count(e);
        vertices += all ? 1 : 0;
    }
    return {vertices, int(dead.size())};
}

TEST_P(ZyRandomEditTest, InvariantsAndEulerHoldAfterEveryEdit)
{
    const RandomCase &c = GetParam();
    // The fixed seed repeats the same edits on each run, so a reported step can be reached again.
    // Plain modulo is used because the standard distributions may give different numbers with
    // another library.
    std::mt19937 rng(20261215);
    auto m = c.make();
    ASSERT_TRUE(checkInvariants(*m));
    int done[5] = {0, 0, 0, 0, 0};
    // Stopping above four faces also keeps E and F nonzero for the modulo below.
    for (int step = 0; step < c.steps && m->getFNum() > 4; ++step) {
        const int kind = int(rng() % 5);
        const int chi = zyfix::euler(*m);
        const int V = m->getVNum(), E = m->getENum(), F = m->getFNum();
        zyfix::Snapshot before;
        if (c.compareRefusals)
            before = zyfix::snapshot(*m);
        bool changed = false;
        int expectedChi = chi;
        switch (kind) {
        case 0: {
            const int e = int(rng() % unsigned(E));
            changed = m->collapseE(e);
            if (changed) {
                // Edges and faces are left to the Euler check, as their loss depends on whether
                // the edge is on the border.
                EXPECT_EQ(m->getVNum(), V - 1);
            }
            break;
        }
        case 1: {
            const int e = int(rng() % unsigned(E));
            changed = m->splitE(e, midpoint(*m, e)) != -1;
            // Checked without looking at the result, so a refused split fails here. An inner edge
            // adds 3 edges and 2 faces, a border edge 2 and 1; either way the Euler number holds.
            EXPECT_EQ(m->getVNum(), V + 1);
            break;
        }
        case 2: {
            const int f = int(rng() % unsigned(F));
            changed = m->splitF(f, centroid(*m, f)) != -1;
            EXPECT_EQ(counts(*m), std::make_tuple(V + 1, E + 3, F + 2));
            break;
        }
        case 3: {
            const int e = int(rng() % unsigned(E));
            changed = m->swapE(e);
            EXPECT_EQ(counts(*m), std::make_tuple(V, E, F));
            break;
        }
        case 4: {
            const int f = int(rng() % unsigned(F));
            // Must be taken before the removal, while f still names this face.
            const auto cost = removalCost(*m, f);
            changed = m->removeF(f, true);
            // Vertices and faces count positively and edges negatively. Removing an inner face
            // lowers the number by 1; a face with one border edge leaves it as it was, -0 + 1 - 1
            // = 0.
            expectedChi = chi - cost.first + cost.second - 1;
            EXPECT_EQ(counts(*m), std::make_tuple(V - cost.first, E - cost.second, F - 1));
            break;
        }
        }
        std::string why;
        ASSERT_TRUE(checkInvariants(*m, &why)) << "step " << step << " kind " << kind << ": " << why;
        ASSERT_EQ(zyfix::euler(*m), expectedChi) << "step " << step << " kind " << kind;
        EXPECT_TRUE(zyfix::consistentlyOriented(*m)) << "step " << step << " kind " << kind;
        if (changed) {
            ++done[kind];
        } else if (c.compareRefusals) {
            ASSERT_TRUE(zyfix::snapshot(*m) == before) << "refused edit changed the mesh, step " << step;
        }
    }
    // Every kind of edit took place.
    for (int k = 0; k < 5; ++k)
        EXPECT_GT(done[k], 0) << "kind " << k;
}

// The cases cover a closed mesh, an open one and a torus. The largest has 100 * 50 * 2 = 10000
// faces and skips the snapshots.
INSTANTIATE_TEST_SUITE_P(
    Meshes, ZyRandomEditTest,
    ::testing::Values(RandomCase{"Octahedron", zyfix::octahedron, 300, true},
                      RandomCase{"Grid", [] { return zyfix::grid(6, 6); }, 400, true},
                      RandomCase{"Torus", [] { return zyfix::torus(8, 6); }, 400, true},
                      RandomCase{"Torus10k", [] { return zyfix::torus(100, 50); }, 600, false}),
    [](const ::testing::TestParamInfo<RandomCase> &info) { return std::string(info.param.name); });

} // namespace
