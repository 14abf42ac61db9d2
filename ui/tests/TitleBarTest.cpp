/*
 * Checks two title bar classes against the same expectations, through a typed fixture that puts
 * each bar on a frameless window. The bar acts on its parent window: it sets the title, maximises
 * and restores the window, and moves it when dragged. Mouse events are built with explicit global
 * points, so the expected positions follow from plain subtraction. Further tests cover the texts
 * and the skin button, which depend on files in a temporary program folder at the time a bar is
 * created.
 */
#include "MemWidget.h"
#include "QFunctionFramework.h"
#include "TitleBar.h"
#include "UAppTitleBar.h"
#include "WindowBar.h"
#include "appconfig/LanguageLoader.h"
#include "appconfig/ProgramFolder.h"
#include "zytest/TempProgramFolder.h"
#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QScreen>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Starts at methodOffset, so inherited slots and signals are left out. The names come in
// declaration order, signatures included.
QStringList ownMethods(const QMetaObject *meta, QMetaMethod::MethodType type)
{
    QStringList names;
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        if (meta->method(i).methodType() == type)
            names << QString::fromLatin1(meta->method(i).methodSignature());
    }
    return names;
}

// Local and global points are passed separately, so a test controls the drag distance without
// regard to where the window really is.
void sendMouse(QWidget *widget, QEvent::Type type, const QPoint &pos, const QPoint &global)
{
    QMouseEvent event(type, pos, global, Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

template <class Bar> class WindowBarTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window.setWindowFlags(Qt::FramelessWindowHint);
        window.setGeometry(100, 100, 640, 300);
        // The window is the parent and deletes the bar, so the fixture keeps a plain pointer.
        bar = new Bar(QStringLiteral("ZyCNC"), &window);
        bar->setGeometry(0, 0, 640, 80);
    }
    QWidget window;
    Bar *bar = nullptr;
};

using Bars = ::testing::Types<TitleBar, UAppTitleBar>;
// Gives the typed tests readable suffixes instead of type indexes.
class BarName
{
public:
    template <class T> static std::string GetName(int)
    {
        return std::is_same<T, TitleBar>::value ? "TitleBar" : "UAppTitleBar";
    }
};
TYPED_TEST_SUITE(WindowBarTest, Bars, BarName);

} // namespace

TEST(WindowBarControl, RestoreFromAFullHeightWindowGives800By780)
{
    // The second argument is the height that counts as full. A window 700 high reaches it and
    // comes back as 800 by 780 at the same top-left corner; at 699 the rectangle is returned
    // unchanged.
    EXPECT_EQ(ZyUI::WindowBarControl::restoredGeometry(QRect(10, 20, 1000, 700), 700), QRect(10, 20, 800, 780));
    EXPECT_EQ(ZyUI::WindowBarControl::restoredGeometry(QRect(10, 20, 1000, 699), 700), QRect(10, 20, 1000, 699));
}

TYPED_TEST(WindowBarTest, MaximiseCoversTheWholeScreenAndRestores)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    EXPECT_FALSE(this->bar->isMaximize());
    EXPECT_EQ(this->window.windowTitle(), QStringLiteral("ZyCNC"));
    this->bar->showMaxRestore();
    EXPECT_TRUE(this->bar->isMaximize());
    // Compared with the full screen geometry and not the available one, so a maximised window also
    // covers space set aside for panels.
    EXPECT_EQ(this->window.geometry(), screen->geometry());
    // The same call switches back and must bring the geometry from before the first call.
    this->bar->showMaxRestore();
    EXPECT_FALSE(this->bar->isMaximize());
    EXPECT_EQ(this->window.geometry(), QRect(100, 100, 640, 300));
}

TYPED_TEST(WindowBarTest, DraggingMovesTheWindowButNotWhileMaximised)
{
    sendMouse(this->bar, QEvent::MouseButtonPress, QPoint(300, 10), QPoint(400, 110));
    // The global point moves from (400, 110) to (430, 130), a step of (30, 20), which takes the
    // window from (100, 100) to (130, 120).
    sendMouse(this->bar, QEvent::MouseMove, QPoint(330, 30), QPoint(430, 130));
    EXPECT_EQ(this->window.pos(), QPoint(130, 120));
    sendMouse(this->bar, QEvent::MouseButtonRelease, QPoint(330, 30), QPoint(430, 130));
    sendMouse(this->bar, QEvent::MouseMove, QPoint(340, 30), QPoint(500, 130));
    EXPECT_EQ(this->window.pos(), QPoint(130, 120)); // released: no drag

    // A double click on the bar maximises the window. The press and move after it would shift the
    // window by (50, 30) if dragging were still allowed.
    sendMouse(this->bar, QEvent::MouseButtonDblClick, QPoint(300, 10), QPoint(430, 110));
    ASSERT_TRUE(this->bar->isMaximize());
    const QPoint maximised = this->window.pos();
    sendMouse(this->bar, QEvent::MouseButtonPress, QPoint(300, 10), QPoint(300, 10));
    sendMouse(this->bar, QEvent::MouseMove, QPoint(350, 40), QPoint(350, 40));
    EXPECT_EQ(this->window.pos(), maximised);
}

TYPED_TEST(WindowBarTest, TitleWidgetsGoInFrontOfTheMenuButton)
{
    QToolButton *a = this->bar->AddTitleWidget(QString(), QStringLiteral("A"));
    QLabel *b = new QLabel(QStringLiteral("B"));
    // Each added widget goes to index 0, so the later label stands before the earlier button and
    // the menu button stays last.
    this->bar->AddTitleWidget(b);
    QHBoxLayout *row = this->bar->titleWidgetLayout();
    ASSERT_EQ(row->count(), 3);
    EXPECT_EQ(row->itemAt(0)->widget(), b);
    EXPECT_EQ(row->itemAt(1)->widget(), a);
    EXPECT_EQ(row->itemAt(2)->widget(), this->bar->menuButton());
    EXPECT_EQ(row->stretch(0), 1);
    EXPECT_EQ(row->stretch(2), 2);
    this->bar->setWindowsTitle(QStringLiteral("Other"));
    // The new caption does not reach the window title, which keeps the text given to the
    // constructor.
    EXPECT_EQ(this->window.windowTitle(), QStringLiteral("ZyCNC"));
}

TYPED_TEST(WindowBarTest, NamesTipsAndSlots)
{
    QFunctionSheetV1 *sheet = this->bar->getFunctionSheet();
    // Object names are what style sheet id selectors and findChild go by, so a rename here can
    // silently break a lookup elsewhere.
    EXPECT_EQ(this->bar->objectName(), QStringLiteral("main_title"));
    EXPECT_EQ(this->bar->minimizeButton()->objectName(), QStringLiteral("title_mini"));
    EXPECT_EQ(this->bar->maximizeButton()->objectName(), QStringLiteral("title_max"));
    EXPECT_EQ(this->bar->closeButton()->objectName(), QStringLiteral("title_close"));
    EXPECT_EQ(sheet->getFullScreenButton()->objectName(), QStringLiteral("show_screen"));
    EXPECT_EQ(sheet->getSkinButton()->objectName(), QStringLiteral("toolbutton_skin"));
    EXPECT_EQ(sheet->getWebButton()->objectName(), QStringLiteral("toolbutton_web"));
    EXPECT_EQ(sheet->getHelpButton()->objectName(), QStringLiteral("help_bt"));
    EXPECT_EQ(sheet->getCloseDesignButton()->objectName(), QStringLiteral("close_current_bt"));
    EXPECT_TRUE(sheet->getCloseDesignButton()->isHidden());
    EXPECT_EQ(sheet->parentWidget(), this->bar);
    for (QToolButton *b : {this->bar->minimizeButton(), this->bar->maximizeButton(), this->bar->closeButton()})
        EXPECT_EQ(b->iconSize(), QSize(20, 20));
    // The full list is compared in declaration order, so adding, removing or reordering a slot in
    // either bar fails here. Neither class may declare a signal of its own.
    EXPECT_EQ(ownMethods(this->bar->metaObject(), QMetaMethod::Slot),
              (QStringList{"showSmall()", "showMaxRestore()", "showMenu()"}));
    EXPECT_TRUE(ownMethods(this->bar->metaObject(), QMetaMethod::Signal).isEmpty());
}

TEST(TitleBarTexts, TooltipsComeFromTheLanguageFile)
{
    zytest::TempProgramFolder folder;
    // The language files must be in the temporary folder before the loader runs.
    ASSERT_TRUE(folder.copyResource(QStringLiteral("Resource/languages")));
    LanguageLoader::instance()->load(QStringLiteral("english"), true);
    // Declared before the bars, so the stack bars are destroyed first and the window does not
    // delete them as children.
    QWidget window;
    TitleBar bar(QStringLiteral("ZyCNC"), &window);
    EXPECT_EQ(bar.closeButton()->toolTip(), QStringLiteral("Close"));
    EXPECT_EQ(bar.getFunctionSheet()->getWebButton()->text(), QStringLiteral("Web"));
    EXPECT_EQ(bar.getFunctionSheet()->getWebButton()->toolTip(), QStringLiteral("Open the website"));
    LanguageLoader::instance()->load(QStringLiteral("none"), true);
    // A second bar is built after the language change, because the check is about the texts a bar
    // takes on creation. A missing entry shows as NullValue and not as an empty tooltip.
    TitleBar missing(QStringLiteral("ZyCNC"), &window);
    EXPECT_EQ(missing.closeButton()->toolTip(), QStringLiteral("NullValue"));
}

TEST(TitleBarSkinButton, ShownOnlyWithTheDebugMarker)
{
    zytest::TempProgramFolder folder;
    QWidget window;
    // Built before the marker file exists, so its skin button stays hidden.
    UAppTitleBar without(QStringLiteral("ZyCNC"), &window);
    EXPECT_TRUE(without.getFunctionSheet()->getSkinButton()->isHidden());
    // The file is empty: its presence alone switches the button on for bars created from here on.
    ASSERT_TRUE(folder.writeFile(QStringLiteral("out.debug"), QByteArray()));
    TitleBar with(QStringLiteral("ZyCNC"), &window);
    EXPECT_FALSE(with.getFunctionSheet()->getSkinButton()->isHidden());
    UAppTitleBar app(QStringLiteral("ZyCNC"), &window);
    EXPECT_FALSE(app.getFunctionSheet()->getSkinButton()->isHidden());
    // The marker does not reveal the memory widget, which stays hidden while the skin button
    // shows.
    EXPECT_TRUE(app.getMemWidget()->isHidden());
    // The bar and its function sheet hand out the same widget, so a change through one is seen
    // through the other.
    EXPECT_EQ(app.getFunctionSheet()->getMemWidget(), app.getMemWidget());
}
