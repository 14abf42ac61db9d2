// Mesh files by extension: round trips, the writers' bytes, every error code from a crafted
// file, truncation sweeps and the ASC splitting.
#include "MeshFixtures.h"
#include "foundation/Notify.h"
#include "mesh/MeshFileFormats.h"
#include "renderers/DrawableRender.h"
#include "zytest/MessageCapture.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <algorithm>
#include <array>
#include <cstring>

using core::Mesh;
using core::MeshFileExporter;
using core::MeshFileImporter;
using core::Point3f;

namespace {

// Writes and reads mesh files in a temporary directory and checks the bytes, the returned codes,
// the logged messages and the resulting mesh. Round trips compare corner positions, because a
// format may renumber the vertices. Crafted files cover the refusals, and each refused read must
// leave the target mesh as it was, which a small marker mesh makes visible. Message texts are
// looked up by code alone and depend on the format opened last, so a lookup has to follow its own
// open directly. Parameterized suites share one fixture, which supplies the directory and the
// message capture.
QByteArray readBytes(const QString &path)
{
    QFile f(path);
    // A file that can't be opened gives an empty array, so a comparison with expected bytes fails
    // without a separate check.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    // The file is closed when f goes out of scope, which flushes the bytes before a reader opens
    // the path. A failed ASSERT here ends only this helper.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Lowest byte first whatever the host's own order: le32(1) gives 01 00 00 00.
QByteArray le32(uint32_t v)
{
    QByteArray b(4, 0);
    for (int i = 0; i < 4; ++i)
        b[i] = char(v >> (8 * i));
    return b;
}

// Copies the bit pattern instead of converting the value: 1.0f is 0x3F800000 and comes out as 00
// 00 80 3F.
QByteArray leFloat(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return le32(u);
}

// The positions of the live faces' corners, in order: what a round trip must keep.
std::vector<Point3f> cornerPositions(Mesh &m)
{
    std::vector<Point3f> out;
    for (auto &f : m.getFaceList())
        if (!f.IsD())
            for (int j = 0; j < 3; ++j)
                out.push_back(f.P(j));
    return out;
}

// A mesh that a refused read must leave alone.
std::shared_ptr<Mesh> marker()
{
    return meshtest::build({{7, 8, 9}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
}

// The sizes and the odd first position (7, 8, 9) are enough to tell the marker from anything a
// test file contains.
bool isMarker(Mesh &m)
{
    return m.getVertexList().size() == 3 && m.getFaceList().size() == 1 && m.getVertexList()[0].P() == Point3f(7, 8, 9);
}

// Every test gets its own empty directory, deleted with the fixture, so files of the same name in
// different tests don't meet.
class MeshFileTest : public ::testing::Test
{
protected:
    QString path(const QString &name) const { return dir.filePath(name); }
    QTemporaryDir dir;
    zytest::MessageCapture capture;
};

// ---- round trips ----

struct RoundTrip
{
    const char *name;
    // Also the ending of the file name, which selects the writer and the reader.
    const char *extension;
    size_t vertices;  // after reading back: STL gives every facet its own three
};

class MeshFileRoundTrip : public MeshFileTest, public ::testing::WithParamInterface<RoundTrip>
{
};

TEST_P(MeshFileRoundTrip, CubeComesBackWithTheSameFaces)
{
    auto cube = meshtest::cube();
    // Held in a variable because constData() points into it, and it is used by several calls.
    const QByteArray file = path(QStringLiteral("cube.") + GetParam().extension).toUtf8();
    ASSERT_EQ(MeshFileExporter::saveMesh(*cube, file.constData()), 0);
    Mesh back;
    int mask = 0;
    ASSERT_EQ(MeshFileImporter::open(back, file.constData(), mask), 0) << capture.lines().join('\n').toStdString();
    EXPECT_EQ(back.getVertexList().size(), GetParam().vertices);
    EXPECT_EQ(back.numFace(), 12);
    EXPECT_EQ(cornerPositions(back), cornerPositions(*cube));
    EXPECT_TRUE(mask & 0x1);
    // The writer works on a temporary name first; after a successful save nothing of it may
    // remain.
    EXPECT_FALSE(QFile::exists(QString::fromUtf8(file) + ".part"));
}

// STL stores no shared vertices, so 12 faces come back with 36. The upper-case entry checks that
// the ending is matched regardless of case.
INSTANTIATE_TEST_SUITE_P(Formats, MeshFileRoundTrip,
                         ::testing::Values(RoundTrip{"Ply", "ply", 8}, RoundTrip{"Stl", "stl", 36},
                                           RoundTrip{"Off", "off", 8}, RoundTrip{"Obj", "obj", 8},
                                           RoundTrip{"UpperCaseStl", "STL", 36}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(MeshFileTest, DeletedElementsAreNotWritten)
{
    auto m = meshtest::twoTriangles();
    // The face goes first, then vertex 0, which leaves one face and three vertices. The vertices
    // left behind slide down in the file, so the writer has to renumber the corners of the
    // remaining face.
    m->deleteFace(&m->getFaceList()[0]);
    m->deleteVertex(&m->getVertexList()[0]);
    const QByteArray file = path("two.ply").toUtf8();
    ASSERT_EQ(MeshFileExporter::saveMesh(*m, file.constData()), 0);
    Mesh back;
    int mask = 0;
    ASSERT_EQ(MeshFileImporter::open(back, file.constData(), mask), 0);
    EXPECT_EQ(back.numVertex(), 3);
    EXPECT_EQ(back.numFace(), 1);
    EXPECT_EQ(cornerPositions(back), cornerPositions(*m));
}

// ---- the writers' bytes ----

TEST_F(MeshFileTest, StlWriterBytesAreHeaderCountAndFiftyByteRecords)
{
    auto m = meshtest::triangle();  // (0,0,0) (3,0,0) (0,4,0): normal +z
    const QString file = path("t.stl");
    ASSERT_EQ(MeshFileExporter::saveMesh(*m, file.toUtf8().constData()), 0);
    // Four letters and 76 blanks fill the 80-byte header, and the facet count follows in four
    // bytes.
    QByteArray expected = "Zy3D" + QByteArray(76, ' ') + le32(1);
    // The normal comes first, then the three corners: 12 floats or 48 bytes. The two zero bytes
    // after them complete the record of 50.
    for (float f : {0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 3.f, 0.f, 0.f, 0.f, 4.f, 0.f})
        expected += leFloat(f);
    expected += QByteArray(2, 0);
    EXPECT_EQ(readBytes(file).toHex().toStdString(), expected.toHex().toStdString());
}

TEST_F(MeshFileTest, PlyWriterHeaderIsBinaryWithTheSuiteComment)
{
    auto m = meshtest::triangle();
    const QString file = path("t.ply");
    ASSERT_EQ(MeshFileExporter::saveMesh(*m, file.toUtf8().constData()), 0);
    const QByteArray bytes = readBytes(file);
    const QByteArray header =
        "ply\nformat binary_little_endian 1.0\ncomment Zy3D generated\nelement vertex 3\n"
        "property float x\nproperty float y\nproperty float z\nproperty float nx\nproperty float ny\n"
        "property float nz\nproperty uchar red\nproperty uchar green\nproperty uchar blue\n"
        "property uchar alpha\nelement face 1\nproperty list uchar int vertex_indices\nend_header\n";
    ASSERT_TRUE(bytes.startsWith(header)) << bytes.left(header.size()).toStdString();
    // A vertex takes six floats and four colour bytes, 28 in all. A face takes one count byte and
    // three 4-byte indices, 13 in all.
    EXPECT_EQ(bytes.size(), header.size() + 3 * 28 + 13);
}

TEST_F(MeshFileTest, PlyWriterTakesTheHistoryColourWhereItIsSet)
{
    auto m = meshtest::triangle();
    for (auto &v : m->getVertexList())
        v.C() = core::Color4b(10, 20, 30, 255);
    Mesh::IntVertexHandle history;
    ASSERT_TRUE(m->createVertexAttribute("__HistoryVertexColor__", history));
    const unsigned char red[4] = {200, 0, 0, 255};
    int packed;
    // The attribute holds a colour as the four bytes of an int in memory order, so it is copied
    // bytewise and not composed by shifts.
    std::memcpy(&packed, red, 4);
    history[size_t(1)] = packed;
    // Zero means that no history colour is set, and the vertex's own colour is written. Vertices 0
    // and 1 check the two cases after reading back.
    history[size_t(0)] = 0;
    history[size_t(2)] = 0;
    const QByteArray file = path("h.ply").toUtf8();
    ASSERT_EQ(MeshFileExporter::saveMesh(*m, file.constData()), 0);
    Mesh back;
    int mask = 0;
    ASSERT_EQ(MeshFileImporter::open(back, file.constData(), mask), 0);
    EXPECT_TRUE(mask & 0x4);
    EXPECT_EQ(back.getVertexList()[0].C(), core::Color4b(10, 20, 30, 255));
    EXPECT_EQ(back.getVertexList()[1].C(), core::Color4b(200, 0, 0, 255));
}

TEST_F(MeshFileTest, ObjWriterHeaderAndColourForms)
{
    auto m = meshtest::build({{1, 2, 3}, {0, 0, 0}, {0, 1, 0}}, {0, 1, 2});
    m->getVertexList()[0].C() = core::Color4b(255, 128, 0, 255);
    const QString file = path("c.obj");
    // The parameter chooses between whole numbers from 0 to 255 and fractions. In the second form
    // 128 becomes 128 / 255 = 0.501961.
    m->addPara("ObjVertColor255", true);
    ASSERT_EQ(MeshFileExporter::saveMesh(*m, file.toUtf8().constData()), 0);
    const QByteArray ints = readBytes(file);
    // The object line holds the bare file name, without the directory that was passed in.
    EXPECT_TRUE(ints.startsWith("####\n#\n# OBJ File Generated by Zy3d\n#\n####\n# Object c.obj\n#\n"
                                "# Vertices: 3\n# Faces: 1\n#\n####\n"))
        << ints.toStdString();
    EXPECT_TRUE(ints.contains("\nv 1.000000 2.000000 3.000000 255 128 0\n")) << ints.toStdString();
    m->addPara("ObjVertColor255", false);
    ASSERT_EQ(MeshFileExporter::saveMesh(*m, file.toUtf8().constData()), 0);
    EXPECT_TRUE(readBytes(file).contains("\nv 1.000000 2.000000 3.000000 1.000000 0.501961 0.000000\n"));
}

TEST_F(MeshFileTest, NoWriterForZycAscOrUnknownEndings)
{
    auto m = meshtest::triangle();
    for (const char *name : {"a.zyc", "a.asc", "a.xyz"}) {
        // Without clearing, the message from the previous name would satisfy the check for the
        // next one.
        capture.clear();
        EXPECT_EQ(MeshFileExporter::saveMesh(*m, path(name).toUtf8().constData()), 1) << name;
        EXPECT_TRUE(capture.contains("Error=1, ErrorMsg=Unknown type")) << name;
        EXPECT_FALSE(QFile::exists(path(name)));
    }
}

TEST_F(MeshFileTest, AFailedWriteKeepsTheOldFile)
{
    const QString file = path("keep.stl");
    writeBytes(file, "old");
    QDir().mkpath(file + ".part");  // the temporary name is taken: the writer cannot open it
    auto m = meshtest::triangle();
    // Because the writer fills the temporary file before touching the real one, a failure at this
    // point leaves the old contents in place.
    EXPECT_EQ(MeshFileExporter::saveMesh(*m, file.toUtf8().constData()), 1);
    EXPECT_EQ(readBytes(file), QByteArray("old"));
    EXPECT_TRUE(capture.contains("SaveMesh=" + file + ", Error=1, ErrorMsg=Can't open file"));
}

// ---- readers ----

TEST_F(MeshFileTest, AsciiAndBigEndianPlyWithColoursAndPolygons)
{
    // Lines end in a carriage return and a line feed, and the header has no alpha property.
    const QByteArray ascii = "ply\r\nformat ascii 1.0\r\ncomment c\r\nelement vertex 4\r\nproperty float x\r\n"
                             "property float y\r\nproperty float z\r\nproperty uchar red\r\nproperty uchar green\r\n"
                             "property uchar blue\r\nelement face 1\r\nproperty list uchar int vertex_indices\r\n"
                             "end_header\r\n0 0 0 255 0 0\r\n1 0 0 0 255 0\r\n1 1 0 0 0 255\r\n0 1 0 9 9 9\r\n"
                             "4 0 1 2 3\r\n";
    writeBytes(path("a.ply"), ascii);
    Mesh a;
    ASSERT_EQ(MeshFileImporter::openMesh(a, path("a.ply").toUtf8().constData()), 0);
    EXPECT_EQ(a.numVertex(), 4);
    EXPECT_EQ(a.numFace(), 2);  // the quad as a fan
    // Alpha is filled in as 255, since the file gives only three channels.
    EXPECT_EQ(a.getVertexList()[1].C(), core::Color4b(0, 255, 0, 255));
    EXPECT_EQ(a.render()->mode().colorMode, core::CMPerVert);

    QByteArray big = "ply\nformat binary_big_endian 1.0\nelement vertex 3\nproperty double x\n"
                     "property double y\nproperty double z\nelement face 1\n"
                     "property list uchar uint vertex_indices\nend_header\n";
    for (double d : {0.0, 0.0, 0.0, 2.0, 0.0, 0.0, 0.0, 5.0, 0.0}) {
        uint64_t u;
        std::memcpy(&u, &d, 8);
        // Counts down so that the most significant byte goes first: 2.0 is written as 40 followed
        // by seven zero bytes.
        for (int i = 7; i >= 0; --i)
            big.append(char(u >> (8 * i)));
    }
    // One count byte with the value 3, then the indices 0, 1 and 2 as 4-byte numbers, highest byte
    // first.
    big += QByteArray::fromHex("03" "00000000" "00000001" "00000002");
    writeBytes(path("b.ply"), big);
    Mesh b;
    ASSERT_EQ(MeshFileImporter::openMesh(b, path("b.ply").toUtf8().constData()), 0);
    EXPECT_EQ(b.numFace(), 1);
    EXPECT_EQ(b.getVertexList()[2].P(), Point3f(0, 5, 0));
    EXPECT_EQ(b.render()->mode().colorMode, core::CMPerMesh);  // no colours: mode as it was
}

TEST_F(MeshFileTest, ZycIsReadAsPly)
{
    auto m = meshtest::cube();
    ASSERT_EQ(MeshFileExporter::saveMesh(*m, path("c.ply").toUtf8().constData()), 0);
    // The very same bytes under another ending, so only the choice of reader is under test.
    QFile::copy(path("c.ply"), path("c.zyc"));
    Mesh back;
    int mask = 0;
    ASSERT_EQ(MeshFileImporter::open(back, path("c.zyc").toUtf8().constData(), mask), 0);
    EXPECT_EQ(back.numFace(), 12);
    // The number recorded for the reader used last. The message lookup relies on it, because the
    // same code means different things in different formats.
    EXPECT_EQ(MeshFileImporter::LastType, 1);
}

TEST_F(MeshFileTest, StlWithAPlainTextHeaderOfTheExactSizeIsBinary)
{
    // The text has 21 characters and 59 blanks bring it to 80. With one record the size is 84 + 50
    // = 134, which is what the count announces, so the word "solid" at the start must not turn the
    // file into text.
    QByteArray bytes = "solid looks like text" + QByteArray(59, ' ') + le32(1);
    for (float f : {0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f})
        bytes += leFloat(f);
    bytes += QByteArray(2, 0);
    ASSERT_EQ(bytes.size(), 134);
    writeBytes(path("s.stl"), bytes);
    Mesh m;
    int mask = 0;
    ASSERT_EQ(MeshFileImporter::open(m, path("s.stl").toUtf8().constData(), mask), 0);
    EXPECT_EQ(m.numFace(), 1);
    EXPECT_EQ(mask, 0x41);
}

TEST_F(MeshFileTest, AsciiStl)
{
    // Two facets that share two corners still give six vertices, as equal positions aren't merged
    // on reading. Vertex 4 is then the middle corner of the second facet. One coordinate has an
    // exponent to cover that notation.
    const QByteArray text = "solid x\n facet normal 0 0 1\n  outer loop\n   vertex 0 0 0\n   vertex 1 0 0\n"
                            "   vertex 0 1e0 0\n  endloop\n endfacet\n"
                            " facet normal 0 0 1\n  outer loop\n   vertex 1 0 0\n   vertex 1 1 0\n"
                            "   vertex 0 1 0\n  endloop\n endfacet\nendsolid x\n";
    writeBytes(path("a.stl"), text);
    Mesh m;
    int mask = 0;
    ASSERT_EQ(MeshFileImporter::open(m, path("a.stl").toUtf8().constData(), mask), 0);
    EXPECT_EQ(m.numFace(), 2);
    EXPECT_EQ(m.numVertex(), 6);
    EXPECT_EQ(m.getVertexList()[4].P(), Point3f(1, 1, 0));
}

// ---- every error code ----

struct Crafted
{
    const char *name;
    const char *file;  // written unless empty
    // The text "<missing>" is a marker, not content: no file is written and the open has to fail
    // on the path.
    QByteArray bytes;
    int code;
    // Must match both the lookup by code and the text in the log line.
    const char *message;
};

class MeshFileErrors : public MeshFileTest, public ::testing::WithParamInterface<Crafted>
{
};

TEST_P(MeshFileErrors, RefusesWithItsCodeAndLeavesTheMesh)
{
    const Crafted &c = GetParam();
    if (c.bytes != "<missing>")
        writeBytes(path(c.file), c.bytes);
    // The target already holds a mesh, so a reader that cleared it before finding the fault would
    // be noticed.
    auto m = marker();
    int mask = 0;
    EXPECT_EQ(MeshFileImporter::open(*m, path(c.file).toUtf8().constData(), mask), c.code);
    // Asked straight after the open, while the format of this case is still the last one used.
    EXPECT_EQ(MeshFileImporter::errorMsg(c.code), QString::fromLatin1(c.message));
    // Exactly one line: a refusal may be neither silent nor reported twice.
    EXPECT_EQ(capture.count(QStringLiteral("OpenMesh=%1, Error=%2, ErrorMsg=%3")
                                .arg(path(c.file)).arg(c.code).arg(QString::fromLatin1(c.message))),
              1);
    EXPECT_TRUE(isMarker(*m));
}

// Ends in the middle of the header, so a case can append its own face element.
const QByteArray kPlyVertex = "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
                              "property float z\n";
// Closes the header and supplies the three vertices but no face line. A case adds that line
// itself, and PlyShortData leaves it out to run into the end of the data.
const QByteArray kPlyFace = "element face 1\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n";

// The announced count and the records really present are separate, so they can contradict each
// other: binaryStl(10, 2, true) promises 84 + 500 bytes and has 184. With highByte the records
// hold bytes outside ASCII.
QByteArray binaryStl(uint32_t count, int records, bool highByte)
{
    QByteArray b = QByteArray(80, ' ') + le32(count) + QByteArray(50 * records, highByte ? char(0xC0) : char(1));
    return b;
}

// Supplies three vertices, one texture coordinate and one normal, so the given line is the only
// possible fault. OBJ indices start at 1, which makes vertex 4, texture coordinate 2 and normal 2
// the first bad ones.
QByteArray objWith(const QByteArray &line)
{
    return "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\n" + line + "\n";
}

// One row for each refusal. A code has its meaning within a format only: 3 is "Eof in header" for
// PLY and "Data Error" for STL. Several rows announce more than the file holds: PlyHugeCount
// promises 4,000,000,000 vertices of 12 bytes and has no data at all, and must be refused with the
// ordinary end-of-file code. The count 0x80000001 is negative when taken as a signed 32-bit
// number.
INSTANTIATE_TEST_SUITE_P(
    Codes, MeshFileErrors,
    ::testing::Values(
        Crafted{"PlyMissing", "m.ply", "<missing>", 1, "Can't open file"},
        Crafted{"PlyNoMagic", "a.ply", "plx\n", 2, "Header not found"},
        Crafted{"PlyEofInHeader", "a.ply", "ply\nformat ascii 1.0\nelement vertex 1\n", 3, "Eof in header"},
        Crafted{"PlyUnknownFormat", "a.ply", "ply\nformat binary_middle_endian 1.0\nend_header\n", 4, "Format not found"},
        Crafted{"PlyNoFormat", "a.ply", "ply\nelement vertex 0\nend_header\n", 4, "Format not found"},
        Crafted{"PlySyntax", "a.ply", "ply\nformat ascii 1.0\nelement vertex many\nend_header\n", 5, "Syntax error on header"},
        Crafted{"PlyOrphanProperty", "a.ply", "ply\nformat ascii 1.0\nproperty float x\nend_header\n", 6, "Property without element"},
        Crafted{"PlyBadType", "a.ply", "ply\nformat ascii 1.0\nelement vertex 1\nproperty quad x\nend_header\n", 7, "Bad type name"},
        Crafted{"PlyNoVertex", "a.ply", "ply\nformat ascii 1.0\nelement face 0\nend_header\n", 14, "No vertex field found"},
        Crafted{"PlyNoZ", "a.ply", "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float y\nend_header\n1 2\n", 14, "No vertex field found"},
        Crafted{"PlyNoIndices", "a.ply", kPlyVertex + "element face 1\nproperty int a\nend_header\n0 0 0\n1 0 0\n0 1 0\n5\n", 15, "No face field found"},
        Crafted{"PlyShortData", "a.ply", kPlyVertex + kPlyFace, 16, "Unespected eof"},
        Crafted{"PlyHugeCount", "a.ply", "ply\nformat binary_little_endian 1.0\nelement vertex 4000000000\nproperty float x\nproperty float y\nproperty float z\nend_header\n", 16, "Unespected eof"},
        Crafted{"PlyBadIndex", "a.ply", kPlyVertex + kPlyFace + "3 0 1 3\n", 18, "Bad vertex index in face"},
        Crafted{"StlMissing", "m.stl", "<missing>", 1, "Can't open file"},
        Crafted{"StlShorterThanHeader", "a.stl", QByteArray(60, 'x'), 3, "Data Error"},
        Crafted{"StlZeroFacets", "a.stl", binaryStl(0, 0, false), 3, "Data Error"},
        Crafted{"StlNegativeCount", "a.stl", binaryStl(0x80000001u, 1, true), 3, "Data Error"},
        Crafted{"StlBinaryShorterThanCount", "a.stl", binaryStl(10, 2, true), 2, "Premature End of file"},
        // 84 + 50 x 85899346 is 88 in 32-bit arithmetic: the file's own size.
        Crafted{"StlCountOverflow", "a.stl", QByteArray(80, ' ') + le32(85899346u) + QByteArray(4, char(0xFF)), 2, "Premature End of file"},
        Crafted{"StlAsciiBadNumber", "a.stl", "solid s" + QByteArray(80, ' ') + "\nfacet normal 0 0 1\nouter loop\nvertex 0 zero 0\n", 3, "Data Error"},
        Crafted{"StlAsciiCut", "a.stl", "solid s" + QByteArray(80, ' ') + "\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\n", 2, "Premature End of file"},
        Crafted{"OffMissing", "m.off", "<missing>", 1, "Can't open file"},
        Crafted{"OffCountsBeyondFile", "a.off", "OFF\n3000000 1 0\n0 0 0\n", 2, "Invalid file"},
        Crafted{"OffBadIndex", "a.off", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 3\n", 2, "Invalid file"},
        Crafted{"OffNoKeyword", "a.off", "PLY\n3 1 0\n", 3, "Invalid file: OFF file should have in the first line the OFF keyword as a first token"},
        Crafted{"OffBinary", "a.off", "OFF BINARY\n3 1 0\n", 4, "Unsupported format"},
        Crafted{"OffFourDimensional", "a.off", "4OFF\n1 0 0\n0 0 0 0\n", 6, "File with high dimensional vertexes are not supported"},
        Crafted{"OffDegenerate", "a.off", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n2 0 1\n", 7, "Error Degenerate Face with less than 3 vertices"},
        Crafted{"ObjMissing", "m.obj", "<missing>", 10, "Can't open file"},
        Crafted{"ObjMaterialMissing", "a.obj", objWith("mtllib nowhere.mtl\nf 1 2 3"), 3, "Material library file wrong or not found, a default white material is used"},
        Crafted{"ObjNoVertex", "a.obj", "# nothing\n", 16, "No vertex field found"},
        Crafted{"ObjShortVertex", "a.obj", "v 1 2\n", 20, "Vertex statement with less than 3 coords"},
        Crafted{"ObjShortTexCoord", "a.obj", objWith("vt 1"), 22, "Texture coords statement with less than 2 coords"},
        Crafted{"ObjShortNormal", "a.obj", objWith("vn 1 2"), 24, "Vertex normal statement with less than 3 coords"},
        Crafted{"ObjShortFace", "a.obj", objWith("f 1 2"), 26, "Face with less than 3 vertices"},
        Crafted{"ObjBadVertexIndex", "a.obj", objWith("f 1 2 4"), 28, "Bad vertex index in face"},
        Crafted{"ObjBadTexIndex", "a.obj", objWith("f 1/2 2/1 3/1"), 30, "Bad texture coords index in face"},
        Crafted{"ObjBadNormalIndex", "a.obj", objWith("f 1//1 2//1 3//2"), 32, "Bad vertex normal index in face"},
        Crafted{"VmiMissing", "m.vmi", "<missing>", 3, "General failure of the file opening"},
        Crafted{"VmiAny", "a.vmi", "VMI", 3, "General failure of the file opening"},
        Crafted{"AscMissing", "m.asc", "<missing>", 1, "The file has a incompatible vertex signature"},
        Crafted{"AscNoPoint", "a.asc", "# header\nx y z\n", 3, "General failure of the file opening"},
        Crafted{"UnknownEnding", "a.xyz", "1 2 3\n", 1, "Unknown type"}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- ordinary files that readers took for something else ----

struct Ordinary
{
    const char *name;
    const char *file;
    QByteArray bytes;
    int faces;
    std::array<int, 4> firstColour;  // of vertex 0; {-1} when the file has no colours
};

class MeshFileOrdinary : public MeshFileTest, public ::testing::WithParamInterface<Ordinary>
{
};

TEST_P(MeshFileOrdinary, IsReadWithItsFacesAndColours)
{
    const Ordinary &c = GetParam();
    writeBytes(path(c.file), c.bytes);
    Mesh m;
    int mask = 0;
    // On failure the captured log lines are printed, since they name the reader's reason.
    ASSERT_EQ(MeshFileImporter::open(m, path(c.file).toUtf8().constData(), mask), 0)
        << capture.lines().join('\n').toStdString();
    EXPECT_EQ(m.numFace(), c.faces);
    // Files without colours end here, because their colour entry is only a placeholder.
    if (c.firstColour[0] < 0)
        return;
    ASSERT_TRUE(mask & 0x4);
    const auto &colour = m.getVertexList()[0].C();
    EXPECT_EQ((std::array<int, 4>{colour[0], colour[1], colour[2], colour[3]}), c.firstColour);
}

// A whole facet on one line, so the reader has to go by words and not by line breaks.
const QByteArray kAsciiFacet = "facet normal 0 0 1 outer loop vertex 0 0 0 vertex 1 0 0 vertex 0 1 0 endloop endfacet\n";

// The OFF rows turn on the scale of the colours, which is decided for the file and not for each
// vertex. A 200 in the second vertex makes (1, 1, 1) in the first mean nearly black. In the next
// row nothing exceeds 1, so 0.5 becomes 128 and 1 becomes 255. In the last row the alpha of 255
// settles it, and 1 stays 1. In the third STL row 6 + 74 characters fill the 80 header bytes, so
// the four FF bytes fall where a binary file has its count.
INSTANTIATE_TEST_SUITE_P(
    Files, MeshFileOrdinary,
    ::testing::Values(
        // 69 bytes: shorter than a binary header.
        Ordinary{"StlAsciiShorterThanAHeader", "a.stl", "solid\nfacet\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendfacet\nendsolid\n", 1, {-1, 0, 0, 0}},
        Ordinary{"StlAsciiHighByteInItsName", "a.stl", "solid " + QByteArray(80, 'x') + " caf\xC3\xA9\n" + kAsciiFacet + kAsciiFacet + "endsolid\n", 2, {-1, 0, 0, 0}},
        // Bytes 80..83 of the text read as a negative count.
        Ordinary{"StlAsciiWithANegativeCountInItsText", "a.stl", "solid " + QByteArray(74, ' ') + "\xFF\xFF\xFF\xFF\n" + kAsciiFacet, 1, {-1, 0, 0, 0}},
        Ordinary{"OffColoursOf0To255BesideOnes", "a.off", "COFF\n3 1 0\n0 0 0 1 1 1\n1 0 0 200 100 0\n0 1 0 0 0 0\n3 0 1 2\n", 1, {1, 1, 1, 255}},
        Ordinary{"OffUnitColours", "a.off", "COFF\n3 1 0\n0 0 0 1 0.5 0\n1 0 0 0 0 1\n0 1 0 0 0 0\n3 0 1 2\n", 1, {255, 128, 0, 255}},
        Ordinary{"OffDarkColoursWithAlpha", "a.off", "COFF\n3 1 0\n0 0 0 1 1 0 255\n1 0 0 0 1 1 255\n0 1 0 1 0 1 255\n3 0 1 2\n", 1, {1, 1, 0, 255}}),
    [](const auto &info) { return std::string(info.param.name); });

class NotifyLines : public core::NotifyHandler
{
public:
    void notify(core::NotifySeverity severity, const char *message) override
    {
        // Severity and text go into one string, so a test can check both with a single comparison,
        // as in "3:PLY header: ...".
        lines.push_back(std::to_string(int(severity)) + ":" + message);
    }
    std::vector<std::string> lines;
};

// A header line of free text, as old exporters wrote it without the comment keyword.
TEST_F(MeshFileTest, PlyHeaderLineOfFreeTextIsSkippedAndCounted)
{
    // The stray line stands between the format and the first element. Everything after it must
    // still be understood, which the counts of faces and vertices confirm.
    writeBytes(path("w.ply"), "ply\nformat ascii 1.0\nCreated by Blender3D 247 - www.blender.org, source file: \n"
                              "element vertex 3\nproperty float x\nproperty float y\nproperty float z\n" +
                                  kPlyFace + "3 0 1 2\n");
    auto lines = std::make_shared<NotifyLines>();
    const auto previous = core::getNotifyHandler();
    core::setNotifyHandler(lines);
    Mesh m;
    int mask = 0;
    const int code = MeshFileImporter::open(m, path("w.ply").toUtf8().constData(), mask);
    // The handler is shared by the whole process. It is put back before the first ASSERT, because
    // a failing ASSERT would leave the test and skip the restoring.
    core::setNotifyHandler(previous);
    ASSERT_EQ(code, 0);
    EXPECT_EQ(m.numFace(), 1);
    EXPECT_EQ(m.numVertex(), 3);
    EXPECT_EQ(std::count(lines->lines.begin(), lines->lines.end(),
                         "3:PLY header: 1 unknown line(s) skipped as comments\n"),
              1);
}

// GoogleTest finds this by the parameter's type and prints the case's name in place of a dump of
// its bytes.
void PrintTo(const Ordinary &c, std::ostream *os)
{
    *os << c.name;
}

TEST_F(MeshFileTest, DarkOffColoursSurviveWriteAndRead)
{
    auto m = meshtest::triangle();
    m->vert.EnableColor();
    // Channels of 0 and 1 only: read as fractions, (1, 1, 0) would come back as (255, 255, 0).
    const core::Color4b dark[3] = {{1, 1, 0, 255}, {0, 1, 1, 255}, {1, 0, 1, 255}};
    for (int i = 0; i < 3; ++i)
        m->getVertexList()[size_t(i)].C() = dark[i];
    const QByteArray file = path("dark.off").toUtf8();
    // The mask passed here contains the bit 0x4, which the read below must report again for the
    // colours.
    ASSERT_EQ(MeshFileExporter::save(*m, file.constData(), 0x5, false), 0);
    Mesh back;
    int mask = 0;
    ASSERT_EQ(MeshFileImporter::open(back, file.constData(), mask), 0);
    ASSERT_TRUE(mask & 0x4);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(back.getVertexList()[size_t(i)].C(), dark[i]) << i;
}

TEST_F(MeshFileTest, ObjLookupHalvesTheCodeAndUnknownCodesSayUnknown)
{
    Mesh m;
    int mask = 0;
    writeBytes(path("a.obj"), objWith("f 1 2 3"));
    // The file is read without error, and it still makes OBJ the format for the lookups that
    // follow.
    ASSERT_EQ(MeshFileImporter::open(m, path("a.obj").toUtf8().constData(), mask), 0);
    // OBJ messages are found at half the code, rounded down: 33 and 32 both lead to entry 16. Code
    // 40 leads to 20, which has no entry.
    EXPECT_EQ(MeshFileImporter::errorMsg(33), QStringLiteral("Bad vertex normal index in face"));
    EXPECT_EQ(MeshFileImporter::errorMsg(40), QStringLiteral("Unknown error"));
    // An OFF file with no elements at all is valid. Opening it moves the lookup to the OFF
    // messages, where 8 is unknown.
    writeBytes(path("a.off"), "OFF\n0 0 0\n");
    ASSERT_EQ(MeshFileImporter::open(m, path("a.off").toUtf8().constData(), mask), 0);
    EXPECT_EQ(MeshFileImporter::errorMsg(8), QStringLiteral("Unknown error"));
}

// ---- truncation sweeps ----

struct Sweep
{
    const char *name;
    const char *extension;
};

class MeshFileTruncation : public MeshFileTest, public ::testing::WithParamInterface<Sweep>
{
};

// Cuts the written file at every length from 0 to one byte short of the whole and reads each
// piece. Either outcome is allowed, but a refusal must not touch the mesh, and an accepted piece
// must give faces whose corners all exist.
TEST_P(MeshFileTruncation, EveryPrefixIsReadOrRefusedWithTheMeshUnchanged)
{
    auto cube = meshtest::cube();
    for (auto &v : cube->getVertexList())
        v.C() = core::Color4b(1, 2, 3, 4);
    const QString full = path(QStringLiteral("full.") + GetParam().extension);
    ASSERT_EQ(MeshFileExporter::saveMesh(*cube, full.toUtf8().constData()), 0);
    const QByteArray bytes = readBytes(full);
    const QString cut = path(QStringLiteral("cut.") + GetParam().extension);
    int refused = 0;
    for (int n = 0; n < bytes.size(); ++n) {
        writeBytes(cut, bytes.left(n));
        // A new marker for each length, because an accepted prefix replaces the mesh.
        auto m = marker();
        int mask = 0;
        const int code = MeshFileImporter::open(*m, cut.toUtf8().constData(), mask);
        if (code != 0) {
            ++refused;
            ASSERT_TRUE(isMarker(*m)) << n;
            continue;
        }
        // A prefix that reads is a whole smaller mesh.
        for (auto &f : m->getFaceList())
            for (int j = 0; j < 3; ++j)
                ASSERT_TRUE(f.V(j) && f.V(j)->Index() < m->getVertexList().size()) << n;
    }
    // Guards the sweep itself: if no prefix were refused, the check for an unchanged mesh would
    // never have run.
    EXPECT_GT(refused, 0);
}

INSTANTIATE_TEST_SUITE_P(Formats, MeshFileTruncation,
                         ::testing::Values(Sweep{"Ply", "ply"}, Sweep{"Stl", "stl"}, Sweep{"Off", "off"},
                                           Sweep{"Obj", "obj"}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- ASC ----

TEST_F(MeshFileTest, AscPointCloudSplitsAtRunsOfBlanks)
{
    // Holds a leading blank, an empty line, a comment, and a tab mixed with blanks. The first
    // point has no normal while the other two have one.
    writeBytes(path("p.asc"), " 1 2 3\n\n# comment\n4\t 5  6 0 0 1\n7 8 9 0 1 0\n");
    Mesh m;
    core::readAscPointCloud(path("p.asc"), m);
    ASSERT_EQ(m.numVertex(), 3);
    EXPECT_EQ(m.getVertexList()[0].P(), Point3f(1, 2, 3));
    EXPECT_EQ(m.getVertexList()[1].P(), Point3f(4, 5, 6));
    // One point had no normal: the normals are not paired by guess.
    EXPECT_EQ(m.getVertexList()[1].N(), Point3f(0, 0, 0));

    writeBytes(path("n.asc"), "1 2 3 0 0 1\n4 5 6 0 1 0\n");
    core::readAscPointCloud(path("n.asc"), m);
    // The same mesh is read into again, and two vertices instead of five show that a read replaces
    // the earlier points.
    ASSERT_EQ(m.numVertex(), 2);
    EXPECT_EQ(m.getVertexList()[1].N(), Point3f(0, 1, 0));
}

TEST_F(MeshFileTest, AscImporterSplitsAtRunsOfBlanksAndCommas)
{
    // Mixes commas with runs of blanks. The line of words is skipped without failing the read, and
    // the fourth number of the second point is stored as its quality.
    writeBytes(path("p.asc"), " 1, 2, 3\n  4 5 6 0.5\nbad line\n");
    Mesh m;
    int mask = 0;
    ASSERT_EQ(MeshFileImporter::open(m, path("p.asc").toUtf8().constData(), mask), 0);
    ASSERT_EQ(m.numVertex(), 2);
    EXPECT_EQ(m.getVertexList()[0].P(), Point3f(1, 2, 3));
    EXPECT_FLOAT_EQ(m.getVertexList()[1].Q(), 0.5f);
}

// ---- progress ----

TEST_F(MeshFileTest, ReadersReportProgressOnlyWhenAsked)
{
    std::vector<Point3f> points;
    std::vector<int> corners;
    for (int i = 0; i < 3000; ++i) {
        points.emplace_back(float(i), 0, 0);
        points.emplace_back(float(i), 1, 0);
        points.emplace_back(float(i), 0, 1);
        // Triangle i owns the vertices 3i to 3i + 2, giving 9000 vertices and 3000 faces, enough
        // for the reader to report on its way.
        corners.insert(corners.end(), {3 * i, 3 * i + 1, 3 * i + 2});
    }
    auto big = meshtest::build(points, corners);
    const QByteArray file = path("p.ply").toUtf8();
    ASSERT_EQ(MeshFileExporter::saveMesh(*big, file.constData()), 0);
    meshtest::ProgressRecorder recorder;
    // Empties the recorder, so that the next take() returns only what the quiet read caused.
    recorder.take();
    Mesh quiet;
    // Switches reporting off for this mesh alone; the second mesh keeps the default and does
    // report.
    quiet.addPara("UseProgress", false);
    ASSERT_EQ(MeshFileImporter::openMesh(quiet, file.constData()), 0);
    EXPECT_TRUE(recorder.take().empty());
    Mesh loud;
    ASSERT_EQ(MeshFileImporter::openMesh(loud, file.constData()), 0);
    const std::vector<int> reports = recorder.take();
    ASSERT_FALSE(reports.empty());
    EXPECT_LE(reports.back(), 100);
    // Reports may repeat a value but must not go back, and the last one may stop short of 100.
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
}

} // namespace
