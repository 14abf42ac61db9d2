// What the example viewer tells the user about each kind of file it is given.
#include "MeshFile.h"
#include "ExampleMeshes.h"
#include "mesh/Mesh.h"
#include <QDir>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace {

// One row of the table below: make prepares the file, and message decides which outcome the test
// expects.
struct MeshFileCase
{
    const char *name;
    const char *file;
    // Puts the case's file at the path; false stops the test before the read. The Missing case
    // creates nothing and still returns true.
    std::function<bool(const QString &path)> make;
    const char *message;  // empty: the file is read
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// MeshFileCase; failures then show the case's name.
void PrintTo(const MeshFileCase &c, std::ostream *os)
{
    *os << c.name;
}

class MeshFileRead : public ::testing::TestWithParam<MeshFileCase>
{
};

TEST_P(MeshFileRead, GivesTheMeshOrOneClearSentence)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const MeshFileCase &c = GetParam();
    const QString path = dir.filePath(QString::fromLatin1(c.file));
    ASSERT_TRUE(c.make(path));
    const meshview::MeshFile read = meshview::readMeshFile(path, false);
    EXPECT_EQ(read.error.toStdString(), std::string(c.message));
    // A refused file must leave the mesh null, so a message beside a half-read mesh fails too.
    if (*c.message) {
        EXPECT_FALSE(read.mesh);
    } else {
        ASSERT_TRUE(read.mesh);
        // The bar is a box: 6 sides of 2 triangles each give 12.
        EXPECT_EQ(read.mesh->numFace(), 12);
    }
}

bool writeText(const QString &path, const char *text)
{
    // QByteArray stops at the first null character, so this suits text files only.
    return exampletest::writeFile(path, QByteArray(text));
}

// Each name becomes part of a test's name, so it must be unique and hold only letters and digits.
// GarbageOff announces 3 vertices but breaks off in the first, at "zz".
const MeshFileCase kMeshFileCases[] = {
    {"Bar", "bar.stl", exampletest::writeBarStl, ""},
    {"Missing", "missing.stl", [](const QString &) { return true; },
     "Cannot open missing.stl: there is no such file."},
    {"Folder", "folder.stl", [](const QString &p) { return QDir().mkpath(p); },
     "Cannot open folder.stl: it is not a file."},
    {"UnknownFormat", "points.xyz", [](const QString &p) { return writeText(p, "0 0 0\n"); },
     "Cannot open points.xyz: not a mesh format this viewer reads (STL, PLY, OBJ, OFF, ASC, UM)."},
    {"TruncatedStl", "broken.stl", exampletest::writeTruncatedStl,
     "Cannot open broken.stl: the file is damaged or is not a STL file."},
    {"GarbageOff", "garbage.off", [](const QString &p) { return writeText(p, "OFF\n3 1 0\n0 0 zz\n"); },
     "Cannot open garbage.off: the file is damaged or is not a OFF file."},
    {"EmptyOff", "empty.off", [](const QString &p) { return writeText(p, "OFF\n0 0 0\n"); },
     "Cannot open empty.off: it holds no vertices."},
};

INSTANTIATE_TEST_SUITE_P(Files, MeshFileRead, ::testing::ValuesIn(kMeshFileCases),
                         [](const ::testing::TestParamInfo<MeshFileCase> &info) { return std::string(info.param.name); });

} // namespace
