// The .um mesh file: golden bytes of the writer, the reader's refusals, a corruption sweep and
// round trips.
#include "mesh/Mesh.h"
#include "mesh/MeshIO.h"
#include "mesh/UMFile.h"
#include "zytest/MessageCapture.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <functional>
#include <random>
#include <string>
#include <vector>

using core::Mesh;
using core::Point3f;
using core::UMExpandInfo;

namespace {

// A fixed day keeps the CREATE_DATE line, and with it the header size and the golden bytes, the
// same on every run. It is written without padding, as 2024-3-7.
const QDate kDate(2024, 3, 7);

// A file that cannot be opened gives an empty array, just like an empty file, so callers that need
// the content assert that it is not empty.
QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Succeeds only when the whole array was accepted; a short write counts as failure.
bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QString goldenPath(const char *name)
{
    return QDir(QStringLiteral(ZY_GOLDEN_DIR)).filePath(QString::fromLatin1(name));
}

// Vertices along x with normal +z, faces as given.
std::shared_ptr<Mesh> makeMesh(int vertices, const std::vector<int> &corners)
{
    auto m = std::make_shared<Mesh>();
    std::vector<Point3f> points;
    // Vertex i lies at (i, i*i/2, 1-i), so vertex 1 is (1, 0.5, 0) and vertex 2 is (2, 2, -1). The
    // coordinates differ from vertex to vertex, so an array read from a wrong offset shows up in a
    // comparison.
    for (int i = 0; i < vertices; ++i)
        points.emplace_back(float(i), float(i * i) * 0.5f, 1.0f - float(i));
    m->addVertex(points);
    for (auto &v : m->getVertexList())
        v.N() = Point3f(0, 0, 1);
    m->addFace(corners);
    return m;
}

std::shared_ptr<Mesh> triangleMesh() { return makeMesh(3, {0, 1, 2}); }

// The triangle with one byte attribute holding 7, 8 and 9, which is three more bytes between the
// normals and the triangles.
std::shared_ptr<Mesh> flaggedTriangle()
{
    auto m = triangleMesh();
    Mesh::UCharVertexHandle h;
    m->createVertexAttribute("OutputModelFlag", h);
    for (int i = 0; i < 3; ++i)
        h[i] = static_cast<unsigned char>(7 + i);
    return m;
}

// Unit 12 has a centre but no direction, margin or mark points, so the expand lines are also tried
// with a unit that is only partly filled.
std::shared_ptr<UMExpandInfo> exampleInfo()
{
    auto info = std::make_shared<UMExpandInfo>();
    info->number = 11;
    info->multiple = true;
    info->units = {{11, 1}, {12, 2}};
    info->centers = {{11, Point3f(1, 2, 3)}, {12, Point3f(4, 5, 6)}};
    info->directions = {{11, Point3f(0, 0, 1)}};
    info->margins = {{11, {7, 8, 9}}};
    info->markPoints = {{11, {{0, Point3f(1, 1, 1)}, {1, Point3f(2, 2, 2)}}}};
    return info;
}

// The value of a numeric header line; -1 when absent.
long long numberOf(const QByteArray &bytes, const QByteArray &key)
{
    // The leading newline and the trailing blank make the key match as a whole: NUMBER_OF_POINTS
    // does not hit NUMBER_OF_POINTS_ATTRIBUTE. The first header line follows the magic block
    // without a newline, so FILE_NAME cannot be looked up this way.
    const int at = bytes.indexOf("\n" + key + " ");
    if (at < 0)
        return -1;
    // The value starts after the newline, the key and one blank, hence the 2. Trimming removes the
    // padding and the carriage return; text that is no number gives 0.
    const int end = bytes.indexOf('\n', at + 1);
    return bytes.mid(at + key.size() + 2, end - at - key.size() - 2).trimmed().toLongLong();
}

// Rewrites a numeric line in place, keeping its width.
void setNumber(QByteArray &bytes, const QByteArray &key, long long value)
{
    // Expects a line as the writer makes it, with the value right-aligned in 15 columns after the
    // blank. Keeping that width means no byte behind it moves, so the offsets in the header stay
    // true. A failed assertion leaves only this helper, not the calling test.
    const int at = bytes.indexOf("\n" + key + " ");
    ASSERT_GE(at, 0) << key.constData();
    bytes.replace(at + key.size() + 2, 15, QByteArray::number(value).rightJustified(15, ' '));
}

// The header lines that hold absolute file positions. A further line of that kind has to be listed
// here as well, or splice would leave it pointing at the old place.
const QByteArray kOffsetKeys[] = {"FIRST_POINT_POSITION_BYTE", "FIRST_POINT_NORMAL_BYTE", "FIRST_POINT_ATTRIBUTE_BYTE",
                                  "FIRST_TRIANGLE_BYTE", "FIRST_TRIANGLE_ATTRIBUTE_BYTE"};

// Replaces `remove` bytes at pos by data and moves the header size and every offset behind pos.
void splice(QByteArray &bytes, int pos, int remove, const QByteArray &data)
{
    // The offsets are compared with pos before the bytes move and written back afterwards. An
    // absent key gives -1, which is below any pos, and is skipped. Inserting 40,004 bytes at 343
    // in the plain file, right where the header ends, turns the header size and the position
    // offset from 343 into 40,347, so the new bytes belong to the header.
    const long long shift = data.size() - remove;
    std::vector<std::pair<QByteArray, long long>> moved;
    for (const QByteArray &key : kOffsetKeys) {
        const long long v = numberOf(bytes, key);
        if (v >= pos)
            moved.emplace_back(key, v + shift);
    }
    const long long header = numberOf(bytes, "HEADER_INFO_SIZE_BYTE");
    bytes.replace(pos, remove, data);
    for (const auto &m : moved)
        setNumber(bytes, m.first, m.second);
    if (header >= pos)
        setNumber(bytes, "HEADER_INFO_SIZE_BYTE", header + shift);
}

// A comparable summary of a mesh. Floats are compared exactly, because the file stores them as raw
// bytes. Attributes enter by name alone; tests that care about their values look them up
// separately.
struct Fingerprint
{
    std::vector<float> values;
    std::vector<std::string> attributes;
    int vn = 0, fn = 0;
    bool operator==(const Fingerprint &o) const
    {
        return values == o.values && attributes == o.attributes && vn == o.vn && fn == o.fn;
    }
};

// Collects positions, normals and corner indices in list order, deleted elements included. A
// corner without a vertex becomes -1. The prefixes keep a vertex attribute and a face attribute of
// the same name apart, and vn and fn reveal a difference in the live counts that the lists alone
// would hide.
Fingerprint fingerprint(Mesh &m)
{
    Fingerprint f;
    f.vn = m.vn;
    f.fn = m.fn;
    for (auto &v : m.getVertexList())
        for (int j = 0; j < 3; ++j) {
            f.values.push_back(v.P()[j]);
            f.values.push_back(v.N()[j]);
        }
    for (auto &face : m.getFaceList())
        for (int j = 0; j < 3; ++j)
            f.values.push_back(face.V(j) ? float(face.V(j)->Index()) : -1.0f);
    for (const auto &a : m.getVertexAttribList())
        f.attributes.push_back("v:" + a.first);
    for (const auto &a : m.getFaceAttribList())
        f.attributes.push_back("f:" + a.first);
    return f;
}

// Dereferences each corner, so it needs a mesh whose faces have all three vertices set;
// fingerprint is the one that copes with null corners.
std::vector<int> faceIndices(Mesh &m)
{
    std::vector<int> out;
    for (auto &f : m.getFaceList())
        for (int j = 0; j < 3; ++j)
            out.push_back(int(f.V(j)->Index()));
    return out;
}

class UMFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The date source and the attribute switch are process-wide, so TearDown puts both back;
        // otherwise they would leak into whichever test runs next.
        core::setUMDateSource([] { return kDate; });
    }
    void TearDown() override
    {
        core::setUMDateSource({});
        core::MeshIO::gSaveSpecialAttrib = false;
    }
    QString path(const QString &name = QStringLiteral("a.um")) const { return dir.filePath(name); }
    // Saves under the given name and returns the bytes on disk. The base name is part of the
    // header, so a longer name moves every offset: the golden sizes hold for a.um. A failed save
    // is reported, but the test goes on with whatever the file holds.
    QByteArray save(Mesh &m, std::shared_ptr<UMExpandInfo> info = nullptr, const QString &name = "a.um")
    {
        EXPECT_EQ(core::SaveUM(path(name).toUtf8().constData(), &m, info), 0);
        return readBytes(path(name));
    }
    // Writes the bytes to in.um, apart from the default a.um of save, and returns LoadUM's code.
    // The mesh is passed on as it is, so a caller can hand in a filled one to see whether a
    // refused file changes it.
    int load(const QByteArray &bytes, Mesh &m, std::shared_ptr<UMExpandInfo> info = nullptr)
    {
        writeBytes(path("in.um"), bytes);
        return core::LoadUM(path("in.um").toUtf8().constData(), &m, info);
    }
    QTemporaryDir dir;
};

// ---- golden bytes ----

struct GoldenCase
{
    const char *name;
    // Functions rather than finished objects: each call builds a fresh mesh, and nothing is built
    // while the static table is initialised.
    std::function<std::shared_ptr<Mesh>()> mesh;
    std::function<std::shared_ptr<UMExpandInfo>()> info;
    const char *golden;
    int headerSize; // -1: not given as a number
    int fileSize;
};

// The fixture already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class UMGoldenTest : public UMFileTest, public ::testing::WithParamInterface<GoldenCase>
{
};

TEST_P(UMGoldenTest, WriterGivesTheGoldenBytes)
{
    const GoldenCase &c = GetParam();
    const QByteArray bytes = save(*c.mesh(), c.info());
    // Read before the update below may overwrite it. A run with ZY_UPDATE_GOLDEN set therefore
    // still compares with the old bytes and fails if they differ or were missing; the next run
    // compares with the new ones.
    const QByteArray golden = readBytes(goldenPath(c.golden));
    if (qEnvironmentVariableIsSet("ZY_UPDATE_GOLDEN"))
        writeBytes(goldenPath(c.golden), bytes);
    ASSERT_FALSE(golden.isEmpty()) << c.golden;
    EXPECT_EQ(bytes, golden);
    if (c.headerSize > 0) {
        EXPECT_EQ(numberOf(bytes, "HEADER_INFO_SIZE_BYTE"), c.headerSize);
        EXPECT_EQ(bytes.size(), c.fileSize);
    }
}

TEST_P(UMGoldenTest, GoldenFileReadsBack)
{
    const GoldenCase &c = GetParam();
    Mesh m;
    // An info record is handed to the reader only for a case that wrote one, so the reader is also
    // tried with a null record.
    auto info = c.info() ? std::make_shared<UMExpandInfo>() : nullptr;
    ASSERT_EQ(load(readBytes(goldenPath(c.golden)), m, info), 0);
    EXPECT_EQ(fingerprint(m), fingerprint(*c.mesh()));
    if (info) {
        EXPECT_EQ(info->centers.size(), 2u);
    }
}

// The sizes can be worked out: three vertices take 36 bytes of positions and 36 of normals, one
// triangle takes 12. So 343 + 36 + 36 + 12 = 427, and with the three flag bytes 464 + 36 + 36 + 3
// + 12 = 551. The case names become test names and must be made of letters, digits or underscores.
const GoldenCase kGoldenCases[] = {
    {"Plain", triangleMesh, [] { return std::shared_ptr<UMExpandInfo>(); }, "triangle.um", 343, 427},
    {"ByteAttribute", flaggedTriangle, [] { return std::shared_ptr<UMExpandInfo>(); }, "triangle_flag.um", 464, 551},
    {"ExpandLines", triangleMesh, exampleInfo, "triangle_expand.um", -1, -1},
};

INSTANTIATE_TEST_SUITE_P(Files, UMGoldenTest, ::testing::ValuesIn(kGoldenCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(UMFileTest, PlainFileHasTheDocumentedOffsetsAndLines)
{
    const QByteArray bytes = save(*triangleMesh());
    // The magic text has 20 bytes and 28 zeros fill it up to a block of 48, after which the header
    // lines start.
    EXPECT_TRUE(bytes.startsWith(QByteArray("Zy3d  1.0 Mesh File.") + QByteArray(28, '\0') + "FILE_NAME a.um\r\n"
                                 "CREATE_DATE 2024-3-7\r\n"));
    // Each array starts where the one before it ends: 343 + 3 * 12 = 379 for the normals and 379 +
    // 36 = 415 for the triangles.
    EXPECT_EQ(numberOf(bytes, "FIRST_POINT_POSITION_BYTE"), 343);
    EXPECT_EQ(numberOf(bytes, "FIRST_POINT_NORMAL_BYTE"), 379);
    EXPECT_EQ(numberOf(bytes, "FIRST_TRIANGLE_BYTE"), 415);
    EXPECT_FALSE(bytes.contains("FIRST_POINT_ATTRIBUTE_BYTE"));
    EXPECT_FALSE(bytes.contains("FIRST_TRIANGLE_ATTRIBUTE_BYTE"));
    EXPECT_TRUE(bytes.contains("OBJECT_TYPE TRIANGE_MESH\r\nNUMBER_OF_POINTS               3\r\n"));
    const float *p = reinterpret_cast<const float *>(bytes.constData() + 343);
    // Eighteen floats are nine for the positions followed by nine for the normals; the arrays are
    // not interleaved.
    EXPECT_EQ(std::vector<float>(p, p + 18),
              (std::vector<float>{0, 0, 1, 1, 0.5f, 0, 2, 2, -1, 0, 0, 1, 0, 0, 1, 0, 0, 1}));
    const uint32_t *t = reinterpret_cast<const uint32_t *>(bytes.constData() + 415);
    EXPECT_EQ(std::vector<uint32_t>(t, t + 3), (std::vector<uint32_t>{0, 1, 2}));
}

TEST_F(UMFileTest, ByteAttributeMovesTheTriangles)
{
    const QByteArray bytes = save(*flaggedTriangle());
    // The header has grown to 464 bytes by the three attribute lines. The normals follow at 464 +
    // 36 = 500, the flags at 536 and the triangles at 536 + 3 = 539.
    EXPECT_EQ(numberOf(bytes, "FIRST_POINT_NORMAL_BYTE"), 500);
    EXPECT_EQ(numberOf(bytes, "FIRST_POINT_ATTRIBUTE_BYTE"), 536);
    EXPECT_EQ(numberOf(bytes, "FIRST_TRIANGLE_BYTE"), 539);
    EXPECT_EQ(numberOf(bytes, "OutputModelFlag"), 3);
    EXPECT_EQ(bytes.mid(536, 3), QByteArray("\x07\x08\x09"));
}

// ---- writer ----

TEST_F(UMFileTest, EmptyMeshHasNoNormalLine)
{
    Mesh m;
    const QByteArray bytes = save(m);
    // Without elements the file ends with its header, so the offsets that are written equal the
    // header size and the file size too. The -1 for the normals means that their line is absent.
    const long long h = numberOf(bytes, "HEADER_INFO_SIZE_BYTE");
    EXPECT_EQ(numberOf(bytes, "NUMBER_OF_POINTS"), 0);
    EXPECT_EQ(numberOf(bytes, "NUMBER_OF_TRIANGLES"), 0);
    EXPECT_EQ(numberOf(bytes, "FIRST_POINT_POSITION_BYTE"), h);
    EXPECT_EQ(numberOf(bytes, "FIRST_TRIANGLE_BYTE"), h);
    EXPECT_EQ(numberOf(bytes, "FIRST_POINT_NORMAL_BYTE"), -1);
    EXPECT_EQ(bytes.size(), h);
}

TEST_F(UMFileTest, BackslashPathsGiveTheBaseName)
{
    const QByteArray bytes = save(*triangleMesh(), nullptr, QStringLiteral("C:\\x\\y.um"));
    // A backslash cuts the path as a slash would, on every platform. The failure text skips 48
    // bytes, because printing from the start would stop at the first zero of the magic block.
    EXPECT_TRUE(bytes.contains(QByteArray(28, '\0') + "FILE_NAME y.um\r\n")) << bytes.left(80).constData() + 48;
}

TEST_F(UMFileTest, MissingFolderIsRefusedWithTheFileName)
{
    zytest::MessageCapture capture;
    const QByteArray name = path("missing/a.um").toUtf8();
    // A target that cannot be opened gives -2 and a message with the full name. The null mesh
    // further down gives -1 although the folder is missing as well, so that check comes first.
    EXPECT_EQ(core::SaveUM(name.constData(), triangleMesh().get(), nullptr), -2);
    EXPECT_TRUE(capture.contains(QStringLiteral("SaveUM, FP=NULL, FileName=") + QString::fromUtf8(name)));
    EXPECT_EQ(core::SaveUM(name.constData(), nullptr, nullptr), -1);
}

TEST_F(UMFileTest, NonAsciiFileNameCountsBytes)
{
    const QString name = QString::fromUtf8("\xc3\xbc.um"); // one character more than "a.um" in bytes
    const QByteArray bytes = save(*triangleMesh(), nullptr, name);
    // The name takes five bytes but four characters. A header size counted in characters would
    // stay at 343 and put each array one byte early, which the read below would notice.
    EXPECT_EQ(numberOf(bytes, "HEADER_INFO_SIZE_BYTE"), 344);
    EXPECT_EQ(bytes.size(), 428);
    Mesh m;
    ASSERT_EQ(load(bytes, m), 0);
    EXPECT_EQ(fingerprint(m), fingerprint(*triangleMesh()));
}

TEST_F(UMFileTest, SpecialAttributeSwitchKeepsOnlyKnownNames)
{
    auto m = flaggedTriangle();
    Mesh::IntVertexHandle other;
    m->createVertexAttribute("Other", other);
    // With the switch on, OutputModelFlag stays and Other is dropped, line and count together.
    // TearDown switches it off again.
    core::MeshIO::gSaveSpecialAttrib = true;
    const QByteArray bytes = save(*m);
    EXPECT_EQ(numberOf(bytes, "NUMBER_OF_POINTS_ATTRIBUTE"), 1);
    EXPECT_EQ(numberOf(bytes, "Other"), -1);
}

TEST_F(UMFileTest, AttributeSizesFollowTheirKind)
{
    auto m = makeMesh(10, {0, 1, 2});
    Mesh::IntVertexHandle i;
    Mesh::UCharVertexHandle b;
    m->createVertexAttribute("b", b);
    m->createVertexAttribute("a", i);
    const QByteArray bytes = save(*m);
    // Ten vertices give 4 * 10 bytes for the int attribute and 10 for the byte one. Although b was
    // created first, a is written first: the lines are sorted by name.
    EXPECT_EQ(numberOf(bytes, "a"), 40);
    EXPECT_EQ(numberOf(bytes, "b"), 10);
    EXPECT_LT(bytes.indexOf("\r\na "), bytes.indexOf("\r\nb "));
}

// Names that would misplace the arrays are left out; the rest reads back in place.
TEST_F(UMFileTest, UnwritableAttributeNamesAreSkipped)
{
    // A blank separates key and value in a header line, so a name holding one would be cut there,
    // and CENTER is the key of an expand line. Both are reported and skipped, and the announced
    // count covers what remains, so that the reader finds the kept array at its place.
    auto m = triangleMesh();
    Mesh::UCharVertexHandle spaced, reserved, kept;
    m->createVertexAttribute("two words", spaced);
    m->createVertexAttribute("CENTER", reserved);
    m->createVertexAttribute("kept", kept);
    for (int k = 0; k < 3; ++k)
        kept[k] = static_cast<unsigned char>(40 + k);
    zytest::MessageCapture capture;
    const QByteArray bytes = save(*m);
    EXPECT_TRUE(capture.contains(QStringLiteral("two words")));
    EXPECT_TRUE(capture.contains(QStringLiteral("CENTER")));
    EXPECT_EQ(numberOf(bytes, "NUMBER_OF_POINTS_ATTRIBUTE"), 1);
    Mesh back;
    ASSERT_EQ(load(bytes, back), 0);
    Mesh::UCharVertexHandle h;
    ASSERT_TRUE(back.getVertexAttribute("kept", h));
    EXPECT_EQ(h[2], 42);
    EXPECT_FALSE(back.isDefineVertexAttribute("CENTER"));
}

TEST_F(UMFileTest, RoundTripKeepsAttributesOfBothKinds)
{
    auto m = makeMesh(5, {0, 1, 2, 2, 3, 4});
    Mesh::IntVertexHandle vi;
    Mesh::UCharVertexHandle vb;
    Mesh::IntFaceHandle fi;
    Mesh::UCharFaceHandle fb;
    m->createVertexAttribute("\xc3\xa9tat", vi); // non-ASCII name
    m->createVertexAttribute("OutputModelFlag", vb);
    m->createFaceAttribute("region", fi);
    m->createFaceAttribute("mark", fb);
    // Byte values from 200 up and 255 would turn negative if they were handled as signed, and
    // negative ints show that all four bytes survive.
    for (int k = 0; k < 5; ++k) {
        vi[k] = -1000 * k;
        vb[k] = static_cast<unsigned char>(200 + k);
    }
    fi[0] = 123456;
    fi[1] = -7;
    fb[0] = 1;
    fb[1] = 255;
    Mesh back;
    ASSERT_EQ(load(save(*m), back), 0);
    EXPECT_EQ(fingerprint(back), fingerprint(*m));
    // The header gives an attribute's name and size but no kind. The reader tells it from the
    // size: for five vertices 20 bytes mean int and 5 mean byte.
    EXPECT_EQ(back.getVertexAttribList().at("\xc3\xa9tat"), Mesh::AttributeInt);
    EXPECT_EQ(back.getFaceAttribList().at("mark"), Mesh::AttributeUChar);
    Mesh::IntVertexHandle bvi;
    Mesh::UCharVertexHandle bvb;
    Mesh::IntFaceHandle bfi;
    Mesh::UCharFaceHandle bfb;
    ASSERT_TRUE(back.getVertexAttribute("\xc3\xa9tat", bvi));
    ASSERT_TRUE(back.getVertexAttribute("OutputModelFlag", bvb));
    ASSERT_TRUE(back.getFaceAttribute("region", bfi));
    ASSERT_TRUE(back.getFaceAttribute("mark", bfb));
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(bvi[k], -1000 * k);
        EXPECT_EQ(bvb[k], 200 + k);
    }
    EXPECT_EQ(bfi[0], 123456);
    EXPECT_EQ(bfi[1], -7);
    EXPECT_EQ(bfb[1], 255);
}

// Deleted elements are left out and the indices renumbered, so counts and indices agree.
TEST_F(UMFileTest, NonCompactMeshIsWrittenCompacted)
{
    auto m = makeMesh(5, {0, 1, 2, 1, 3, 4, 0, 2, 4});
    Mesh::IntVertexHandle vi;
    m->createVertexAttribute("id", vi);
    for (int k = 0; k < 5; ++k)
        vi[k] = 10 + k;
    // Deleting marks an element and shifts nothing, so the positions used in the next two lines
    // still count from the original lists.
    m->deleteFace(&m->getFaceList()[0]);
    m->deleteVertex(&m->getVertexList()[1]);
    m->deleteFace(&m->getFaceList()[1]); // used vertex 1
    const QByteArray bytes = save(*m);
    EXPECT_EQ(numberOf(bytes, "NUMBER_OF_POINTS"), 4);
    EXPECT_EQ(numberOf(bytes, "NUMBER_OF_TRIANGLES"), 1);
    Mesh back;
    ASSERT_EQ(load(bytes, back), 0);
    ASSERT_EQ(back.getVertexList().size(), 4u);
    // Vertices 0, 2, 3 and 4 remain and are numbered 0 to 3, so the face 0, 2, 4 is written as 0,
    // 1, 3. The attribute follows the same renumbering: the ids become 10, 12, 13 and 14. The
    // saved mesh itself stays uncompacted, as its vertex 4 can still be looked up.
    EXPECT_EQ(faceIndices(back), (std::vector<int>{0, 1, 3}));
    EXPECT_EQ(back.getVertexList()[3].P(), m->getVertexList()[4].P());
    Mesh::IntVertexHandle h;
    ASSERT_TRUE(back.getVertexAttribute("id", h));
    EXPECT_EQ(h[1], 12);
    EXPECT_EQ(h[3], 14);
}

TEST_F(UMFileTest, FailedSaveKeepsThePreviousFile)
{
    const QByteArray first = save(*triangleMesh());
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("a.um.part"))); // the scratch file cannot be made
    // The new content goes to the scratch file first and reaches a.um only after that has worked,
    // so a failure at this point leaves the old bytes whole.
    EXPECT_EQ(core::SaveUM(path().toUtf8().constData(), flaggedTriangle().get(), nullptr), -2);
    EXPECT_EQ(readBytes(path()), first);
}

TEST_F(UMFileTest, LayoutsFromTheMeshAndTheirOffsets)
{
    auto m = flaggedTriangle();
    Mesh::IntFaceHandle region;
    m->createFaceAttribute("region", region);
    core::UMPointLayout p;
    core::UMTriangleLayout t;
    p.fromMesh(*m);
    t.fromMesh(*m);
    EXPECT_EQ(p.count, 3u);
    EXPECT_EQ(p.attributeSizes, (std::map<std::string, uint64_t>{{"OutputModelFlag", 3}}));
    EXPECT_EQ(p.totalBytes(), 75u);
    EXPECT_EQ(t.attributeSizes, (std::map<std::string, uint64_t>{{"region", 4}}));
    // The point layout assigns its offsets from 464 and returns the end of its arrays, 464 + 75 =
    // 539, where the triangles begin. The 75 bytes are 36 + 36 + 3. Both calls have to run before
    // the fields checked below hold their values.
    EXPECT_EQ(t.assignOffsets(p.assignOffsets(464)), 464u + 75 + 12 + 4);
    EXPECT_EQ(p.firstAttributeByte, 536u);
    EXPECT_EQ(t.firstTriangleByte, 539u);
    EXPECT_EQ(t.firstAttributeByte, 551u);
}

// ---- reader ----

struct ReadCase
{
    const char *name;
    const char *source; // golden file the case starts from
    // Changes a copy of the golden bytes in place before they are read.
    std::function<void(QByteArray &)> mutate;
    int result;
    std::vector<const char *> messages; // in this order among the diagnostics
};

class UMReadTest : public UMFileTest, public ::testing::WithParamInterface<ReadCase>
{
};

TEST_P(UMReadTest, FollowsTheFailureTable)
{
    const ReadCase &c = GetParam();
    QByteArray bytes = readBytes(goldenPath(c.source));
    ASSERT_FALSE(bytes.isEmpty());
    c.mutate(bytes);
    // The target is not empty and differs from the file's mesh, so a refused read that cleared or
    // partly replaced it would change the fingerprint.
    auto m = makeMesh(4, {0, 1, 2, 1, 2, 3});
    const Fingerprint before = fingerprint(*m);
    zytest::MessageCapture capture;
    EXPECT_EQ(load(bytes, *m), c.result);
    const QStringList lines = capture.lines();
    // Walks through the diagnostics once, so the expected messages must come in this order while
    // others may stand between them. If one is missing, the search for the next starts from the
    // same place, and each missing message is reported on its own.
    int from = 0;
    for (const char *expected : c.messages) {
        const int at = lines.indexOf(QString::fromLatin1(expected), from);
        EXPECT_GE(at, 0) << expected << "\nin: " << lines.join('\n').toStdString();
        from = at < 0 ? from : at + 1;
    }
    if (c.result != 0) {
        EXPECT_EQ(fingerprint(*m), before);
    }
}

// The messages are compared as whole strings, so these texts must match the reader's output letter
// for letter, odd spellings included. A failure is reported from the inside out: first the array,
// then the chain of its callers.
const char kChainPoints[] = "UM Error: ReadTriangleMeshObject-ReadPointFeilds.";
const char kChainTriangles[] = "UM Error: ReadTriangleMeshObject-ReadTriangleFields.";
const char kChainObject[] = "UM Error: ReadRge_v1 - ReadTriangleMeshObject.";
const char kObjectType[] = "UM Error: ReadRge_v1 - ReadObjectType.";
const char kLayout[] = "UM Error: ReadTriangleMeshObject-Layout.";

void keep(QByteArray &) {}

// Cuts the file `extra` bytes into the array the key points at. The positions of three vertices
// take 36 bytes, so an extra of 35 leaves the last float one byte short.
std::function<void(QByteArray &)> cutAt(const QByteArray &key, int extra)
{
    return [key, extra](QByteArray &b) { b.truncate(int(numberOf(b, key)) + extra); };
}

std::function<void(QByteArray &)> number(const QByteArray &key, long long value)
{
    return [key, value](QByteArray &b) { setNumber(b, key, value); };
}

// Changes the first match only, and the text must occur in the file. A replacement of the same
// length leaves all offsets true, so the changed text is then the single thing wrong.
std::function<void(QByteArray &)> replace(const QByteArray &from, const QByteArray &to)
{
    return [from, to](QByteArray &b) { b.replace(b.indexOf(from), from.size(), to); };
}

// Corners are counted through the whole triangle array: corner c of face f is 3 * f + c, at four
// bytes each from FIRST_TRIANGLE_BYTE.
void setIndex(QByteArray &b, int corner, int32_t value)
{
    b.replace(int(numberOf(b, "FIRST_TRIANGLE_BYTE")) + 4 * corner, 4,
              QByteArray(reinterpret_cast<const char *>(&value), 4));
}

// A negative count, offset or size is refused when the layout is checked, before an array is read;
// a huge count is refused when its array cannot be read. An index must be below the point count:
// with three points, 3 and -1 both fail. A cut point attribute alone does not refuse the file:
// TruncatedPointAttribute gets 2 of 3 bytes, drops the attribute with an info message, and fails
// because the triangles behind it are gone.
const ReadCase kReadCases[] = {
    {"Golden", "triangle_flag.um", keep, 0, {}},
    {"LegacyMagic", "triangle.um", replace("Zy3d  1.0 Mesh File.", "Kavrel1.0 Mesh File."), 0, {}},
    {"BadMagic", "triangle.um", replace("Zy3d  1.0", "Zy3d  2.0"), -1, {"UM Error: ReadVersion."}},
    {"MagicWithoutZero", "triangle.um", [](QByteArray &b) { b[20] = 'X'; }, -1, {"UM Error: ReadVersion."}},
    {"ShortMagic", "triangle.um", [](QByteArray &b) { b.truncate(30); }, -1, {"UM Error: ReadVersion."}},
    {"WrongFirstKey", "triangle.um", replace("FILE_NAME", "FILE_NAMX"), -1, {kObjectType}},
    {"HeaderSizeZero", "triangle.um", number("HEADER_INFO_SIZE_BYTE", 0), -1, {kObjectType}},
    {"HeaderSizePastEnd", "triangle.um", number("HEADER_INFO_SIZE_BYTE", 5000), -1, {kObjectType}},
    {"WrongObjectType", "triangle.um", replace("TRIANGE_MESH", "TRIANGLEMESH"), -1, {kObjectType}},
    {"NoObjectType", "triangle.um", replace("OBJECT_TYPE", "OBJECT_TYPX"), -1, {kObjectType}},
    {"LongKey", "triangle.um",
     [](QByteArray &b) {
         // The line goes in at the end of the header and splice enlarges the header size with it,
         // so its length is the one thing to object to: 40,000 bytes are more than the 32,768 the
         // writer allows a line.
         splice(b, int(numberOf(b, "HEADER_INFO_SIZE_BYTE")), 0, QByteArray(40000, 'K') + " 1\r\n");
     },
     -1, {kObjectType}},
    {"LongValue", "triangle.um",
     [](QByteArray &b) {
         splice(b, int(numberOf(b, "HEADER_INFO_SIZE_BYTE")), 0, "K " + QByteArray(40000, 'v') + "\r\n");
     },
     -1, {kObjectType}},
    {"TruncatedPositions", "triangle.um", cutAt("FIRST_POINT_POSITION_BYTE", 35), -1,
     {"UM Error: ReadPointFeilds- VertCoord", kChainPoints, kChainObject}},
    {"TruncatedNormals", "triangle.um", cutAt("FIRST_POINT_NORMAL_BYTE", 35), -1,
     {"UM Error: ReadPointFeilds- VertNormal", kChainPoints, kChainObject}},
    {"TruncatedIndices", "triangle.um", cutAt("FIRST_TRIANGLE_BYTE", 11), -1,
     {"UM Error: ReadTriangleFields - VertID", kChainTriangles, kChainObject}},
    {"TruncatedPointAttribute", "triangle_flag.um", cutAt("FIRST_POINT_ATTRIBUTE_BYTE", 2), -1,
     {"UM Info: ReadPointFeilds-VA=BYTE, delete=OutputModelFlag, ReadReturn=2 [3], ErrorCode=0",
      "UM Error: ReadTriangleFields - VertID", kChainTriangles, kChainObject}},
    {"IndexEqualToCount", "triangle.um", [](QByteArray &b) { setIndex(b, 1, 3); }, -1,
     {"UMFile, Face with less than 3 vertices", kChainTriangles, kChainObject}},
    {"NegativeIndex", "triangle.um", [](QByteArray &b) { setIndex(b, 2, -1); }, -1,
     {"UMFile, Face with less than 3 vertices", kChainTriangles}},
    {"NegativePointCount", "triangle.um", number("NUMBER_OF_POINTS", -1), -1, {kLayout, kChainObject}},
    {"NegativeTriangleCount", "triangle.um", number("NUMBER_OF_TRIANGLES", -3), -1, {kLayout, kChainObject}},
    {"NegativeOffset", "triangle.um", number("FIRST_POINT_NORMAL_BYTE", -379), -1, {kLayout}},
    {"NegativeAttributeSize", "triangle_flag.um", number("OutputModelFlag", -3), -1, {kLayout}},
    {"HugePointCount", "triangle.um", number("NUMBER_OF_POINTS", 2000000000), -1,
     {"UM Error: ReadPointFeilds- VertCoord", kChainPoints}},
    {"HugeTriangleCount", "triangle.um", number("NUMBER_OF_TRIANGLES", 1000000000), -1,
     {"UM Error: ReadTriangleFields - VertID", kChainTriangles}},
    {"HugeAttributeSizeIsNoAttribute", "triangle_flag.um", number("OutputModelFlag", 2000000000), 0, {}},
    {"NoPositionKey", "triangle.um", replace("FIRST_POINT_POSITION_BYTE", "FIRST_POINT_POSITION_BYTX"), -1,
     {"UM Error: ReadPointFeilds- VertCoord", kChainPoints}},
    {"NotANumberReadsAsZero", "triangle.um", replace("NUMBER_OF_TRIANGLES               1", "NUMBER_OF_TRIANGLES            one"),
     0, {}},
};

INSTANTIATE_TEST_SUITE_P(Table, UMReadTest, ::testing::ValuesIn(kReadCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(UMFileTest, MissingFileIsRefused)
{
    zytest::MessageCapture capture;
    Mesh m;
    EXPECT_EQ(core::LoadUM(path("none.um").toUtf8().constData(), &m, nullptr), -1);
    EXPECT_TRUE(capture.lines().contains(QStringLiteral("UM Error: FileOpen.")));
}

TEST_F(UMFileTest, NullMeshLeavesTheInfoUntouched)
{
    writeBytes(path("in.um"), readBytes(goldenPath("triangle_expand.um")));
    auto info = std::make_shared<UMExpandInfo>();
    // The missing mesh is refused before the expand lines reach the info record, which keeps its
    // defaults.
    EXPECT_EQ(core::LoadUM(path("in.um").toUtf8().constData(), nullptr, info), -1);
    EXPECT_TRUE(info->centers.empty());
    EXPECT_EQ(info->number, 0);
}

TEST_F(UMFileTest, LineFeedOnlyHeaderReadsTheSame)
{
    QByteArray bytes = readBytes(goldenPath("triangle_flag.um"));
    // Each pass removes one carriage return, which lowers the header size and every offset by one.
    // The size is read again for each check, because a byte pair in the arrays that looks like a
    // line end must stay.
    for (int at = bytes.indexOf("\r\n"); at >= 0 && at < numberOf(bytes, "HEADER_INFO_SIZE_BYTE");
         at = bytes.indexOf("\r\n"))
        splice(bytes, at, 1, QByteArray());
    ASSERT_FALSE(bytes.left(int(numberOf(bytes, "HEADER_INFO_SIZE_BYTE"))).contains('\r'));
    Mesh m;
    ASSERT_EQ(load(bytes, m), 0);
    EXPECT_EQ(fingerprint(m), fingerprint(*flaggedTriangle()));
}

TEST_F(UMFileTest, FileWithoutNormalsKeepsDefaultNormals)
{
    QByteArray bytes = readBytes(goldenPath("triangle.um"));
    // The new key has the same length and means nothing to the reader, so the file counts as one
    // without normals. The positions still arrive, as each array is found through its own offset.
    bytes.replace("FIRST_POINT_NORMAL_BYTE", "FIRST_POINT_NORMAL_BYTX");
    Mesh m;
    ASSERT_EQ(load(bytes, m), 0);
    Mesh fresh;
    fresh.addVertex(1);
    EXPECT_EQ(m.getVertexList()[0].N(), fresh.getVertexList()[0].N());
    EXPECT_EQ(m.getVertexList()[2].P(), triangleMesh()->getVertexList()[2].P());
}

TEST_F(UMFileTest, RepeatedCornerMarksTheFaceDeleted)
{
    auto source = makeMesh(8, {0, 1, 2, 3, 4, 6});
    QByteArray bytes = save(*source);
    // The first face becomes 5, 5, 7. All three indices are in range, so the file is not refused;
    // the face keeps its slot in the list, is marked deleted and is left out of fn.
    setIndex(bytes, 0, 5);
    setIndex(bytes, 1, 5);
    setIndex(bytes, 2, 7);
    zytest::MessageCapture capture;
    Mesh m;
    ASSERT_EQ(load(bytes, m), 0);
    EXPECT_TRUE(capture.lines().contains(QStringLiteral("Warning: Identical index vertices found in the same face, Count=1")));
    ASSERT_EQ(m.getFaceList().size(), 2u);
    EXPECT_TRUE(m.getFaceList()[0].IsD());
    EXPECT_FALSE(m.getFaceList()[1].IsD());
    EXPECT_EQ(m.fn, 1);
}

// Two attributes A (INT) and B (BYTE) of three vertices each.
QByteArray twoAttributeFile(UMFileTest &, const std::function<QByteArray(Mesh &)> &save)
{
    // The arrays follow the names, so the 12 bytes of A come before the 3 of B. The save function
    // comes in as a callback because the fixture's own is protected and out of reach for a free
    // function.
    auto m = triangleMesh();
    Mesh::IntVertexHandle a;
    Mesh::UCharVertexHandle b;
    m->createVertexAttribute("A", a);
    m->createVertexAttribute("B", b);
    for (int k = 0; k < 3; ++k) {
        a[k] = 100 + k;
        b[k] = static_cast<unsigned char>(50 + k);
    }
    return save(*m);
}

TEST_F(UMFileTest, AttributeOfOddSizeIsSkippedButMovesTheNext)
{
    QByteArray bytes = twoAttributeFile(*this, [this](Mesh &m) { return save(m); });
    const int aEnd = int(numberOf(bytes, "FIRST_POINT_ATTRIBUTE_BYTE")) + 12;
    // For three points 12 bytes would mean int and 3 would mean byte; 13 fits neither, so A cannot
    // be read. Its size still counts for the position of B. The extra byte put in behind A makes
    // the file agree with that size, and splice moves the triangle offset by one.
    setNumber(bytes, "A", 13); // 4n + 1
    splice(bytes, aEnd, 0, QByteArray(1, '\x5a'));
    Mesh m;
    ASSERT_EQ(load(bytes, m), 0);
    EXPECT_FALSE(m.isDefineVertexAttribute("A"));
    Mesh::UCharVertexHandle b;
    ASSERT_TRUE(m.getVertexAttribute("B", b));
    EXPECT_EQ(b[0], 50);
    EXPECT_EQ(b[2], 52);
    EXPECT_EQ(faceIndices(m), (std::vector<int>{0, 1, 2}));
}

TEST_F(UMFileTest, AttributeCountBelowTheLinesTakesTheFirst)
{
    QByteArray bytes = twoAttributeFile(*this, [this](Mesh &m) { return save(m); });
    // The count decides how many attribute lines are taken, in the order they stand, so B's line
    // is passed over.
    setNumber(bytes, "NUMBER_OF_POINTS_ATTRIBUTE", 1);
    Mesh m;
    ASSERT_EQ(load(bytes, m), 0);
    Mesh::IntVertexHandle a;
    ASSERT_TRUE(m.getVertexAttribute("A", a));
    EXPECT_EQ(a[1], 101);
    EXPECT_FALSE(m.isDefineVertexAttribute("B"));
}

TEST_F(UMFileTest, CutInsideTheLastTriangleAttributeDropsOnlyIt)
{
    auto source = triangleMesh();
    Mesh::IntFaceHandle h;
    source->createFaceAttribute("region", h);
    QByteArray bytes = save(*source);
    // The int attribute of the one face is the last array in the file and loses one of its four
    // bytes. Nothing stands behind it, so the attribute is dropped with an info message and the
    // load still succeeds.
    bytes.chop(1);
    zytest::MessageCapture capture;
    Mesh m;
    ASSERT_EQ(load(bytes, m), 0);
    EXPECT_TRUE(capture.lines().contains(QStringLiteral("UM Info: ReadTriangleFields - Face.Attrib=INT, deleteFaceAttrib=region")));
    EXPECT_FALSE(m.isDefineFaceAttribute("region"));
    EXPECT_EQ(faceIndices(m), (std::vector<int>{0, 1, 2}));
}

TEST_F(UMFileTest, HeaderWithoutTriangleCountReadsNoTriangles)
{
    QByteArray bytes = readBytes(goldenPath("triangle.um"));
    // The renamed key leaves the file without a triangle count, which is taken as zero, while the
    // points are read as usual.
    bytes.replace("NUMBER_OF_TRIANGLES ", "NUMBER_OF_TRIANGLEX ");
    Mesh m;
    ASSERT_EQ(load(bytes, m), 0);
    EXPECT_EQ(m.getVertexList().size(), 3u);
    EXPECT_TRUE(m.getFaceList().empty());
}

// Every truncation and many single-byte flips are either read or refused, never more.
TEST_F(UMFileTest, CorruptionSweepReadsOrRefusesCleanly)
{
    zytest::MessageCapture quiet;
    for (const char *name : {"triangle_flag.um", "triangle_expand.um"}) {
        const QByteArray golden = readBytes(goldenPath(name));
        ASSERT_FALSE(golden.isEmpty());
        // The assertions return from this lambda alone, so the sweep goes on with the next variant
        // after a failure. A refused file must leave the prefilled mesh as it was; an accepted one
        // must give every face three vertices, even when a changed byte altered the counts.
        auto check = [&](const QByteArray &bytes, const std::string &what) {
            auto m = makeMesh(4, {0, 1, 2, 1, 2, 3});
            const Fingerprint before = fingerprint(*m);
            auto info = std::make_shared<UMExpandInfo>();
            const int r = load(bytes, *m, info);
            ASSERT_TRUE(r == 0 || r == -1) << what;
            if (r != 0) {
                EXPECT_EQ(fingerprint(*m), before) << what;
                return;
            }
            for (auto &f : m->getFaceList())
                for (int j = 0; j < 3; ++j)
                    ASSERT_NE(f.V(j), nullptr) << what;
        };
        // Tries every length from zero to one byte short of the whole file, which puts a cut
        // inside each header line and each array.
        for (int length = 0; length < golden.size(); ++length)
            check(golden.left(length), std::string(name) + " cut at " + std::to_string(length));
        // The fixed seed makes a failure repeatable, and the generator starts anew for each file.
        // The drawn value may equal the byte it replaces; such a pass simply reads the golden
        // file.
        std::mt19937 random(20241207u);
        std::uniform_int_distribution<int> position(0, golden.size() - 1), value(0, 255);
        for (int k = 0; k < 1500; ++k) {
            QByteArray bytes = golden;
            const int at = position(random);
            bytes[at] = char(value(random));
            check(bytes, std::string(name) + " byte " + std::to_string(at));
        }
    }
}

// A grid of 300 x 300 vertices: large enough to be read and built in pieces on several threads.
std::shared_ptr<Mesh> umPieceGrid()
{
    constexpr int side = 300;
    std::vector<int> corners;
    for (int i = 0; i + 1 < side; ++i)
        for (int j = 0; j + 1 < side; ++j) {
            // a is a grid point and c the one below it in the next row. Each cell gives two
            // triangles sharing the edge from c to a + 1; the first cell gives 0, 300, 1 and 1,
            // 300, 301. In all there are 90,000 vertices and 2 * 299 * 299 = 178,802 faces.
            const int a = i * side + j, c = a + side;
            corners.insert(corners.end(), {a, c, a + 1, a + 1, c, c + 1});
        }
    return makeMesh(side * side, corners);
}

// Turns a face pointer into its position in the mesh's own list, so that links of two meshes can
// be compared although their addresses differ. An unset link gives -1.
long umLinkIndex(Mesh &m, const core::TFace *f)
{
    return f ? long(f - m.getFaceList().data()) : -1;
}

// Read in pieces, the mesh is its source again, a repeated corner deep in the file included; its
// links take no storage until its topology is built, read as unset until then and match the
// source's after.
TEST_F(UMFileTest, LargeFileReadsInPiecesAndItsLinksWaitForTheTopology)
{
    auto source = umPieceGrid();
    QByteArray bytes = save(*source);
    const int last = 3 * source->numFace() - 1;
    setIndex(bytes, last, 7); // the last face: 7, 7, x after the next line
    setIndex(bytes, last - 1, 7);
    zytest::MessageCapture capture;
    Mesh m;
    ASSERT_EQ(load(bytes, m), 0);
    EXPECT_TRUE(capture.lines().contains(QStringLiteral("Warning: Identical index vertices found in the same face, Count=1")));
    EXPECT_EQ(m.fn, source->numFace() - 1);
    EXPECT_TRUE(m.getFaceList().back().IsD());
    // Undoes the damage by hand: the deleted mark, the face count and the two overwritten corners,
    // whose indices come from the source. After that the whole mesh can be compared, so a fault in
    // any other piece would show.
    m.getFaceList().back().ClearD();
    ++m.fn;
    for (int j : {1, 2})
        m.getFaceList().back().V(j) = &m.getVertexList()[source->getFaceList().back().V(j)->Index()];
    EXPECT_EQ(fingerprint(m), fingerprint(*source));

    const auto &faceLinks = m.getFaceList().ffAdjacency;
    const auto &faceVertexLinks = m.getFaceList().vfAdjacency;
    // The links report one entry per face without storage, and reading an entry through the const
    // reference gives null and -1 without creating any. These checks have to come before the calls
    // to FFp and FFi below, after which the storage exists.
    for (const auto *links : {&faceLinks, &faceVertexLinks}) {
        EXPECT_FALSE(links->stored());
        EXPECT_EQ(links->size(), m.getFaceList().size());
        EXPECT_EQ((*links)[12345].f[1], nullptr);
        EXPECT_EQ((*links)[12345].z[1], -1);
    }
    EXPECT_FALSE(m.getVertexList().vfAdjacency.stored());
    EXPECT_EQ(m.getFaceList()[0].FFp(2), nullptr);
    EXPECT_EQ(m.getFaceList()[0].FFi(2), -1);
    EXPECT_TRUE(faceLinks.stored());

    // Both meshes are marked dirty and then asked the same question, so the links compared below
    // come about through the same steps on each side.
    source->dirtyTopology();
    m.dirtyTopology();
    EXPECT_EQ(m.isClosure(), source->isClosure());
    auto &a = m.getFaceList(), &b = source->getFaceList();
    for (size_t i = 0; i < a.size(); ++i)
        for (int j = 0; j < 3; ++j) {
            ASSERT_EQ(umLinkIndex(m, a[i].FFp(j)), umLinkIndex(*source, b[i].FFp(j))) << i;
            ASSERT_EQ(a[i].FFi(j), b[i].FFi(j)) << i;
        }
    for (size_t i = 0; i < m.getVertexList().size(); ++i)
        ASSERT_EQ(umLinkIndex(m, m.getVertexList()[i].VFp()), umLinkIndex(*source, source->getVertexList()[i].VFp()));
}

// A bad index in the last piece refuses the file as one in the first does; the mesh is untouched.
TEST_F(UMFileTest, LargeFileWithABadIndexInItsLastPieceIsRefused)
{
    auto source = umPieceGrid();
    const QByteArray good = save(*source);
    // The first value is 90,000, one past the last valid index 89,999; the second lies below the
    // range. Each goes into the middle corner of the last face.
    for (int32_t bad : {source->numVertex(), -1}) {
        QByteArray bytes = good;
        setIndex(bytes, 3 * source->numFace() - 2, bad);
        auto m = makeMesh(4, {0, 1, 2, 1, 2, 3});
        const Fingerprint before = fingerprint(*m);
        zytest::MessageCapture capture;
        EXPECT_EQ(load(bytes, *m), -1) << bad;
        EXPECT_TRUE(capture.lines().contains(QStringLiteral("UMFile, Face with less than 3 vertices"))) << bad;
        EXPECT_EQ(fingerprint(*m), before) << bad;
    }
}

// ---- read, save, read ----

// The expand lines' MARKPOINT line replaced by one of `points` short points ("k:1,1,1"), which
// the writer spells out at six decimals.
QByteArray withMarkPoints(int points)
{
    QByteArray bytes = readBytes(goldenPath("triangle_expand.um"));
    QByteArray line = "MARKPOINT 11=";
    for (int k = 0; k < points; ++k)
        line += (k ? "$" : "") + QByteArray::number(k) + ":1,1,1";
    const int at = bytes.indexOf("MARKPOINT ");
    // The line is replaced without its line end. Splice then corrects the header size and the
    // array offsets for the new length.
    splice(bytes, at, bytes.indexOf("\r\n", at) - at, line);
    return bytes;
}

struct SaveBackCase
{
    const char *name;
    std::function<QByteArray()> file;
    int saved; // SaveUM's result
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const SaveBackCase &c, std::ostream *os) { *os << c.name; }

class UMSaveBackTest : public UMFileTest, public ::testing::WithParamInterface<SaveBackCase>
{
};

// A file that reads saves to one that reads back the same, or the save refuses and writes nothing.
TEST_P(UMSaveBackTest, SaveReadsBackOrWritesNothing)
{
    const SaveBackCase &c = GetParam();
    Mesh m;
    auto info = std::make_shared<UMExpandInfo>();
    ASSERT_EQ(load(c.file(), m, info), 0);
    zytest::MessageCapture capture;
    // The refusal has a code of its own, -3, apart from -1 for a null mesh and -2 for a file that
    // cannot be made. It must leave neither the target nor the scratch file behind.
    EXPECT_EQ(core::SaveUM(path().toUtf8().constData(), &m, info), c.saved);
    if (c.saved != 0) {
        EXPECT_FALSE(QFile::exists(path()));
        EXPECT_FALSE(QFile::exists(path() + ".part"));
        EXPECT_TRUE(capture.contains(QStringLiteral("SaveUM, a header line would pass the 32768 bytes")));
        return;
    }
    Mesh back;
    auto backInfo = std::make_shared<UMExpandInfo>();
    ASSERT_EQ(core::LoadUM(path().toUtf8().constData(), &back, backInfo), 0);
    EXPECT_EQ(fingerprint(back), fingerprint(m));
    EXPECT_EQ(backInfo->markPoints, info->markPoints);
    EXPECT_EQ(backInfo->centers, info->centers);
    EXPECT_EQ(backInfo->units, info->units);
}

// The cap applies to the line as written, not as read. A point such as 0:1,1,1 grows by 21 bytes
// when its three numbers get six decimals. With 1,000 points the line grows from 9,902 to 30,902
// bytes and stays under 32,768; with 2,999 it passes the cap although the reader took it.
const SaveBackCase kSaveBackCases[] = {
    {"ExpandLines", [] { return readBytes(goldenPath("triangle_expand.um")); }, 0},
    {"MarkPointLineUnderTheCapOnceWritten", [] { return withMarkPoints(1000); }, 0},
    // 31,891 bytes as read, 94,870 as written.
    {"MarkPointLinePastTheCapOnceWritten", [] { return withMarkPoints(2999); }, -3},
};

INSTANTIATE_TEST_SUITE_P(Table, UMSaveBackTest, ::testing::ValuesIn(kSaveBackCases),
                         [](const auto &info) { return std::string(info.param.name); });

// No points and no triangles: a point attribute would have nothing to hold, and the writer
// would leave it out; it is not made, so the mesh saves back to what was read.
// An announced attribute of no bytes (no point count, no position lines) is not made either.
QByteArray headerWithAnEmptyAttribute()
{
    // There is no NUMBER_OF_POINTS line. The line after FIRST_POINT_ATTRIBUTE_BYTE stands where
    // the one announced attribute belongs and gives it a size of 0. The lines take 222 bytes
    // behind the 48 of the magic block, so the header ends at 270, the value written for its size
    // and offsets; a changed line needs that number adjusted.
    const QByteArray lines = "FILE_NAME in.um\r\nCREATE_DATE 2024-3-7\r\nHEADER_INFO_SIZE_BYTE 270\r\n"
                             "OBJECT_TYPE TRIANGE_MESH\r\nNUMBER_OF_POINTS_ATTRIBUTE 1\r\n"
                             "FIRST_POINT_ATTRIBUTE_BYTE 270\r\nNUMBER_OOIF_PNTS 0\r\n"
                             "NUMBER_OF_TRIANGLES 0\r\nFIRST_TRIANGLE_BYTE 270\r\n";
    QByteArray bytes(48, '\0');
    bytes.replace(0, 20, "Zy3d  1.0 Mesh File.");
    return bytes + lines;
}

TEST_F(UMFileTest, HeaderWithoutCountsReadsAnEmptyMeshThatSavesBackTheSame)
{
    QByteArray renamed = readBytes(goldenPath("triangle_flag.um"));
    // The trailing blank in the pattern spares NUMBER_OF_POINTS_ATTRIBUTE, so the file still
    // announces its three flag bytes while it has no points to hold them.
    renamed.replace("NUMBER_OF_POINTS ", "NUMBER_OF_POINTX ");
    renamed.replace("NUMBER_OF_TRIANGLES ", "NUMBER_OF_TRIANGLEX ");
    const QByteArray empty = headerWithAnEmptyAttribute();
    ASSERT_EQ(empty.size(), 270);
    for (const QByteArray &bytes : {renamed, empty}) {
        Mesh m;
        ASSERT_EQ(load(bytes, m), 0);
        EXPECT_EQ(m.vn, 0);
        EXPECT_TRUE(m.getVertexAttribList().empty());
        ASSERT_EQ(core::SaveUM(path().toUtf8().constData(), &m, nullptr), 0);
        Mesh back;
        ASSERT_EQ(core::LoadUM(path().toUtf8().constData(), &back, nullptr), 0);
        EXPECT_EQ(fingerprint(back), fingerprint(m));
    }
}

// ---- extra header lines ----

TEST(UMExpandInfoTest, ExampleGivesTheFiveLines)
{
    // In the first line the number is followed by the multiple flag and the units as id(value),
    // joined by dots. The other lines hold id=values entries. Unit 12 has no direction and is left
    // out there, but it appears with an empty margin. Mark points are joined by a dollar sign.
    EXPECT_EQ(core::buildUMExpandLines(exampleInfo()),
              QStringList({"NUMBER 11,1,11(1).12(2)",
                           "CENTER 11=1.000000,2.000000,3.000000 12=4.000000,5.000000,6.000000",
                           "DIRECTION 11=0.000000,0.000000,1.000000", "MARGIN 11=7,8,9 12=",
                           "MARKPOINT 11=0:1.000000,1.000000,1.000000$1:2.000000,2.000000,2.000000"}));
    EXPECT_TRUE(core::buildUMExpandLines(nullptr).isEmpty());
}

core::UMHeaderLines headerOf(const QStringList &lines)
{
    core::UMHeaderLines header;
    for (const QString &line : lines) {
        // Only the first blank divides the line, so values such as the centres keep their own
        // blanks. A line that ends in its blank gives an empty value.
        const int blank = line.indexOf(QLatin1Char(' '));
        header.keys << line.left(blank);
        header.values << line.mid(blank + 1);
    }
    return header;
}

TEST(UMExpandInfoTest, ExampleReadsBackWithAnEmptyMargin)
{
    auto written = exampleInfo();
    // Building the lines also changes the record: exampleInfo sets a margin for unit 11 alone, and
    // the comparison of the margins below holds because unit 12 gained an empty entry here.
    const QStringList lines = core::buildUMExpandLines(written);
    auto read = std::make_shared<UMExpandInfo>();
    core::parseUMExpandLines(read, headerOf(lines));
    EXPECT_EQ(read->number, 11);
    EXPECT_TRUE(read->multiple);
    EXPECT_EQ(read->units, written->units);
    EXPECT_EQ(read->centers, written->centers);
    EXPECT_EQ(read->directions, written->directions);
    EXPECT_EQ(read->margins, written->margins); // 12 holds an empty list, not (0)
    EXPECT_TRUE(read->margins.at(12).empty());
    EXPECT_EQ(read->markPoints, written->markPoints);
}

struct ExpandCase
{
    const char *name;
    int number;
    bool multiple;
    std::vector<std::pair<int, int>> units;
    const char *numberLine;
    // What the reader makes of the lines, which can differ from the units that went in.
    std::vector<std::pair<int, int>> unitsRead;
    size_t centersRead;
};

class UMExpandCaseTest : public ::testing::TestWithParam<ExpandCase>
{
};

TEST_P(UMExpandCaseTest, UnitsTravel)
{
    const ExpandCase &c = GetParam();
    auto info = std::make_shared<UMExpandInfo>();
    info->number = c.number;
    info->multiple = c.multiple;
    info->units = c.units;
    const QStringList lines = core::buildUMExpandLines(info);
    EXPECT_EQ(lines.value(0), QString::fromLatin1(c.numberLine));
    auto read = std::make_shared<UMExpandInfo>();
    core::parseUMExpandLines(read, headerOf(lines));
    EXPECT_EQ(read->units, c.unitsRead);
    EXPECT_EQ(read->centers.size(), c.centersRead);
    if (!c.multiple) {
        EXPECT_EQ(info->centers.count(c.number), 1u); // writing inserted the zero centre
    }
}

// A single record without units reads back as unit 5 with value 1, and one centre. With the
// multiple flag an empty unit list stays empty and no centre is read. In the last case a centre
// arrives although none was set, as the writer puts one out for each listed unit.
INSTANTIATE_TEST_SUITE_P(Table, UMExpandCaseTest,
                         ::testing::Values(ExpandCase{"SingleWithoutUnits", 5, false, {}, "NUMBER 5,0,", {{5, 1}}, 1},
                                           ExpandCase{"MultipleWithoutUnits", 5, true, {}, "NUMBER 5,1,", {}, 0},
                                           ExpandCase{"MultipleWithUnits", 3, true, {{3, 4}}, "NUMBER 3,1,3(4)",
                                                      {{3, 4}}, 1}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(UMExpandInfoTest, UnitListWithoutParenthesesGivesValueOne)
{
    auto info = std::make_shared<UMExpandInfo>();
    core::parseUMExpandLines(info, headerOf({"NUMBER 11,1,11.12.13"}));
    EXPECT_EQ(info->units, (std::vector<std::pair<int, int>>{{11, 1}, {12, 1}, {13, 1}}));
}

TEST(UMExpandInfoTest, EmptyMarkPointsReadBackEmpty)
{
    auto info = exampleInfo();
    info->markPoints.clear();
    const QStringList lines = core::buildUMExpandLines(info);
    // The key is still written, with an empty value behind its blank, so a record without mark
    // points has its fifth line too.
    EXPECT_EQ(lines.value(4), QStringLiteral("MARKPOINT "));
    auto read = std::make_shared<UMExpandInfo>();
    core::parseUMExpandLines(read, headerOf(lines));
    EXPECT_TRUE(read->markPoints.empty());
}

TEST(UMExpandInfoTest, HeaderWithoutTheKeysLeavesTheRecord)
{
    auto info = exampleInfo();
    // A field is replaced when its key is present. These lines hold none of the expand keys, so
    // the filled record must come through unchanged.
    core::parseUMExpandLines(info, headerOf({"OBJECT_TYPE TRIANGE_MESH", "NUMBER_OF_POINTS 3"}));
    EXPECT_EQ(info->units, exampleInfo()->units);
    EXPECT_EQ(info->margins, exampleInfo()->margins);
    EXPECT_EQ(info->number, 11);
}

TEST(UMExpandInfoTest, ReservedKeysAndSpecialNames)
{
    EXPECT_TRUE(core::isUMReservedKey("EXPANDMARGIN"));
    EXPECT_TRUE(core::isUMReservedKey("FIRST_TRIANGLE_ATTRIBUTE_BYTE"));
    // Both lookups respect case: NUMBER is a key of the expand lines, while number remains usable
    // as an attribute name. In the same way outputModelFlag is not the special name
    // OutputModelFlag.
    EXPECT_FALSE(core::isUMReservedKey("number"));
    EXPECT_TRUE(core::isUMSpecialAttribute("_control_sphere"));
    EXPECT_FALSE(core::isUMSpecialAttribute("outputModelFlag"));
}

} // namespace
