/*
 * Checks the look and behaviour of the custom buttons, the page header and the separator lines.
 * The button classes share one table of expected sizes, icons and texts, run through a single
 * loop; settings peculiar to one class have a test of their own. Hover reporting is tested by
 * sending hand-made events straight to the widget, so nothing has to be shown and no real pointer
 * is involved.
 */
#include "Buttons.h"
#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <functional>
#include <memory>

namespace {

// Writes a real image to disk, because the buttons take a path rather than a QIcon. The file lasts
// as long as dir does, so dir must outlive the buttons' construction.
QString writeIcon(const QTemporaryDir &dir)
{
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(Qt::red);
    const QString path = dir.filePath(QStringLiteral("icon.png"));
    image.save(path);
    return path;
}

// One row of the table: how to build a button from an icon path, and what it must look like
// afterwards.
struct ButtonCase
{
    const char *name;
    // Returns a new button without a parent; the caller owns it.
    std::function<QAbstractButton *(const QString &icon)> make;
    QSize iconSize;
    int fixedWidth;  // -1: not fixed
    int fixedHeight;
    const char *text;
};

} // namespace

TEST(Buttons, FixedSizesIconSizesAndTexts)
{
    QTemporaryDir dir;
    const QString icon = writeIcon(dir);
    // The rows marked "(icon)" use the constructor that takes just a path: those buttons have no
    // text and are fixed in both directions, for example 21 by 21 for QSmallButton.
    const ButtonCase cases[] = {
        {"QBigButton", [](const QString &i) { return new QBigButton("Open", i); }, {32, 32}, -1, 81, "Open"},
        {"QBigToolButton", [](const QString &i) { return new QBigToolButton("Open", i); }, {32, 32}, -1, 81, "Open"},
        {"QMediumButton", [](const QString &i) { return new QMediumButton("Open", i); }, {24, 24}, 81, 41, "Open"},
        {"QMediumToolButton", [](const QString &i) { return new QMediumToolButton("Open", i); }, {24, 24}, -1, 40,
         "Open"},
        {"QSmallButton", [](const QString &i) { return new QSmallButton("Open", i); }, {16, 16}, -1, 21, "Open"},
        {"QSmallButton(icon)", [](const QString &i) { return new QSmallButton(i); }, {16, 16}, 21, 21, ""},
        {"QSmallToolButton", [](const QString &i) { return new QSmallToolButton("Open", i); }, {16, 16}, -1, 20,
         "Open"},
        {"QSmallToolButton(icon)", [](const QString &i) { return new QSmallToolButton(i); }, {16, 16}, 20, 20, ""},
        {"QAutoToolButton", [](const QString &i) { return new QAutoToolButton("Open", i); }, {24, 24}, -1, -1,
         "Open"},
    };
    for (const ButtonCase &c : cases) {
        // Names the failing row, since every row shares the same expectations below.
        SCOPED_TRACE(c.name);
        std::unique_ptr<QAbstractButton> b(c.make(icon));
        EXPECT_EQ(b->iconSize(), c.iconSize);
        // Holds only if the image written above could be loaded from its path.
        EXPECT_FALSE(b->icon().isNull());
        EXPECT_EQ(b->text(), QString::fromLatin1(c.text));
        // A fixed size shows as equal minimum and maximum. QMediumButton, for example, must have
        // 41 for both heights and 81 for both widths, while -1 skips the check.
        if (c.fixedHeight >= 0) {
            EXPECT_EQ(b->minimumHeight(), c.fixedHeight);
            EXPECT_EQ(b->maximumHeight(), c.fixedHeight);
        }
        if (c.fixedWidth >= 0) {
            EXPECT_EQ(b->minimumWidth(), c.fixedWidth);
            EXPECT_EQ(b->maximumWidth(), c.fixedWidth);
        }
        // The unique_ptr is the sole owner only as long as the constructor sets no parent.
        EXPECT_EQ(b->parent(), nullptr);
    }
}

TEST(Buttons, ExtraSettings)
{
    QBigButton big("Big", QString());
    EXPECT_TRUE(big.isFlat());
    EXPECT_EQ(big.windowTitle(), QStringLiteral("Big"));
    QBigToolButton bigTool;
    EXPECT_EQ(bigTool.toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    EXPECT_TRUE(bigTool.text().isEmpty());
    QMediumButton medium("M", QString());
    EXPECT_TRUE(medium.isDefault());
    EXPECT_EQ(medium.styleSheet(), QStringLiteral("font: 9pt \"Courier New\";"));
    QAutoToolButton autoButton("Tip", QString());
    EXPECT_EQ(autoButton.toolTip(), QStringLiteral("Tip"));
    EXPECT_EQ(autoButton.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(autoButton.sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
    QWidget parent;
    // Owned by parent, which deletes it at the end of the test.
    QSheetButton *sheet = new QSheetButton(&parent);
    EXPECT_EQ(sheet->objectName(), QStringLiteral("QSheetButton"));
    EXPECT_EQ(sheet->minimumSize(), QSize(48, 48));
    EXPECT_EQ(sheet->maximumSize(), QSize(48, 48));
}

TEST(Buttons, EmptyIconPathGivesNoIconAndBadPathANullIcon)
{
    QSmallButton none("A", QString());
    EXPECT_TRUE(none.icon().isNull());
    // The path must not exist on the machine running the test.
    QSmallButton bad("A", QStringLiteral("/nonexistent/icon.png"));
    EXPECT_TRUE(bad.icon().isNull());
}

TEST(Buttons, AutoToolButtonReportsHoverOnlyWithoutHeldButton)
{
    QAutoToolButton button;
    button.setMouseTracking(true); // moves without a held button arrive only when tracking
    // SIGNAL() is resolved by name at run time. If the signal were renamed, the spy would stay at
    // 0 and the count of 3 below would fail.
    QSignalSpy spy(&button, SIGNAL(signalHoverButton(bool)));
    // For a move, the button that caused the event is NoButton; the held ones are in the next
    // argument, here the left button.
    QMouseEvent dragged(QEvent::MouseMove, QPointF(3, 3), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&button, &dragged);
    EXPECT_EQ(spy.count(), 0);
    QMouseEvent moved(QEvent::MouseMove, QPointF(4, 4), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&button, &moved);
    // The same move is sent twice on purpose: each one is reported, not just the first after
    // entering.
    QApplication::sendEvent(&button, &moved);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &leave);
    // Two moves and one leave make 3, with nothing from the drag. ASSERT stops the test here,
    // because at() below would run out of range with fewer signals.
    ASSERT_EQ(spy.count(), 3);
    EXPECT_TRUE(spy.at(0).at(0).toBool());
    EXPECT_TRUE(spy.at(1).at(0).toBool());
    // Leaving is reported with false, through the same signal as the moves.
    EXPECT_FALSE(spy.at(2).at(0).toBool());
}

TEST(PageDecorations, HeaderIndexesAndTabSettings)
{
    QPageHeader header;
    QTabWidget *tabs = header.getHeaderContainer();
    EXPECT_TRUE(tabs->documentMode());
    EXPECT_TRUE(tabs->tabsClosable());
    EXPECT_TRUE(tabs->usesScrollButtons());
    // addHeader() returns the new tab's index, counted from 0 in order of adding.
    EXPECT_EQ(header.addHeader("a", QString()), 0);
    EXPECT_EQ(header.addHeader("b", QString()), 1);
    EXPECT_EQ(header.addHeader("c", QString()), 2);
    // Confirms that a returned index can be used directly on the tab widget.
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("b"));
}

TEST(PageDecorations, Lines)
{
    ULine horizontal;
    EXPECT_EQ(horizontal.objectName(), QStringLiteral("hline"));
    EXPECT_EQ(horizontal.maximumHeight(), 1);
    EXPECT_EQ(horizontal.frameShape(), QFrame::HLine);
    ULine vertical(VerticalLine);
    EXPECT_EQ(vertical.objectName(), QStringLiteral("vline"));
    EXPECT_EQ(vertical.minimumWidth(), 1);
    EXPECT_EQ(vertical.maximumWidth(), 1);
    EXPECT_EQ(vertical.frameShape(), QFrame::VLine);
    EXPECT_EQ(vertical.frameShadow(), QFrame::Plain);
    // Passes a raw 7 as the line type; the name expected is the same as for a vertical line.
    ULine other(static_cast<LineType>(7));
    EXPECT_EQ(other.objectName(), QStringLiteral("vline"));

    QSeparatorLine separator;
    // frameStyle() combines shape and shadow in one integer, so this comparison covers both.
    EXPECT_EQ(separator.frameStyle(), 37);
    QVLine vline(3);
    EXPECT_EQ(vline.objectName(), QStringLiteral("separator_line"));
    // The constructor's argument is the width limit, unlike ULine, whose thickness is 1 in both
    // directions.
    EXPECT_EQ(vline.maximumWidth(), 3);
}
