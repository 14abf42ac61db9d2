/*
 * Checks a tool panel and the small handle window that places and toggles such a panel as its
 * agent. Tables of cases drive the parameterised tests, which compare resizing by side number and
 * placement by position number with geometry worked out by hand. The tests near the end send
 * enter, press and move events straight to the widgets, so their effects can be checked at once
 * without a real pointer.
 */
#include "UToolWindow.h"
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>
#include <gtest/gtest.h>

TEST(ToolWindow, NewPanelIsTranslucentAndAtLeastMinimumSize)
{
    UToolWindow window;
    EXPECT_DOUBLE_EQ(window.windowOpacity(), 0.8);
    EXPECT_EQ(window.minimumSize(), QSize(200, 50));
    EXPECT_EQ(window.objectName(), QStringLiteral("utoolwindow"));
    EXPECT_NE(window.getCustomLayout(), nullptr);
    UToolWindow bare(nullptr, Qt::ToolTip, false);
    EXPECT_EQ(bare.getCustomLayout(), nullptr);
    EXPECT_EQ(bare.addToolButton()->parent(), nullptr); // not placed anywhere without title row
    delete bare.findChild<QToolButton *>();
}

TEST(ToolWindow, CursorShapesBySide)
{
    UToolWindow window;
    // Side 8 belongs to the accepted range: it is what getSideType gives away from the top-right
    // corner. The arrow checked below must therefore hold both after side 8 and after the refused
    // 9.
    for (int side = 0; side <= 8; ++side)
        EXPECT_TRUE(window.setCursorShape(side)) << side;
    EXPECT_FALSE(window.setCursorShape(9));
    EXPECT_EQ(window.cursor().shape(), Qt::ArrowCursor);
    window.setCursorShape(6);
    EXPECT_EQ(window.cursor().shape(), Qt::SizeBDiagCursor);
}

TEST(ToolWindow, SideTypeAndResizeFromTopRightCorner)
{
    UToolWindow window;
    window.setGeometry(100, 100, 300, 200);
    EXPECT_EQ(window.getSideType(QPoint(295, 5)), 6);
    EXPECT_EQ(window.getSideType(QPoint(100, 100)), 8);
    // Points are relative to the panel, so (349, -20) is (449, 80) outside it. The bottom edge
    // stays at 299, which makes the height 299 - 80 + 1 = 220, and the right edge at 449 makes the
    // width 350.
    window.changeRectSize(6, QPoint(349, -20));
    EXPECT_EQ(window.geometry(), QRect(100, 80, 350, 220));
    // Shrinking from the top below the minimum height keeps the top edge.
    window.changeRectSize(2, QPoint(0, 200));
    // The panel's top is now at 80, so a point at y 200 lies at 280. With the bottom at 299 that
    // would leave 20 px, less than the minimum of 50.
    EXPECT_EQ(window.y(), 80);
    EXPECT_GE(window.height(), 50);
}

namespace {

// One resize with its result. The label becomes part of the test's name, so it must be unique and
// hold nothing but letters, digits and underscores.
struct SideCase
{
    const char *label;
    int side;
    QPoint point; // in panel coordinates; the panel is at (100, 100), 300 x 200
    QRect expected;
};

class ToolWindowSide : public ::testing::TestWithParam<SideCase>
{
};

TEST_P(ToolWindowSide, ChangeRectSizeMovesTheNamedEdges)
{
    const SideCase &c = GetParam();
    QWidget parent;
    // As a plain child the panel has its geometry in the parent's coordinates, and no window
    // manager can shift it. The parent is declared first so that the panel is destroyed before it;
    // the other way round the parent would delete an object on the stack.
    UToolWindow window(&parent, Qt::Widget);
    window.setGeometry(100, 100, 300, 200);
    // For the case that goes below the minimum width, x 250 is 350 in the parent; with the right
    // edge at 399 only 50 px would remain. The width becomes 200 and the left edge stays at 100,
    // so here it is the right edge that moves.
    window.changeRectSize(c.side, c.point);
    EXPECT_EQ(window.geometry(), c.expected);
}

// Points 20 px outside each edge: (-20, -20) is (80, 80) in the parent, (319, 219) is (419, 319).
INSTANTIATE_TEST_SUITE_P(
    Sides, ToolWindowSide,
    ::testing::Values(SideCase{"Left", 0, {-20, 50}, {80, 100, 320, 200}},
                      SideCase{"Right", 1, {319, 50}, {100, 100, 320, 200}},
                      SideCase{"Top", 2, {50, -20}, {100, 80, 300, 220}},
                      SideCase{"Bottom", 3, {50, 219}, {100, 100, 300, 220}},
                      SideCase{"TopLeft", 4, {-20, -20}, {80, 80, 320, 220}},
                      SideCase{"BottomLeft", 5, {-20, 219}, {80, 100, 320, 220}},
                      SideCase{"TopRight", 6, {319, -20}, {100, 80, 320, 220}},
                      SideCase{"BottomRight", 7, {319, 219}, {100, 100, 320, 220}},
                      SideCase{"LeftBelowMinimumKeepsTheLeftEdge", 0, {250, 50}, {100, 100, 200, 200}},
                      SideCase{"TopBelowMinimumKeepsTheTopEdge", 2, {50, 180}, {100, 100, 300, 50}},
                      SideCase{"OtherSideDoesNothing", 8, {0, 0}, {100, 100, 300, 200}}),
    [](const ::testing::TestParamInfo<SideCase> &info) { return std::string(info.param.label); });

TEST(ToolWindow, TopRightZoneIsSixElsewhereEight)
{
    UToolWindow window;
    window.resize(300, 200);
    // The corner zone takes in the last 11 columns and the first 11 rows: x 289 to 299 and y 0 to
    // 10 at a width of 300. The points at x 288 and y 11 are the first ones outside it.
    EXPECT_EQ(window.getSideType(QPoint(289, 0)), 6);
    EXPECT_EQ(window.getSideType(QPoint(299, 10)), 6);
    EXPECT_EQ(window.getSideType(QPoint(288, 5)), 8);
    EXPECT_EQ(window.getSideType(QPoint(295, 11)), 8);
    EXPECT_EQ(window.getSideType(QPoint(0, 0)), 8);
    EXPECT_EQ(window.getSideType(QPoint(150, 199)), 8);
}

// One handle position with the expected top-left corners of the handle and of its agent, both in
// the same coordinates as the reference.
struct HandleCase
{
    const char *label;
    int position;
    QPoint handle; // reference 400 x 300 at (100, 100), restrict (5, 5)
    QPoint agent;  // agent 120 x 80
};

class AgentPlacement : public ::testing::TestWithParam<HandleCase>
{
};

TEST_P(AgentPlacement, HandleAndAgentPlaces)
{
    const HandleCase &c = GetParam();
    UAgentWindow handle;
    // This has to come before handle.size() is read, because the position decides whether the
    // handle lies flat or stands upright.
    handle.setRestrict(UAgentWindow::Position(c.position), 5, 5);
    // For position 7 the handle is 4 x 15, so x is 100 + 400 - 5 - 4 = 491 and y is 100 + (300 -
    // 15) / 2 = 242, with the half pixel dropped.
    const QPoint at = UAgentWindow::handlePosition(c.position, QPoint(100, 100), QSize(400, 300), handle.size(), 5, 5);
    EXPECT_EQ(at, c.handle);
    QPoint agent;
    // The agent is placed from the handle's rectangle alone. At position 7 it ends where the
    // handle begins, 491 - 120 = 371, with level tops; at position 4 the bottoms are level
    // instead, 242 + 15 - 80 = 177.
    ASSERT_TRUE(UAgentWindow::agentPosition(c.position, QRect(at, handle.size()), QSize(120, 80), agent));
    EXPECT_EQ(agent, c.agent);
}

// Handles 15 x 4 along the top and bottom, 4 x 15 along the sides.
INSTANTIATE_TEST_SUITE_P(
    Positions, AgentPlacement,
    ::testing::Values(HandleCase{"TopLeft", 0, {105, 105}, {105, 109}},
                      HandleCase{"TopCenter", 1, {292, 105}, {292, 109}},
                      HandleCase{"TopRight", 2, {480, 105}, {480, 109}},
                      HandleCase{"LeftTop", 3, {105, 105}, {109, 105}},
                      HandleCase{"LeftCenter", 4, {105, 242}, {109, 177}},
                      HandleCase{"LeftBottom", 5, {105, 380}, {109, 315}},
                      HandleCase{"RightTop", 6, {491, 105}, {371, 105}},
                      HandleCase{"RightCenter", 7, {491, 242}, {371, 242}},
                      HandleCase{"RightBottom", 8, {491, 380}, {371, 380}},
                      HandleCase{"BottomCenter", 9, {292, 391}, {292, 311}}),
    [](const ::testing::TestParamInfo<HandleCase> &info) { return std::string(info.param.label); });

} // namespace

TEST(AgentWindow, OutsidePositionsGoToTheOriginAndMoveNoAgent)
{
    EXPECT_EQ(UAgentWindow::handlePosition(12, QPoint(100, 100), QSize(400, 300), QSize(4, 15), 5, 5), QPoint(0, 0));
    // A start value other than the origin shows that a refused position leaves the output
    // untouched rather than clearing it.
    QPoint agent(7, 7);
    EXPECT_FALSE(UAgentWindow::agentPosition(12, QRect(0, 0, 4, 15), QSize(10, 10), agent));
    EXPECT_EQ(agent, QPoint(7, 7));
}

TEST(AgentWindow, EnterShowsAndPressTogglesTheAgent)
{
    QWidget reference;
    reference.setGeometry(100, 100, 400, 300);
    reference.show();
    UAgentWindow handle;
    EXPECT_EQ(handle.objectName(), QStringLiteral("uagentwindow"));
    EXPECT_EQ(handle.windowType(), Qt::ToolTip);
    UToolWindow agent;
    agent.setFixedSize(120, 80);
    handle.setReference(&reference);
    handle.setAgent(&agent);
    handle.setRestrict(UAgentWindow::RightBottom, 5, 5);
    EXPECT_EQ(handle.size(), QSize(UAgentWindow::gFixedHSize, 15));
    handle.updatePosition();
    handle.show();
    // The real corner is asked for instead of assuming (100, 100), since a window manager may
    // place the shown window elsewhere.
    const QPoint corner = reference.mapToGlobal(QPoint(0, 0));
    // 391 is 400 - 5 - 4 and 280 is 300 - 5 - 15: the reference's size less the margin and the
    // handle's own size.
    EXPECT_EQ(handle.pos(), corner + QPoint(391, 280));
    EXPECT_EQ(agent.pos(), handle.pos() - QPoint(120, 0));

    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(&handle, &enter);
    EXPECT_TRUE(agent.isVisible());
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&handle, &press);
    EXPECT_FALSE(agent.isVisible());
    handle.toggleAgentVisible(true);
    EXPECT_TRUE(agent.isVisible());

    handle.showSelf(false);
    EXPECT_FALSE(handle.isVisible());
    EXPECT_FALSE(agent.isVisible());
    handle.showSelf(true);
    EXPECT_TRUE(agent.isVisible()); // it was visible when the handle was hidden
    // An invalid handle ignores showSelf, so the request to hide it leaves it on screen.
    handle.setValid(false);
    handle.showSelf(false);
    EXPECT_TRUE(handle.isVisible());
}

TEST(ToolWindow, DraggingTheTitleMovesThePanelUnlessDisabled)
{
    UToolWindow window;
    window.setGeometry(100, 100, 300, 200);
    window.show();
    QLabel *title = window.findChild<QLabel *>(QStringLiteral("utool_title"));
    ASSERT_NE(title, nullptr);
    // The press goes to the panel but the enter and move go to the title label, so the drag works
    // only if the two cooperate. Press and move are 40 px across and 20 px down from each other in
    // global coordinates, which is the shift expected once dragging is enabled.
    auto drag = [&] {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(window.pos() + QPoint(5, 5)), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &press);
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(title, &enter);
        QMouseEvent move(QEvent::MouseMove, QPointF(45, 25), QPointF(window.pos() + QPoint(45, 25)), Qt::LeftButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(title, &move);
    };
    const QPoint start = window.pos();
    window.enableDragTitle(false);
    drag();
    EXPECT_EQ(window.pos(), start);
    window.enableDragTitle(true);
    drag();
    EXPECT_EQ(window.pos(), start + QPoint(40, 20));
}
