/*
 * Tests the floating help panel: its text commands, its width, and how its separate list window is
 * shown. The panel is a process-wide singleton that stays bound to the first viewer it gets, so
 * the FloatText tests run unbound in this process, while the FloatTextBound tests are skipped here
 * and run in child processes, one per show type. FloatTextProcess starts those children and also a
 * small program that checks the panel's deletion at exit. Within a process, state carries over
 * between tests unless SetUp or the test itself resets it.
 */
#include "dental/FloatTextWidget.h"
#include "StandInViewer.h"
#include "appconfig/LanguageLoader.h"
#include "zytest/TempProgramFolder.h"
#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Serves as both switch and value: when it is empty the bound tests skip themselves, otherwise its
// number is the show type passed to createGraph.
const char kFloatBindEnv[] = "ZY_FLOAT_TEXT_BIND";

// Design has no entry for \"Missing\" or \"Tip\", which the tests use for the \"NullValue\" case.
// TwoLines holds an escaped blank line and outer spaces, so that splitting, dropping empty lines
// and trimming are covered by one text.
const QByteArray kFloatLang = "[Zy3D.Language]\nID=english\nTitle=English\n"
                              "[Zy3D.Common]\nHelp=Help\n"
                              "[Zy3D.Design]\nMargin=Draw the margin line\nCrown=Place the crown\n"
                              "TwoLines=\"  First step\\n\\n  Third step  \"\n";

// The panel is one per process: every test starts from an empty panel with the same texts.
class FloatText : public ::testing::Test
{
protected:
    // The language is loaded before the first panel is made, so that texts looked up by id and
    // module, and the Help caption, come from this file.
    static void SetUpTestSuite()
    {
        folder = new zytest::TempProgramFolder;
        ASSERT_TRUE(folder->writeFile("Resource/languages/english.lang", kFloatLang));
        LanguageLoader::instance()->load("english", true, folder->path());
    }
    static void TearDownTestSuite()
    {
        delete folder;
        folder = nullptr;
    }
    void SetUp() override
    {
        panel = FloatTextWidget::Instance();
        panel->clearText();
        button = panel->findChild<QPushButton *>("Zy_button_label");
        ASSERT_NE(button, nullptr);
        // The list is a window of its own without a parent, so findChild on the panel cannot reach
        // it; it is looked up by object name among the top-level widgets.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == "FloatTextWidget-List")
                list = qobject_cast<QListWidget *>(w);
        ASSERT_NE(list, nullptr);
    }
    QStringList items() const
    {
        QStringList texts;
        for (int i = 0; i < list->count(); ++i)
            texts << list->item(i)->text();
        return texts;
    }
    static int screenWidth() { return QGuiApplication::primaryScreen()->availableGeometry().width(); }

    // Static because the suite functions create and delete it; the folder has to outlive the
    // single test objects.
    static zytest::TempProgramFolder *folder;
    FloatTextWidget *panel = nullptr;
    QPushButton *button = nullptr;
    QListWidget *list = nullptr;
};
zytest::TempProgramFolder *FloatText::folder = nullptr;

// One step of a running script: act changes the panel, and the list entries and button text are
// compared afterwards. Steps build on what the earlier ones left.
struct FloatStep
{
    const char *what;
    std::function<void(FloatTextWidget *)> act;
    QStringList items;
    const char *button; // null: not checked
};

} // namespace

TEST_F(FloatText, MadeOnceWithItsParts)
{
    EXPECT_EQ(FloatTextWidget::Instance(), panel);
    EXPECT_EQ(panel->objectName(), QString("FloatTextWidget"));
    EXPECT_EQ(panel->parent(), nullptr);
    EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(panel->layout()->contentsMargins(), QMargins());
    auto spacer = panel->findChild<QLabel *>();
    ASSERT_NE(spacer, nullptr);
    EXPECT_EQ(spacer->maximumWidth(), 3);
    EXPECT_EQ(list->parent(), nullptr);
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(list->frameShape(), QFrame::NoFrame);
    EXPECT_EQ(list->styleSheet(), QString("border:0px;"));
    EXPECT_EQ(list->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::NoSelection);
    // Without a viewer: nothing to bind, no overlay.
    EXPECT_EQ(panel->createGraph(nullptr, 1), nullptr);
}

TEST_F(FloatText, CommandsWithoutAViewer)
{
    // The steps share one panel and their order matters. The first must run while no backup
    // exists, and its margin entry is still present when the next step adds a second one.
    // Inserting or moving a step changes the expectations of those after it.
    const FloatStep steps[] = {
        {"recove without backup restores nothing",
         [](FloatTextWidget *p) {
             p->addText("Margin", "Design");
             p->recoveText();
         },
         {"Draw the margin line"}, "Draw the margin line"},
        {"missing key", [](FloatTextWidget *p) { p->addText("Missing", "Design"); },
         {"Draw the margin line", "NullValue"}, "Draw the margin line    NullValue"},
        {"same id and module again", [](FloatTextWidget *p) { p->addText("Margin", "Design"); },
         {"Draw the margin line", "NullValue"}, "Draw the margin line    NullValue"},
        {"direct and non-direct of one key both stay",
         [](FloatTextWidget *p) {
             // Direct and translated entries with the same key count as different, so both are
             // kept. The translated one has no text in Design and shows \"NullValue\".
             p->addDirectText("Tip", "Hold Shift");
             p->addText("Tip", "Design");
         },
         {"Draw the margin line", "NullValue", "Hold Shift", "NullValue"}, nullptr},
        {"a direct entry of a present direct key is not added again",
         [](FloatTextWidget *p) { p->addDirectText("Tip", "Other text"); },
         {"Draw the margin line", "NullValue", "Hold Shift", "NullValue"}, nullptr},
        {"backup, remove, clear, recove",
         [](FloatTextWidget *p) {
             // The backup is taken before the removal, so all four entries return, including the
             // one removed by removeText and not just those dropped by clearText.
             p->backupText();
             p->removeText("Missing", "Design");
             p->clearText();
             p->recoveText();
         },
         {"Draw the margin line", "NullValue", "Hold Shift", "NullValue"},
         "Draw the margin line    NullValue    Hold Shift    NullValue"},
        {"a second recove restores nothing",
         [](FloatTextWidget *p) {
             // The first restore used the backup up, so this one finds nothing and the panel stays
             // empty.
             p->clearText();
             p->recoveText();
         },
         {}, ""},
        {"multi-line translation: one entry per non-empty line",
         [](FloatTextWidget *p) { p->addText("TwoLines", "Design"); }, {"First step", "Third step"},
         "First step    Third step"},
        {"removing by a prefix of the expanded lines", [](FloatTextWidget *p) { p->removeText("Two", "Design"); },
         {}, ""},
        {"removeDirectText: direct, empty-valued and expanded entries of the key",
         [](FloatTextWidget *p) {
             // Of the three entries with key Step, the direct one and the one with an empty module
             // go, while the one of module Other stays as \"NullValue\". Removing TwoLines takes
             // both lines it was expanded into. That leaves two of the six entries.
             p->addDirectText("Step", "A");
             p->processText("add", "Step", "", false);
             p->addText("Step", "Other");
             p->addText("TwoLines", "Design");
             p->addText("Margin", "Design");
             p->removeDirectText("Step");
             p->removeDirectText("TwoLines");
         },
         {"NullValue", "Draw the margin line"}, "NullValue    Draw the margin line"},
        {"set keeps one entry; the list follows at the next rebuild",
         [](FloatTextWidget *p) {
             // setText replaces what was there, but the list is only rebuilt by the add that
             // follows. The next step shows the gap: after setDirectText the button reads
             // \"Literal\" while the list still has the two old entries.
             p->setText("Crown", "Design");
             p->addDirectText("Key", "Space resets");
         },
         {"Place the crown", "Space resets"}, "Place the crown    Space resets"},
        {"set of a direct text", [](FloatTextWidget *p) { p->setDirectText("D", "Literal"); },
         {"Place the crown", "Space resets"}, "Literal"},
        {"other commands change nothing",
         [](FloatTextWidget *p) {
             // Command names must match exactly: \"Clear\" with a capital does not clear, and an
             // unknown name is ignored.
             p->processText("drop", "D", "", true);
             p->processText("Clear", "", "", false);
         },
         {"Place the crown", "Space resets"}, "Literal"},
    };
    for (const FloatStep &step : steps) {
        step.act(panel);
        EXPECT_EQ(items(), step.items) << step.what;
        if (step.button) {
            EXPECT_EQ(button->text(), QString(step.button)) << step.what;
        }
    }
}

TEST_F(FloatText, PanelWidthFollowsTheButtonTextUpToHalfTheScreen)
{
    panel->setDirectText("k", "Short");
    // The width is the text's advance in the button font plus 10 pixels, so the expectation is
    // computed from the font in use instead of being a fixed number.
    EXPECT_EQ(panel->width(), button->fontMetrics().horizontalAdvance("Short") + 10);
    panel->addDirectText("j", "Two");
    EXPECT_EQ(list->height(), 40);
    const int afterTwo = panel->width();
    // Adding a key that is already present must not widen the panel, as it would if the text were
    // appended to the button again.
    panel->addDirectText("j", "Two");
    EXPECT_EQ(panel->width(), afterTwo);
    // 2000 wide letters exceed the limit on ordinary screens, which brings the cap into play: half
    // the available width in whole pixels, for example 960 of 1920.
    panel->setDirectText("k", QString(2000, 'W'));
    EXPECT_EQ(panel->width(), screenWidth() / 2);
}

TEST_F(FloatText, F1ReleaseTogglesOnlyTheHelpList)
{
    // Without a bound viewer the panel shows its texts on the button: F1 changes nothing.
    panel->addDirectText("k", "Text");
    HelpHandler handler(panel);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_F1, Qt::NoModifier);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    QKeyEvent other(QEvent::KeyRelease, Qt::Key_F2, Qt::NoModifier);
    // Only the release of F1 is taken. The press and other keys return false, so they remain free
    // for other handlers; the release returns true even though no list appears.
    EXPECT_FALSE(handler.handle(&press, nullptr));
    EXPECT_FALSE(handler.handle(&other, nullptr));
    EXPECT_TRUE(handler.handle(&release, nullptr));
    EXPECT_FALSE(list->isVisible());
}

// Binds the panel to a stand-in viewer with the show type of the environment; run by
// FloatTextProcess.BoundPanels in a process of its own.
class FloatTextBound : public FloatText
{
protected:
    // The skip comes before the base SetUp and createGraph, so in the ordinary run the panel is
    // never bound and the unbound tests hold in whatever order they run.
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty(kFloatBindEnv))
            GTEST_SKIP() << "runs in a process of its own through FloatTextProcess.BoundPanels";
        FloatText::SetUp();
        type = qEnvironmentVariableIntValue(kFloatBindEnv);
        // Called before each test, but only the first call binds; later ones return the same
        // overlay. The list's overlay is not returned, so it is fetched from the viewer by its
        // lower-case name.
        overlay = panel->createGraph(&viewer(), type);
        ASSERT_NE(overlay, nullptr);
        listOverlay = viewer().findGraphPosition("floattextwidget-list");
        ASSERT_NE(listOverlay, nullptr);
    }

    // The panel keeps the viewer it was bound to for the rest of the process.
    static uitest::StandInViewer &viewer()
    {
        // A static local, made on first use and kept until the process ends, because a viewer
        // owned by the test object would be gone while the panel still refers to it.
        static uitest::StandInViewer boundViewer;
        return boundViewer;
    }
    int type = 0;
    std::shared_ptr<core::IGraphPosition> overlay, listOverlay;
};

TEST_F(FloatTextBound, BindsOnceAtTheLowerLeft)
{
    EXPECT_EQ(viewer().findGraphPosition("FloatTextWidget"), overlay);
    // Widget overlays of the viewer: placing them moves the panel and its list.
    EXPECT_EQ(overlay->simpleWidget(), panel);
    EXPECT_EQ(listOverlay->simpleWidget(), list);
    ASSERT_NE(viewer().getEventHandler("FloatHelpHandler"), nullptr) << "F1 reaches the panel through the viewer";
    EXPECT_EQ(overlay->getExpandPosition(), core::EP_LEFT_BOTTOM);
    EXPECT_EQ(overlay->xOffset(), 2.0f);
    EXPECT_EQ(overlay->yOffset(), 0.0f);
    EXPECT_TRUE(panel->isVisible());
    uitest::StandInViewer other;
    // A second call with another viewer and the other show type gives back the first overlay and
    // adds nothing to that viewer.
    EXPECT_EQ(panel->createGraph(&other, type == 0 ? 1 : 0), overlay);
    EXPECT_TRUE(other.positions.empty());
}

TEST_F(FloatTextBound, HoverShowsTheListAboveThePanel)
{
    if (type != 0)
        GTEST_SKIP() << "show type 0 only";
    panel->addDirectText("a", "One");
    // The events are sent straight to the panel, so the test needs no real pointer and does not
    // depend on where it stands.
    QEvent enterEvent(QEvent::Enter), leaveEvent(QEvent::Leave);
    QApplication::sendEvent(panel, &enterEvent);
    // One entry is not enough for hovering to open the list; the second entry makes the
    // difference.
    EXPECT_FALSE(list->isVisible());
    panel->addDirectText("b", "Two");
    QApplication::sendEvent(panel, &enterEvent);
    EXPECT_TRUE(list->isVisible());
    EXPECT_EQ(list->height(), 40);
    EXPECT_EQ(listOverlay->getExpandPosition(), core::EP_LEFT_BOTTOM);
    // The list stands 8 pixels from the left, and the child offset set below is added to that: 8 +
    // 5 = 13. By default it sits 2 pixels above the panel, measured from the bottom.
    EXPECT_EQ(listOverlay->xOffset(), 8.0f);
    EXPECT_EQ(listOverlay->yOffset(), float(panel->height() + 2));
    QApplication::sendEvent(panel, &leaveEvent);
    EXPECT_FALSE(list->isVisible());

    panel->setChildWidgetLeftOffset(5);
    // A top position of 30 changes the anchor as well as the distance: the list then hangs from
    // the upper left and no longer depends on the panel's height.
    panel->setChildWidgetTopBegin(30);
    QApplication::sendEvent(panel, &enterEvent);
    EXPECT_EQ(listOverlay->getExpandPosition(), core::EP_LEFT_TOP);
    EXPECT_EQ(listOverlay->xOffset(), 13.0f);
    EXPECT_EQ(listOverlay->yOffset(), 30.0f);
    QApplication::sendEvent(panel, &leaveEvent);
    // The panel outlives this test, so the offsets go back to 0 and -1; otherwise later tests
    // would find the list at the upper left.
    panel->setChildWidgetLeftOffset(0);
    panel->setChildWidgetTopBegin(-1);
}

TEST_F(FloatTextBound, HelpButtonAndF1ToggleTheList)
{
    if (type == 0)
        GTEST_SKIP() << "help show types only";
    EXPECT_EQ(button->text(), QString("Help"));
    panel->showHideFloatText();
    EXPECT_FALSE(list->isVisible()) << "an empty list is never shown";
    // In this show type a single entry is enough for the list to open, unlike with hovering, and
    // the button keeps its caption because the texts appear in the list alone.
    panel->addDirectText("a", "One");
    EXPECT_EQ(button->text(), QString("Help"));
    button->click();
    EXPECT_TRUE(list->isVisible());
    EXPECT_EQ(listOverlay->getExpandPosition(), core::EP_LEFT_BOTTOM);
    button->click();
    EXPECT_FALSE(list->isVisible());

    HelpHandler handler(panel);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_F1, Qt::NoModifier);
    // F1 goes through the same toggle as the button: the first release opens the list, the second
    // closes it.
    EXPECT_TRUE(handler.handle(&release, &viewer()));
    EXPECT_TRUE(list->isVisible());
    EXPECT_TRUE(handler.handle(&release, &viewer()));
    EXPECT_FALSE(list->isVisible());
}

TEST(FloatTextProcess, BoundPanels)
{
    // The children inherit this variable, so the check keeps a process that is already bound from
    // starting further ones.
    if (!qEnvironmentVariableIsEmpty(kFloatBindEnv))
        GTEST_SKIP() << "already bound";
    // A fresh process is needed for each show type, since the binding cannot be changed once made.
    for (const char *type : {"0", "1"}) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kFloatBindEnv), QString::fromLatin1(type));
        child.setProcessEnvironment(env);
        // Error output is merged in, so that one readAll gives the child's whole report for the
        // failure messages.
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=FloatTextBound.*")});
        ASSERT_TRUE(child.waitForFinished(60000));
        const QByteArray output = child.readAll();
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << type;
        EXPECT_EQ(child.exitCode(), 0) << type << "\n" << output.constData();
        // Each show type skips one of the three bound tests: 0 the button test, 1 the hover test.
        // Skipped tests still leave exit code 0, so the count of two proves that the rest really
        // ran. Adding a bound test means changing this number.
        EXPECT_TRUE(output.contains("[  PASSED  ] 2 tests")) << type << "\n" << output.constData();
    }
}

TEST(FloatTextProcess, AProgramThatShowedThePanelExitsCleanly)
{
    // The child is run once with the panel shown and once with it only created, as it must be
    // deleted before the application object in both cases. Its exit code is 0 for that, 4 when the
    // deletion came too late or not at all, and 3 when the shown window never appeared.
    for (const char *mode : {"shown", "hidden"}) {
        QProcess child;
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QStringLiteral(ZY_FLOAT_TEXT_CHILD), {QString::fromLatin1(mode)});
        ASSERT_TRUE(child.waitForFinished(60000));
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << mode;
        EXPECT_EQ(child.exitCode(), 0) << mode << "\n" << child.readAll().constData();
    }
}
