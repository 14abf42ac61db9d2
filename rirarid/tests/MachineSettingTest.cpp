/*
 * Drives the machine settings page through its real widgets and checks what passes between them
 * and the shared machine record. Building the page with a record does not fill the fields;
 * setMachineData does that, and saveData writes them back. The tests pick widgets by their
 * position in findChildren, so the enums below must stay in step with the order in which the page
 * creates them.
 */
#include "SettingsTestSupport.h"
#include "settings/ZyMachineSetting.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSignalSpy>

using ZyCNC::ZyMachineData;
using ZyCNC::ZyMachineSetting;

namespace {

// Spin boxes in creation order: toolRadiu, jigStep, toolCount, machineType, pinRadiu,
// toolChangeFastSpeed, toolChangeSlowSpeed, toolChangeFastDown, backToolId, machineAxis,
// adjustToolId, jigInvertStep, tool number.
enum { ToolRadiu, JigStep, ToolCount, MachineType, PinRadiu, Fast, Slow, FastDown, BackTool, Axis, AdjustTool,
       JigInvert, ToolNumber };
// Check boxes: horizontalCompensate, useJigAdjust, enableYCompensate, disableSafeDoorCheck,
// disableNePresChecking, enableAdjustChecking, enableWorkFinishedMsg.
enum { HComp, UseJig, YComp, Door, NePres, AdjustCheck, Finished };

class MachineSettingTest : public SettingsTest
{
protected:
    static QList<QDoubleSpinBox *> spins(ZyMachineSetting &page) { return page.findChildren<QDoubleSpinBox *>(); }
    static QList<QCheckBox *> checks(ZyMachineSetting &page) { return page.findChildren<QCheckBox *>(); }
    // Finds a button by its caption in the current language, looked up from the key, and gives
    // nullptr when no caption matches.
    static QPushButton *button(ZyMachineSetting &page, const char *key)
    {
        for (auto *b : page.findChildren<QPushButton *>())
            if (b->text() == text(key, "RIRArid"))
                return b;
        return nullptr;
    }
    // Shared with the page, so a test can change it behind the page's back and see what saveData
    // leaves alone.
    std::shared_ptr<ZyMachineData> record = std::make_shared<ZyMachineData>();
};

TEST_F(MachineSettingTest, BeforeARecordTheFieldsShowTheirInitialValues)
{
    ZyMachineSetting page(record);
    // A widget added to the page shifts the indices, so the count is checked before they are used.
    ASSERT_EQ(spins(page).size(), 13);
    for (int i = 0; i < 13; ++i) {
        // The record already says 4 axes here, yet the field shows 1, because setMachineData has
        // not been called.
        const double expected = i == Axis ? 1 : i == JigInvert ? 4.0 : i == ToolNumber ? 1 : 0;
        EXPECT_EQ(spins(page)[i]->value(), expected) << i;
    }
    for (auto *c : checks(page))
        EXPECT_FALSE(c->isChecked());
    EXPECT_EQ(spins(page)[ToolNumber]->maximum(), 16);
}

TEST_F(MachineSettingTest, LoadsTheRecordAndStoresTheFieldsBack)
{
    record->ToolCount = 8;
    // 0 is not an axis count the field can show: it loads as 1, and saving then stores 1 in the
    // record.
    record->Axis = 0;
    record->machineType = 41;
    ZyMachineSetting page(record);
    page.setMachineData(record);
    EXPECT_EQ(spins(page)[Axis]->value(), 1);
    EXPECT_EQ(spins(page)[ToolNumber]->maximum(), 8);
    EXPECT_TRUE(checks(page)[HComp]->isChecked());
    EXPECT_TRUE(checks(page)[Finished]->isChecked());
    checks(page)[HComp]->setChecked(false);
    checks(page)[Door]->setChecked(true);
    spins(page)[JigInvert]->setValue(-2.5);
    spins(page)[BackTool]->setValue(6);
    // Changed after loading and not among the listed fields. A save that wrote back a copy taken
    // at load time would lose the 0.7.
    record->HRot = 0.7f;
    page.saveData();
    EXPECT_EQ(record->Axis, 1);
    EXPECT_FALSE(record->enableHComp);
    EXPECT_TRUE(record->DisableDoorProtect);
    EXPECT_EQ(record->JigInvertStep, -2.5f);
    EXPECT_EQ(record->BackToolId, 6);
    EXPECT_EQ(record->machineType, 41);
    EXPECT_EQ(record->ToolCount, 8);
    EXPECT_EQ(record->HRot, 0.7f);
}

TEST_F(MachineSettingTest, AnEmptyPointerKeepsEveryFieldAndItsEdits)
{
    ZyMachineSetting page(record);
    page.setMachineData(record);
    spins(page)[PinRadiu]->setValue(7);
    // A null record must not reset the form, so the 7 typed above stays.
    page.setMachineData(nullptr);
    EXPECT_EQ(spins(page)[PinRadiu]->value(), 7);
}

TEST_F(MachineSettingTest, ClampAndPutBackAskForTheToolNumber)
{
    record->ToolCount = 8;
    ZyMachineSetting page(record);
    page.setMachineData(record);
    QSignalSpy spy(&page, SIGNAL(sinkTool(int, bool)));
    // The record's ToolCount of 8 became the maximum, so the spin box turns 12 into 8 and both
    // signals carry 8.
    spins(page)[ToolNumber]->setValue(12);
    button(page, "clipTool")->click();
    button(page, "openTool")->click();
    ASSERT_EQ(spy.size(), 2);
    EXPECT_EQ(spy[0], (QList<QVariant>{8, false}));
    EXPECT_EQ(spy[1], (QList<QVariant>{8, true}));
}

TEST_F(MachineSettingTest, WithoutARecordTheButtonsStillAskAndApplyStoresNothing)
{
    ZyMachineSetting page(nullptr);
    QSignalSpy spy(&page, SIGNAL(sinkTool(int, bool)));
    button(page, "openTool")->click();
    ASSERT_EQ(spy.size(), 1);
    // With no record the tool number is still at its initial 1.
    EXPECT_EQ(spy[0], (QList<QVariant>{1, true}));
    // Has no expectation of its own: the test passes if saving without a record simply returns.
    page.saveData();
}

} // namespace
