// What openMesh with the default control makes of STL and PLY files with duplicate vertices,
// duplicate, degenerate and non-manifold faces, unreferenced vertices and signed zeros: every
// bit of the result (order of vertices and faces, positions, normals, colours, flags, both
// adjacencies, box) as a digest, against the digests of the proven result, and against the same
// clean-up done step by step on the mesh.
#include "mesh/Mesh.h"
#include "mesh/MeshFileFormats.h"
#include "mesh/MeshIO.h"
#include "meshproc/MeshFilter.h"
#include "viewer/RenderUtil.h"
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using core::Mesh;
using core::MeshIO;
using core::Point3f;
using core::TFace;
using core::TVertex;

namespace {

// FNV-1a over the words of a result.
struct ReadResultDigest
{
    uint64_t h = 14695981039346656037ULL;
    void word(uint64_t w)
    {
        for (int i = 0; i < 8; ++i) {
            h ^= (w >> (8 * i)) & 0xffu;
            h *= 1099511628211ULL;
        }
    }
    void real(float f)
    {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        word(u);
    }
    void point(const Point3f &p)
    {
        for (int a = 0; a < 3; ++a)
            real(p[a]);
    }
};

int64_t faceNumber(const Mesh &m, const TFace *f)
{
    return f ? int64_t(f - m.face.data()) : -1;
}

std::string readResultDigest(Mesh &m)
{
    ReadResultDigest d;
    d.word(uint64_t(m.vn));
    d.word(uint64_t(m.fn));
    d.word(m.vert.size());
    d.word(m.face.size());
    const bool vf = m.vert.IsVFAdjacencyEnabled() && m.face.IsVFAdjacencyEnabled();
    const bool ff = m.face.IsFFAdjacencyEnabled();
    d.word(uint64_t(vf) | uint64_t(ff) << 1);
    for (TVertex &v : m.vert) {
        d.point(v.P());
        d.point(v.N());
        d.real(v.Q());
        d.word(uint64_t(v.C()[0]) | uint64_t(v.C()[1]) << 8 | uint64_t(v.C()[2]) << 16 | uint64_t(v.C()[3]) << 24);
        d.word(uint64_t(uint32_t(v.Flags())));
        if (vf) {
            d.word(uint64_t(faceNumber(m, v.VFp())));
            d.word(uint64_t(int64_t(v.VFi())));
        }
    }
    for (TFace &f : m.face) {
        for (int j = 0; j < 3; ++j)
            d.word(f.V(j) ? uint64_t(f.V(j) - m.vert.data()) : ~uint64_t(0));
        d.point(f.N());
        d.word(uint64_t(uint32_t(f.Flags())));
        for (int j = 0; j < 3; ++j) {
            if (ff) {
                d.word(uint64_t(faceNumber(m, f.FFp(j))));
                d.word(uint64_t(int64_t(f.FFi(j))));
            }
            if (vf) {
                d.word(uint64_t(faceNumber(m, f.VFp(j))));
                d.word(uint64_t(int64_t(f.VFi(j))));
            }
        }
    }
    const auto box = m.getBoundingBox();
    d.point(box.min);
    d.point(box.max);
    d.word(m.isClosure() ? 1 : 0);
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(d.h));
    return text;
}

// A small deterministic generator: the same meshes on every machine.
struct ReadResultRandom
{
    uint32_t s;
    uint32_t next()
    {
        s = s * 1664525u + 1013904223u;
        return s >> 8;
    }
};

// A wavy grid of side n with every defect the clean-up meets: a seam of duplicated vertices,
// positions equal but for the sign of zero, faces repeated in another corner order, faces with
// two corners at one position or on one vertex, fins of three faces on one edge, and (when
// unreferenced is set) vertices that no face uses.
std::shared_ptr<Mesh> defectGrid(int n, bool unreferenced)
{
    ReadResultRandom random{uint32_t(n) * 7919u};
    std::vector<Point3f> points;
    std::vector<int> corners;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const float z = float(random.next() % 5) * 0.25f;
            // The first row lies at z = 0, every other of its vertices at -0.
            points.emplace_back(float(i), float(j), i == 0 ? ((j % 2) ? -0.0f : 0.0f) : z);
        }
    auto at = [n](int i, int j) { return i * n + j; };
    // The seam: the column n / 2 once more, used by the cells to its right.
    const int seam = n / 2;
    std::vector<int> twin(size_t(n), -1);
    for (int i = 0; i < n; ++i) {
        twin[size_t(i)] = int(points.size());
        Point3f p = points[size_t(at(i, seam))];
        if (p[2] == 0.0f)
            p[2] = -p[2];
        points.push_back(p);
    }
    auto corner = [&](int i, int j, bool right) { return (j == seam && right) ? twin[size_t(i)] : at(i, j); };
    for (int i = 0; i + 1 < n; ++i)
        for (int j = 0; j + 1 < n; ++j) {
            const bool right = j >= seam;
            const int a = corner(i, j, right), b = corner(i, j + 1, right), c = corner(i + 1, j, right),
                      e = corner(i + 1, j + 1, right);
            corners.insert(corners.end(), {a, c, b, b, c, e});
            const uint32_t r = random.next() % 64;
            if (r == 0)
                corners.insert(corners.end(), {c, b, a});  // the same face again
            else if (r == 1)
                corners.insert(corners.end(), {a, a, e});  // one vertex twice
            else if (r == 2 && j == seam - 1)
                corners.insert(corners.end(), {b, twin[size_t(i)], c});  // one position twice
            else if (r == 3) {
                // A fin on the edge b-c: a third face over it.
                points.emplace_back(float(i) + 0.5f, float(j) + 0.5f, 3.0f);
                corners.insert(corners.end(), {b, c, int(points.size()) - 1});
            }
        }
    if (unreferenced)
        for (int k = 0; k < 5; ++k)
            points.emplace_back(float(-k - 1), -1.0f, float(k));
    auto m = std::make_shared<Mesh>();
    m->addVertex(points);
    m->addFace(corners);
    // Each vertex a colour of its own, so that PLY carries them and a wrong survivor shows.
    m->getMeshFilter()->enableVertexColor(true);
    for (TVertex &v : m->vert)
        v.C() = core::Color4b(uint8_t(v.Index()), uint8_t(v.Index() >> 8), uint8_t(v.Index() >> 16), 255);
    m->dirtyMesh(0x37);
    return m;
}

struct ReadResultCase
{
    const char *name;
    int side;
    const char *suffix;
    const char *digest;
};

void PrintTo(const ReadResultCase &c, std::ostream *out)
{
    *out << c.name;
}

class MeshReadResult : public ::testing::TestWithParam<ReadResultCase>
{
protected:
    void TearDown() override { core::RenderUtil::EnableOpenMeshUsingFilterThread = true; }
    QTemporaryDir dir;
};

// The clean-up of the default control, one step after the other on the mesh read as it is.
std::shared_ptr<Mesh> cleanedStepByStep(const QString &path)
{
    auto m = std::make_shared<Mesh>();
    m->addPara("UseProgress", false);
    if (core::MeshFileImporter::openMesh(*m, path.toUtf8().constData()) != 0)
        return nullptr;
    m->removeDuplicateVertex({}, false);
    m->removeDuplicateFace(false);
    m->dirtyMesh(MeshIO::ReadControl::defaultControl().dirtyMask());
    return m;
}

TEST_P(MeshReadResult, DefaultControlGivesTheProvenMesh)
{
    const ReadResultCase &c = GetParam();
    const QString path = QDir(dir.path()).filePath(QStringLiteral("grid.") + c.suffix);
    ASSERT_TRUE(MeshIO::writeMesh(*defectGrid(c.side, QString(c.suffix) == "ply"), path, nullptr));
    core::RenderUtil::EnableOpenMeshUsingFilterThread = false;
    auto read = MeshIO::openMesh(path, MeshIO::ReadControl::defaultControl(), false);
    ASSERT_TRUE(read);
    EXPECT_LT(read->vn, read->numFace()) << "duplicates were merged";
    EXPECT_EQ(readResultDigest(*read), c.digest);
    auto stepped = cleanedStepByStep(path);
    ASSERT_TRUE(stepped);
    EXPECT_EQ(readResultDigest(*stepped), readResultDigest(*read));
}

// Sides below and above the sizes from which the kernels bucket and go parallel.
INSTANTIATE_TEST_SUITE_P(Files, MeshReadResult,
                         ::testing::Values(ReadResultCase{"SmallStl", 24, "stl", "3e100c6824f85035"},
                                           ReadResultCase{"SmallPly", 24, "ply", "7d53499d5e47d0b4"},
                                           ReadResultCase{"LargeStl", 200, "stl", "1223c987c97a744e"},
                                           ReadResultCase{"LargePly", 200, "ply", "ae67d3fb6bee56e1"}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
