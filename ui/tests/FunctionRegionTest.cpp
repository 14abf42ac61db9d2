/*
 * Checks the building blocks of a region: the function box with its title strip and client layout,
 * the region that lines up functions and separator lines, and the task and toolbar strips. Widgets
 * are added through the public calls, and the resulting layouts are then inspected by item count,
 * index and object name. Most of this works on widgets that are never shown; only tests that need
 * real positions or folding show them.
 */
#include "Buttons.h"
#include "QFunction.h"
#include "QTaskRegion.h"
#include <QApplication>
#include <QBoxLayout>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <gtest/gtest.h>

struct ModeCase
{
    // Also serves as the test name, so it may contain only characters that are valid in one.
    const char *label;
    LayoutMode mode;
    bool takesStretch; // addStretch and addSpacing without a layout
    bool nests;        // addHBoxLayout with a null parent
};

class FunctionMode : public ::testing::TestWithParam<ModeCase>
{
};

TEST_P(FunctionMode, ClientLayoutFollowsTheMode)
{
    const ModeCase &c = GetParam();
    QFunction f(TitleBarTop, c.mode, QStringLiteral("Tools"), true, true);
    // The layout may already hold items of its own, so only the growth is compared.
    const int before = f.getClientLayout()->count();
    f.addStretch(1);
    f.addSpacing(4);
    // Box layouts gain one item for the stretch and one for the spacing. Grid, form and indented
    // modes ignore both calls.
    EXPECT_EQ(f.getClientLayout()->count() - before, c.takesStretch ? 2 : 0);
    EXPECT_EQ(f.addHBoxLayout(nullptr, 2) != nullptr, c.nests);
    // The trailing underscore is there because auto is a keyword.
    QToolButton *auto_ = f.addAutoToolButton(QStringLiteral("Go"), QString());
    EXPECT_EQ(auto_->parentWidget(), f.getClientFrame());
    EXPECT_EQ(auto_->maximumWidth(), 86);
    EXPECT_EQ(auto_->toolTip(), QStringLiteral("Go"));
}

INSTANTIATE_TEST_SUITE_P(Modes, FunctionMode,
                         ::testing::Values(ModeCase{"HBox", LayoutHBox, true, true},
                                           ModeCase{"VBox", LayoutVBox, true, true},
                                           ModeCase{"Grid", LayoutGrid, false, false},
                                           ModeCase{"Form", LayoutForm, false, false},
                                           ModeCase{"IndentedVBox", LayoutIndentedVBox, false, true}),
                         [](const ::testing::TestParamInfo<ModeCase> &info) { return std::string(info.param.label); });

TEST(Function, IndentedControlsSitSixtyPixelsIn)
{
    QFunction f(TitleBarTop, LayoutIndentedVBox, QString(), false, false);
    QLabel *label = new QLabel(QStringLiteral("x"));
    f.addWidget(label);
    // The indented mode keeps its spacing of 5 whatever is asked for.
    f.setClientLayoutSpacing(17);
    EXPECT_EQ(f.getClientLayout()->spacing(), 5);
    f.resize(300, 100);
    f.show();
    // The layout is applied while events run; before that the label has no final position.
    QApplication::processEvents();
    // A lower bound only, since margins may push the label further in than the indent.
    EXPECT_GE(label->mapTo(f.getClientFrame(), QPoint(0, 0)).x(), 60);
}

TEST(Function, AdvancedButtonFoldsTheClientFrame)
{
    QFunction f(TitleBarTop, LayoutVBox, QStringLiteral("Tools"), true, true);
    QToolButton *adv = f.getAdvanceButton();
    EXPECT_EQ(adv->objectName(), QStringLiteral("qfunction_adv"));
    // The button exists from the start but stays disabled until showAdvancedButton turns it on.
    EXPECT_FALSE(adv->isEnabled());
    f.showAdvancedButton(true);
    EXPECT_TRUE(adv->isEnabled());
    // Connects the click to the folding. Being enabled is not enough, as the click after switching
    // this off shows.
    f.enableAdvanceButtonSlot(true);
    f.show();
    adv->click();
    EXPECT_FALSE(f.isExpand());
    EXPECT_EQ(adv->objectName(), QStringLiteral("qfunction_adv_coll"));
    EXPECT_TRUE(f.getClientFrame()->isHidden());
    adv->click();
    EXPECT_TRUE(f.isExpand());
    EXPECT_FALSE(f.getClientFrame()->isHidden());
    f.enableAdvanceButtonSlot(false);
    adv->click();
    EXPECT_TRUE(f.isExpand());
    // Changes only the stored value; the client frame stays as it is.
    f.setExpandValue(false);
    EXPECT_FALSE(f.getClientFrame()->isHidden());
}

TEST(Function, HiddenTitleHidesTheStrip)
{
    QFunction shown(TitleBarLeft, LayoutHBox, QStringLiteral("T"), true, false);
    QFunction hidden(TitleBarTop, LayoutHBox, QStringLiteral("T"), false, false);
    EXPECT_EQ(shown.getTitleLabel()->objectName(), QStringLiteral("function_title_bar"));
    EXPECT_FALSE(shown.getTitleStrip()->isHidden());
    EXPECT_TRUE(hidden.getTitleStrip()->isHidden());
    EXPECT_TRUE(hidden.getTitleLabel()->objectName().isEmpty());
    // A title on the left puts strip and client side by side, hence the horizontal outer layout.
    EXPECT_NE(qobject_cast<QHBoxLayout *>(shown.layout()), nullptr);
}

TEST(FunctionRegion, LinesCrossTheBoxAndClearLaysOutHorizontally)
{
    QFunctionRegion vertical(nullptr, BoxVertical);
    QFunction *f = vertical.addFunction(LayoutGrid, QStringLiteral("A"), true);
    EXPECT_EQ(vertical.getFunction(0), f);
    vertical.addLine(3);
    QBoxLayout *content = vertical.getContextLayout();
    // The function comes first, then the line at index 2 with one item on either side of it, which
    // makes four.
    ASSERT_EQ(content->count(), 4);
    ULine *line = qobject_cast<ULine *>(content->itemAt(2)->widget());
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->objectName(), QStringLiteral("hline"));
    EXPECT_EQ(vertical.windowFlags() & Qt::FramelessWindowHint, Qt::FramelessWindowHint);

    vertical.clear();
    // Clearing swaps in a horizontal layout although the region was built vertical, and the
    // function stays in the count.
    EXPECT_NE(qobject_cast<QHBoxLayout *>(vertical.getContextLayout()), nullptr);
    EXPECT_EQ(vertical.functionCount(), 1);
    vertical.addLine(0);
    ULine *after = qobject_cast<ULine *>(vertical.getContextLayout()->itemAt(1)->widget());
    ASSERT_NE(after, nullptr);
    // The line's direction follows the mode given at construction and not the present layout, so
    // it is still horizontal after clearing.
    EXPECT_EQ(after->objectName(), QStringLiteral("hline"));

    QFunctionRegion horizontal;
    horizontal.addLine(0);
    EXPECT_EQ(horizontal.getContextLayout()->itemAt(1)->widget()->objectName(), QStringLiteral("vline"));
}

TEST(TaskRegion, StartsWithALineAndTheMoreButton)
{
    QTaskRegion region;
    EXPECT_EQ(region.height(), 25);
    ASSERT_EQ(region.windowGroup()->count(), 2);
    EXPECT_NE(qobject_cast<QVLine *>(region.windowGroup()->itemAt(0)->widget()), nullptr);
    EXPECT_EQ(region.windowGroup()->itemAt(1)->widget(), region.getMoreButton());
    QSmallButton *b = region.addWindowButton(QString());
    // New window buttons go behind the two initial items, not before the more button.
    EXPECT_EQ(region.windowGroup()->itemAt(2)->widget(), b);
    EXPECT_EQ(region.addHeader(QStringLiteral("Job"), QString()), 0);
    EXPECT_EQ(region.addHeader(QStringLiteral("Job 2"), QString()), 1);
}

TEST(ToolbarRegion, RightGroupClearedHoldsAStretchAndTheWidget)
{
    QToolbarRegion region;
    EXPECT_EQ(region.objectName(), QStringLiteral("ToolbarRegion"));
    // QPointer turns null when its widget is deleted, which lets the test see that the replaced
    // label survives.
    QPointer<QLabel> a = new QLabel, b = new QLabel;
    region.setRightWidget(a, false);
    // With true the group is emptied first, so two items remain instead of those of both calls.
    region.setRightWidget(b, true);
    QHBoxLayout *right = region.group(4);
    ASSERT_EQ(right->count(), 2);
    EXPECT_NE(right->itemAt(0)->spacerItem(), nullptr);
    EXPECT_EQ(right->itemAt(1)->widget(), b);
    EXPECT_FALSE(a.isNull()); // stays a child of the region
    region.clearRightGroup();
    EXPECT_EQ(right->count(), 0);
}

TEST(ToolbarRegion, FillingTheMissingFifthGroupDoesNothing)
{
    QToolbarRegion region;
    QLabel *label = new QLabel;
    EXPECT_EQ(region.group(5), nullptr);
    region.setExtraWidget(label, true);
    region.setExtraWidget(label, false);
    // The label was not taken over by either call, so the test still owns it and deletes it.
    EXPECT_EQ(label->parent(), nullptr);
    delete label;
}
