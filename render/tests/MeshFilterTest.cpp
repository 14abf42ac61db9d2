// Connected components and separation against a brute-force flood over the face list.
#include "mesh/Mesh.h"
#include "mesh/CTriMesh.h"
#include "meshproc/MeshFilter.h"
#include "mesh/MeshKernels.h"
#include "geometry/Geometry.h"
#include <QtGlobal>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <omp.h>
#include <algorithm>
#include <cctype>
#include <string>
#include <tuple>
#include <array>
#include <map>
#include <memory>
#include <numeric>
#include <set>
#include <vector>

namespace {

using core::Mesh;
using core::MeshFilter;
using P3 = core::Point3<float>;

// Corners holds three indices into points per face, so the points are added before the faces that
// refer to them.
std::shared_ptr<Mesh> componentMesh(const std::vector<P3> &points, const std::vector<int> &corners)
{
    auto m = std::make_shared<Mesh>();
    m->addVertex(points);
    m->addFace(corners);
    m->dirtyMesh(0x7);
    return m;
}

// Unit cubes, outward, the k-th moved by offsets[k] along x.
std::shared_ptr<Mesh> cubesInARow(const std::vector<float> &offsets)
{
    // Twelve triangles, two per side, in the order z=0, z=1, y=0, x=1, y=1, x=0. Corner 6 is the
    // one at (1, 1, 1), which the transform test follows.
    const std::vector<int> cube{0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4,
                                1, 2, 6, 1, 6, 5, 2, 3, 7, 2, 7, 6, 3, 0, 4, 3, 4, 7};
    std::vector<P3> pts;
    std::vector<int> tris;
    for (float dx : offsets) {
        // The base is read before the eight corners go in, so cube k owns vertices 8k to 8k+7 and
        // faces 12k to 12k+11. Tests below pick elements by these ranges: vertex 9 and face 20
        // belong to the second cube.
        const int base = int(pts.size());
        for (P3 p : {P3(0, 0, 0), P3(1, 0, 0), P3(1, 1, 0), P3(0, 1, 0), P3(0, 0, 1), P3(1, 0, 1), P3(1, 1, 1), P3(0, 1, 1)})
            pts.push_back(p + P3(dx, 0, 0));
        for (int c : cube)
            tris.push_back(base + c);
    }
    return componentMesh(pts, tris);
}

// Two triangles that have vertex 0 in common and no edge, so they form one piece when joined by
// vertices and two when joined by edges.
std::shared_ptr<Mesh> bowTieMesh()
{
    return componentMesh({{0, 0, 0}, {1, 1, 0}, {1, -1, 0}, {-1, 1, 0}, {-1, -1, 0}}, {0, 2, 1, 0, 3, 4});
}

// A face (a, b, c) listed first whose corners all belong to a strip of four faces that meets it
// only at those corners.
std::shared_ptr<Mesh> cornerLockedFace()
{
    // a b c p q r
    return componentMesh({{0, 0, 0}, {2, 0, 0}, {4, 0, 0}, {1, 1, 0}, {2, 2, 0}, {3, 1, 0}},
                         {0, 1, 2, 0, 3, 4, 3, 1, 4, 1, 5, 4, 5, 2, 4});
}

using FaceKey = std::array<float, 9>;

// Corners in a rotation-free order, so a face keeps its key in any mesh and any corner order
// that keeps its orientation.
FaceKey keyOf(const core::TFace &f)
{
    // The key starts at the corner with the smallest (x, y, z) and goes on in face order. For
    // corners (1,0,0), (0,1,0), (0,0,0) first moves from 0 to 1 to 2, and the key reads (0,0,0),
    // (1,0,0), (0,1,0). A flipped face reads its last two corners the other way round and gets
    // another key. Coordinates are compared exactly, so a part must hold the same floats as its
    // source.
    int first = 0;
    for (int j = 1; j < 3; ++j) {
        const P3 &a = f.P(j), &b = f.P(first);
        if (std::tie(a.x(), a.y(), a.z()) < std::tie(b.x(), b.y(), b.z()))
            first = j;
    }
    FaceKey key;
    for (int j = 0; j < 3; ++j) {
        const P3 &p = f.P((first + j) % 3);
        key[size_t(3 * j)] = p.x();
        key[size_t(3 * j + 1)] = p.y();
        key[size_t(3 * j + 2)] = p.z();
    }
    return key;
}

using Grouping = std::set<std::set<FaceKey>>;

// Faces joined when they share an edge (two corners) or, for byVertex, any corner.
Grouping bruteComponents(Mesh &m, bool byVertex)
{
    std::vector<core::TFace *> faces;
    for (auto &f : m.getFaceList())
        if (!f.IsD())
            faces.push_back(&f);
    // A disjoint-set forest over the live faces: each face starts as its own root, and joining two
    // faces links one root to the other.
    std::vector<size_t> root(faces.size());
    std::iota(root.begin(), root.end(), 0);
    // Follows parents up to the entry that points to itself. There is no path shortening, which is
    // affordable on fixtures of at most a few dozen faces.
    auto find = [&](size_t i) {
        while (root[i] != i)
            i = root[i];
        return i;
    };
    for (size_t i = 0; i < faces.size(); ++i)
        for (size_t j = i + 1; j < faces.size(); ++j) {
            // Counts equal vertex pointers over the nine corner pairs. Two vertices at the same
            // position but stored separately do not count as shared, so faces join through the
            // mesh's indexing and not through geometry.
            int shared = 0;
            for (int a = 0; a < 3; ++a)
                for (int b = 0; b < 3; ++b)
                    shared += faces[i]->V(a) == faces[j]->V(b);
            // Roots are linked, not the faces themselves, so whole groups merge. If both faces
            // already have the same root, the assignment writes a root to itself and changes
            // nothing.
            if (shared >= (byVertex ? 1 : 2))
                root[find(i)] = find(j);
        }
    // Groups are gathered under their root index, which is dropped afterwards. The result is a set
    // of sets, so neither the order of the parts nor that of the faces within them affects a
    // comparison.
    std::map<size_t, std::set<FaceKey>> groups;
    for (size_t i = 0; i < faces.size(); ++i)
        groups[find(i)].insert(keyOf(*faces[i]));
    Grouping out;
    for (auto &g : groups)
        out.insert(g.second);
    return out;
}

// The parts as face groups; also checks that no face is in two parts.
Grouping partsGrouping(const MeshFilter::MeshList &parts, size_t &faceTotal)
{
    Grouping out;
    faceTotal = 0;
    for (const auto &p : parts) {
        std::set<FaceKey> g;
        for (auto &f : p->getFaceList())
            if (!f.IsD()) {
                g.insert(keyOf(f));
                // Counted per face and not taken from the set sizes, because a set swallows a
                // repeated key. Callers compare this total with the live faces of the source, so a
                // face handed out twice shows up even where the groups look equal.
                ++faceTotal;
            }
        out.insert(g);
    }
    return out;
}

// One fixture mesh. With deleteSome set, the mesh needs at least 21 faces, because prepared
// deletes by fixed index.
struct ComponentCase
{
    const char *name;
    std::shared_ptr<Mesh> (*make)();
    bool deleteSome;
};

std::shared_ptr<Mesh> twoCubes() { return cubesInARow({0.0f, 3.0f}); }

// Parameterised over a fixture and an OpenMP thread count. The thread setting outlives a test, so
// SetUp notes it and TearDown puts it back, even after a failed assertion.
class MeshFilterComponents : public ::testing::TestWithParam<std::tuple<ComponentCase, int>>
{
protected:
    void SetUp() override { m_threads = omp_get_max_threads(); }
    void TearDown() override { omp_set_num_threads(m_threads); }
    int m_threads = 1;
};

std::shared_ptr<Mesh> prepared(const ComponentCase &c)
{
    auto m = c.make();
    if (c.deleteSome) {
        // Index 1 lies in the first cube and index 20 in the second, so each cube loses one face.
        // The remaining eleven of a cube still hang together by edges.
        m->deleteFace(&m->getFaceList()[1]);
        m->deleteFace(&m->getFaceList()[20]);
        m->dirtyMesh(0x7);
    }
    return m;
}

TEST_P(MeshFilterComponents, EdgeConnectedPartsMatchTheFlood)
{
    const ComponentCase c = std::get<0>(GetParam());
    auto m = prepared(c);
    // The reference grouping and the live count are taken before the separation, which may alter
    // its source. Keys made of coordinates stay comparable even if vertices are renumbered.
    const Grouping expected = bruteComponents(*m, false);
    const size_t live = size_t(m->numFace());
    MeshFilter::MeshList parts;
    MeshFilter::SeparateChildComponent(m.get(), parts);
    size_t total = 0;
    EXPECT_EQ(partsGrouping(parts, total), expected) << c.name;
    EXPECT_EQ(total, live) << c.name;
}

TEST_P(MeshFilterComponents, VertexConnectedPartsMatchTheFlood)
{
    const ComponentCase c = std::get<0>(GetParam());
    omp_set_num_threads(std::get<1>(GetParam()));
    auto m = prepared(c);
    // Deleted faces are compacted away before a separation by vertices, a step the edge test does
    // not take. The grouping is computed after it, so that it reads the mesh as SeparateMesh will
    // get it.
    if (c.deleteSome) {
        m->compact();
        m->dirtyMesh(0x7);
    }
    const Grouping expected = bruteComponents(*m, true);
    MeshFilter::MeshList parts;
    MeshFilter::SeparateMesh(m.get(), parts);
    size_t total = 0;
    EXPECT_EQ(partsGrouping(parts, total), expected) << c.name;
    EXPECT_EQ(total, size_t(m->numFace())) << c.name;
}

// Four fixtures times two thread counts give eight instances of each test.
INSTANTIATE_TEST_SUITE_P(Fixtures, MeshFilterComponents,
                         ::testing::Combine(::testing::Values(ComponentCase{"two cubes", twoCubes, false},
                                                              ComponentCase{"bow-tie", bowTieMesh, false},
                                                              ComponentCase{"corner-locked face", cornerLockedFace, false},
                                                              ComponentCase{"deleted faces", twoCubes, true}),
                                            ::testing::Values(1, 4)),
                         [](const auto &info) {
                             std::string name = std::get<0>(info.param).name;
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so "bow-tie" with four threads becomes "bow_tie_threads4".
                             std::replace_if(name.begin(), name.end(), [](char ch) { return !std::isalnum(ch); }, '_');
                             return name + "_threads" + std::to_string(std::get<1>(info.param));
                         });

TEST(MeshFilterSeparation, BowTieIsOnePartByVerticesTwoByEdges)
{
    auto m = bowTieMesh();
    MeshFilter::MeshList parts;
    MeshFilter::SeparateMesh(m.get(), parts);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0]->numFace(), 2);
    MeshFilter::SeparateChildComponent(m.get(), parts);
    // The one part from SeparateMesh stays in the list and two edge-connected parts join it, 1 + 2
    // = 3.
    EXPECT_EQ(parts.size(), 3u);  // appended
}

TEST(MeshFilterSeparation, PartsOrderedAlongTheirLineUnlessTold)
{
    auto m = cubesInARow({6.0f, 0.0f, 3.0f});
    MeshFilter::MeshList parts;
    MeshFilter::SeparateMesh(m.get(), parts);
    ASSERT_EQ(parts.size(), 3u);
    std::vector<float> x;
    for (const auto &p : parts)
        x.push_back(MeshFilter::computeCenter(p.get(), true).x());
    // Either direction along the line is accepted. The cube centres are at 0.5, 3.5 and 6.5, so
    // the middle part is at 3.5 both ways.
    EXPECT_TRUE(std::is_sorted(x.begin(), x.end()) || std::is_sorted(x.rbegin(), x.rend()));
    EXPECT_NEAR(x[1], 3.5f, 1e-5f);

    const int threads = omp_get_max_threads();
    omp_set_num_threads(1);
    m->addPara("SeparateSort", false);
    // The list still holds the three parts from above and three are expected again, so
    // SeparateMesh has to replace the contents where SeparateChildComponent appends. With sorting
    // off the parts come in source order: offset 6 gives centre 6.5 first, then offset 0 gives
    // 0.5.
    MeshFilter::SeparateMesh(m.get(), parts);
    // Restored before the assertions, because a failing ASSERT leaves the function at once and
    // would keep the following tests on one thread.
    omp_set_num_threads(threads);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_NEAR(MeshFilter::computeCenter(parts[0].get(), false).x(), 6.5f, 1e-5f);
    EXPECT_NEAR(MeshFilter::computeCenter(parts[1].get(), false).x(), 0.5f, 1e-5f);
}

TEST(MeshFilterSeparation, PartsCarryTheSourceAttributes)
{
    auto m = cubesInARow({0.0f, 3.0f});
    Mesh::IntFaceHandle tag;
    Mesh::UCharVertexHandle mark;
    m->createFaceAttribute("Tag", tag);
    m->createVertexAttribute("Mark", mark);
    // Tags are looked up by face key, since a face's index in a part differs from its index in the
    // source. The lookup below uses at(), which throws for a face that the source does not have.
    std::map<FaceKey, int> tagOf;
    for (auto &f : m->getFaceList()) {
        tag[&f] = int(f.Index()) * 7;
        tagOf[keyOf(f)] = tag[&f];
    }
    for (auto &v : m->getVertexList())
        mark[&v] = (unsigned char)(v.P().x() > 2.0f ? 2 : 1);
    MeshFilter::MeshList parts;
    MeshFilter::SeparateMesh(m.get(), parts);
    ASSERT_EQ(parts.size(), 2u);
    for (const auto &p : parts) {
        // Neither of these two attributes is created by this test, yet each part is expected to
        // define them.
        EXPECT_TRUE(p->isDefineFaceAttribute("FaceConnectedFF_Visit"));
        EXPECT_TRUE(p->isDefineFaceAttribute("FaceConnectedFF_Select"));
        Mesh::IntFaceHandle partTag;
        Mesh::UCharVertexHandle partMark;
        ASSERT_TRUE(p->getFaceAttribute("Tag", partTag));
        ASSERT_TRUE(p->getVertexAttribute("Mark", partMark));
        for (auto &f : p->getFaceList())
            EXPECT_EQ(partTag[&f], tagOf.at(keyOf(f)));
        for (auto &v : p->getVertexList())
            EXPECT_EQ(partMark[&v], v.P().x() > 2.0f ? 2 : 1);
    }
}

TEST(MeshFilterSelection, SelectAndCutOut)
{
    auto m = cubesInARow({0.0f, 3.0f});
    std::vector<core::TVertex *> vertices;
    // Vertex 9 is in the second cube, so the result must be that cube's eight vertices, indices 8
    // to 15.
    ASSERT_TRUE(MeshFilter::selectConnectedMesh(m.get(), &m->getVertexList()[9], vertices));
    EXPECT_EQ(vertices.size(), 8u);
    for (core::TVertex *v : vertices)
        EXPECT_GE(v->Index(), 8u);

    auto first = MeshFilter::findConnectedMesh(m.get(), &m->getVertexList()[0], true);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->numFace(), 12);
    EXPECT_EQ(first->numVertex(), 8);
    // Vertex 12 is in the second cube, yet 24 faces are expected, those of both cubes, where the
    // call with true gave one cube of 12.
    auto both = MeshFilter::findConnectedMesh(m.get(), &m->getVertexList()[12], false);
    ASSERT_TRUE(both);
    EXPECT_EQ(both->numFace(), 24);

    // No face may be selected after the inversion, which holds only if the calls above left all 24
    // selected.
    MeshFilter::invertFaceSelection(m.get());
    for (auto &f : m->getFaceList())
        EXPECT_FALSE(f.IsS());

    // Without faces: refused, and the vector left alone.
    m->addVertex(P3(9, 9, 9));
    m->dirtyMesh(0x4);
    // The pointer is taken after addVertex, since growing the list can move its elements. The two
    // cubes fill indices 0 to 15, so the new vertex is 16.
    core::TVertex *alone = &m->getVertexList()[16];
    // The vector starts with one entry so that both a stray clear and a stray append would change
    // its size.
    vertices.assign(1, alone);
    EXPECT_FALSE(MeshFilter::selectConnectedMesh(m.get(), alone, vertices));
    EXPECT_EQ(vertices.size(), 1u);
    EXPECT_EQ(MeshFilter::selectConnected(m.get(), alone), 0);
    EXPECT_FALSE(MeshFilter::findConnectedMesh(m.get(), alone, true));
}

TEST(MeshFilterSelection, EmptyMeshGivesNoParts)
{
    auto m = std::make_shared<Mesh>();
    MeshFilter::MeshList parts;
    MeshFilter::SeparateMesh(m.get(), parts);
    EXPECT_TRUE(parts.empty());
    MeshFilter::SeparateChildComponent(m.get(), parts);
    EXPECT_TRUE(parts.empty());
}

// ---- optional components ----

struct SwitchCase
{
    const char *name;
    void (MeshFilter::*enable)(bool);
    bool (MeshFilter::*is)() const;
};

class MeshFilterSwitches : public ::testing::TestWithParam<SwitchCase>
{
};

TEST_P(MeshFilterSwitches, OnOffAndBack)
{
    const SwitchCase c = GetParam();
    auto m = cubesInARow({0.0f});
    MeshFilter &filter = *m->getMeshFilter();
    // Covers both changes of state and a repeat of each setting. The query must follow the last
    // call, whatever state the component started in.
    for (bool on : {true, true, false, false, true}) {
        (filter.*c.enable)(on);
        EXPECT_EQ((filter.*c.is)(), on) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Components, MeshFilterSwitches,
    ::testing::Values(SwitchCase{"FaceColor", &MeshFilter::enableFaceColor, &MeshFilter::isFaceColorEnabled},
                      SwitchCase{"FaceFF", &MeshFilter::enableFaceFFAdjacency, &MeshFilter::isFaceFFAdjacencyEnabled},
                      SwitchCase{"FaceMark", &MeshFilter::enableFaceMark, &MeshFilter::isFaceMarkEnabled},
                      SwitchCase{"FaceQuality", &MeshFilter::enableFaceQuality, &MeshFilter::isFaceQualityEnabled},
                      SwitchCase{"FaceVF", &MeshFilter::enableFaceVFAdjacency, &MeshFilter::isFaceVFAdjacencyEnabled},
                      SwitchCase{"VertexColor", &MeshFilter::enableVertexColor, &MeshFilter::isVertexColorEnabled},
                      SwitchCase{"VertexCurvature", &MeshFilter::enableVertexCurvature, &MeshFilter::isVertexCurvatureEnabled},
                      SwitchCase{"VertexCurvatureDir", &MeshFilter::enableVertexCurvatureDir,
                                 &MeshFilter::isVertexCurvatureDirEnabled},
                      SwitchCase{"VertexMark", &MeshFilter::enableVertexMark, &MeshFilter::isVertexMarkEnabled},
                      SwitchCase{"VertexRadius", &MeshFilter::enableVertexRadius, &MeshFilter::isVertexRadiusEnabled},
                      SwitchCase{"VertexTexCoord", &MeshFilter::enableVertexTexCoord, &MeshFilter::isVertexTexCoordEnabled},
                      SwitchCase{"VertexVF", &MeshFilter::enableVertexVFAdjacency, &MeshFilter::isVertexVFAdjacencyEnabled}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(MeshFilterSwitchData, SwitchingOnTwiceKeepsDataOffAndOnStartsAfresh)
{
    auto m = cubesInARow({0.0f});
    MeshFilter &filter = *m->getMeshFilter();
    filter.enableVertexMark(true);
    m->getVertexList()[3].IMark() = 42;
    // A repeated enable must not reset the storage, so the 42 survives. Going off and on again
    // must give the starting value 0.
    filter.enableVertexMark(true);
    EXPECT_EQ(m->getVertexList()[3].IMark(), 42);
    filter.enableVertexMark(false);
    filter.enableVertexMark(true);
    EXPECT_EQ(m->getVertexList()[3].IMark(), 0);
    EXPECT_TRUE(filter.isFaceNormalEnabled());
    EXPECT_TRUE(filter.isVertexNormalEnabled());
}

// Qt's message handler is a plain function pointer and cannot carry a target, so the target list
// sits in this global. It is null outside a capture, and the handler then drops the message.
QStringList *g_meshFilterStatusLines = nullptr;

void collectMeshFilterStatus(QtMsgType, const QMessageLogContext &, const QString &text)
{
    if (g_meshFilterStatusLines)
        g_meshFilterStatusLines->append(text);
}

TEST(MeshFilterSwitchData, StatusListsEveryFlagThenTheMemory)
{
    auto m = cubesInARow({0.0f});
    m->setName("Crown");
    QStringList lines;
    g_meshFilterStatusLines = &lines;
    QtMessageHandler previous = qInstallMessageHandler(collectMeshFilterStatus);
    m->getMeshFilter()->printStatus();
    // The previous handler returns before the target is cleared and before any assertion.
    // Otherwise an early exit would leave the global pointing at a local list that no longer
    // exists.
    qInstallMessageHandler(previous);
    g_meshFilterStatusLines = nullptr;
    // The name comes first and the memory last, which leaves 17 lines between them.
    ASSERT_EQ(lines.size(), 19);
    EXPECT_EQ(lines.front().toStdString(), "Mesh.Status=Crown");
    EXPECT_EQ(lines[7].toStdString(), "    Face.IsFFAdjacencyEnabled=1");
    EXPECT_TRUE(lines.back().startsWith("    Mesh.Memory="));
}

// ---- builders ----

// A geometry of one mode over a row of points; the expected faces as indices into the row.
struct GenerateCase
{
    const char *name;
    int mode;
    int pointCount;
    std::vector<int> indices;
    int vertices;
    std::vector<std::array<int, 3>> faces;
};

class MeshFilterGenerate : public ::testing::TestWithParam<GenerateCase>
{
};

TEST_P(MeshFilterGenerate, TrianglesOfTheModeWithSharedCornersMerged)
{
    const GenerateCase &c = GetParam();
    // Points on a parabola: no three in a row, none equal.
    std::vector<P3> row;
    // The x coordinate equals i, so the points are all distinct and merging can only join corners
    // that repeat an index. Point 3, for example, is (3, 9 % 7 = 2, 1).
    for (int i = 0; i < c.pointCount; ++i)
        row.emplace_back(float(i), float(i * i % 7), float(i % 2));
    core::Geometry geometry(c.mode);
    geometry.getVertexArray() = row;
    geometry.getIndexArray() = c.indices;

    std::shared_ptr<Mesh> mesh = MeshFilter::generateMesh(geometry);
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->numVertex(), c.vertices);
    std::vector<std::array<P3, 3>> got, want;
    for (auto &f : mesh->getFaceList())
        if (!f.IsD())
            got.push_back({f.P(0), f.P(1), f.P(2)});
    // The expected faces are compared as positions, because merging may renumber the vertices.
    // Face order and starting corner both count here, unlike in the keyed comparisons above.
    for (const auto &f : c.faces)
        want.push_back({row[f[0]], row[f[1]], row[f[2]]});
    EXPECT_EQ(got, want);
}

// In a strip, triangle i uses points i, i+1, i+2 and the odd ones swap the last two, so the second
// is (1, 3, 2). A quad strip advances by two points: 0 to 3 give (0, 1, 2) and (1, 3, 2), then 2
// to 5 give (2, 3, 4) and (3, 5, 4). Inputs too short for a face must still return a mesh, though
// an empty one.
INSTANTIATE_TEST_SUITE_P(
    Modes, MeshFilterGenerate,
    ::testing::Values(
        GenerateCase{"OneQuad", 7, 4, {0, 1, 2, 3}, 4, {{0, 1, 2}, {0, 2, 3}}},
        GenerateCase{"QuadsLeftoverIgnored", 7, 6, {0, 1, 2, 3, 4, 5}, 4, {{0, 1, 2}, {0, 2, 3}}},
        GenerateCase{"StripOfFiveFlipsTheOddOne", 5, 5, {0, 1, 2, 3, 4}, 5, {{0, 1, 2}, {1, 3, 2}, {2, 3, 4}}},
        GenerateCase{"QuadStrip", 8, 6, {0, 1, 2, 3, 4, 5}, 6, {{0, 1, 2}, {1, 3, 2}, {2, 3, 4}, {3, 5, 4}}},
        GenerateCase{"Fan", 6, 5, {0, 1, 2, 3, 4}, 5, {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}}},
        GenerateCase{"Polygon", 9, 4, {0, 1, 2, 3}, 4, {{0, 1, 2}, {0, 2, 3}}},
        GenerateCase{"FanOfTwo", 6, 2, {0, 1}, 0, {}},
        GenerateCase{"TrianglesOfTwoIndices", 4, 2, {0, 1}, 0, {}},
        GenerateCase{"Points", 0, 3, {0, 1, 2}, 0, {}},
        GenerateCase{"Lines", 1, 4, {0, 1, 2, 3}, 0, {}},
        GenerateCase{"TwoEqualCornersDropped", 4, 3, {0, 0, 1, 0, 1, 2}, 3, {{0, 1, 2}}},
        GenerateCase{"SharedEdgeGivesFourVertices", 4, 4, {0, 1, 2, 0, 2, 3}, 4, {{0, 1, 2}, {0, 2, 3}}}),
    [](const ::testing::TestParamInfo<GenerateCase> &info) { return std::string(info.param.name); });

TEST(MeshFilterBuilders, CreateFromCoordinatesAndPoints)
{
    // Seven numbers make two points and the odd 5 is ignored. An empty index list is allowed and
    // gives vertices without faces.
    auto two = MeshFilter::createMesh(std::vector<double>{0, 0, 0, 1, 0, 0, 5}, std::vector<int>{});
    ASSERT_TRUE(two);
    EXPECT_EQ(two->numVertex(), 2);

    const std::vector<double> xyz{0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    // Seven indices make two faces and the trailing 0 is ignored. Both run counter-clockwise seen
    // from +z, so their normals point up.
    auto square = MeshFilter::createMesh(xyz, {0, 1, 2, 2, 1, 3, 0});
    ASSERT_TRUE(square);
    EXPECT_EQ(square->numFace(), 2);
    for (auto &f : square->getFaceList())
        EXPECT_GT(f.N().z(), 0.99f);  // the winding given
    auto fromPoints = MeshFilter::createMesh(std::vector<P3>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 2, 1});
    ASSERT_TRUE(fromPoints);
    EXPECT_LT(fromPoints->getFaceList()[0].N().z(), -0.99f);
}

TEST(MeshFilterBuilders, CreateRefusesAListWithAnIndexOutOfRange)
{
    const std::vector<double> xyz{0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    // Four points allow indices 0 to 3, so 4 is one too high and -1 too low. The first face of
    // each list is valid, yet the whole list must be refused and not just the bad face.
    for (const std::vector<int> &bad : {std::vector<int>{0, 1, 2, 2, 1, 4}, std::vector<int>{0, 1, 2, -1, 1, 3}}) {
        EXPECT_FALSE(MeshFilter::createMesh(xyz, bad));
        std::vector<P3> pts{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
        EXPECT_FALSE(MeshFilter::createMesh(pts, bad));
    }
}

TEST(MeshFilterBuilders, ExtractSelectedFaces)
{
    auto m = cubesInARow({0.0f, 3.0f});
    EXPECT_FALSE(MeshFilter::extractSelected(nullptr));
    EXPECT_FALSE(MeshFilter::extractSelected(m.get()));  // nothing selected
    // Faces 12 to 23 are the second cube. Its part must bring eight vertices and not the source's
    // sixteen, and its centre is at 3 + 0.5.
    for (size_t i = 12; i < 24; ++i)
        m->getFaceList()[i].SetS();
    auto part = MeshFilter::extractSelected(m.get());
    ASSERT_TRUE(part);
    EXPECT_EQ(part->numFace(), 12);
    EXPECT_EQ(part->numVertex(), 8);
    EXPECT_NEAR(MeshFilter::computeCenter(part.get(), false).x(), 3.5f, 1e-5f);
}

TEST(MeshFilterBuilders, MergeJoinsSharedCornersAndKeepsOrientation)
{
    auto left = componentMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
    auto right = componentMesh({{1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0, 1, 2});
    auto again = componentMesh({{1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0, 1, 2});
    std::shared_ptr<core::CTriMesh> tri = right->toMesh();
    auto empty = std::make_shared<Mesh>();
    EXPECT_FALSE(MeshFilter::mergeMesh({}));
    // The three triangles bring nine corners at four distinct positions. The last one repeats the
    // one before it, passed as the other mesh type, so two faces remain. The empty mesh and the
    // null entry must be skipped without failing the merge.
    auto merged = MeshFilter::mergeMesh({left.get(), empty.get(), nullptr, again.get(), tri.get()});
    ASSERT_TRUE(merged);
    merged->dirtyMesh(0x7);
    EXPECT_EQ(merged->numVertex(), 4);
    EXPECT_EQ(merged->numFace(), 2);
    for (auto &f : merged->getFaceList())
        if (!f.IsD()) {
            EXPECT_GT(f.N().z(), 0.99f);
        }
    EXPECT_EQ(left->numFace(), 1);  // the sources stay as they were
}

TEST(MeshFilterBuilders, TransformBothConventions)
{
    auto m = cubesInARow({0.0f});
    // Copied by value, because the vertex itself is changed by the calls below. Corner 6 starts at
    // (1, 1, 1).
    const std::vector<P3> before{m->getVertexList()[6].P()};
    core::Matrix44<float> identity;
    for (bool row : {true, false}) {
        MeshFilter::transformMesh(m.get(), identity, row);
        EXPECT_EQ(m->getVertexList()[6].P(), before[0]);
    }
    core::Matrix44<float> move;
    move.setTranslate(1, 2, 3);  // translation in m3, m7, m11
    MeshFilter::transformMesh(m.get(), move, false);
    EXPECT_EQ(m->getVertexList()[6].P(), P3(2, 3, 4));
    // The row convention keeps the translation in elements 12 to 14. Moving by (-1, -2, -3) takes
    // (2, 3, 4) back to (1, 1, 1), so the two conventions undo each other here.
    float stored[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, -2, -3, 1};
    MeshFilter::transformMesh(m.get(), core::Matrix44<float>(stored), true);
    EXPECT_EQ(m->getVertexList()[6].P(), before[0]);
    // The last element makes w equal to 2, so (1, 1, 1) must come out divided by it, as 0.5 in
    // each coordinate.
    float half[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2};
    MeshFilter::transformMesh(m.get(), core::Matrix44<float>(half), true);
    EXPECT_EQ(m->getVertexList()[6].P(), P3(0.5f, 0.5f, 0.5f));
    // Nothing is asserted on the null mesh; the call just has to return.
    MeshFilter::transformMesh(nullptr, identity, true);
}


// ---- separation by edges, part by part as it was first written ----

// Clears the whole selection, selects the seed, floods it and appends the selection, seed
// after seed: the reference that the faster separation must reproduce exactly.
void separateByRescanning(Mesh *mesh, MeshFilter::MeshList &parts)
{
    // This changes the source, and the caller compares the sources as well as the parts.
    mesh->removeUnreferencedVertex();
    auto clearAll = [mesh] {
        for (auto &v : mesh->vert)
            v.ClearS();
        for (auto &f : mesh->face)
            f.ClearS();
    };
    clearAll();
    // Remembers the faces already handed out, since the selection flags are wiped for each seed.
    // Seeds go up by face index, so parts come in the order of their lowest live face.
    std::vector<char> taken(mesh->face.size(), 0);
    for (size_t seed = 0; seed < mesh->face.size(); ++seed) {
        if (taken[seed] || mesh->face[seed].IsD())
            continue;
        // Clearing happens before a flood and not after it, so the last piece is still selected in
        // the source at the end. meshPrint includes the flags, which makes that final selection
        // part of the comparison.
        clearAll();
        mesh->face[seed].SetS();
        MeshFilter::floodFaceSelection(mesh);
        for (size_t i = 0; i < mesh->face.size(); ++i)
            if (mesh->face[i].IsS())
                taken[i] = 1;
        auto part = std::make_shared<Mesh>();
        core::MeshAppend::appendSelected(*part, *mesh);
        part->dirtyMesh(55);
        parts.push_back(part);
    }
}

// Everything a part or the source shows: positions, flags, corners, the two test attributes.
std::vector<double> meshPrint(Mesh &m)
{
    // The list lengths stand beside the counts, so a difference in deleted elements that are still
    // stored shows too. Deleted entries are printed like the others, a missing corner as -1.
    std::vector<double> out{double(m.vert.size()), double(m.face.size()), double(m.numVertex()), double(m.numFace())};
    Mesh::IntFaceHandle tag;
    Mesh::UCharVertexHandle mark;
    // A handle is read only if its attribute was found. An attribute present on one side alone
    // makes the two lists differ in length.
    const bool tagged = m.getFaceAttribute("Tag", tag), marked = m.getVertexAttribute("Mark", mark);
    for (auto &v : m.vert) {
        out.insert(out.end(), {v.P().x(), v.P().y(), v.P().z(), double(v.Flags())});
        if (marked)
            out.push_back(mark[&v]);
    }
    for (auto &f : m.face) {
        out.push_back(f.Flags());
        for (int j = 0; j < 3; ++j)
            out.push_back(f.V(j) ? double(f.V(j)->Index()) : -1.0);
        if (tagged)
            out.push_back(tag[&f]);
    }
    return out;
}

// Many small pieces: strips of four faces (six vertices), every third sharing a corner with
// the one before (edge-separate, vertex-joined), and an unreferenced vertex at the end.
std::shared_ptr<Mesh> manyStrips()
{
    std::vector<P3> pts;
    std::vector<int> tris;
    for (int k = 0; k < 30; ++k) {
        const int base = int(pts.size());
        const float x = float(k) * 3.0f;
        for (int i = 0; i < 3; ++i) {
            pts.push_back(P3(x + float(i), 0, 0));
            pts.push_back(P3(x + float(i), 1, 0));
        }
        tris.insert(tris.end(), {base, base + 2, base + 1, base + 1, base + 2, base + 3, base + 2, base + 4, base + 3,
                                 base + 3, base + 4, base + 5});
        // Twelve entries from the end is the first corner of the strip just added. It is moved
        // from base to base - 1, the last vertex of the previous strip: for k = 2, from 12 to 11.
        // Vertex base had no other use, so each of these ten strips also leaves an unreferenced
        // vertex in the middle of the list. The first such k is 2, so base - 1 stays valid.
        if (k % 3 == 2)
            tris[tris.size() - 12] = base - 1;
    }
    pts.push_back(P3(-5, -5, -5));
    return componentMesh(pts, tris);
}

std::shared_ptr<Mesh> taggedCubes()
{
    // The offsets are out of order, so parts sorted by position would differ from parts in source
    // order.
    auto m = cubesInARow({0.0f, 3.0f, 9.0f, 6.0f});
    Mesh::IntFaceHandle tag;
    Mesh::UCharVertexHandle mark;
    m->createFaceAttribute("Tag", tag);
    m->createVertexAttribute("Mark", mark);
    for (auto &f : m->getFaceList())
        tag[&f] = int(f.Index()) * 7 + 1;
    // Marks run through 0 to 4 within a cube, so vertices copied in the wrong order would show.
    // Tags are set before the deletions and keep the original face index.
    for (auto &v : m->getVertexList())
        mark[&v] = (unsigned char)(v.Index() % 5);
    // Face 13 is in the second cube and face 30 in the third; the other two cubes stay whole.
    m->deleteFace(&m->getFaceList()[13]);
    m->deleteFace(&m->getFaceList()[30]);
    m->dirtyMesh(0x7);
    return m;
}

struct SeparationCase
{
    const char *name;
    std::shared_ptr<Mesh> (*make)();
};

class MeshFilterChildComponents : public ::testing::TestWithParam<SeparationCase>
{
};

TEST_P(MeshFilterChildComponents, PartsAndSourceEqualTheRescanningSeparation)
{
    // The fixture is built twice, because both separations work on their source and the two
    // results are compared afterwards.
    auto expectedSource = GetParam().make();
    auto source = GetParam().make();
    MeshFilter::MeshList expected, got;
    got.push_back(std::make_shared<Mesh>()); // kept: the list is appended to
    expected.push_back(std::make_shared<Mesh>());
    separateByRescanning(expectedSource.get(), expected);
    MeshFilter::SeparateChildComponent(source.get(), got);
    ASSERT_EQ(got.size(), expected.size());
    // Parts are compared position by position, so their order and their inner vertex and face
    // order must match, which the grouping tests leave open. Index 0 is the empty mesh put in
    // beforehand.
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(meshPrint(*got[i]), meshPrint(*expected[i])) << "part " << i;
    EXPECT_EQ(meshPrint(*source), meshPrint(*expectedSource));
}

INSTANTIATE_TEST_SUITE_P(Meshes, MeshFilterChildComponents,
                         ::testing::Values(SeparationCase{"TwoCubes", twoCubes}, SeparationCase{"BowTie", bowTieMesh},
                                           SeparationCase{"CornerLockedFace", cornerLockedFace},
                                           SeparationCase{"ManyStrips", manyStrips},
                                           SeparationCase{"TaggedCubesWithDeletedFaces", taggedCubes}),
                         [](const ::testing::TestParamInfo<SeparationCase> &info) { return std::string(info.param.name); });

// Where no two pieces meet at a corner, both separations find the same pieces.
TEST(MeshFilterSeparation, ManyDisjointPiecesAgreeWithSeparateMesh)
{
    std::vector<float> offsets;
    // 7 and 25 have no common factor, so k * 7 % 25 takes each value from 0 to 24 once, in mixed
    // order: 0, 7, 14, 21, 3. Doubled, these offsets leave a gap of one unit between neighbouring
    // cubes, so no two touch.
    for (int k = 0; k < 25; ++k)
        offsets.push_back(float((k * 7) % 25) * 2.0f);
    auto byEdges = cubesInARow(offsets), byVertices = cubesInARow(offsets);
    MeshFilter::MeshList edgeParts, vertexParts;
    MeshFilter::SeparateChildComponent(byEdges.get(), edgeParts);
    MeshFilter::SeparateMesh(byVertices.get(), vertexParts);
    size_t edgeFaces = 0, vertexFaces = 0;
    EXPECT_EQ(edgeParts.size(), 25u);
    EXPECT_EQ(partsGrouping(edgeParts, edgeFaces), partsGrouping(vertexParts, vertexFaces));
    EXPECT_EQ(edgeFaces, vertexFaces);
}

} // namespace
