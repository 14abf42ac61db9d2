/*
 * Checks how the tool panel lays out one box per tool and how offsets travel between the shared
 * record and the boxes. The column count is tested first as a plain function of tool count and
 * screen width. The panel tests then build a panel over a record, look at its boxes, and call
 * saveData to write the shown values back. Until that call, edits stay in the boxes and the record
 * keeps its values.
 */
#include "SettingsTestSupport.h"
#include "settings/ZyToolPanel.h"

#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>

using ZyCNC::ZyMachineData;
using ZyCNC::ZyToolPanel;
using ZyCNC::ZyToolWidget;

struct ColumnCase
{
    const char *name;
    int tools;
    int width;
    int columns;
};

class ToolPanelColumns : public ::testing::TestWithParam<ColumnCase>
{
};

TEST_P(ToolPanelColumns, FollowTheToolCountAndTheScreenWidth)
{
    EXPECT_EQ(ZyCNC::toolPanelColumns(GetParam().tools, GetParam().width), GetParam().columns);
}

// At width 1920, 1 and 4 tools take 2 columns, 5 to 9 take 3, and 10 or 16 take 4. Widths up to
// 1200 give 3 columns, even for 4 tools, which take just 2 on the wide screen; 1201 already counts
// as wide.
INSTANTIATE_TEST_SUITE_P(Table, ToolPanelColumns,
                         ::testing::Values(ColumnCase{"t16w1920", 16, 1920, 4}, ColumnCase{"t16w1024", 16, 1024, 3},
                                           ColumnCase{"t16w1200", 16, 1200, 3}, ColumnCase{"t16w1201", 16, 1201, 4},
                                           ColumnCase{"t10w1920", 10, 1920, 4}, ColumnCase{"t6w1920", 6, 1920, 3},
                                           ColumnCase{"t6w800", 6, 800, 3}, ColumnCase{"t5w1920", 5, 1920, 3},
                                           ColumnCase{"t9w1920", 9, 1920, 3}, ColumnCase{"t4w1920", 4, 1920, 2},
                                           ColumnCase{"t4w1024", 4, 1024, 3}, ColumnCase{"t1w1920", 1, 1920, 2}),
                         [](const auto &info) { return std::string(info.param.name); });

class ToolPanelTest : public SettingsTest
{
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        record = std::make_shared<ZyMachineData>();
    }

    // Passes over grids that belong to a tool box, so that the panel's own grid is found.
    static QGridLayout *grid(ZyToolPanel &panel)
    {
        for (auto layout : panel.findChildren<QGridLayout *>())
            if (layout->parentWidget() && !qobject_cast<ZyToolWidget *>(layout->parentWidget()))
                return layout;
        return nullptr;
    }
    // Null for an empty cell and for a cell that holds something other than a tool box.
    static ZyToolWidget *at(ZyToolPanel &panel, int row, int column)
    {
        QLayoutItem *item = grid(panel)->itemAtPosition(row, column);
        return item ? qobject_cast<ZyToolWidget *>(item->widget()) : nullptr;
    }
    // The expected layout is worked out from the real screen, so the test does not depend on the
    // machine it runs on.
    static int screenWidth() { return QGuiApplication::primaryScreen()->availableGeometry().width(); }

    std::shared_ptr<ZyMachineData> record;
};

// The record is reversed first, so the order must come from the ids and not from the position in
// the list. With 4 columns, k = 5 is row 1, column 1 and must hold tool 6.
TEST_F(ToolPanelTest, BoxesFillTheGridRowByRowInIdOrder)
{
    std::reverse(record->tools.begin(), record->tools.end());
    ZyToolPanel panel(record);
    const int columns = ZyCNC::toolPanelColumns(16, screenWidth());
    ASSERT_EQ(panel.findChildren<ZyToolWidget *>().size(), 16);
    for (int k = 0; k < 16; ++k) {
        ZyToolWidget *box = at(panel, k / columns, k % columns);
        ASSERT_TRUE(box) << k;
        EXPECT_EQ(box->toolId(), k + 1);
    }
    EXPECT_EQ(grid(panel)->columnCount(), columns);
}

// Of ids 1 to 6, the one set to 0 drops out, which leaves 5 boxes. Tool 7 has no box, so saving
// must leave its offset of 9 alone.
TEST_F(ToolPanelTest, OnlyIdsInsideTheToolCountGetABox)
{
    record->ToolCount = 6;
    toolOf(*record, 3).tId = 0;
    toolOf(*record, 7).x = 9.0f;
    ZyToolPanel panel(record);
    EXPECT_EQ(panel.findChildren<ZyToolWidget *>().size(), 5);
    panel.saveData();
    EXPECT_EQ(toolOf(*record, 7).x, 9.0f);
}

// Saving writes what the boxes show, not what was loaded: 350 becomes 300 and 1.23456 becomes
// 1.235. Tool 5 goes from -250 to -200 although nobody edited it.
TEST_F(ToolPanelTest, OffsetsAreShownClampedToThreeDecimalsAndWrittenBackSo)
{
    toolOf(*record, 2).x = 350.0f;
    toolOf(*record, 2).y = 1.23456f;
    toolOf(*record, 5).x = -250.0f;
    ZyToolPanel panel(record);
    ZyToolWidget *box = nullptr;
    for (auto b : panel.findChildren<ZyToolWidget *>())
        if (b->toolId() == 2)
            box = b;
    ASSERT_TRUE(box);
    auto spins = box->findChildren<QDoubleSpinBox *>("spinForTouch");
    ASSERT_EQ(spins.size(), 2);
    EXPECT_EQ(spins[0]->text(), QStringLiteral("300.000"));
    EXPECT_EQ(spins[1]->text(), QStringLiteral("1.235"));
    EXPECT_TRUE(box->findChild<QLineEdit *>()->isReadOnly());
    panel.saveData();
    EXPECT_EQ(toolOf(*record, 2).x, 300.0f);
    EXPECT_EQ(toolOf(*record, 2).y, 1.235f);
    EXPECT_EQ(toolOf(*record, 2).tId, 2);
    EXPECT_EQ(toolOf(*record, 5).x, -200.0f);
}

TEST_F(ToolPanelTest, ReopeningWithoutApplyingShowsTheRecordAgain)
{
    ZyToolPanel panel(record);
    for (auto spin : panel.findChildren<QDoubleSpinBox *>())
        spin->setValue(42.0);
    // Null keeps the record the panel already has and shows it again, which drops the edits. The
    // count of 16 makes sure no second set of boxes is added.
    panel.setMachineData(nullptr);
    auto boxes = panel.findChildren<ZyToolWidget *>();
    EXPECT_EQ(boxes.size(), 16);
    for (auto spin : panel.findChildren<QDoubleSpinBox *>())
        EXPECT_EQ(spin->value(), 0.0);
    for (const auto &tool : record->tools)
        EXPECT_EQ(tool.x, 0.0f);
}

TEST_F(ToolPanelTest, AToolBoxGivesBackWhatItWasGiven)
{
    ZyToolWidget box;
    const int id = 12;
    // Both values are exact in a float and need at most two decimals, so they can be compared for
    // equality after passing through the box.
    const float x = -3.5f, y = 7.25f;
    box.setToolData(&id, &x, &y);
    int idOut = 0;
    float xOut = 0, yOut = 0;
    EXPECT_TRUE(box.getToolData(&idOut, &xOut, &yOut));
    EXPECT_EQ(idOut, 12);
    EXPECT_EQ(xOut, -3.5f);
    EXPECT_EQ(yOut, 7.25f);
    EXPECT_EQ(ZyToolWidget().toolId(), 0);
}
