#include "StandInViewer.h"
#include "UGraphConfig.h"
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

class GraphConfig : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Added in capitals, but listed and erased under the lower-case name in the tests below.
        fps = viewer.add(QStringLiteral("FPS"), core::EP_LEFT_TOP, 12.5f, -3.0f);
        axis = viewer.add(QStringLiteral("axis"), core::EP_RIGHT_BOTTOM, 0.0f, 4.0f);
    }
    // Returns null if no entry has exactly this text.
    QListWidgetItem *item(UGraphConfig &dialog, const char *name)
    {
        const auto found = dialog.graphList()->findItems(QString::fromLatin1(name), Qt::MatchExactly);
        return found.isEmpty() ? nullptr : found.first();
    }

    uitest::StandInViewer viewer;
    // Shared with the viewer, so a position erased there stays alive and its recorded calls can
    // still be read.
    std::shared_ptr<uitest::RecordingPosition> fps, axis;
};

} // namespace

TEST_F(GraphConfig, ListsThePositionsInKeyOrder)
{
    UGraphConfig dialog(&viewer, nullptr);
    ASSERT_EQ(dialog.graphList()->count(), 2);
    // Sorted by key: axis comes first although it was added second.
    EXPECT_EQ(dialog.graphList()->item(0)->text(), QStringLiteral("axis"));
    EXPECT_EQ(dialog.graphList()->item(1)->text(), QStringLiteral("fps"));
    QStringList anchors;
    for (int i = 0; i < dialog.anchorBox()->count(); ++i)
        anchors << dialog.anchorBox()->itemText(i);
    // The box order must match the enumeration values, because the index is used as the value in
    // both directions.
    EXPECT_EQ(anchors, (QStringList{"EP_ABSOLUTE", "EP_LEFT_TOP", "EP_LEFT_BOTTOM", "EP_RIGHT_TOP", "EP_RIGHT_BOTTOM"}));
    EXPECT_EQ(dialog.applyButton()->text(), QString::fromUtf8("应用"));

    viewer.withTable = false;
    // Reloading empties the list first, so no old entries remain when the viewer has no table.
    dialog.loadGraphList();
    EXPECT_EQ(dialog.graphList()->count(), 0);
}

TEST_F(GraphConfig, PickingShowsModeAndOffsetsAndApplyWritesThemBack)
{
    UGraphConfig dialog(&viewer, nullptr);
    dialog.doApply(); // nothing picked yet
    EXPECT_TRUE(fps->calls.isEmpty());

    // Raises the signal directly, which stands for a click without needing a visible list.
    emit dialog.graphList()->itemClicked(item(dialog, "fps"));
    EXPECT_EQ(dialog.selected(), fps.get());
    EXPECT_EQ(dialog.anchorBox()->currentIndex(), int(core::EP_LEFT_TOP));
    // Offsets are shown with six decimals.
    EXPECT_EQ(dialog.xOffsetEdit()->text(), QStringLiteral("12.500000"));
    EXPECT_EQ(dialog.yOffsetEdit()->text(), QStringLiteral("-3.000000"));

    dialog.anchorBox()->setCurrentIndex(int(core::EP_RIGHT_TOP));
    dialog.xOffsetEdit()->setText(QStringLiteral("7.25"));
    dialog.yOffsetEdit()->setText(QStringLiteral("abc"));
    dialog.applyButton()->click();
    ASSERT_EQ(fps->calls.size(), 1);
    EXPECT_EQ(fps->calls[0].position, core::EP_RIGHT_TOP);
    EXPECT_FLOAT_EQ(fps->calls[0].x, 7.25f);
    // Text that is not a number is applied as 0 and does not stop the other values from being
    // written.
    EXPECT_FLOAT_EQ(fps->calls[0].y, 0.0f);
    EXPECT_EQ(fps->getExpandPosition(), core::EP_RIGHT_TOP);
    EXPECT_TRUE(axis->calls.isEmpty());
}

TEST_F(GraphConfig, AForgottenNameDisablesEditingAndApply)
{
    UGraphConfig dialog(&viewer, nullptr);
    // Fetched before the erase; the list is not reloaded, so the entry is still there to be
    // picked.
    QListWidgetItem *fpsItem = item(dialog, "fps");
    viewer.positions.erase(QStringLiteral("fps"));
    emit dialog.graphList()->itemClicked(fpsItem);
    EXPECT_FALSE(dialog.anchorBox()->isEnabled());
    EXPECT_FALSE(dialog.xOffsetEdit()->isEnabled());
    EXPECT_FALSE(dialog.yOffsetEdit()->isEnabled());
    dialog.doApply();
    EXPECT_TRUE(fps->calls.isEmpty());
}

TEST_F(GraphConfig, APositionTheViewerDropsIsNotAppliedTo)
{
    UGraphConfig dialog(&viewer, nullptr);
    emit dialog.graphList()->itemClicked(item(dialog, "axis"));
    std::weak_ptr<uitest::RecordingPosition> watch = axis;
    viewer.positions.erase(QStringLiteral("axis"));
    // The fixture's own reference has to go as well. If the weak pointer then expires, the dialog
    // holds no owning reference either.
    axis.reset();
    ASSERT_TRUE(watch.expired());
    EXPECT_EQ(dialog.selected(), nullptr);
    dialog.doApply(); // must not touch the released position
}

TEST(GraphConfigWithoutViewer, ListsNothing)
{
    UGraphConfig dialog(nullptr, nullptr);
    EXPECT_EQ(dialog.graphList()->count(), 0);
}
