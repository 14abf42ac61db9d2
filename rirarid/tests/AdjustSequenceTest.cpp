// config/sequence.ini: groups by machine kind, positions, ties, values left out or unreadable.
#include "StoreTestSupport.h"
#include "calibration/ZyAdjustSequence.h"
#include "zytest/TempProgramFolder.h"

#include <functional>

using namespace ZyCNC;

namespace {

using Reader = std::function<void(std::vector<int> &)>;

// One row of the table: the file's text, the loader to call, and the step numbers it must give, in
// order.
struct SequenceCase
{
    const char *name;
    const char *ini;
    Reader read;
    std::vector<int> expected;
};

// Failure messages name the case.
inline void PrintTo(const SequenceCase &c, std::ostream *os) { *os << c.name; }

// The returned function keeps axis and type by value and calls the loader later, so the table can
// be built before the file has been written.
Reader full(int axis, int type)
{
    return [=](std::vector<int> &s) { loadAlignSequence(s, axis, type); };
}
Reader fastDisc(int axis, int type)
{
    return [=](std::vector<int> &s) { loadFastDiscSequence(s, axis, type); };
}
Reader fastRing() { return [](std::vector<int> &s) { loadFastRingSequence(s); }; }

} // namespace

class SequenceRead : public StoreFolderTest, public ::testing::WithParamInterface<SequenceCase>
{
};

TEST_P(SequenceRead, GivesTheSteps)
{
    // The file has to be in place before the reader runs, since the loaders read it at the time of
    // the call.
    makeFolder("config");
    writeFile("config/sequence.ini", GetParam().ini);
    std::vector<int> list{99, 98}; // replaced, never appended to
    GetParam().read(list);
    EXPECT_EQ(list, GetParam().expected);
}

// A key's value is its position, and the result lists the keys' step numbers by rising position.
// In these cases mainAxis gives 1, adjustTool 2, ringNoTool 3 and adjustRing 4. At equal positions
// one key stays and the other is dropped: in NegativeAndDecimalAreZero both -3 and 1.5 become 0,
// so mainAxis stays, adjustTool goes, and ringNoTool at 7 follows, giving 1, 3. Positions of 100
// and more drop the key, while 99 still counts. Keys that a group does not use are ignored, such
// as mainAxis under Ring.
INSTANTIATE_TEST_SUITE_P(
    Cases, SequenceRead,
    ::testing::Values(
        SequenceCase{"FiveAxisPositions", "[5Axis]\nmainAxis=0\nadjustTool=1\nadjustJigZ=5\n", full(5, 0),
                     {1, 2, 8}},
        SequenceCase{"TieKeepsTheEarlierKey", "[4Axis]\nmainAxis=3\nbladeAdapter=3\n", full(4, 0), {1}},
        SequenceCase{"HundredAndMoreLeaveOut",
                     "[4Axis]\nmainAxis=100\nadjustTool=250\nringNoTool=99\nadjustRing=2\n", full(4, 0),
                     {4, 3}},
        SequenceCase{"NotANumberIsZero", "[4Axis]\nmainAxis=5\nadjustTool=abc\n", full(4, 0), {2, 1}},
        SequenceCase{"EmptyValueIsZero", "[4Axis]\nmainAxis=5\nadjustTool=\n", full(4, 0), {2, 1}},
        SequenceCase{"NegativeAndDecimalAreZero", "[4Axis]\nmainAxis=-3\nadjustTool=1.5\nringNoTool=7\n",
                     full(4, 0), {1, 3}},
        SequenceCase{"ListValueIsZero", "[4Axis]\nmainAxis=1, 2\nadjustTool=4\n", full(4, 0), {1, 2}},
        SequenceCase{"Type41ReadsOnlyItsGroup", "[41]\nadjustJigX=1\n[4Axis]\nmainAxis=0\n", full(4, 41), {6}},
        SequenceCase{"FourAxisMayListJigB", "[4Axis]\nadjustJigB=0\n", full(4, 0), {10}},
        SequenceCase{"FiveAxisType41ReadsFiveAxis", "[41]\nmainAxis=0\n[5Axis]\nadjustTool=0\n", full(5, 41),
                     {2}},
        SequenceCase{"OneAxisReadsRing", "[Ring]\nadjustTool=4\nmainAxis=1\n[4Axis]\nmainAxis=0\n", full(1, 0),
                     {2}},
        SequenceCase{"OtherAxisCountNone", "[4Axis]\nmainAxis=0\n[5Axis]\nmainAxis=0\n", full(3, 0), {}},
        SequenceCase{"FastRing", "[Fast_Ring]\nadjustRing=0\nmainAxis=1\nadjustJigX=2\n", fastRing(), {4, 1}},
        SequenceCase{"FastDiscFourAxisSkipsJigB", "[Fast_Disc_4Axis]\nadjustJigB=0\nadjustJigZ=1\n",
                     fastDisc(4, 0), {8}},
        SequenceCase{"FastDiscType41", "[Fast_Disc_41]\nadjustABZ=0\n[Fast_Disc_4Axis]\nmainAxis=0\n",
                     fastDisc(4, 41), {11}},
        SequenceCase{"FastDiscFiveAxisReadsJigB", "[Fast_Disc_5Axis]\nadjustJigB=0\nmainAxis=1\n",
                     fastDisc(5, 41), {10, 1}},
        SequenceCase{"VariantValueStaysText", "[4Axis]\nmainAxis=@Variant(\\0\\0\\0\\x41)\nadjustTool=3\n",
                     full(4, 0), {1, 2}},
        SequenceCase{"NotAnIniFile", "\x01\x02garbage=\xff\n[[[", full(4, 0), {}}),
    [](const ::testing::TestParamInfo<SequenceCase> &info) { return std::string(info.param.name); });

class AdjustSequenceTest : public StoreFolderTest {};

TEST_F(AdjustSequenceTest, NoFileGivesEmptyListsForEveryMachineKind)
{
    for (int axis : {1, 4, 5})
        for (int type : {0, 41}) {
            // The lists start with an entry, so the test also proves that a missing file clears
            // them instead of leaving old steps behind.
            std::vector<int> a{1}, b{1}, c{1};
            loadAlignSequence(a, axis, type);
            loadFastRingSequence(b);
            loadFastDiscSequence(c, axis, type);
            EXPECT_TRUE(a.empty() && b.empty() && c.empty()) << axis << " " << type;
        }
}

TEST_F(AdjustSequenceTest, OversizedFileIsNotRead)
{
    makeFolder("config");
    QByteArray ini("[4Axis]\nmainAxis=0\n");
    // The comment's filler alone is as long as the limit, so the group and key in front push the
    // file over it. Those lines are valid and would give step 1, so an empty list can only come
    // from the size check.
    ini += "; " + QByteArray(int(kMaxSequenceFileSize), 'x') + "\n";
    writeFile("config/sequence.ini", ini);
    std::vector<int> list;
    loadAlignSequence(list, 4, 0);
    EXPECT_TRUE(list.empty());
}

TEST_F(AdjustSequenceTest, EditedFileTakesEffectAtTheNextRead)
{
    makeFolder("config");
    writeFile("config/sequence.ini", "[Fast_Ring]\nmainAxis=0\n");
    std::vector<int> list;
    loadFastRingSequence(list);
    EXPECT_EQ(list, std::vector<int>({1}));
    // The new positions 0, 1 and 9 put adjustTool first, then mainAxis, then adjustRing. A loader
    // that kept the first file's content would still return only step 1.
    writeFile("config/sequence.ini", "[Fast_Ring]\nmainAxis=1\nadjustTool=0\nadjustRing=9\n");
    loadFastRingSequence(list);
    EXPECT_EQ(list, std::vector<int>({2, 1, 4}));
}

TEST(AdjustSequenceShipped, InstalledFileOrdersLikeTheBuiltInSequences)
{
    zytest::TempProgramFolder folder;
    // An assertion that ends the test, because without the file every loader returns an empty list
    // and the comparisons below would say nothing useful.
    ASSERT_TRUE(folder.copyResource(QStringLiteral("config/sequence.ini")));
    const std::vector<int> four{1, 5, 3, 2, 4, 11, 9, 6, 7, 8};
    // Differs from the four-axis order only by step 10, which stands just before the final 8.
    const std::vector<int> five{1, 5, 3, 2, 4, 11, 9, 6, 7, 10, 8};
    std::vector<int> list;
    // Both types must give the same four-axis orders, although type 41 is read from groups of its
    // own.
    for (int type : {0, 41}) {
        loadAlignSequence(list, 4, type);
        EXPECT_EQ(list, four) << type;
        loadFastDiscSequence(list, 4, type);
        // The fast disc order is the full one without steps 5, 3 and 4; the five-axis check below
        // follows the same pattern.
        EXPECT_EQ(list, std::vector<int>({1, 2, 11, 9, 6, 7, 8})) << type;
    }
    loadAlignSequence(list, 5, 0);
    EXPECT_EQ(list, five);
    loadFastDiscSequence(list, 5, 0);
    EXPECT_EQ(list, std::vector<int>({1, 2, 11, 9, 6, 7, 10, 8}));
    loadFastRingSequence(list);
    // The fast ring order equals the first five steps of the full order.
    EXPECT_EQ(list, std::vector<int>({1, 5, 3, 2, 4}));
}
