/*
 * Checks how property tabs are built and paired in a panel, and how the line table paints its
 * grid. The tab tests read the widget and layout structure without showing a window. The table
 * test renders into an image and compares single pixels with the delegate's pen.
 */
#include "Buttons.h"
#include "QPropertyPanel.h"
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <gtest/gtest.h>

TEST(PropertyPanel, SameTitleTwiceGivesTwoPairs)
{
    QPropertyPanel panel;
    QLabel *a = new QLabel, *b = new QLabel;
    QPropertyTab *first = panel.addTab(QStringLiteral("Feed"), a);
    QPropertyTab *second = panel.addTab(QStringLiteral("Feed"), b);
    // The pairs are keyed by the tab object and not by its title, so a repeated title adds an
    // entry instead of replacing the first.
    EXPECT_NE(first, second);
    ASSERT_EQ(panel.tabs().size(), 2);
    for (auto it = panel.tabs().begin(); it != panel.tabs().end(); ++it)
        EXPECT_EQ(it.key()->text(), QStringLiteral("Feed"));
    EXPECT_EQ(first->titleLabel()->text(), QStringLiteral("Feed"));
    EXPECT_EQ(first->titleLabel()->height(), 32);
    EXPECT_EQ(a->parentWidget(), first);
    for (auto it = panel.tabs().begin(); it != panel.tabs().end(); ++it) {
        delete it.key();
        delete it.value();
    }
}

TEST(PropertyTab, WithoutTitleTheContentRowComesFirst)
{
    QPropertyTab tab;
    QHBoxLayout *layout = qobject_cast<QHBoxLayout *>(tab.layout());
    ASSERT_NE(layout, nullptr);
    // Without a title the content row sits at index 0 and the title row behind it, and the content
    // row holds one widget 16 pixels high.
    EXPECT_EQ(layout->itemAt(0)->layout(), tab.contentRow());
    EXPECT_EQ(layout->itemAt(1)->layout(), tab.titleRow());
    ASSERT_EQ(tab.contentRow()->count(), 1);
    EXPECT_EQ(tab.contentRow()->itemAt(0)->widget()->height(), 16);
}

TEST(LineTable, RowsAreSeparatedByLinesInTheGridColourOnly)
{
    QLineTableWidget table;
    table.setRowCount(2);
    table.setColumnCount(2);
    table.resize(300, 120);
    EXPECT_FALSE(table.showGrid());
    QImage image(table.size(), QImage::Format_RGB32);
    // The white ground keeps unpainted pixels defined before the table draws over them.
    image.fill(Qt::white);
    table.render(&image);
    const QRect cell = table.visualRect(table.model()->index(0, 0));
    // visualRect counts from the viewport, while the image covers the whole table with headers and
    // frame, so this offset is added to each sampled point.
    const QPoint origin = table.viewport()->mapTo(&table, QPoint(0, 0));
    QLineDelegate *delegate = dynamic_cast<QLineDelegate *>(table.itemDelegate());
    ASSERT_NE(delegate, nullptr);
    EXPECT_EQ(delegate->linePen().style(), table.gridStyle());
    // Width 0 is Qt's cosmetic pen, one pixel wide at any scale.
    EXPECT_EQ(delegate->linePen().width(), 0);
    const QColor grid = delegate->linePen().color();
    // A horizontal line under the cell; no vertical line at its right edge.
    const QPoint under = origin + QPoint(cell.center().x(), cell.bottom());
    const QPoint right = origin + QPoint(cell.right(), cell.center().y());
    EXPECT_EQ(QColor(image.pixel(under)), grid) << QColor(image.pixel(under)).name().toStdString();
    EXPECT_NE(QColor(image.pixel(right)), grid);
}
