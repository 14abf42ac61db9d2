// The mesh file facade: read controls, the threaded read, the STL clean-up flag, the writers'
// folders, and the drawable helpers around it.
#include "MeshFixtures.h"
#include "SceneDoubles.h"
#include "mesh/CTriMesh.h"
#include "mesh/MeshFactory.h"
#include "mesh/MeshFileFormats.h"
#include "mesh/MeshIO.h"
#include "renderers/DrawableRender.h"
#include "viewer/RenderUtil.h"
#include "zytest/MessageCapture.h"
#include "zytest/TempProgramFolder.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>
#include <cstring>

using core::Mesh;
using core::MeshIO;
using core::Point3f;

namespace {

// The tests on this fixture work on files in a temporary folder of their own and read the log
// through the capture. Some of them switch settings that are static and so outlive the test, which
// is why TearDown puts those back.
class MeshIOTest : public ::testing::Test
{
protected:
    QString path(const QString &name) const { return dir.filePath(name); }
    void TearDown() override
    {
        // TearDown also runs when an ASSERT has ended the test early, so the next test still
        // starts with the clean-up and the worker thread switched on.
        MeshIO::setIsRemoveInvalidData(true);
        core::RenderUtil::EnableOpenMeshUsingFilterThread = true;
    }
    // The folder goes with the fixture object, and gtest builds a new one for each test, so names
    // such as "c.stl" can be reused.
    QTemporaryDir dir;
    zytest::MessageCapture capture;
};

// Two triangles that share an edge but not its vertices.
std::shared_ptr<Mesh> splitPair()
{
    // Vertices 1 and 3 are both (1,0,0), and 2 and 5 are both (0,1,0). Merging therefore removes
    // two of the six vertices and leaves four, while the two faces remain different from each
    // other.
    return meshtest::build({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0, 1, 2, 3, 4, 5});
}

// ---- read controls ----

struct Preset
{
    const char *name;
    MeshIO::ReadControl control;
    // One character for each switch of the control, '1' for on, in the order of the array in
    // FlagsAndDirtyMask.
    const char *flags;
    int mask;
};

// Kept apart from MeshIOTest because these cases only look at values in memory and need no folder
// or log.
class MeshIOPresets : public ::testing::TestWithParam<Preset>
{
};

TEST_P(MeshIOPresets, FlagsAndDirtyMask)
{
    const MeshIO::ReadControl &c = GetParam().control;
    // The order here gives each character of Preset::flags its meaning, so a change of order means
    // rewriting the strings of the table. The two remove switches come first, then the seven dirty
    // ones.
    const bool flags[] = {c.removeDuplicateVertex, c.removeDuplicateFace, c.dirtyNormal,
                          c.dirtyBounding,         c.dirtyTopology,       c.dirtyAverEdgeLength,
                          c.dirtyTree,             c.dirtyRender,         c.dirtyNormalSplit};
    std::string text;
    for (bool f : flags)
        text += f ? '1' : '0';
    EXPECT_EQ(text, GetParam().flags);
    // The mask holds only the dirty switches: the third character is bit 0 and the ninth is bit 6.
    // "111110111" has just dirtyAverEdgeLength off, which is bit 3, so the mask is 0x7F - 0x08 =
    // 0x77. RenderInteractive gives the same mask although its remove switches are off.
    EXPECT_EQ(c.dirtyMask(), GetParam().mask);
}

// The lambda turns the name into part of the test's name, so names must be unique and hold only
// characters that gtest accepts there.
INSTANTIATE_TEST_SUITE_P(
    Controls, MeshIOPresets,
    ::testing::Values(Preset{"Default", MeshIO::ReadControl::defaultControl(), "111110111", 0x77},
                      Preset{"Edit", MeshIO::ReadControl::editControl(), "111111000", 0x0F},
                      Preset{"Render", MeshIO::ReadControl::renderControl(), "001110011", 0x67},
                      Preset{"RenderInteractive", MeshIO::ReadControl::renderInteractiveControl(), "001110111", 0x77},
                      Preset{"Constructed", MeshIO::ReadControl(), "000000000", 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(MeshIOTest, DefaultControlRemovesDuplicatesAndRenderControlDoesNot)
{
    auto pair = splitPair();
    ASSERT_TRUE(MeshIO::writeMesh(*pair, path("p.ply"), nullptr));
    auto plain = MeshIO::openMesh(path("p.ply"), MeshIO::ReadControl::renderControl(), false);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->numVertex(), 6);
    // This has to come before the second read, because the capture keeps all lines of the test and
    // that read does log "delDup".
    EXPECT_FALSE(capture.contains("delDup"));
    auto cleaned = MeshIO::openMesh(path("p.ply"), MeshIO::ReadControl::defaultControl(), false);
    ASSERT_TRUE(cleaned);
    EXPECT_EQ(cleaned->numVertex(), 4);
    // The six vertices of the file less the four that remain make 2. The face count is logged even
    // though it is 0.
    EXPECT_EQ(capture.count("core::MeshIO::openMesh::ReadMeshFunctor::apply, delDupVert=2"), 1);
    EXPECT_EQ(capture.count("core::MeshIO::openMesh::ReadMeshFunctor::apply, delDupFace=0"), 1);
    EXPECT_TRUE(capture.contains("Mesh.OpenMesh.Time="));
}

// The steps after the file's pass are told in their order on the reading thread; the merge only
// when asked for.
TEST_F(MeshIOTest, OpenMeshTellsTheStepsAfterTheFilesPass)
{
    auto pair = splitPair();
    ASSERT_TRUE(MeshIO::writeMesh(*pair, path("p.stl"), nullptr));
    const struct
    {
        bool merge;
        std::vector<core::MeshReadStep> steps;
    } cases[] = {
        {true, {core::MeshReadStep::Merge, core::MeshReadStep::Build, core::MeshReadStep::Update}},
        {false, {core::MeshReadStep::Build, core::MeshReadStep::Update}},
    };
    for (const auto &c : cases) {
        std::vector<core::MeshReadStep> told;
        std::vector<QThread *> threads;
        // This preset has both remove switches off, so the next line alone decides whether a Merge
        // step takes place.
        MeshIO::ReadControl control = MeshIO::ReadControl::renderControl();
        control.removeDuplicateVertex = c.merge;
        // The callback runs on the reading thread and fills both vectors without a lock. They are
        // looked at only after openMesh has returned.
        control.steps = [&](core::MeshReadStep step) {
            told.push_back(step);
            threads.push_back(QThread::currentThread());
        };
        auto read = MeshIO::openMesh(path("p.stl"), control, false);
        ASSERT_TRUE(read);
        // STL stores three corners for each facet and no shared vertices, so two facets read as
        // six vertices, or four once equal positions are merged.
        EXPECT_EQ(read->numVertex(), c.merge ? 4 : 6);
        EXPECT_EQ(told, c.steps) << "merge " << c.merge;
        // The loop would pass on an empty list, but threads gets one entry for each step told, and
        // the comparison above requires at least two.
        for (QThread *thread : threads)
            EXPECT_NE(thread, QThread::currentThread());
    }
}

TEST_F(MeshIOTest, OpenMeshOfAMissingOrUnknownFileIsEmptyWithoutALogLine)
{
    // The file must exist, so that its refusal comes from the suffix and not from a missing file
    // as with "none.ply".
    QFile f(path("a.txt"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_FALSE(MeshIO::openMesh(path("none.ply"), MeshIO::ReadControl::defaultControl(), false));
    EXPECT_FALSE(MeshIO::openMesh(path("a.txt"), MeshIO::ReadControl::defaultControl(), false));
    EXPECT_TRUE(capture.lines().isEmpty());
}

TEST_F(MeshIOTest, EmptyUmFileGivesAnEmptyMesh)
{
    Mesh empty;
    ASSERT_TRUE(MeshIO::writeMesh(empty, path("e.um"), nullptr));
    auto m = MeshIO::openMesh(path("e.um"), MeshIO::ReadControl::defaultControl(), false);
    // A pointer that is set means the read succeeded, even with nothing in the mesh; a failed read
    // gives a null one. Callers must test isValid() as well to know that there is something to
    // use.
    ASSERT_TRUE(m);
    EXPECT_FALSE(m->isValid());
}

// ---- formats ----

struct Suffix
{
    // Without the dot and in lower case: the table expects "STL" to be unknown where "stl" is
    // known.
    const char *suffix;
    bool in;
    bool out;
};

class MeshIOSuffixes : public ::testing::TestWithParam<Suffix>
{
};

TEST_P(MeshIOSuffixes, KnownFormats)
{
    EXPECT_EQ(MeshIO::knowInputFormat(GetParam().suffix), GetParam().in);
    EXPECT_EQ(MeshIO::knowOutputFormat(GetParam().suffix), GetParam().out);
}

// zyc and asc are read-only: there is no writer for them.
INSTANTIATE_TEST_SUITE_P(Suffixes, MeshIOSuffixes,
                         ::testing::Values(Suffix{"ply", true, true}, Suffix{"zyc", true, false},
                                           Suffix{"stl", true, true}, Suffix{"off", true, true},
                                           Suffix{"obj", true, true}, Suffix{"vmi", true, false},
                                           Suffix{"um", true, true}, Suffix{"asc", true, false},
                                           Suffix{"STL", false, false}, Suffix{"xyz", false, false}),
                         [](const auto &info) { return std::string(info.param.suffix); });

TEST_F(MeshIOTest, WritingZycOrAscFails)
{
    // The mesh itself can be written, so the two failures come from the suffix.
    auto m = meshtest::triangle();
    EXPECT_FALSE(MeshIO::writeMesh(*m, path("a.zyc"), nullptr));
    EXPECT_FALSE(MeshIO::writeMesh(*m, path("a.asc"), nullptr));
}

TEST_F(MeshIOTest, WriteMeshCreatesTheFolder)
{
    auto m = meshtest::cube();
    // The first name needs two new folder levels, the second finds them in place, and the third
    // goes into the parent made on the way.
    for (const char *name : {"deep/er/c.stl", "deep/er/c.um", "deep/c.obj"}) {
        ASSERT_TRUE(MeshIO::writeMesh(*m, path(name), nullptr)) << name;
        auto back = MeshIO::readMesh(path(name), 39, nullptr, false);
        ASSERT_TRUE(back) << name;
        EXPECT_EQ(back->numFace(), 12) << name;
    }
    // Here the path goes in as bytes in the local 8-bit encoding instead of a QString. The
    // temporary array lives until the whole call has ended, so the pointer stays valid.
    ASSERT_TRUE(MeshIO::writeMesh(*m, path("deep/local.ply").toLocal8Bit().constData(), nullptr));
    EXPECT_TRUE(QFile::exists(path("deep/local.ply")));
}

// ---- readMesh ----

TEST_F(MeshIOTest, ReadMeshOfAMissingFileStillSetsUseProgress)
{
    Mesh m;
    EXPECT_FALSE(MeshIO::readMesh(path("none.stl"), m, 39, nullptr, false));
    // Checked first, so that the false below is known to be a stored value and not a missing one.
    // The read sets it even though it then fails.
    ASSERT_TRUE(m.exist("UseProgress"));
    EXPECT_FALSE(m.valueBool("UseProgress"));
    EXPECT_FALSE(MeshIO::readMesh(path("none.stl"), 39, nullptr, true));
}

TEST_F(MeshIOTest, RemoveInvalidDataFalseSkipsTheStlCleanUpOnce)
{
    auto cube = meshtest::cube();
    ASSERT_TRUE(MeshIO::writeMesh(*cube, path("c.stl"), nullptr));
    MeshIO::setIsRemoveInvalidData(false);
    Mesh raw;
    ASSERT_TRUE(MeshIO::readMesh(path("c.stl"), raw, 39, nullptr, false));
    // Without the clean-up each corner keeps its own vertex: 12 facets times 3 corners is 36. With
    // it, the second read comes down to the cube's 8.
    EXPECT_EQ(raw.numVertex(), 36);
    // The read has switched the setting back on by itself. Switching it off therefore holds for
    // one read, and a caller must do so again before each further raw read.
    EXPECT_TRUE(MeshIO::isRemoveInvalidData);
    Mesh cleaned;
    ASSERT_TRUE(MeshIO::readMesh(path("c.stl"), cleaned, 39, nullptr, false));
    EXPECT_EQ(cleaned.numVertex(), 8);
    EXPECT_EQ(cleaned.numFace(), 12);

    // openMesh uses up the setting in the same way as readMesh, even with a control that removes
    // no duplicates.
    MeshIO::setIsRemoveInvalidData(false);
    ASSERT_TRUE(MeshIO::openMesh(path("c.stl"), MeshIO::ReadControl::renderControl(), false));
    EXPECT_TRUE(MeshIO::isRemoveInvalidData);
}

TEST_F(MeshIOTest, ReadMeshOfPlySwitchesToPerVertexColourWhateverTheFileHolds)
{
    auto m = meshtest::triangle();
    ASSERT_EQ(core::MeshFileExporter::save(*m, path("t.ply").toUtf8().constData(), 0x1, false), 0);
    Mesh back;
    // Makes sure of the starting mode, so that the change seen below can only come from the read.
    ASSERT_EQ(back.render()->mode().colorMode, core::CMPerMesh);
    ASSERT_TRUE(MeshIO::readMesh(path("t.ply"), back, 39, nullptr, false));
    EXPECT_EQ(back.render()->mode().colorMode, core::CMPerVert);
}

TEST_F(MeshIOTest, ReadMeshOfAscNeedsAPoint)
{
    QFile f(path("p.asc"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("1 2 3\n4 5 6\n");
    f.close();
    Mesh m;
    ASSERT_TRUE(MeshIO::readMesh(path("p.asc"), m, 39, nullptr, false));
    // Each line of three numbers is one point, and a file of points without faces counts as a
    // successful read.
    EXPECT_EQ(m.numVertex(), 2);
    QFile g(path("q.asc"));
    ASSERT_TRUE(g.open(QIODevice::WriteOnly));
    // A file with only a comment line holds no point, and the read fails although the file could
    // be opened.
    g.write("# nothing\n");
    g.close();
    EXPECT_FALSE(MeshIO::readMesh(path("q.asc"), m, 39, nullptr, false));
}

TEST_F(MeshIOTest, ARefusedFileLeavesTheCallersMesh)
{
    QFile f(path("bad.ply"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The header announces two vertices with an x but no y or z, and no data follows it.
    f.write("ply\nformat ascii 1.0\nelement vertex 2\nproperty float x\nend_header\n");
    f.close();
    auto m = meshtest::cube();
    EXPECT_FALSE(MeshIO::readMesh(path("bad.ply"), *m, 39, nullptr, false));
    // Counts of the cube from before the call: a failed read must not have emptied or partly
    // filled the mesh passed in.
    EXPECT_EQ(m->numVertex(), 8);
    EXPECT_EQ(m->numFace(), 12);
}

// ---- the threaded read ----

// A binary STL of n facets, written directly.
void writeLargeStl(const QString &file, uint32_t n)
{
    QFile f(file);
    // ASSERT_TRUE leaves the function with a plain return, so a helper that uses it must return
    // void.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // A binary STL starts with 80 free bytes, then the facet count in 4 bytes, then 50 bytes a
    // facet. Spaces keep the header from starting with "solid", the mark of the text form.
    QByteArray header(80, ' ');
    header.append(reinterpret_cast<const char *>(&n), 4);
    f.write(header);
    // Filled with zeros because the 12 floats take only 48 of the 50 bytes; the last two, the
    // attribute count, stay 0.
    QByteArray records(int(50 * n), 0);
    for (uint32_t i = 0; i < n; ++i) {
        float *p = reinterpret_cast<float *>(records.data() + 50 * size_t(i));
        // Lays the facets out in rows of 1000. Facet 1234 gets x = 234 and y = 1, so its corners
        // are (234,1,0), (235,1,0) and (234,2,0). No two facets are equal, so removing duplicate
        // faces takes none away.
        const float x = float(i % 1000), y = float(i / 1000);
        const float values[12] = {0, 0, 1, x, y, 0, x + 1, y, 0, x, y + 1, 0};
        std::memcpy(p, values, sizeof values);
    }
    f.write(records);
}

TEST_F(MeshIOTest, ThreadedReadKeepsTheCallersTimerFiring)
{
    // The read has to last longer than the 5 ms interval of the timer, or no tick could be seen;
    // hence the many facets.
    writeLargeStl(path("big.stl"), 30000);
    int ticks = 0;
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start();
    auto m = MeshIO::openMesh(path("big.stl"), MeshIO::ReadControl::defaultControl(), false);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->numFace(), 30000);
    // The mesh must belong to the caller's thread in the end, although another thread does the
    // reading.
    EXPECT_EQ(m->thread(), QThread::currentThread());
    EXPECT_GT(ticks, 0);

    // Without the worker thread the read blocks this thread's events.
    core::RenderUtil::EnableOpenMeshUsingFilterThread = false;
    // The timer is still running, so a tick during the next read would be counted. The check must
    // follow the read directly, before anything handles this thread's events.
    ticks = 0;
    Mesh direct;
    ASSERT_TRUE(MeshIO::readMesh(path("big.stl"), direct, 39, nullptr, false));
    EXPECT_EQ(ticks, 0);
    timer.stop();
}

// ---- triangle meshes ----

TEST_F(MeshIOTest, TriangleMeshesReadAndWrittenByExtension)
{
    auto cube = meshtest::cube();
    ASSERT_TRUE(MeshIO::writeMesh(*cube, path("c.um"), nullptr));
    ASSERT_TRUE(MeshIO::writeMesh(*cube, path("c.ply"), nullptr));
    for (const char *name : {"c.um", "c.ply"}) {
        auto tri = MeshIO::readTriMesh(path(name));
        ASSERT_TRUE(tri) << name;
        EXPECT_EQ(tri->n_faces(), 12u) << name;
        EXPECT_EQ(tri->n_vertices(), 8u) << name;
        EXPECT_TRUE(tri->has_face_normals()) << name;
    }
    EXPECT_FALSE(MeshIO::readTriMesh(path("none.stl")));
    EXPECT_TRUE(capture.contains("ReadTriMesh, " + path("none.stl") + ", Read error for mesh."));

    auto tri = cube->toMesh();
    // The folder "out" does not exist yet, so this also shows that the triangle mesh writer
    // creates it. The file is then read back as an ordinary mesh.
    ASSERT_TRUE(MeshIO::writeTriMesh(*tri, path("out/t.stl"), nullptr));
    auto back = MeshIO::readMesh(path("out/t.stl"), 39, nullptr, false);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->numFace(), 12);
}

TEST(MeshFactoryTest, TriangleMeshOperations)
{
    auto tri = meshtest::cube()->toMesh();
    // MeshFactory takes the base type and finds out for itself what kind of mesh it holds.
    std::shared_ptr<core::Drawable> d = tri;
    EXPECT_EQ(MeshFactory::numVertex(d), 8);
    EXPECT_EQ(MeshFactory::numFace(d), 12);
    EXPECT_TRUE(MeshFactory::isValid(d));
    EXPECT_TRUE(MeshFactory::isStrictValid(d));
    EXPECT_TRUE(MeshFactory::isClosure(d));
    EXPECT_EQ(MeshFactory::getMeshCenter(d), Point3f(0.5f, 0.5f, 0.5f));
    auto copy = MeshFactory::copyMesh(d);
    // The copy has to be of the same kind and a separate object, not a second pointer to the
    // original.
    ASSERT_TRUE(copy && copy->isTriMesh() && copy != d);
    EXPECT_EQ(MeshFactory::numFace(copy), 12);
    // A single triangle has three edges with a face on one side only, so it is not closed.
    auto open = meshtest::triangle()->toMesh();
    EXPECT_FALSE(MeshFactory::isClosure(open));
    QTemporaryDir dir;
    EXPECT_TRUE(MeshFactory::writeMesh(d, dir.filePath("t.ply"), nullptr));
    EXPECT_TRUE(QFile::exists(dir.filePath("t.ply")));
}

// ---- debug writer ----

TEST_F(MeshIOTest, DebugWritersNeedOutDebugFromTheStart)
{
    // Has to be in place before the first writeMeshd, since the answer found by that call is kept.
    zytest::TempProgramFolder program;
    auto m = meshtest::triangle();
    std::shared_ptr<core::Drawable> drawable = m;
    const QString target = path("dbg/t.um");
    EXPECT_FALSE(MeshIO::writeMeshd(*m, target.toUtf8().constData(), nullptr));
    // The refusal comes before the target's folder is made, unlike in writeMesh, which creates
    // folders as needed.
    EXPECT_FALSE(QDir(path("dbg")).exists());
    // Found missing once: a folder made later is not noticed.
    ASSERT_TRUE(QDir().mkpath(program.filePath("out.debug")));
    EXPECT_FALSE(MeshIO::writeMeshd(*m, target.toUtf8().constData(), nullptr));
    EXPECT_FALSE(MeshFactory::writeMeshd(drawable, target));
    EXPECT_FALSE(QDir(path("dbg")).exists());
}

// ---- MeshFactory ----

TEST(MeshFactoryTest, NeutralResultsForDrawablesWithoutAMesh)
{
    zytest::MessageCapture capture;
    auto geometry = std::make_shared<scenetest::TestGeometry>();
    // The two cases are a null pointer and a drawable that is no mesh; both must get the same
    // neutral answers.
    for (const std::shared_ptr<core::Drawable> &d : {std::shared_ptr<core::Drawable>(), std::shared_ptr<core::Drawable>(geometry)}) {
        EXPECT_EQ(MeshFactory::getMeshCenter(d), Point3f(0, 0, 0));
        EXPECT_EQ(MeshFactory::numFace(d), 0);
        EXPECT_EQ(MeshFactory::numVertex(d), 0);
        EXPECT_FALSE(MeshFactory::isValid(d));
        EXPECT_FALSE(MeshFactory::isStrictValid(d));
        EXPECT_FALSE(MeshFactory::isClosure(d));
        EXPECT_FALSE(MeshFactory::copyMesh(d));
        EXPECT_FALSE(MeshFactory::writeMesh(d, QStringLiteral("/nonexistent/x.ply"), nullptr));
        // There is no result to compare; the call only has to return for both cases.
        MeshFactory::dirtyNormalSplit(d);
    }
}

TEST(MeshFactoryTest, MeshOperations)
{
    zytest::MessageCapture capture;
    auto cube = meshtest::cube();
    std::shared_ptr<core::Drawable> d = cube;
    EXPECT_EQ(MeshFactory::numVertex(d), 8);
    EXPECT_EQ(MeshFactory::numFace(d), 12);
    EXPECT_TRUE(MeshFactory::isClosure(d));
    EXPECT_TRUE(MeshFactory::isStrictValid(d));
    auto copy = MeshFactory::copyMesh(d);
    ASSERT_TRUE(copy && copy->isMesh());
    MeshFactory::appendMesh(d, copy, false);
    // The 12 faces of the cube plus the 12 of its copy. The later appends must leave this number
    // as it is.
    EXPECT_EQ(MeshFactory::numFace(d), 24);
    // A triangle mesh on either side changes nothing.
    std::shared_ptr<core::Drawable> tri = std::make_shared<scenetest::TestTriMesh>();
    MeshFactory::appendMesh(d, tri, false);
    MeshFactory::appendMesh(tri, d, false);
    EXPECT_EQ(MeshFactory::numFace(d), 24);

    std::shared_ptr<core::Drawable> empty = std::make_shared<Mesh>();
    EXPECT_FALSE(MeshFactory::writeMesh(empty, QStringLiteral("/nonexistent/x.ply"), nullptr));
    // An empty mesh is refused with one logged error. The message is compared as text, so a change
    // of its wording breaks this test.
    EXPECT_EQ(capture.count("MeshFactory::writeMesh.Error, Mesh=0, 0"), 1);
}

TEST(MeshFactoryTest, RandomInRangeStaysInsideAndCoversTheRange)
{
    // With equal bounds the result is the bound itself, whereas below the upper bound is never
    // reached.
    EXPECT_EQ(randomInRange(2.5, 2.5), 2.5);
    // Both start outside the range on the far side, so the first draw replaces them.
    double low = 1e9, high = -1e9;
    for (int i = 0; i < 20000; ++i) {
        const double r = randomInRange(-1.0, 3.0);
        ASSERT_GE(r, -1.0);
        ASSERT_LT(r, 3.0);
        low = std::min(low, r);
        high = std::max(high, r);
    }
    // Each margin of 0.01 is 1/400 of the range, so 20000 even draws should put about 50 values in
    // it. A miss by chance is next to impossible.
    EXPECT_LT(low, -0.99);
    EXPECT_GT(high, 2.99);
}

TEST(MeshFactoryTest, ReallocVertexArrayMovesTheVerticesAndKeepsTheFaces)
{
    auto cube = meshtest::cube();
    // Positions are gathered corner by corner through the faces, 36 in all, so the comparison at
    // the end tests the faces' links as well as the vertices.
    std::vector<Point3f> before;
    for (auto &f : cube->getFaceList())
        for (int j = 0; j < 3; ++j)
            before.push_back(f.P(j));
    // Kept only to compare addresses. It must not be read through after the call, as the vertices
    // have moved.
    const core::TVertex *oldStorage = cube->getVertexList().data();
    reallocVertexArray(*cube);
    EXPECT_NE(cube->getVertexList().data(), oldStorage);
    std::vector<Point3f> after;
    for (auto &f : cube->getFaceList())
        for (int j = 0; j < 3; ++j) {
            // Faces refer to their vertices by pointer, so each one must be set anew to point into
            // the new array. A pointer left behind would fall outside these bounds.
            ASSERT_GE(f.V(j), cube->getVertexList().data());
            ASSERT_LT(f.V(j), cube->getVertexList().data() + cube->getVertexList().size());
            after.push_back(f.P(j));
        }
    EXPECT_EQ(after, before);
}

} // namespace
