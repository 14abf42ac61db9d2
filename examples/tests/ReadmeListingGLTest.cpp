// The README's listing, run: it shows the file and picks a face of the bar's front.
#include "ReadmeListing.h"
#include "ExampleMeshes.h"
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class ReadmeListingRuns : public ::testing::Test
{
protected:
    readme::ShownMesh showAndPick(bool (*write)(const QString &), const char *name)
    {
        const QString path = dir.filePath(QString::fromLatin1(name));
        EXPECT_TRUE(dir.isValid() && write(path));
        return readme::showAndPick(path);
    }
    QTemporaryDir dir;
};

TEST_F(ReadmeListingRuns, PicksAFrontFaceOfTheBar)
{
    const readme::ShownMesh shown = showAndPick(exampletest::writeBarStl, "bar.stl");
    ASSERT_TRUE(shown.viewer);
    // The box's triangles 2 and 3 face +z, towards the front view's eye.
    EXPECT_TRUE(shown.face == 2 || shown.face == 3) << shown.face;
}

TEST_F(ReadmeListingRuns, ADamagedFilePicksNothing)
{
    const readme::ShownMesh shown = showAndPick(exampletest::writeTruncatedStl, "broken.stl");
    ASSERT_TRUE(shown.viewer);
    EXPECT_EQ(shown.face, -1);
}

} // namespace
