// A process whose first window reads UI.config; the file is read once per process.
#include "MainWindow.h"
#include "UiTestUtil.h"
#include "XMLParser.h"
#include "appconfig/ProgramFolder.h"
#include <gtest/gtest.h>

namespace {
// Derives without painting of its own, as the console does.
class DerivedWindow : public MainWindow
{
};

bool isUniform(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != image.pixel(0, 0))
                return false;
    return true;
}
} // namespace

TEST(MainWindowFromUiConfig, LoadsNamedPicturesOnceAndPaintsNothing)
{
    QTemporaryDir folder;
    design::setProgramFolder(folder.path());
    uitest::writeUiConfig(folder, uitest::frameConfig("First"));
    uitest::writeFramePictures(folder, {"right"});

    DerivedWindow first;
    EXPECT_FALSE(first.topLeftPicture().isNull());
    EXPECT_FALSE(first.topPicture().isNull());
    EXPECT_FALSE(first.topRightPicture().isNull());
    EXPECT_FALSE(first.leftPicture().isNull());
    EXPECT_FALSE(first.bottomLeftPicture().isNull());
    EXPECT_FALSE(first.bottomPicture().isNull());
    EXPECT_FALSE(first.bottomRightPicture().isNull());
    EXPECT_TRUE(first.rightPicture().isNull()); // named but not on disk
    EXPECT_FALSE(first.backgroundPicture().isNull());
    EXPECT_EQ(UIAttribute::instance()->title, "First");

    // Edited after the first read: the second window still sees what was read at first.
    uitest::writeUiConfig(folder, "<Config><COMMON><PATH value=\"elsewhere/\"/></COMMON>"
                                  "<STRING><TITLE value=\"Second\"/></STRING></Config>");
    design::XMLParser *reader = design::XMLParser::instance();
    DerivedWindow second;
    EXPECT_EQ(design::XMLParser::instance(), reader);
    EXPECT_EQ(UIAttribute::instance()->title, "First");
    EXPECT_EQ(UIAttribute::instance()->path, "pics/");
    EXPECT_FALSE(second.topLeftPicture().isNull());

    second.resize(40, 30);
    EXPECT_TRUE(isUniform(second.grab().toImage()));
    design::setProgramFolder(QString());
}
