/*
 * Checks the names, numbers, colours and family predicates of design types against fixed tables.
 * The tests of the fixture rely on the shared dental folder for language and skin, and on a
 * notation table loaded once for the suite; the notation type is process-wide state and is set
 * again before each of them. The family test uses neither.
 */
#include "DentalTestFolder.h"
#include "dental/DesignTypeManager.h"
#include "dental/TeethNotation.h"

using dentaltest::DentalFolder;
using design::DesignTypeManager;
using design::TeethNotation;
using T = design::DesignTypeManager::EDesignType;
using core::Color4;

namespace {

class DesignTypeTest : public ::testing::Test
{
protected:
    // The notation file has to be in the template folder before load() is called. The call of
    // instance() also loads the language and skin that the name and colour tests expect.
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(DentalFolder::instance().putTemplateFile("Notation.config", "Notation.config"));
        ASSERT_TRUE(TeethNotation::getInstance()->load());
    }
    // Type 2 is what the default numbers below are written for: design number 32 reads as 48 and
    // 11 as 23. A type left over from another test would change both.
    void SetUp() override { TeethNotation::getInstance()->setNotationType(2); }
};

TEST_F(DesignTypeTest, TypeAndGroupNames)
{
    // The types are held as int so that values without a name can be listed too. Two kinds of
    // failure are kept apart: a known type whose text is absent from the language file gives
    // \"NullValue\", while 17, 18, 256 and -1 give an empty string.
    const std::vector<std::pair<int, const char *>> names = {
        {T::NoneType, "Unknown"},   {T::Coping, "Coping"},        {T::Crown, "Crown"},
        {T::Bridge, "Bridge"},      {T::WaxupPontic, "Wax-up pontic"}, {T::Template, "Template"},
        {T::Inlay, "NullValue"}, // not in the language file
        {17, ""},                   {18, ""},                     {256, ""}, {-1, ""},
    };
    for (const auto &c : names)
        EXPECT_EQ(DesignTypeManager::getDesignTypeName(T(c.first)), QString(c.second)) << c.first;
    using G = DesignTypeManager::EDesignTypeGroup;
    EXPECT_EQ(DesignTypeManager::getDesignTypeGroupName(G::GroupBridge), QString("Bridges"));
    EXPECT_EQ(DesignTypeManager::getDesignTypeGroupName(G::GroupMiss), QString("NullValue"));
    EXPECT_EQ(DesignTypeManager::getDesignTypeGroupName(G(0)), QString());
    EXPECT_EQ(DesignTypeManager::getDesignTypeGroupName(G(7)), QString());
}

// Numbers up to 32 are teeth and go through the notation; higher ones are bridges, counted from
// 33, so 33 gives 1 and 40 gives 8. Zero has no number. In notation 1 the third argument decides
// whether the prefix is put on: U32 or 32.
TEST_F(DesignTypeTest, NumbersOfTeethAndBridges)
{
    EXPECT_EQ(DesignTypeManager::getDesignNumber(33), QString("1"));
    EXPECT_EQ(DesignTypeManager::getDesignNumber(32), QString("48")); // current notation
    EXPECT_EQ(DesignTypeManager::getDesignNumber(32, 1), QString("U32"));
    EXPECT_EQ(DesignTypeManager::getDesignNumber(32, 1, false), QString("32"));
    EXPECT_EQ(DesignTypeManager::getDesignNumber(40, 1, true), QString("8"));
    EXPECT_EQ(DesignTypeManager::getDesignNumber(0), QString());
    EXPECT_EQ(DesignTypeManager::getDesignName(T::Bridge, 34), QString("Bridge 2"));
    EXPECT_EQ(DesignTypeManager::getDesignName(T::Crown, 11), QString("Crown 23"));
    // For the bridge type the name subtracts 32 without a range check: 30 gives -2 and 32 gives 0,
    // where a tooth type would go through the notation.
    EXPECT_EQ(DesignTypeManager::getDesignName(T::Bridge, 30), QString("Bridge -2"));
    EXPECT_EQ(DesignTypeManager::getDesignName(T::Bridge, 32), QString("Bridge 0"));
}

TEST_F(DesignTypeTest, ColoursFromTheSkin)
{
    // Expected for types that get no skin colour, such as the temporary ones, and for values
    // outside the known types. It differs from the opaque white that a missing skin key gives.
    const Color4<float> grey(160 / 255.0f, 160 / 255.0f, 160 / 255.0f, 1);
    struct Case
    {
        int type;
        bool diagram;
        Color4<float> color;
    } cases[] = {
        {T::Coping, false, {1, 0, 0, 1}},       {T::Bridge, false, {1, 0, 0, 1}},
        {T::Bridge, true, {0, 1, 0, 1}},        {T::Crown, false, {0, 0, 1, 1}},
        {T::WaxupPontic, false, {1, 1, 0, 0}},  {T::CrownPontic, false, {1, 1, 0, 0}},
        {T::AnatCoping, false, {0, 1, 1, 1}},   {T::Veneer, false, {0.5f, 0.5f, 0.5f, 1}},
        {T::WaxupAnatCoping, false, {1, 0, 1, 1}}, {T::Template, true, {0.25f, 0.25f, 0.25f, 0.5f}},
        {T::Crown, true, {1, 1, 1, 1}}, // the colour parser's fallback for a missing key
        {T::TempCrown, false, grey},            {T::TempPontic, true, grey},
        {T::NoneType, false, grey},             {17, false, grey},
        {256, false, grey},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + (c.diagram ? " diagram" : ""));
        const Color4<float> got = DesignTypeManager::getDesignTypeColor(T(c.type), c.diagram);
        // Channels are compared one by one with a float tolerance, so a failure names the channel
        // and a value such as 160/255 need not match to the last bit.
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(got[i], c.color[i]) << i;
    }
}

TEST(DesignTypeKindsTest, Families)
{
    // Per type 0..18: none, bridge, inlay, miss, single.
    const char *kinds[] = {
        "N....", "....S", "....S", "...M.", ".B...", "....S", "...M.", "...M.", "..I.S", "..I.S",
        "..I.S", ".....", ".....", ".....", ".....", ".....", ".....", "....S", "....S",
    };
    // A letter stands at its family's position and a dot means no. Type 8 is \"..I.S\", so it must
    // be both inlay and single; type 11 is all dots and belongs to none of the five. The families
    // therefore overlap and do not cover every type.
    for (int type = 0; type <= 18; ++type) {
        SCOPED_TRACE(type);
        const std::string k = kinds[type];
        EXPECT_EQ(DesignTypeManager::isNoneType(T(type)), k[0] == 'N');
        EXPECT_EQ(DesignTypeManager::isBridgeType(T(type)), k[1] == 'B');
        EXPECT_EQ(DesignTypeManager::isInlayType(T(type)), k[2] == 'I');
        EXPECT_EQ(DesignTypeManager::isMissType(T(type)), k[3] == 'M');
        EXPECT_EQ(DesignTypeManager::isSingleType(T(type)), k[4] == 'S');
        EXPECT_FALSE(DesignTypeManager::isPlaceHolderType(T(type)));
    }
    EXPECT_TRUE(DesignTypeManager::isPlaceHolderType(T::PlaceHolderType));
}

} // namespace
