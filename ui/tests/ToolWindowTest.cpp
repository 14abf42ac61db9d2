#include "UToolWindow.h"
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
    window.changeRectSize(6, QPoint(349, -20));
    EXPECT_EQ(window.geometry(), QRect(100, 80, 350, 220));
    // Shrinking from the top below the minimum height keeps the top edge.
    window.changeRectSize(2, QPoint(0, 200));
    EXPECT_EQ(window.y(), 80);
    EXPECT_GE(window.height(), 50);
}
