/*
 * Checks how the frame-skin reader turns a configuration file into the values of UIAttribute.
 * Reader and record are both shared by the whole process, so the fixture resets them around each
 * test. The order matters: a test first puts its file in place, then calls reader(), which makes
 * the instance and thereby reads the file, and only then looks at the record.
 */
#include "UiTestUtil.h"
#include "XMLParser.h"
#include "appconfig/ProgramFolder.h"
#include "zytest/DeepXml.h"
#include <gtest/gtest.h>
#include <type_traits>

namespace {

class FrameSkinReader : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes the framework skip the test body, so no test runs without
        // a folder.
        ASSERT_TRUE(folder.isValid());
        design::setProgramFolder(folder.path());
        // The record outlives each test, so values left by an earlier one would break the checks
        // for empty fields.
        uitest::clearUiAttribute();
        design::XMLParser::resetInstance();
    }
    void TearDown() override
    {
        // Drops the reader of this test and the program folder setting before the temporary
        // directory is deleted with the fixture.
        design::XMLParser::resetInstance();
        design::setProgramFolder(QString());
        uitest::clearUiAttribute();
    }
    // The process's reader, made now: it reads the file once.
    static design::XMLParser &reader() { return *design::XMLParser::instance(); }
    QTemporaryDir folder;
};

} // namespace

TEST_F(FrameSkinReader, ReadsEveryValueOfTheShippedFile)
{
    // Replaces the temporary folder chosen in SetUp. This works because no reader has been made
    // yet in this test.
    design::setProgramFolder(uitest::shippedResources());
    EXPECT_TRUE(reader().load());
    EXPECT_EQ(reader().skinFolder, uitest::shippedResources() + "/Resource/skins/default/");
    const UIAttribute *ui = UIAttribute::instance();
    // The array copies the strings, so it must be built after reader() has filled the record.
    const QString expected[][2] = {
        {ui->path, "frame/"},
        {ui->topLeft, "frame_top_left.png"},
        {ui->top, "frame_top.png"},
        {ui->topRight, "frame_top_right.png"},
        {ui->left, "frame_left.png"},
        {ui->bottomLeft, "frame_bottom_left.png"},
        {ui->bottom, "frame_bottom.png"},
        {ui->bottomRight, "frame_bottom_right.png"},
        {ui->right, "frame_right.png"},
        {ui->background, "frame_background.png"},
        {ui->minimize, "button_minimize.png"},
        {ui->maximize, "button_maximize.png"},
        {ui->restore, "button_restore.png"},
        {ui->help, "button_help.png"},
        {ui->close, "button_close.png"},
        {ui->title, "ZyCNC"},
    };
    for (const auto &pair : expected) {
        EXPECT_EQ(pair[0], pair[1]);
        // Only the picture entries name files. For the top edge the path ends in
        // Resource/skins/default/frame/frame_top.png.
        if (pair[1].endsWith(".png")) { // every shipped picture is there
            EXPECT_TRUE(QFile::exists(reader().skinFolder + ui->path + pair[1])) << pair[1].toStdString();
        }
    }
}

TEST_F(FrameSkinReader, WithoutCommonNothingIsStored)
{
    // The element is spelled common in lower case, which does not count as COMMON. The other two
    // sections are well formed, yet nothing from them is stored either.
    uitest::writeUiConfig(folder, "<Config><COMPONENT><CLOSE value=\"c.png\"/></COMPONENT>"
                                  "<STRING><TITLE value=\"T\"/></STRING><common><PATH value=\"p/\"/></common></Config>");
    EXPECT_FALSE(reader().load());
    const UIAttribute *ui = UIAttribute::instance();
    EXPECT_TRUE(ui->close.isEmpty());
    EXPECT_TRUE(ui->title.isEmpty());
    EXPECT_TRUE(ui->path.isEmpty());
}

TEST_F(FrameSkinReader, InnerElementsInAnyLetterCaseFirstOneWins)
{
    // The root may have any name and COMMON is in capitals, while the elements inside and the
    // other sections vary in case. A repeated section is ignored as a whole: the second DIALOG
    // does not fill in the top value that the first one lacks. The value of restore comes from the
    // element spelled RESOTRE, so keep that spelling.
    uitest::writeUiConfig(folder, "<anything><COMMON><path value=\"p/\"/><Path value=\"second/\"/>"
                                  "<dialog><top_left value=\"tl.png\"/><TOP_LEFT value=\"later.png\"/></dialog>"
                                  "<DIALOG><TOP value=\"ignored.png\"/></DIALOG></COMMON>"
                                  "<component><close value=\"c.png\"/><RESOTRE value=\"r.png\"/></component>"
                                  "<String><Title value=\"Hello\"/></String></anything>");
    EXPECT_TRUE(reader().load());
    const UIAttribute *ui = UIAttribute::instance();
    EXPECT_EQ(ui->path, "p/");
    EXPECT_EQ(ui->topLeft, "tl.png");
    EXPECT_TRUE(ui->top.isEmpty());
    EXPECT_EQ(ui->close, "c.png");
    EXPECT_EQ(ui->restore, "r.png");
    EXPECT_EQ(ui->title, "Hello");
}

TEST_F(FrameSkinReader, PathWithoutValueLeavesPathEmpty)
{
    // Attribute names are matched by case, unlike element names: Value is not value. The path
    // stays empty, but loading succeeds and the dialog values are still read.
    uitest::writeUiConfig(folder, "<Config><COMMON><PATH Value=\"x/\"/><DIALOG><TOP value=\"t.png\"/></DIALOG>"
                                  "</COMMON></Config>");
    EXPECT_TRUE(reader().load());
    EXPECT_TRUE(UIAttribute::instance()->path.isEmpty());
    EXPECT_EQ(UIAttribute::instance()->top, "t.png");
}

TEST_F(FrameSkinReader, MissingOrBrokenFileReadsNothing)
{
    EXPECT_FALSE(reader().load());
    EXPECT_EQ(reader().skinFolder, folder.path() + "/Resource/skins/default/");
    // The first input breaks off after a complete PATH element, so the empty path shows that
    // nothing is kept from a partly readable file. The second is nested 100000 levels deep and
    // must fail without exhausting the stack.
    const QByteArray broken[] = {"<Config><COMMON><PATH value=\"p/\"/>",
                                 zytest::deeplyNestedXml(100000, "Config", "COMMON")};
    for (const QByteArray &bytes : broken) {
        // Each round needs a new reader, since the existing one would not look at the newly
        // written file.
        design::XMLParser::resetInstance();
        uitest::writeUiConfig(folder, bytes);
        EXPECT_FALSE(reader().load());
        EXPECT_TRUE(UIAttribute::instance()->path.isEmpty());
        // save() reports success even though nothing could be loaded.
        EXPECT_TRUE(reader().save());
    }
}

// One reader per process: asking again neither makes another nor rereads the file.
TEST_F(FrameSkinReader, TheFileIsReadOncePerProcess)
{
    uitest::writeUiConfig(folder, "<Config><COMMON><PATH value=\"first/\"/></COMMON></Config>");
    design::XMLParser *first = design::XMLParser::instance();
    EXPECT_EQ(UIAttribute::instance()->path, "first/");
    uitest::writeUiConfig(folder, "<Config><COMMON><PATH value=\"second/\"/></COMMON></Config>");
    EXPECT_EQ(design::XMLParser::instance(), first);
    EXPECT_EQ(UIAttribute::instance()->path, "first/");
    // Checked while compiling: a publicly usable default constructor would stop the build.
    static_assert(!std::is_default_constructible<design::XMLParser>::value, "made by instance() only");
}
