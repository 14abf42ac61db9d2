/*
 * Checks how SelfDockWidget places, collapses, floats and closes itself. The placement tests call
 * the static restrictedPosition with fixed numbers, so they need no window. The other tests build
 * docks on the fixture's main window and drive them either directly through doCollapsed or through
 * the dock's own title bar, whose calls come back to the dock as custom events. Where a result
 * depends on layout or window moves, the test runs processEvents before it reads any geometry.
 */
#include "QFunction.h"
#include "SelfDockWidget.h"
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QStackedWidget>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

struct PlaceCase
{
    const char *label;
    int placement;
    QPoint expected;
};

class DockPlacement : public ::testing::TestWithParam<PlaceCase>
{
};

// Anchor at (100, 50), 400 x 300; dock 100 x 60; offsets (10, 20); the dock is at (7, 8).
TEST_P(DockPlacement, Table)
{
    // With x offset 10 the left column is 100 + 10 = 110, the centre 100 + (400 - 100) / 2 = 250
    // and the right 100 + 400 - 100 - 10 = 390. With y offset 20 the rows are 50 + 20 = 70, 50 +
    // (300 - 60) / 2 = 170 and 50 + 300 - 60 - 20 = 270.
    const PlaceCase &c = GetParam();
    EXPECT_EQ(SelfDockWidget::restrictedPosition(c.placement, QPoint(100, 50), QSize(400, 300), QSize(100, 60), 10,
                                                 20, QPoint(7, 8)),
              c.expected);
}

// Centred axes ignore their offset: Top gives x 250, not 260. Free returns the dock's present
// position (7, 8), while values outside the enumeration, 12 and -1, give (0, 0) just as
// ScreenOrigin does.
INSTANTIATE_TEST_SUITE_P(
    Placements, DockPlacement,
    ::testing::Values(PlaceCase{"TopLeft", DockTopLeft, {110, 70}}, PlaceCase{"Top", DockTop, {250, 70}},
                      PlaceCase{"TopRight", DockTopRight, {390, 70}}, PlaceCase{"Left", DockLeft, {110, 170}},
                      PlaceCase{"BottomLeft", DockBottomLeft, {110, 270}},
                      PlaceCase{"ScreenOrigin", DockScreenOrigin, {0, 0}},
                      PlaceCase{"Right", DockRight, {390, 170}}, PlaceCase{"BottomRight", DockBottomRight, {390, 270}},
                      PlaceCase{"Bottom", DockBottom, {250, 270}}, PlaceCase{"Free", DockFree, {7, 8}},
                      PlaceCase{"OutOfRange", 12, {0, 0}}, PlaceCase{"Negative", -1, {0, 0}}),
    [](const ::testing::TestParamInfo<PlaceCase> &info) { return std::string(info.param.label); });

// The table's cases run under the name Placements/DockPlacement, so this plain test can share the
// suite name.
TEST(DockPlacement, CentreTruncatesTowardZero)
{
    // (aw - dw) / 2 with aw - dw = -3 gives -1, not -2.
    EXPECT_EQ(SelfDockWidget::restrictedPosition(DockTop, QPoint(0, 0), QSize(10, 10), QSize(13, 5), 0, 0, QPoint()).x(),
              -1);
}

class Dock : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window.resize(600, 400);
        window.setCentralWidget(new QLabel(QStringLiteral("viewer")));
    }
    // A member, so it outlives the docks that a test body creates on the stack with this window as
    // parent.
    QMainWindow window;
};

} // namespace

TEST_F(Dock, HorizontalCollapseLeavesTheTitleBarAndFiveMore)
{
    SelfDockWidget *dock = new SelfDockWidget(QStringLiteral("Tools"), &window);
    QLabel *content = new QLabel(QStringLiteral("content"));
    content->setMinimumSize(200, 150);
    dock->setWidget(content);
    window.addDockWidget(Qt::RightDockWidgetArea, dock);
    window.show();
    QApplication::processEvents();
    EXPECT_EQ(dock->ownTitleBar()->objectName(), QStringLiteral("self_dock_title_bar"));
    EXPECT_TRUE(dock->ownTitleBar()->isHidden());
    EXPECT_EQ(dock->titleBarWidget(), dock->blankTitle());
    // Taken after the events have run, because the layout sets the docked size only then.
    const QRect before = dock->geometry();

    dock->ownTitleBar()->showCollapsed(); // event 5101
    EXPECT_TRUE(content->isHidden());
    EXPECT_EQ(dock->maximumHeight(), dock->ownTitleBar()->height() + 5);
    // Only the height shrinks; the width limit stays at the width the dock had before.
    EXPECT_EQ(dock->maximumWidth(), before.width());
    EXPECT_TRUE(dock->ownTitleBar()->collapseButton()->isChecked());
    // A second collapse keeps the size from before the first.
    dock->doCollapsed(true);
    EXPECT_EQ(dock->savedGeometry(), before);

    // The same call toggles, so this one expands again and brings back the height from before the
    // first collapse.
    dock->ownTitleBar()->showCollapsed();
    EXPECT_FALSE(content->isHidden());
    EXPECT_EQ(dock->maximumHeight(), before.height());
    EXPECT_FALSE(dock->ownTitleBar()->collapseButton()->isChecked());
}

TEST_F(Dock, VerticalTitleHasOnlyThatFeatureAndCollapsesTo22)
{
    SelfDockWidget dock(QStringLiteral("Props"), &window, false, Qt::WindowFlags(), true, false);
    EXPECT_EQ(dock.features(), QDockWidget::DockWidgetVerticalTitleBar);
    EXPECT_EQ(dock.ownTitleBar()->objectName(), QStringLiteral("self_dock_title_bar_vert"));
    EXPECT_EQ(dock.ownTitleBar()->collapseButton()->objectName(), QStringLiteral("dock_collapse_bt_prop"));
    EXPECT_FALSE(dock.ownTitleBar()->isHorizontal());
    EXPECT_EQ(dock.ownTitleBar()->height(), 90);

    QStackedWidget *stack = new QStackedWidget;
    QFunctionRegion *region = new QFunctionRegion(nullptr, BoxVertical);
    region->addFunction(LayoutVBox, QStringLiteral("A"), true)->addWidget(new QLabel(QStringLiteral("a long text")));
    stack->addWidget(region);
    dock.setWidget(stack);
    // This is the size that the collapse saves and the expansion must restore.
    dock.setGeometry(0, 0, 180, 240);
    dock.doCollapsed(true);
    // With a vertical title the collapse narrows the width instead of the height.
    EXPECT_EQ(dock.maximumWidth(), 22);
    EXPECT_TRUE(stack->isHidden());
    dock.doCollapsed(false);
    // The saved size wins over the region's own adjustment.
    EXPECT_EQ(dock.size(), QSize(180, 240));
    // Minimum and maximum both equal the restored size, so the dock is fixed at 180 x 240 after
    // expanding.
    EXPECT_EQ(dock.minimumSize(), QSize(180, 240));
    EXPECT_EQ(dock.maximumSize(), QSize(180, 240));
}

TEST_F(Dock, WithoutContentCollapseDoesNothing)
{
    SelfDockWidget dock(&window);
    EXPECT_EQ(dock.windowTitle(), QStringLiteral("Window Title"));
    // Compared with the value after the call, because a collapse would show up as a smaller
    // maximum.
    const QSize max = dock.maximumSize();
    dock.doCollapsed(true);
    EXPECT_EQ(dock.maximumSize(), max);
}

TEST_F(Dock, FloatingShowsTheOwnTitleAndDockingTheBlankOne)
{
    SelfDockWidget *dock = new SelfDockWidget(QStringLiteral("Tools"), &window);
    dock->setWidget(new QLabel(QStringLiteral("content")));
    window.addDockWidget(Qt::RightDockWidgetArea, dock);
    window.show();
    QApplication::processEvents();
    // In global coordinates, since a floating dock's geometry is relative to the screen and not to
    // the main window.
    const QPoint corner = dock->mapToGlobal(QPoint(0, 0));
    const QSize size = dock->size();

    dock->ownTitleBar()->showfloat(); // event 5102
    EXPECT_TRUE(dock->isFloating());
    EXPECT_EQ(dock->titleBarWidget(), dock->ownTitleBar());
    EXPECT_TRUE(dock->ownTitleBar()->isDragEnabled());
    // At its corner; the own title bar may ask for a little more width.
    EXPECT_EQ(dock->geometry().topLeft(), corner);
    EXPECT_GE(dock->width(), size.width());

    // The second call docks again, which puts the blank title back and turns dragging off.
    dock->ownTitleBar()->showfloat();
    EXPECT_FALSE(dock->isFloating());
    EXPECT_EQ(dock->titleBarWidget(), dock->blankTitle());
    EXPECT_TRUE(dock->ownTitleBar()->isHidden());
    EXPECT_FALSE(dock->ownTitleBar()->isDragEnabled());
}

TEST_F(Dock, AMovedFloatingDockRemembersItsOffsetFromTheAnchor)
{
    // Declared before the dock so that it is destroyed after it; as the parent it would otherwise
    // try to delete a dock that lives on the stack.
    QWidget anchor;
    anchor.setGeometry(200, 150, 400, 300);
    anchor.show();
    SelfDockWidget dock(QStringLiteral("Tools"), &anchor);
    dock.setWidget(new QLabel(QStringLiteral("content")));
    dock.setFloating(true);
    dock.show();
    QApplication::processEvents();
    dock.move(260, 190);
    QApplication::processEvents();
    // The offsets are the distance from the anchor's corner: 260 - 200 = 60 and 190 - 150 = 40.
    EXPECT_EQ(dock.restrictX(), 60);
    EXPECT_EQ(dock.restrictY(), 40);
    dock.setRestrict(DockTopLeft, dock.restrictX(), dock.restrictY());
    dock.move(0, 0);
    QApplication::processEvents();
    // A move can rewrite the offsets, as the first one did, so they are set again before the
    // position is worked out from them.
    dock.setRestrict(DockTopLeft, 60, 40);
    dock.updateFloatPosition();
    QApplication::processEvents();
    // Anchor corner plus offsets: 200 + 60 = 260 and 150 + 40 = 190.
    EXPECT_EQ(dock.pos(), QPoint(260, 190));
}

TEST_F(Dock, CloseIsAlwaysAccepted)
{
    SelfDockWidget dock(QStringLiteral("Tools"), &window, false, Qt::WindowFlags(), true, false);
    dock.show();
    // close() returns true only if the close event was accepted.
    EXPECT_TRUE(dock.close());
}
