// The skin readers, bound through the settings object's style-sheet path.
#include "ConfigTestUtil.h"
#include "zytest/TempProgramFolder.h"
#include "appconfig/AppConfigParser.h"
#include "appconfig/ColorParser.h"
#include "appconfig/IconParser.h"
#include "appconfig/RenderParser.h"
#include "viewer/IViewer.h"
#include "zytest/DeepXml.h"
#include "zytest/MessageCapture.h"
#include <QPushButton>
#include <QToolButton>
#include <cmath>

using zytest::TempProgramFolder;
using core::Color4;

namespace core {
// Lets a failed comparison print the four components. It stands in namespace core because the test
// library finds PrintTo through the argument's namespace. The unary plus promotes unsigned char to
// int, so a byte of 65 prints as 65 and not as the letter A.
template <typename T>
void PrintTo(const Color4<T> &c, std::ostream *os)
{
    *os << "(" << +c[0] << ", " << +c[1] << ", " << +c[2] << ", " << +c[3] << ")";
}
} // namespace core

namespace {

// A viewer that counts its repaint requests; its state is read back through its getters.
class RecordingViewer : public core::IViewer
{
public:
    // Starts at 0 for each viewer, so a test reads the number of repaints that one
    // useBackgroundInfo call caused.
    int refreshes = 0;

protected:
    // Only counts and draws nothing, so the viewer needs no window.
    void refreshView() override { ++refreshes; }
};

// The attribute value holds bytes from 0 to 255 and valuef holds fractions from 0 to 1. The item
// "both" carries the two forms with different colours to show which one wins; "two" and "five"
// have too few and too many components, and "noval" has neither attribute.
const char *kColors = R"(<?xml version="1.0"?>
<colors><group>
  <item id="crown" value="255,0,0"/>
  <item id="glass" valuef="0.5,0.5,0.5,0.25"/>
  <item id="both" value="0,255,0" valuef="0.1,0.1,0.1"/>
  <item id="two" value="1,2"/>
  <item id="five" value="1,2,3,4,5"/>
  <item id="noval"/>
</group></colors>)";

// In isize and bsize the numbers are width and height, and -1 in bsize leaves that side free.
// "badsize" gives one number where two are needed, "nostyle" leaves the style out, and "lost"
// names a picture that SetUp does not create.
const char *kIcons = R"(<?xml version="1.0"?>
<icons>
  <button id="beside"><icon url="pic.png" isize="16,16" bsize="-1,24" style="besideicon"/></button>
  <button id="only"><icon url="pic.png" isize="20,20" bsize="30,-1" style="icononly"/></button>
  <button id="nostyle"><icon url="pic.png" isize="8,8" bsize="-1,-1"/></button>
  <button id="badsize"><icon url="pic.png" isize="8" bsize="-1,-1" style="icononly"/></button>
  <button id="lost"><icon url="missing.png" isize="12,12" bsize="40,-1" style="icononly"/></button>
</icons>)";

// Each background names a style, and the child with that id supplies its values. The entries vary
// on purpose: WORKSPACE is in capitals and names no style, orders_prev has a syscolor with five
// components, and margin_edit spells its style with a capital.
const char *kRender = R"(<?xml version="1.0"?>
<render>
  <background id="viewer" style="image">
    <style id="image" value="skins/a.png" alpha="128" backcolor="0,0,0"/>
    <panel visible="1" color="1,2,3" hintcolor="9,8,7,6"/>
  </background>
  <background id="WORKSPACE">
    <style id="general" value="255,0,0,51"/>
  </background>
  <background id="orders_new" style="grid"><style id="grid" value="12"/></background>
  <background id="orders_prev" style="gradient">
    <style id="gradient" top="255,255,255" bottom="0,0,255,128"/>
    <panel visible="0" sys="1" hint="1" syscolor="10,20,30,40,50"/>
  </background>
  <background id="margin_edit" style="Image"><style id="image" value="x.png"/>
    <panel visible="1"/></background>
</render>)";

// A program folder whose app.config names the skin "skins\dark\Dark.QSS" (written on Windows).
class SkinTest : public ::testing::Test
{
protected:
    // Writes the whole skin before anything is bound. The companion files use the lower-case stem
    // "dark" although the style sheet is Dark.QSS, so binding has to derive dark_color.config and
    // its two siblings from that name.
    void SetUp() override
    {
        ASSERT_TRUE(folder.writeFile("app.config",
                                 "<config version=\"1\"><system>"
                                 "<style value=\"skins\\dark\\Dark.QSS\"/><ResourcePath value=\"Resource\"/>"
                                 "</system></config>"));
        ASSERT_TRUE(folder.writeFile("Resource/skins/dark/Dark.QSS", "QWidget {}"));
        ASSERT_TRUE(folder.writeFile("Resource/skins/dark/dark_color.config", kColors));
        ASSERT_TRUE(folder.writeFile("Resource/skins/dark/dark_icon.config", kIcons));
        ASSERT_TRUE(folder.writeFile("Resource/skins/dark/dark_render.config", kRender));
        // A real 4 by 4 picture, so that an icon loaded from pic.png is not null.
        QImage picture(4, 4, QImage::Format_ARGB32);
        picture.fill(Qt::red);
        ASSERT_TRUE(picture.save(folder.filePath("Resource/skins/dark/pic.png")));
    }
    // Loads the settings from the test's folder, which also points the colour, icon and render
    // readers at the companion files, and returns the style sheet's path. It uses EXPECT because
    // ASSERT can only be used in functions that return void.
    QString bind()
    {
        EXPECT_TRUE(settings.loadData(2, false, folder.path()));
        return settings.getSkinFileName();
    }
    // Each test gets a new folder, but the skin readers are shared by the process. A colour name
    // asked in one test therefore keeps its answer in the next, so an id whose colour differs
    // between tests needs a name of its own.
    TempProgramFolder folder;
    design::AppConfigParser settings;
};

// Runs first: nothing is bound yet in this process.
TEST(SkinUnbound, ColoursAreWhiteAndButtonsStayUntilASkinIsBound)
{
    // With no colour file bound, an unknown name gives opaque white. The id is asked nowhere else
    // here, so the answer cached for it affects no other test.
    EXPECT_EQ(ColorParser::instance().findColor("unbound"), Color4<float>(1, 1, 1, 1));
    QToolButton button;
    button.setObjectName("beside");
    button.setText("text");
    // The name matches an entry of the test skin that would set an icon, but with no file bound
    // the button keeps its text and gets no picture.
    IconParser::loadIcon(&button);
    EXPECT_EQ(button.text(), QString("text"));
    EXPECT_TRUE(button.icon().isNull());
}

TEST_F(SkinTest, BindingFollowsTheStyleSheet)
{
    // The backslashes of app.config come back as forward slashes, below the Resource folder and
    // with the letter case kept.
    EXPECT_EQ(bind(), folder.filePath("Resource/skins/dark/Dark.QSS"));
    EXPECT_TRUE(ColorParser::instance().isLoaded());
    EXPECT_EQ(ColorParser::instance().getFileName(), folder.filePath("Resource/skins/dark/dark_color.config"));
    EXPECT_EQ(IconParser::instance().getFileName(), folder.filePath("Resource/skins/dark/dark_icon.config"));
    EXPECT_EQ(RenderParser::instance().getFileName(), folder.filePath("Resource/skins/dark/dark_render.config"));
}

TEST_F(SkinTest, Colours)
{
    bind();
    ColorParser &colors = ColorParser::instance();
    // Names ignore letter case: "Crown" finds "crown". The bytes 255,0,0 become 1, 0, 0, and a
    // missing fourth component means alpha 1.
    EXPECT_EQ(colors.findColor("Crown"), Color4<float>(1, 0, 0, 1));
    EXPECT_EQ(colors.findColor("glass"), Color4<float>(0.5f, 0.5f, 0.5f, 0.25f));
    // With both attributes present, value wins: 0,255,0 gives pure green and the valuef greys are
    // ignored.
    EXPECT_EQ(colors.findColor("both"), Color4<float>(0, 1, 0, 1));
    // An unknown id and an item without a colour both give an opaque answer.
    EXPECT_EQ(colors.findColor("nowhere").a(), 1.0f);
    EXPECT_EQ(colors.findColor("noval").a(), 1.0f);

    // Capturing starts only now, so the counts below cover just the malformed items.
    zytest::MessageCapture capture;
    EXPECT_EQ(colors.findColor("two").a(), 1.0f);
    EXPECT_EQ(colors.findColor("two").a(), 1.0f);
    colors.findColor("five");
    // Two calls, two log lines: a colour that fails to parse is parsed again on the next call.
    EXPECT_EQ(capture.count("findColor Error. Code=two"), 2);  // never cached
    EXPECT_EQ(capture.count("findColor Error. Code=five"), 1);

    // A later skin's file is read, but names asked before keep their colours.
    ASSERT_TRUE(folder.writeFile("Resource/skins/dark/dark_color.config",
                             "<c><item id=\"crown\" value=\"0,0,255\"/>"
                             "<item id=\"fresh\" value=\"0,0,255\"/></c>"));
    // Setting the same style sheet path again rereads the colour file, which now makes crown blue
    // and adds fresh.
    colors.setQssFileName(folder.filePath("Resource/skins/dark/Dark.QSS"));
    // The answer is still red, from the cache filled above. The cache also ignores letter case,
    // since the name was first asked as "Crown".
    EXPECT_EQ(colors.findColor("CROWN"), Color4<float>(1, 0, 0, 1));
    EXPECT_EQ(colors.findColor("fresh"), Color4<float>(0, 0, 1, 1));
    // A style sheet without a colour file changes nothing.
    colors.setQssFileName(folder.filePath("Resource/skins/none/none.qss"));
    EXPECT_EQ(colors.findColor("fresh"), Color4<float>(0, 0, 1, 1));
}

TEST_F(SkinTest, Icons)
{
    bind();
    // The object name is the key into the icon file, again without regard to letter case.
    QToolButton beside;
    beside.setObjectName("BESIDE");
    beside.setText("Web");
    IconParser::loadIcon(&beside);
    EXPECT_FALSE(beside.icon().isNull());
    EXPECT_EQ(beside.iconSize(), QSize(16, 16));
    EXPECT_EQ(beside.toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    // The besideicon style also lets the button grow sideways, while its text stays.
    EXPECT_EQ(beside.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    // bsize "-1,24" fixes the height by setting minimum and maximum to 24; the -1 leaves the width
    // at Qt's upper limit.
    EXPECT_EQ(beside.minimumHeight(), 24);
    EXPECT_EQ(beside.maximumHeight(), 24);
    EXPECT_EQ(beside.maximumWidth(), QWIDGETSIZE_MAX);
    EXPECT_EQ(beside.text(), QString("Web"));

    QToolButton only;
    only.setObjectName("only");
    only.setText("gone");
    IconParser::loadIcon(&only);
    // The icononly style removes a tool button's text. The push button below uses the same entry
    // and keeps its text, but takes the icon size of 20 by 20.
    EXPECT_EQ(only.text(), QString());
    EXPECT_EQ(only.maximumWidth(), 30);
    QPushButton push;
    push.setObjectName("only");
    push.setText("kept");
    IconParser::loadIcon(&push);
    EXPECT_EQ(push.text(), QString("kept"));
    EXPECT_EQ(push.iconSize(), QSize(20, 20));

    zytest::MessageCapture capture;
    QToolButton nostyle;
    nostyle.setObjectName("nostyle");
    IconParser::loadIcon(&nostyle);
    // A missing style is logged but does not reject the entry: the button ends up showing only its
    // icon, and the size of 8 by 8 is still applied.
    EXPECT_TRUE(capture.contains("IconParser::Impl::getInfo, ButtonSytle () error."));
    EXPECT_EQ(nostyle.toolButtonStyle(), Qt::ToolButtonIconOnly);
    EXPECT_EQ(nostyle.iconSize(), QSize(8, 8));

    QToolButton bad;
    bad.setObjectName("badsize");
    // Remembered because a malformed isize rejects the whole entry: neither the icon size nor the
    // picture may change.
    const QSize before = bad.iconSize();
    IconParser::loadIcon(&bad);
    EXPECT_TRUE(capture.contains("Wrong xmlc info!!!"));
    EXPECT_EQ(bad.iconSize(), before);
    EXPECT_TRUE(bad.icon().isNull());

    QPushButton lost;
    lost.setObjectName("lost");
    // Gives the button a visible icon first. Loading from a missing picture must then replace it
    // with a null icon, while the sizes from the entry still take effect.
    lost.setIcon(QIcon(QPixmap(folder.filePath("Resource/skins/dark/pic.png"))));
    IconParser::loadIcon(&lost);
    EXPECT_TRUE(lost.icon().isNull());
    EXPECT_EQ(lost.iconSize(), QSize(12, 12));
    EXPECT_EQ(lost.maximumWidth(), 40);

    // A null button must be tolerated. The cast tells the compiler which kind of button the null
    // pointer is meant to be.
    IconParser::loadIcon(static_cast<QToolButton *>(nullptr));
    // A button without an object name matches no entry and stays without an icon.
    QToolButton unnamed;
    IconParser::loadIcon(&unnamed);
    EXPECT_TRUE(unnamed.icon().isNull());
}

TEST_F(SkinTest, ViewerBackgrounds)
{
    bind();
    RenderParser &render = RenderParser::instance();
    // One row for each background mode, plus WORKSPACE, whose entry names no style and is drawn as
    // a gradient.
    struct Case
    {
        RenderParser::RenderType type;
        core::IViewer::BackgroundMode mode;
    } modes[] = {{RenderParser::RT_VIEWER, core::IViewer::BM_IMAGE},
                 {RenderParser::RT_WORKSPACE, core::IViewer::BM_GRADIENT},
                 {RenderParser::RT_ORDERS_NEW, core::IViewer::BM_GRID},
                 {RenderParser::RT_ORDERS_PREV, core::IViewer::BM_GRADIENT}};
    for (const Case &c : modes) {
        RecordingViewer viewer;
        // Puts the viewer in a mode other than the expected one, so that the check passes only if
        // the call changes it: grid for image and gradient rows, image for the grid row.
        viewer.setBackgroundMode(core::IViewer::BM_GRID);
        if (c.mode == core::IViewer::BM_GRID)
            viewer.setBackgroundMode(core::IViewer::BM_IMAGE);
        render.useBackgroundInfo(c.type, &viewer);
        EXPECT_EQ(viewer.getBackgroundMode(), c.mode) << c.type;
    }

    RecordingViewer image;
    render.useBackgroundInfo(RenderParser::RT_VIEWER, &image);
    // The relative picture path is resolved against the program folder, not against Resource or
    // the skin's own folder.
    EXPECT_EQ(image.getBackImagePath(), folder.filePath("skins/a.png"));
    EXPECT_EQ(image.getBackImageAlpha(), 128u);
    // Three numbers in backcolor give an opaque colour, as fractions; the panel colours below stay
    // bytes, with 255 as the alpha left out.
    EXPECT_EQ(image.getImageBackColor(), Color4<float>(0, 0, 0, 1));
    EXPECT_TRUE(image.getSetting()->panelVisible);        // visible="1"
    EXPECT_FALSE(image.getSetting()->systemPanelVisible); // no sys attribute
    EXPECT_EQ(image.getSetting()->panelColor, (Color4<unsigned char>(1, 2, 3, 255)));
    EXPECT_EQ(image.getSetting()->hintColor, (Color4<unsigned char>(9, 8, 7, 6)));
    // The panel has no syscolor, so the translucent white default is used.
    EXPECT_EQ(image.getSetting()->sysColor, (Color4<unsigned char>(255, 255, 255, 200)));
    EXPECT_EQ(image.refreshes, 1);  // showPanel

    RecordingViewer general;  // no style attribute: "general"
    render.useBackgroundInfo(RenderParser::RT_WORKSPACE, &general);
    // The single value 255,0,0,51 fills both ends of the gradient, alpha included, which gives a
    // plain background.
    EXPECT_EQ(general.getSetting()->topColor, (Color4<unsigned char>(255, 0, 0, 51)));
    EXPECT_EQ(general.getSetting()->bottomColor, (Color4<unsigned char>(255, 0, 0, 51)));
    // A background that is in the file but has no panel element gets this dark default. A
    // background missing from the file gets zeros instead, as the last viewer of this test shows.
    EXPECT_EQ(general.getSetting()->panelColor, (Color4<unsigned char>(16, 16, 16, 128)));
    EXPECT_EQ(general.refreshes, 2);  // clear colour, panels

    RecordingViewer grid;
    render.useBackgroundInfo(RenderParser::RT_ORDERS_NEW, &grid);
    EXPECT_EQ(grid.getGridNum(), 12u);

    RecordingViewer gradient;
    render.useBackgroundInfo(RenderParser::RT_ORDERS_PREV, &gradient);
    EXPECT_EQ(gradient.getSetting()->topColor, (Color4<unsigned char>(255, 255, 255, 255)));
    EXPECT_EQ(gradient.getSetting()->bottomColor, (Color4<unsigned char>(0, 0, 255, 128)));
    // visible and sys are independent: here the main panel is off and the system panel on.
    EXPECT_FALSE(gradient.getSetting()->panelVisible);
    EXPECT_TRUE(gradient.getSetting()->systemPanelVisible);
    // The five components of syscolor are not accepted, so the default stays in place of
    // 10,20,30,40.
    EXPECT_EQ(gradient.getSetting()->sysColor, (Color4<unsigned char>(255, 255, 255, 200)));
    // The hint flag is read from the reader's own record, not through the viewer.
    EXPECT_TRUE(render.background(RenderParser::RT_ORDERS_PREV).hintPanel);

    // "Image" in capitals: the record keeps its style and the panel is not read.
    EXPECT_EQ(render.background(RenderParser::RT_MARGIN_EDIT).style, 0);
    EXPECT_FALSE(render.background(RenderParser::RT_MARGIN_EDIT).panelVisible);

    // A kind the file does not mention: transparent black, panels off and zeroed.
    RecordingViewer plain;
    render.useBackgroundInfo(RenderParser::RT_SECTION_LINE, &plain);
    EXPECT_EQ(plain.getBackgroundMode(), core::IViewer::BM_GRADIENT);
    EXPECT_EQ(plain.getSetting()->topColor, (Color4<unsigned char>(0, 0, 0, 0)));
    EXPECT_EQ(plain.getSetting()->panelColor, (Color4<unsigned char>(0, 0, 0, 0)));
    EXPECT_EQ(plain.getSetting()->hintColor, (Color4<unsigned char>(0, 0, 0, 0)));

    // A null viewer must be tolerated; the step passes when the call returns.
    render.useBackgroundInfo(RenderParser::RT_FILEDIALOG_PREV, nullptr);
}

TEST_F(SkinTest, SettingsForwardTheViewerBackground)
{
    bind();
    RecordingViewer viewer;
    // Goes through the settings object and must give the same result as asking the render reader
    // directly: grid mode with 12 from the file.
    settings.useRenderBackgroundInfo(RenderParser::RT_ORDERS_NEW, &viewer);
    EXPECT_EQ(viewer.getBackgroundMode(), core::IViewer::BM_GRID);
    EXPECT_EQ(viewer.getGridNum(), 12u);
}

// The shipped default skin parses and gives the CNC programs their skin.
TEST(ShippedSkin, DefaultSkinAndCompanionsParse)
{
    // The temporary folder holds only app.config. Its ResourcePath is the absolute path of the
    // source tree's resources, so the real skin files are read in place.
    TempProgramFolder folder;
    const QString resource = configtest::sourceDir() + "/resources/Resource";
    ASSERT_TRUE(folder.writeFile("app.config",
                             ("<config version=\"1\"><system><style value=\"skins\\default\\default.qss\"/>"
                              "<ResourcePath value=\"" + resource + "\"/></system></config>").toUtf8()));
    design::AppConfigParser settings;
    ASSERT_TRUE(settings.loadData(2, false, folder.path()));
    EXPECT_EQ(settings.getSkinFileName(), resource + "/skins/default/default.qss");
    for (const char *name : {"default_color.config", "default_icon.config", "default_render.config"}) {
        // Each companion is parsed on its own here, because the readers keep an earlier document
        // when a file cannot be read and could hide a broken one.
        XMLBase file(resource + "/skins/default/" + name);
        file.readFile();
        EXPECT_FALSE(file.getRootElement().isNull()) << name;
    }
    // The colour file holds bytes, so the expected components are written as byte / 255.
    EXPECT_EQ(ColorParser::instance().findColor("highlight"),
              Color4<float>(31 / 255.0f, 111 / 255.0f, 178 / 255.0f, 1));
    QToolButton web;
    web.setObjectName("toolbutton_web");
    web.setText("Web");
    IconParser::loadIcon(&web);
    EXPECT_FALSE(web.icon().isNull());
    // The empty text shows that the shipped entry for this button uses the icononly style.
    EXPECT_EQ(web.text(), QString());
    RecordingViewer viewer;
    RenderParser::instance().useBackgroundInfo(RenderParser::RT_VIEWER, &viewer);
    EXPECT_EQ(viewer.getSetting()->topColor, (Color4<unsigned char>(70, 74, 82, 255)));
    EXPECT_TRUE(viewer.getSetting()->panelVisible);
}

} // namespace

// Colour components outside their range, from a damaged or hostile skin file: each is kept at the
// nearest end of its range.
struct SkinColourCase
{
    // Serves as test name suffix and as the id in the colour file. It must be unique and made of
    // letters, digits or underscores, and asked by no other test, because colours are cached by
    // name.
    const char *label;
    const char *text;           // as the render file and the colour file's value write it
    // An alpha missing from the text is 255 here and 1 in the field below.
    Color4<unsigned char> bytes; // what the viewer gets
    Color4<float> colour;       // what findColor gives for value="text"
};

// Names a failing case by its label; without this the test library would print the struct's raw
// bytes.
void PrintTo(const SkinColourCase &c, std::ostream *os)
{
    *os << c.label;
}

// Combines the skin folder of SkinTest with a parameter, so SetUp writes the standard skin before
// each case replaces two of its files.
class SkinColours : public SkinTest, public ::testing::WithParamInterface<SkinColourCase>
{
};

TEST_P(SkinColours, ComponentsAreClampedWhenRead)
{
    const SkinColourCase &c = GetParam();
    const QString qss = folder.filePath("Resource/skins/dark/Dark.QSS");
    // Both companions are overwritten before binding. Each %1 in the template is replaced by the
    // same text, so the top, bottom and panel colours go through the same check.
    ASSERT_TRUE(folder.writeFile("Resource/skins/dark/dark_render.config",
                                 QString("<render><background id=\"orders_prev\" style=\"gradient\">"
                                         "<style id=\"gradient\" top=\"%1\" bottom=\"%1\"/>"
                                         "<panel visible=\"1\" color=\"%1\"/></background></render>")
                                     .arg(c.text)
                                     .toUtf8()));
    ASSERT_TRUE(folder.writeFile("Resource/skins/dark/dark_color.config",
                                 QString("<c><item id=\"%1\" value=\"%2\"/></c>").arg(c.label, c.text).toUtf8()));
    bind();
    // The readers are pointed at the style sheet once more after binding, so the answers below
    // come from this case's files.
    RenderParser::instance().setQssFileName(qss);
    ColorParser::instance().setQssFileName(qss);

    RecordingViewer viewer;
    RenderParser::instance().useBackgroundInfo(RenderParser::RT_ORDERS_PREV, &viewer);
    EXPECT_EQ(viewer.getSetting()->topColor, c.bytes);
    EXPECT_EQ(viewer.getSetting()->bottomColor, c.bytes);
    EXPECT_EQ(viewer.getSetting()->panelColor, c.bytes);
    EXPECT_EQ(ColorParser::instance().findColor(c.label), c.colour);
}

// In "-5,300,7,-1" the -5 becomes 0, 300 becomes 255, 7 stays and the alpha of -1 becomes 0.
// 99999999999 does not fit a 32-bit int and still ends at 255, the near end for a large number. A
// component that is no number counts as 0 and does not reject the others.
const SkinColourCase kSkinColours[] = {
    {"InRange", "255,128,0", {255, 128, 0, 255}, {1, 128 / 255.0f, 0, 1}},
    {"AboveByte", "1000,0,0", {255, 0, 0, 255}, {1, 0, 0, 1}},
    {"Negative", "-5,300,7,-1", {0, 255, 7, 0}, {0, 1, 7 / 255.0f, 0}},
    {"BeyondInt", "99999999999,0,0", {255, 0, 0, 255}, {1, 0, 0, 1}},
    {"NotANumber", "x,1,2", {0, 1, 2, 255}, {0, 1 / 255.0f, 2 / 255.0f, 1}},
};

INSTANTIATE_TEST_SUITE_P(Damaged, SkinColours, ::testing::ValuesIn(kSkinColours),
                         [](const ::testing::TestParamInfo<SkinColourCase> &info) {
                             return std::string(info.param.label);
                         });

TEST(SkinColourComponents, FractionsFromTheColourFileStayInRange)
{
    EXPECT_EQ(SkinFileParser::colorFraction(2.0f), 1.0f);
    EXPECT_EQ(SkinFileParser::colorFraction(-0.5f), 0.0f);
    // NaN lies at neither end of the range, and ordered comparisons with it are false, so its
    // result is pinned separately: 0.
    EXPECT_EQ(SkinFileParser::colorFraction(std::nanf("")), 0.0f);
    EXPECT_EQ(SkinFileParser::colorFraction(HUGE_VALF), 1.0f);
    EXPECT_EQ(SkinFileParser::colorFraction(0.25f), 0.25f);
}

// Every skin companion file nested far deeper than a skin's own files: each reader refuses it and
// keeps the document the skin bound before (a parsed deep file would answer white, text only and
// no picture). "deepprobe" is asked only here, so no cached colour answers for it.
TEST_F(SkinTest, DeeplyNestedCompanionFilesAreUnreadableAndTheEarlierOnesKept)
{
    // Written before the first bind, so that the readable document already contains deepprobe as
    // green.
    ASSERT_TRUE(folder.writeFile("Resource/skins/dark/dark_color.config",
                                 "<colors><group><item id=\"deepprobe\" value=\"0,255,0\"/></group></colors>"));
    bind();
    for (const char *file : {"dark_color.config", "dark_icon.config", "dark_render.config"})
        ASSERT_TRUE(folder.writeFile(QString("Resource/skins/dark/") + file, zytest::deeplyNestedXml()));
    // This second bind meets the unreadable files. The checks below must be answered from the
    // documents of the first one.
    bind();
    EXPECT_EQ(ColorParser::instance().findColor("deepprobe"), Color4<float>(0, 1, 0, 1));
    QToolButton button;
    button.setObjectName("beside");
    // Starts from a style the entry does not use, so the change to text beside icon proves that
    // the earlier icon file answered.
    button.setToolButtonStyle(Qt::ToolButtonTextOnly);
    IconParser::loadIcon(&button);
    EXPECT_EQ(button.toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    RecordingViewer viewer;
    // Grid is not the mode of the viewer entry either, so ending in image mode proves the same for
    // the render file.
    viewer.setBackgroundMode(core::IViewer::BM_GRID);
    RenderParser::instance().useBackgroundInfo(RenderParser::RT_VIEWER, &viewer);
    EXPECT_EQ(viewer.getBackgroundMode(), core::IViewer::BM_IMAGE);
}
