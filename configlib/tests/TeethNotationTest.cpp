/*
 * Tests a reader of XML item lists and a table of tooth numbering built on such a file, followed
 * by static rules on how teeth relate to each other. The tests place fixture files in one shared
 * template folder, load a reader and then query it; most of the queries need a successful load
 * first. Damaged files must fail with a log line. The relation tests need no file at all.
 */
#include "DentalTestFolder.h"
#include "dental/ConfigParserBase.h"
#include "dental/TeethNotation.h"
#include "zytest/DeepXml.h"
#include "zytest/MessageCapture.h"
#include <memory>

using dentaltest::DentalFolder;
using design::TeethNotation;

namespace {

// A reader of the list layout with nothing of its own.
class ItemsParser : public ConfigParserBase
{
public:
    // Sets the base class's file name and accepted version directly; nothing is read until load is
    // called.
    explicit ItemsParser(const QString &fileName, int version = 1)
    {
        m_configFileName = fileName;
        m_acceptedVersion = version;
    }
    // Makes the base class's loaded flag visible to the tests.
    bool loaded() const { return m_loaded; }
};

// Gives an empty string for a null element or a missing attribute, so a failed lookup compares
// equal to "".
QString valueOf(const QDomElement &e)
{
    return e.attribute("Value");
}

} // namespace

TEST(ConfigParserBaseTest, ItemsByIdDefaultAndOrder)
{
    ASSERT_TRUE(DentalFolder::instance().putTemplateFile("Items.config", "Items.config"));
    ItemsParser parser("Items.config");
    ASSERT_TRUE(parser.load());

    std::vector<QDomElement> items;
    parser.getObjectList(items);
    QStringList values;
    // An item without an id is still part of the list, in its place between the others.
    for (const QDomElement &e : items)
        values << valueOf(e);
    EXPECT_EQ(values, QStringList({"1", "noid", "2", "3", "4"})); // only Object, document order

    QDomElement e;
    // Ids are compared exactly, so "B" is not "b". The empty id is a valid question and finds the
    // item that has no id.
    struct Case
    {
        const char *id;
        bool found;
        const char *value;
    } cases[] = {
        {"a", true, "1"}, {"b", true, "2"}, // the first of duplicate ids wins
        {"B", true, "4"}, {"", true, "noid"}, {"c", false, ""}, {"x", false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        // Cleared for each row, so that an element found earlier cannot pass as the result of a
        // failed lookup.
        e = QDomElement();
        EXPECT_EQ(parser.getItem(c.id, e), c.found);
        EXPECT_EQ(valueOf(e), QString(c.value));
    }
    QString id;
    EXPECT_TRUE(parser.getDefaultItemID(id));
    EXPECT_EQ(id, QString("b")); // of the first List
    // Joins the two lookups: the default id "b" is taken from the list and then resolved to the
    // first item with that id, whose value is 2.
    ASSERT_TRUE(parser.getDefaultItem(e));
    EXPECT_EQ(valueOf(e), QString("2"));
    QDomElement list;
    EXPECT_TRUE(parser.getListElement(list));
    EXPECT_EQ(list.attribute("DefaultItemID"), QString("b"));
}

TEST(ConfigParserBaseTest, EmptyDefaultIdFindsNoDefault)
{
    ASSERT_TRUE(DentalFolder::instance().putTemplateFile("Empty.config", "ItemsEmptyDefault.config"));
    ItemsParser parser("Empty.config", 5); // no version attribute: any expected version loads
    ASSERT_TRUE(parser.load());
    // Filled beforehand to show that a failed call also empties the output.
    QString id = "stale";
    QDomElement e;
    EXPECT_FALSE(parser.getDefaultItemID(id));
    EXPECT_TRUE(id.isEmpty());
    EXPECT_FALSE(parser.getDefaultItem(e));
    EXPECT_TRUE(e.isNull());
    // The same empty id does find an item when asked directly. Only as a default does it mean that
    // there is none.
    EXPECT_TRUE(parser.getItem("", e));
}

TEST(ConfigParserBaseTest, ReadOnceThenServedFromMemory)
{
    DentalFolder &dental = DentalFolder::instance();
    ASSERT_TRUE(dental.putTemplateFile("Once.config", "Items.config"));
    // Version 3 is expected and the file counts as version 0, which is accepted.
    ItemsParser parser("Once.config", 3); // root version 0
    ASSERT_TRUE(parser.load());
    // With the file gone, the second load can only succeed from the document in memory.
    ASSERT_TRUE(dental.removeTemplateFile("Once.config"));
    EXPECT_TRUE(parser.load());
    QDomElement e;
    EXPECT_TRUE(parser.getItem("a", e));
    // The copy takes over the loaded flag and the document, so it answers without a load of its
    // own.
    ItemsParser copy(parser);
    EXPECT_TRUE(copy.loaded());
    EXPECT_TRUE(copy.getItem("b", e));
}

TEST(ConfigParserBaseTest, QueriesWithoutListAndSaveWithoutFile)
{
    // This reader is never loaded, and its file does not exist.
    ItemsParser parser("Never.config");
    // Starts with three null elements, so the check for an empty list proves that old content is
    // removed.
    std::vector<QDomElement> items(3);
    QDomElement e;
    QString id = "x";
    parser.getObjectList(items);
    EXPECT_TRUE(items.empty());
    EXPECT_FALSE(parser.getListElement(e));
    EXPECT_FALSE(parser.getItem("a", e));
    EXPECT_FALSE(parser.getDefaultItemID(id));
    EXPECT_TRUE(id.isEmpty());
    // Saving with nothing loaded reports success but creates no file.
    EXPECT_TRUE(parser.save());
    EXPECT_FALSE(DentalFolder::instance().folder().exists("Resource/template/Never.config"));
}

// Files that do not load: each fails with a log line and leaves the reader unloaded.
struct BadFile
{
    // Also becomes the last part of the test's name.
    const char *name;
    QByteArray bytes; // empty: no file at all
    // A part of the expected log line, not the whole of it.
    const char *log;
};

class ConfigParserBadFileTest : public ::testing::TestWithParam<BadFile>
{
};

TEST_P(ConfigParserBadFileTest, FailsWithALogLine)
{
    const BadFile &c = GetParam();
    DentalFolder &dental = DentalFolder::instance();
    // The folder is shared between the cases, so a Bad.config left by an earlier one would spoil
    // the Missing case.
    dental.removeTemplateFile("Bad.config");
    if (!c.bytes.isEmpty()) {
        ASSERT_TRUE(dental.putTemplateBytes("Bad.config", c.bytes));
    }
    // Created before load, so that the message written during the call is caught.
    zytest::MessageCapture capture;
    ItemsParser parser("Bad.config");
    EXPECT_FALSE(parser.load());
    EXPECT_FALSE(parser.loaded());
    EXPECT_TRUE(capture.contains(c.log)) << capture.lines().join("\n").toStdString();
}

// The Binary row passes a length of 6 because its text begins with a zero byte, at which a
// QByteArray built without a length would stop. NewerVersion is well formed and fails only because
// 2 is above the accepted version 1.
INSTANTIATE_TEST_SUITE_P(
    Files, ConfigParserBadFileTest,
    ::testing::Values(
        BadFile{"Missing", QByteArray(), "Bad.config : file not found."},
        BadFile{"Malformed", "<Materials version=\"1\"><List>", "read fail"},
        BadFile{"Binary", QByteArray("\x00\xff\xfe<a>", 6), "read fail"},
        BadFile{"NestedTooDeep", zytest::deeplyNestedXml(), "read fail"},
        BadFile{"NewerVersion", "<Materials version=\"2\"><List/></Materials>",
                "Bad.config : version error."}),
    [](const ::testing::TestParamInfo<BadFile> &info) { return std::string(info.param.name); });

namespace design {

// Supplies tables separate from the singleton, so a type set or a file loaded in one test does not
// carry over to the next.
class TeethNotationTest : public ::testing::Test
{
protected:
    // A separate table of the process-wide kind, reading the fixture as Notation.config.
    static std::shared_ptr<TeethNotation> notation(const QString &fixture)
    {
        // Each call overwrites the same Notation.config, so a table must be loaded before another
        // one is asked for.
        EXPECT_TRUE(DentalFolder::instance().putTemplateFile("Notation.config", fixture));
        // The table is created and deleted by code written inside this class, which is why
        // shared_ptr gets its own deleter. The caller still has to call load.
        return std::shared_ptr<TeethNotation>(new TeethNotation, [](TeethNotation *t) { delete t; });
    }
};

} // namespace design

using design::TeethNotationTest;

TEST_F(TeethNotationTest, SingletonIsMadeOnce)
{
    EXPECT_EQ(TeethNotation::getInstance(), TeethNotation::getInstance());
}

TEST_F(TeethNotationTest, LoadsNotationsFirstOfAnIdWins)
{
    auto table = notation("Notation.config");
    ASSERT_TRUE(table->load());
    // When the list names no default, type 1 is the current one.
    EXPECT_EQ(table->getNotationType(), 1); // no Default
    const auto &list = table->getNotationList();
    ASSERT_EQ(list.size(), 3u); // 1, 2 and 3; "notation" is no Notation, the second 2 is dropped
    // "F" belongs to the first notation with id 2; the later duplicate does not replace it.
    EXPECT_EQ(list.at(2)->shortText, QString("F"));
    EXPECT_EQ(table->getNotationName(1), QString("Universal(U)"));   // not translated
    EXPECT_EQ(table->getNotationName(2), QString("Two-digit(F)"));   // "Tooth.FDI"
    EXPECT_EQ(table->getNotationName(3), QString("NullValue()"));    // no translation, no Short
    // An unknown type gives an empty name, unlike type 3, which exists but has no translation.
    EXPECT_EQ(table->getNotationName(4), QString());

    // Teeth start at the first Tooth; the element past the 32nd is ignored.
    EXPECT_EQ(table->getToothNumber(1, 2, false), QString("18"));
    EXPECT_EQ(table->getToothNumber(32, 2, false), QString("48"));
    // The arrays count from 0, so tooth 32 is at position 31. In this notation the index is the
    // tooth number plus 100.
    EXPECT_EQ(list.at(2)->indexes[31], 132);
    // Missing attributes: empty label, index 0; elements after the first Tooth count whatever
    // their tag.
    const design::NotationData &palmer = *list.at(3);
    EXPECT_EQ(palmer.labels[0], QString());
    EXPECT_EQ(palmer.indexes[0], 7);
    EXPECT_EQ(palmer.labels[1], QString("X"));
    EXPECT_EQ(palmer.indexes[1], 0);
    EXPECT_EQ(palmer.labels[2], QString("Y"));
    EXPECT_EQ(palmer.labels[3], QString());

    EXPECT_TRUE(table->load()); // rebuilt from the document in memory
    // Still 3 and not 6: loading again replaces the entries.
    EXPECT_EQ(table->getNotationList().size(), 3u);
}

TEST_F(TeethNotationTest, ToothNumbersAndIndexes)
{
    auto table = notation("Notation.config");
    ASSERT_TRUE(table->load());
    // Teeth run from 1 to 32. With the short text asked for, "U" and "8" join to "U8"; for 0 or 33
    // the result is empty, without even the prefix.
    struct Case
    {
        quint64 tooth;
        int notation;
        bool withShort;
        const char *label;
    } cases[] = {
        {8, 1, false, "8"},   {8, 1, true, "U8"},   {9, 2, true, "F21"}, {17, 2, false, "38"},
        {0, 1, false, ""},    {33, 1, true, ""},    {0, 2, true, ""},    {33, 2, false, ""},
        {5, 7, true, ""}, // notation not loaded
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tooth);
        EXPECT_EQ(table->getToothNumber(c.tooth, c.notation, c.withShort), QString(c.label));
    }
    // Without a notation argument the current type is used, here 1.
    EXPECT_EQ(table->getToothNumber(12, true), QString("U12"));
    // getToothId turns a notation's index into a tooth number and getToothIndex goes the other
    // way. Type 1 maps 12 to 12; both answer -1 when nothing matches.
    EXPECT_EQ(table->getToothId(12), 12);
    EXPECT_EQ(table->getToothIndex(12), 12);
    EXPECT_EQ(table->getToothId(0), -1);
    EXPECT_EQ(table->getToothIndex(0), -1);
    EXPECT_EQ(table->getToothIndex(33), -1);

    table->setNotationType(2);
    EXPECT_EQ(table->getToothNumber(1, false), QString("18"));
    // The current type now decides the mapping: index 103 belongs to tooth 3, and tooth 3 gives
    // 103 back.
    EXPECT_EQ(table->getToothId(103), 3);
    EXPECT_EQ(table->getToothIndex(3), 103);
    EXPECT_EQ(table->getToothId(999), -1);

    // The setter takes a type that was not loaded; the lookups then answer with an empty label or
    // -1.
    table->setNotationType(9); // not in the file
    EXPECT_EQ(table->getToothNumber(1, true), QString());
    EXPECT_EQ(table->getToothId(1), -1);
    EXPECT_EQ(table->getToothIndex(1), -1);
}

TEST_F(TeethNotationTest, DefaultOfTheListBecomesCurrent)
{
    auto table = notation("NotationDefault2.config"); // no version attribute
    ASSERT_TRUE(table->load());
    // The default named in the file replaces the initial type, so tooth 16 reads "28" without a
    // call to setNotationType.
    EXPECT_EQ(table->getNotationType(), 2);
    EXPECT_EQ(table->getToothNumber(16, false), QString("28"));
}

struct BadNotation
{
    const char *name;
    const char *fixture;
    // Expected exactly once, so a failure must not be reported twice.
    const char *log;
};

class TeethNotationBadFileTest : public TeethNotationTest,
                                 public ::testing::WithParamInterface<BadNotation>
{
};

TEST_P(TeethNotationBadFileTest, FailsAndKeepsAnEmptyTable)
{
    const BadNotation &c = GetParam();
    // Only places the file and creates the table; the failing load comes after capturing has
    // begun.
    auto table = notation(c.fixture);
    zytest::MessageCapture capture;
    EXPECT_FALSE(table->load());
    EXPECT_TRUE(table->getNotationList().empty());
    // A failed load leaves lookups usable: they answer as for an unknown notation.
    EXPECT_EQ(table->getToothNumber(1, false), QString());
    EXPECT_EQ(capture.count(c.log), 1) << capture.lines().join("\n").toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Files, TeethNotationBadFileTest,
    ::testing::Values(BadNotation{"NewerVersion", "NotationVersion2.config",
                                  "Notation.config : version error."},
                      BadNotation{"WrongRoot", "NotationWrongRoot.config",
                                  "Notation.config : no List element."}),
    [](const ::testing::TestParamInfo<BadNotation> &info) { return std::string(info.param.name); });

TEST(TeethRelationsTest, JawAndToothType)
{
    using J = TeethNotation::JawType;
    using T = TeethNotation::ToothType;
    // The limits are tested on both sides: 16 is the last upper tooth, 17 the first lower one, and
    // 33 belongs to no jaw. 0 counts as upper.
    const std::vector<std::pair<quint64, J>> jaws = {
        {0, J::UpperJaw}, {1, J::UpperJaw}, {16, J::UpperJaw}, {17, J::LowerJaw},
        {32, J::LowerJaw}, {33, J::NoJaw}, {1000, J::NoJaw}};
    for (const auto &c : jaws)
        EXPECT_EQ(TeethNotation::checkToothJawType(c.first), c.second) << c.first;
    // Tooth ids 1..32 in order, then 0 and 33.
    const char types[] = "44433210012334444443321001233444";
    for (quint64 id = 1; id <= 32; ++id)
        EXPECT_EQ(TeethNotation::getToothType(id), T(types[id - 1] - '0')) << id;
    // Numbers outside 1 to 32 fall back to Molar, so the type alone does not show that a tooth
    // number is valid.
    EXPECT_EQ(TeethNotation::getToothType(0), T::Molar);
    EXPECT_EQ(TeethNotation::getToothType(33), T::Molar);
}

TEST(TeethRelationsTest, PairOppositeAndNeighbours)
{
    // The pair is the mirror tooth in the same jaw: 17 minus the number above, 49 minus it below,
    // so 8 gives 9 and 24 gives 25. The opposite is 33 minus the number, so 8 gives 25. Of the
    // neighbours the higher comes first, as 9 and 7 for tooth 8; at the end of a jaw the only
    // neighbour takes the first place and -1 the second.
    struct Case
    {
        int tooth, pair, opposite, adjacentFirst, adjacentSecond;
    } cases[] = {
        {0, -1, -1, -1, -1},  {1, 16, 32, 2, -1},  {8, 9, 25, 9, 7},    {9, 8, 24, 10, 8},
        {16, 1, 17, 15, -1},  {17, 32, 16, 18, -1}, {24, 25, 9, 25, 23}, {25, 24, 8, 26, 24},
        {32, 17, 1, 31, -1},  {33, -1, -1, -1, -1}, {-4, -1, -1, -1, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tooth);
        EXPECT_EQ(TeethNotation::getPairNumber(c.tooth), c.pair);
        EXPECT_EQ(TeethNotation::getOppositeNumber(c.tooth), c.opposite);
        // Starts at 0, which is no expected result, so both outputs must be written even when the
        // tooth is invalid.
        int first = 0, second = 0;
        TeethNotation::getAdjacentNumber(c.tooth, first, second);
        EXPECT_EQ(first, c.adjacentFirst);
        EXPECT_EQ(second, c.adjacentSecond);
    }
}

TEST(TeethRelationsTest, BridgeNeighbours)
{
    // The ends may come in either order: 5-3 and 3-5 both give 2 and 6, the lower neighbour first.
    // At a jaw's end the missing side keeps its place, so 17-20 gives -1 and 21. A range across
    // both jaws, such as 15-18, or with an invalid end gives -1 twice. A single tooth follows the
    // neighbour rule instead, higher first: 8-8 gives 9 and 7.
    struct Case
    {
        int first, last, outFirst, outSecond;
    } cases[] = {
        {5, 3, 2, 6},     {3, 5, 2, 6},      {1, 16, -1, -1}, {15, 18, -1, -1}, {17, 20, -1, 21},
        {29, 32, 28, -1}, {8, 8, 9, 7},      {16, 16, 15, -1}, {0, 0, -1, -1},  {33, 33, -1, -1},
        {0, 3, -1, -1},    {1, 2, -1, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + "-" + std::to_string(c.last));
        int first = 0, second = 0;
        TeethNotation::getBridgeAdjacentNumber(c.first, c.last, first, second);
        EXPECT_EQ(first, c.outFirst);
        EXPECT_EQ(second, c.outSecond);
    }
}
