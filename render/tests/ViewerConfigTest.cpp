// The viewer's light settings file, applying and switching the highlight, and the "Viewer Config"
// dialog, in a temporary program folder on the offscreen platform.
#include "geometry/Geometry.h"
#include "renderers/DrawableRender.h"
#include "scene/Document.h"
#include "scene/Node.h"
#include "viewer/IViewer.h"
#include "viewer/QColorLineEdit.h"
#include "viewer/RenderUtil.h"
#include "viewer/ViewerConfig.h"
#include "viewer/ViewerConfigDialog.h"
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <cmath>
#include <gtest/gtest.h>
#include <zytest/MessageCapture.h>
#include <zytest/ModalCatcher.h>
#include <zytest/TempProgramFolder.h>

using namespace core;

namespace {

// A viewer whose repaints are counted.
class ConfigCountingViewer : public IViewer
{
public:
    // ViewerConfigFilter is expected to ask for one repaint per call however many drawables it
    // touches, so tests compare this with the number of calls made.
    int renders = 0;
    void render() override { ++renders; }
};

// Draws nothing but inherits the mode and material of DrawableRender, so highlight and specular
// values can be checked without a GL context.
class ConfigNullRender : public DrawableRender
{
public:
    bool render(RenderInfo *) override { return true; }
};

// Hangs a geometry under a new child of the root node, where the config functions reach it through
// the viewer's document. The render is returned because the highlight state the tests check lives
// there.
std::shared_ptr<DrawableRender> configAddDrawable(IViewer &viewer)
{
    auto geometry = std::make_shared<Geometry>();
    auto render = std::make_shared<ConfigNullRender>();
    geometry->setRender(render);
    auto node = std::make_shared<Node>();
    node->addDrawable(geometry);
    viewer.getDocument()->rootNode()->addChild(node);
    return render;
}

// GoogleTest builds a new fixture for each test, so each one starts with a program folder of its
// own and config files don't carry over.
class ViewerConfigFile : public ::testing::Test
{
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test goes on with an
    // unusable folder.
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }
    // Reads the file through a QSettings of its own, not through the loader under test. A comma
    // value without quotes comes back as a QStringList, and QVariant turns a list of several items
    // into an empty string, hence the join.
    QString iniValue(const QString &name, const QString &key)
    {
        QSettings settings(ViewerConfigFilter::configPath(name), QSettings::IniFormat);
        const QVariant v = settings.value(key);
        return v.type() == QVariant::StringList ? v.toStringList().join(",") : v.toString();
    }
    zytest::TempProgramFolder folder;
};

} // namespace

TEST_F(ViewerConfigFile, SavesAndLoadsTheThreeKeysInTheProgramFolder)
{
    ViewerConfig config;
    config.lightColor[0] = 200;
    config.lightColor[1] = 10;
    config.lightColor[2] = 0;
    config.lightDir[0] = 0.5f;
    config.lightDir[1] = -1.0f;
    config.lightDir[2] = 0.25f;
    config.shiness = 42;
    ASSERT_TRUE(ViewerConfigFilter::saveConfigFile(nullptr, "main", config));
    EXPECT_EQ(ViewerConfigFilter::configPath("main"), QDir::toNativeSeparators(folder.filePath("viewer_main.config")));
    EXPECT_EQ(iniValue("main", "LightColor"), "200, 10, 0");
    // Floats are written with six decimals, and a fourth component of 0 is added although the
    // config was given three.
    EXPECT_EQ(iniValue("main", "LightDir"), "0.500000, -1.000000, 0.250000, 0.000000");
    EXPECT_EQ(iniValue("main", "Shiness"), "42");
    ViewerConfig back;
    // The file holds three colour channels, so loading must leave the fourth byte alone; the 7
    // would show if it were reset.
    back.lightColor[3] = 7;
    ASSERT_TRUE(ViewerConfigFilter::loadConfigFile(nullptr, "main", back));
    // The bytes are 200, 10, 0 and 7. The length is given because the third byte is zero and would
    // otherwise end the string.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(back.lightColor), 4), QByteArray("\xc8\x0a\x00\x07", 4));
    EXPECT_FLOAT_EQ(back.lightDir[0], 0.5f);
    EXPECT_FLOAT_EQ(back.lightDir[1], -1.0f);
    EXPECT_FLOAT_EQ(back.lightDir[2], 0.25f);
    EXPECT_EQ(back.shiness, 42);
    ViewerConfig missing;
    EXPECT_FALSE(ViewerConfigFilter::loadConfigFile(nullptr, "other", missing));
    // A missing file makes the load return false, and the config keeps its default of 70.
    EXPECT_EQ(missing.shiness, 70);
}

TEST_F(ViewerConfigFile, UnquotedCommaValuesThatReadAsListsLoad)
{
    ASSERT_TRUE(folder.writeFile("viewer_hand.config",
                                 "[General]\nLightColor=10, 20, 30\nLightDir=0, 0, -1, 0\nShiness=55\n"));
    QSettings raw(ViewerConfigFilter::configPath("hand"), QSettings::IniFormat);
    // Makes sure that QSettings really hands over a list here; with a plain string the test would
    // pass without reaching the list case.
    ASSERT_EQ(raw.value("LightColor").type(), QVariant::StringList);
    ViewerConfig config;
    ASSERT_TRUE(ViewerConfigFilter::loadConfigFile(nullptr, "hand", config));
    EXPECT_EQ(config.lightColor[0], 10);
    EXPECT_EQ(config.lightColor[1], 20);
    EXPECT_EQ(config.lightColor[2], 30);
    EXPECT_FLOAT_EQ(config.lightDir[2], -1.0f);
    EXPECT_EQ(config.shiness, 55);
}

TEST_F(ViewerConfigFile, ColourChannelsClampInsteadOfWrapping)
{
    ASSERT_TRUE(folder.writeFile("viewer_c.config", "[General]\nLightColor=\"1.01, 300, -1\"\n"));
    ViewerConfig config;
    ASSERT_TRUE(ViewerConfigFilter::loadConfigFile(nullptr, "c", config));
    // The part 1.01 is accepted as a number and gives 1. Wrapped into a byte, 300 would give 44
    // and -1 would give 255; clamped, they give 255 and 0.
    EXPECT_EQ(config.lightColor[0], 1);
    EXPECT_EQ(config.lightColor[1], 255);
    EXPECT_EQ(config.lightColor[2], 0);
    // An absent key is not treated like a malformed one: the default of 70 is replaced by 0
    // instead of being kept.
    EXPECT_EQ(config.shiness, 0);  // no Shiness key
}

TEST_F(ViewerConfigFile, MalformedValuesAreLoggedAndKeepThePreviousState)
{
    ASSERT_TRUE(folder.writeFile("viewer_bad.config",
                                 "[General]\nLightColor=\"red, 0, 0\"\nLightDir=\"1,2\"\nShiness=bright\n"));
    ViewerConfig config;
    // These differ from the defaults, so a load that fell back to the defaults would be noticed as
    // well as one that took the bad values.
    config.lightColor[0] = 9;
    config.lightDir[0] = 0.3f;
    config.shiness = 33;
    zytest::MessageCapture log;
    // The load still returns true: the file was read, and bad values inside it are reported in the
    // log and not by the result.
    ASSERT_TRUE(ViewerConfigFilter::loadConfigFile(nullptr, "bad", config));
    EXPECT_EQ(config.lightColor[0], 9);
    // The second part of "red, 0, 0" is a valid 0, yet the channel stays at 255: one bad part
    // rejects the whole colour.
    EXPECT_EQ(config.lightColor[1], 255);
    EXPECT_FLOAT_EQ(config.lightDir[0], 0.3f);
    EXPECT_EQ(config.shiness, 33);
    EXPECT_TRUE(log.contains("LightColor value \"red, 0, 0\" is malformed; the previous value is kept."));
    EXPECT_TRUE(log.contains("LightDir value \"1,2\" is malformed"));
    EXPECT_TRUE(log.contains("Shiness value \"bright\" is malformed"));
}

// Values finite as doubles but not as floats, and values that are no numbers at all.
TEST_F(ViewerConfigFile, LightDirectionMustBeFiniteAsAFloat)
{
    // The largest float is about 3.4e38, so 1e39 fits a double but becomes infinite as a float.
    // The bad part moves through the three positions so that each component's check is reached.
    for (const char *text : {"1e39, 0, 0", "0, -1e39, 0", "0, 0, inf"}) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(folder.writeFile("viewer_far.config", QByteArray("[General]\nLightDir=\"") + text + "\"\n"));
        ViewerConfig config;
        config.lightDir[0] = 0.3f;
        zytest::MessageCapture log;
        ASSERT_TRUE(ViewerConfigFilter::loadConfigFile(nullptr, "far", config));
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(std::isfinite(config.lightDir[i])) << i;
        // In the second and third text the first part is a valid 0, so a remaining 0.3 shows that
        // no component is stored before the whole value has passed.
        EXPECT_FLOAT_EQ(config.lightDir[0], 0.3f);
        EXPECT_TRUE(log.contains(QStringLiteral("LightDir value \"%1\" is malformed").arg(text)));
    }
}

TEST_F(ViewerConfigFile, SaveReportsAFileThatCannotBeWritten)
{
    // A folder standing where the file goes: unwritable for root as well.
    ASSERT_TRUE(QDir(folder.path()).mkdir("viewer_blocked.config"));
    zytest::MessageCapture log;
    // The result has to carry the failure, since the dialog decides by it whether to apply the
    // settings.
    EXPECT_FALSE(ViewerConfigFilter::saveConfigFile(nullptr, "blocked", ViewerConfig()));
}

TEST_F(ViewerConfigFile, ApplySetsTheLightParametersAndHighlightsEveryDrawable)
{
    ConfigCountingViewer viewer;
    const auto a = configAddDrawable(viewer), b = configAddDrawable(viewer);
    // One drawable starts with its highlight off and the other with it on; both must end up on, so
    // applying sets the state and doesn't flip it.
    a->toggleHighLight(false, 0, 0);
    ViewerConfig config;
    config.lightColor[1] = 0;
    config.lightDir[0] = 0.25f;
    config.shiness = 30;
    ViewerConfigFilter::applyViewer(&viewer, config);
    // Channels are divided by 255 and written with six decimals, so 255 gives 1.000000; the
    // direction below gets two decimals.
    EXPECT_EQ(viewer.value("light_color").toString(), "1.000000,0.000000,1.000000,1.000000");
    EXPECT_EQ(viewer.value("light_direction").toString(), "0.25,0.00,1.00,0.00");
    for (const auto &r : {a, b}) {
        EXPECT_TRUE(r->mode().highlight);
        // The config value is a percentage: 30 / 100 gives a specular factor of 0.3. The
        // material's shininess is 128 and doesn't come from it.
        EXPECT_FLOAT_EQ(r->material().specularFactor(), 0.3f);
        EXPECT_FLOAT_EQ(r->material().shininess(), 128.0f);
    }
    EXPECT_EQ(viewer.renders, 1);
}

TEST_F(ViewerConfigFile, SwitchBrightFlipsOrSetsWithTheFileFactor)
{
    ConfigCountingViewer viewer;
    const auto a = configAddDrawable(viewer), b = configAddDrawable(viewer);
    b->toggleHighLight(false, 0, 0);
    ViewerConfigFilter::switchBright(&viewer, "none");  // no file: 0.7
    // Each drawable flips from its own state, not to a common one: the first goes from on to off
    // while the second goes from off to on.
    EXPECT_FALSE(a->mode().highlight);
    EXPECT_TRUE(b->mode().highlight);
    EXPECT_FLOAT_EQ(b->material().specularFactor(), 0.7f);
    ViewerConfigFilter::switchBright(&viewer, "none");
    EXPECT_TRUE(a->mode().highlight);
    EXPECT_FALSE(b->mode().highlight);
    ASSERT_TRUE(folder.writeFile("viewer_s.config", "[General]\nShiness=20\n"));
    // With the third argument true the highlight is switched on instead of flipped. The first
    // drawable was on already and still takes the new factor, 20 / 100 = 0.2.
    ViewerConfigFilter::switchBright(&viewer, "s", true);
    EXPECT_FLOAT_EQ(a->material().specularFactor(), 0.2f);
    EXPECT_TRUE(b->mode().highlight);
    EXPECT_EQ(viewer.renders, 3);
}

TEST_F(ViewerConfigFile, DialogLoadsSavesAppliesAndSetsTheSpecularFactor)
{
    ASSERT_TRUE(folder.writeFile("viewer_d.config", "[General]\nLightColor=\"1, 2, 3\"\nLightDir=\"0, 1, 0, 0\"\nShiness=50\n"));
    ConfigCountingViewer viewer;
    ViewerConfigDialog dialog(&viewer, "d");
    EXPECT_EQ(dialog.windowTitle(), "Viewer Config");
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
    // The fields show reformatted values, not the text of the file: the colour loses its spaces
    // and the direction gets two decimals.
    EXPECT_EQ(dialog.colorField()->text(), "1,2,3");
    EXPECT_EQ(dialog.colorField()->palette().color(QPalette::Base), QColor(1, 2, 3));
    EXPECT_EQ(dialog.directionField()->text(), "0.00, 1.00, 0.00, 0.00");
    EXPECT_EQ(dialog.brightnessSlider()->value(), 50);
    // Three parts are enough; the missing fourth is saved as 0.
    dialog.directionField()->setText("0, 0, 1");
    dialog.brightnessSlider()->setValue(70);
    // The factor is a global that outlives this test, so it is put back at the end. The checks
    // from here on are EXPECTs because a failing ASSERT would return before that.
    const float before = RenderUtil::gSpecularFactor;
    dialog.saveButton()->click();
    EXPECT_EQ(iniValue("d", "LightDir"), "0.000000, 0.000000, 1.000000, 0.000000");
    EXPECT_EQ(iniValue("d", "Shiness"), "70");
    // Saving also carries the slider over to the global factor: 70 / 100 = 0.7.
    EXPECT_FLOAT_EQ(RenderUtil::gSpecularFactor, 0.7f);
    EXPECT_EQ(viewer.value("light_direction").toString(), "0.00,0.00,1.00,0.00");
    // Two parts leave the direction as it was.
    dialog.directionField()->setText("1,2");
    dialog.saveButton()->click();
    EXPECT_EQ(iniValue("d", "LightDir"), "0.000000, 0.000000, 1.000000, 0.000000");
    RenderUtil::gSpecularFactor = before;
}

TEST_F(ViewerConfigFile, DialogTellsAFailedSaveAndDoesNotApply)
{
    ASSERT_TRUE(QDir(folder.path()).mkdir("viewer_ro.config"));
    ConfigCountingViewer viewer;
    ViewerConfigDialog dialog(&viewer, "ro");
    dialog.directionField()->setText("0, 0, 1");
    const float before = RenderUtil::gSpecularFactor;
    // Must exist before the save: a modal box runs its own event loop and would wait for a click
    // that nobody makes.
    zytest::ModalCatcher boxes;
    dialog.slotSaveFile();
    // Fatal, because last() below needs a box to return.
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_EQ(boxes.last().title, "Viewer Config");
    EXPECT_TRUE(boxes.last().text.startsWith("The settings could not be saved to ")) << boxes.last().text.toStdString();
    // The file is written first and the viewer is touched only after that succeeded, so a failed
    // save leaves no parameter, no repaint and no changed factor.
    EXPECT_FALSE(viewer.exist("light_direction"));
    EXPECT_EQ(viewer.renders, 0);
    EXPECT_EQ(RenderUtil::gSpecularFactor, before);
}

TEST_F(ViewerConfigFile, DeveloperRowsNeedTheMarkerAndADebugBuild)
{
    // The marker is empty: its presence in the program folder counts, not its content.
    ASSERT_TRUE(folder.writeFile("out.debug", ""));
    ViewerConfigDialog dialog(nullptr, "x");
#ifdef NDEBUG
    // In a release build the marker alone is not enough to show the rows.
    const bool expected = false;
#else
    const bool expected = true;
#endif
    // The dialog is never shown, so isVisible() would be false for the rows in either case;
    // isHidden() tells whether a row itself was hidden.
    EXPECT_EQ(!dialog.colorField()->isHidden(), expected);
    EXPECT_EQ(!dialog.directionField()->isHidden(), expected);
    EXPECT_FALSE(dialog.getViewButton()->isHidden());
    EXPECT_FALSE(dialog.brightnessSlider()->isHidden());
    // Without a file the slider stands at 1, while switchBright falls back to a factor of 0.7.
    EXPECT_EQ(dialog.brightnessSlider()->value(), 1);  // no file
}
