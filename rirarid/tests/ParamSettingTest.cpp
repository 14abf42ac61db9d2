/*
 * Checks how the parameter page moves a machine record into its fields and back. setMachineData()
 * fills the fields from the record, and saveData() writes what they show into the same shared
 * record and derives the G54 work offset from it, so a test reads the result straight from its own
 * pointer. The derivation is also run alone over a table of machine types. The spin boxes have no
 * names of their own and are reached by position, which ties the tests to the order in which the
 * page creates them.
 */
#include "SettingsTestSupport.h"
#include "settings/ZyParamSetting.h"

#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>

using ZyCNC::ZyMachineData;
using ZyCNC::ZyParamSetting;

namespace {

// The spin boxes in creation order: algx, algy, algz, ringZ, ringX, ringY, jigx, jigy, jigz,
// jiga, jigb, HorizontalOffset, yCompensate, clipOffset, jigOffX.
enum { AlgX, AlgY, AlgZ, RingZ, RingX, RingY, JigX, JigY, JigZ, JigA, JigB, HOffset, YComp, Clip, JigOffX };

// A box added to the page needs a place in the enum above, and the counts and value lists of 15
// below must grow with it.
QList<QDoubleSpinBox *> fields(ZyParamSetting &page) { return page.findChildren<QDoubleSpinBox *>(); }
// Each spin box holds a line edit of its own; findChild prefers the closest descendant, so the
// name field is found as long as it lies less deep than those.
QLineEdit *nameEdit(ZyParamSetting &page) { return page.findChild<QLineEdit *>(); }

// The inputs of the derivation come first, then the two results that are calculated: G54X is jigX
// + ringX, with moxue added for type 41 only, and G54Y is jigY + ringY.
struct G54Case
{
    const char *name;
    int machineType;
    float jigX, jigY, jigZ, jigA, jigB, ringX, ringY, moxue;
    float g54X, g54Y;
};

class G54Derivation : public ::testing::TestWithParam<G54Case>
{
};

TEST_P(G54Derivation, FollowsTheJigRingAndType41Offset)
{
    const G54Case &c = GetParam();
    ZyMachineData r;
    r.machineType = c.machineType;
    r.JigX = c.jigX, r.JigY = c.jigY, r.JigZ = c.jigZ, r.JigA = c.jigA, r.JigB = c.jigB;
    r.RingX = c.ringX, r.RingY = c.ringY, r.MoxueOffset = c.moxue;
    ZyParamSetting::deriveWorkOffset(r);
    // X and Y are float sums and are compared with a tolerance; Z, A and B are taken over
    // unchanged and must match exactly.
    EXPECT_FLOAT_EQ(r.G54X, c.g54X);
    EXPECT_FLOAT_EQ(r.G54Y, c.g54Y);
    EXPECT_EQ(r.G54Z, c.jigZ);
    EXPECT_EQ(r.G54A, c.jigA);
    EXPECT_EQ(r.G54B, c.jigB);
}

// With the same inputs type 41 gives 100 + 10 + 25 = 135, types 0 and 42 give 100 + 10 = 110. The
// negative row shows that signs are kept: -20 - 30 - 10 = -60. The names become part of the test
// names, so they hold letters and digits only.
INSTANTIATE_TEST_SUITE_P(
    Table, G54Derivation,
    ::testing::Values(G54Case{"type41", 41, 100, 20, -85, 1, 2, 10, 50, 25, 135, 70},
                      G54Case{"type0", 0, 100, 20, -85, 1, 2, 10, 50, 25, 110, 70},
                      G54Case{"type42", 42, 100, 20, -85, 1, 2, 10, 50, 25, 110, 70},
                      G54Case{"defaults", 0, 107.148f, 27.735f, -85.106f, 0, 0, 9.59f, 54.949f, 25, 116.738f, 82.684f},
                      G54Case{"type41Negative", 41, -20, -5, -150, -180, 180, -30, -40, -10, -60, -45}),
    [](const auto &info) { return std::string(info.param.name); });

class ParamSettingTest : public SettingsTest
{
protected:
    std::shared_ptr<ZyMachineData> record = std::make_shared<ZyMachineData>();
};

// Passing the record to the constructor does not fill the fields: a new record has a RingX of
// 9.59, yet its box still shows 0 here.
TEST_F(ParamSettingTest, BeforeARecordTheFieldsShowTheirInitialValues)
{
    ZyParamSetting page(record);
    const auto boxes = fields(page);
    ASSERT_EQ(boxes.size(), 15);
    for (int i = 0; i < 15; ++i) {
        EXPECT_EQ(boxes[i]->value(), i == JigOffX ? 4.0 : 0.0) << i;
        EXPECT_EQ(boxes[i]->objectName(), "spinForTouch");
        EXPECT_EQ(boxes[i]->decimals(), 3);
    }
    EXPECT_TRUE(nameEdit(page)->text().isEmpty());
    // isHidden() tells whether the page hid the box itself; isVisible() would be false for any
    // box, as the page is never shown.
    EXPECT_FALSE(boxes[JigOffX]->isHidden());
}

TEST_F(ParamSettingTest, LoadClampsAndRoundsAndApplyStoresWhatIsShown)
{
    record->RingZ = -200;
    record->algx = 1.23456f;
    record->machineType = 41;
    ZyParamSetting page(record);
    page.setMachineData(record);
    EXPECT_EQ(fields(page)[RingZ]->value(), -150.0);
    EXPECT_DOUBLE_EQ(fields(page)[AlgX]->value(), 1.235);
    EXPECT_FALSE(fields(page)[JigOffX]->isHidden());
    // Nothing was edited, and still the record changes: -200 becomes the box's lowest value -150,
    // and 1.23456 becomes 1.235 at three decimals.
    page.saveData();
    EXPECT_EQ(record->RingZ, -150.0f);
    EXPECT_EQ(record->algx, 1.235f);
}

TEST_F(ParamSettingTest, ApplyStoresEveryFieldAndTheWorkOffset)
{
    ZyParamSetting page(record);
    page.setMachineData(record);
    // The values follow the enum's order, and the list of stored members below must follow it too.
    // They are exact as floats or convert the same way on both sides, so a plain comparison will
    // do.
    const double values[15] = {1, 2, 3, -4, 5, 6, 100, 20, -85, 7, 8, 0.5, -0.5, 2.5, 25};
    for (int i = 0; i < 15; ++i)
        fields(page)[i]->setValue(values[i]);
    nameEdit(page)->setText("Mill 2");
    page.saveData();
    const ZyMachineData &r = *record;
    const float stored[15] = {r.algx, r.algy, r.algz, r.RingZ, r.RingX, r.RingY, r.JigX, r.JigY,
                              r.JigZ, r.JigA, r.JigB, r.HRot, r.YOffset, r.ClipOffset, r.MoxueOffset};
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(stored[i], float(values[i])) << i;
    EXPECT_EQ(r.Name, "Mill 2");
    // Machine type 0: the hidden jig X offset is stored but not added.
    EXPECT_TRUE(fields(page)[JigOffX]->isHidden());
    // 100 + 5 = 105, without the 25 of the jig X offset; Y is 20 + 6 = 26.
    EXPECT_EQ(r.G54X, 105.0f);
    EXPECT_EQ(r.G54Y, 26.0f);
    EXPECT_EQ(r.G54Z, -85.0f);
}

TEST_F(ParamSettingTest, AnEmptyPointerReloadsFromTheRecordHeld)
{
    ZyParamSetting page(record);
    page.setMachineData(record);
    // The edit is not applied, so the record still has its 9.59 and the reload discards the 1.
    fields(page)[RingX]->setValue(1);
    page.setMachineData(nullptr);
    EXPECT_FLOAT_EQ(float(fields(page)[RingX]->value()), 9.59f);
}

// The name is shown text only: control characters go and it is kept to 64 characters.
TEST_F(ParamSettingTest, TheNameIsStoredWithoutControlCharactersAndAtMost64Long)
{
    ZyParamSetting page(record);
    page.setMachineData(record);
    // Eight characters and 80 x make 88. The field keeps 64, that is the eight and 56 x; without
    // the tab, 0x01 and 0x7f, 61 are stored.
    nameEdit(page)->setText(QStringLiteral("Mill\t2\x01\x7f") + QString(80, 'x'));
    page.saveData();
    // The field takes 64 characters; of those the control characters go.
    EXPECT_EQ(record->Name, QStringLiteral("Mill2") + QString(56, 'x'));
    nameEdit(page)->clear();
    page.saveData();
    EXPECT_TRUE(record->Name.isEmpty());
    // Only the escape character itself goes; the printable rest of the sequence stays.
    EXPECT_EQ(ZyParamSetting::cleanName(QStringLiteral("a\nb\rc\x1b[2J")), "abc[2J");
    EXPECT_EQ(ZyParamSetting::cleanName(QString(100, QChar(0x00e9))).size(), 64);
    // The last sign takes two UTF-16 units, which makes 65; cutting at 64 would leave half of it,
    // so it is dropped whole.
    EXPECT_EQ(ZyParamSetting::cleanName(QString(63, 'a') + QString::fromUtf8("\xF0\x9F\x94\xA7")), QString(63, 'a'));
}

TEST_F(ParamSettingTest, WithoutARecordApplyStoresNothing)
{
    ZyParamSetting page(nullptr);
    page.setMachineData(nullptr);
    page.saveData(); // nothing to crash on
    SUCCEED();
}

} // namespace
