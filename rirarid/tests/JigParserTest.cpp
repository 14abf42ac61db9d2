// Jig-centre files: the range test, missing members, wrong types (unreadable, never a throw).
#include "StoreTestSupport.h"
#include "calibration/ZyCNCJigParser.h"
#include "zytest/TempProgramFolder.h"

#include <cmath>

using ZyCNC::JigCenterData;
using ZyCNC::ZyCNCJigParser;

namespace {

// Besides the three ranges it holds a comment and an unknown member, neither of which may make the
// file unreadable. The Z range lies wholly below zero, so an unread Z would show up as a failure.
const char *kRanges = R"({
  // comments are allowed
  "JigX": {"min": -2, "max": 2},
  "JigY": {"min": -1.5, "max": 1.5},
  "JigZ": {"min": -90, "max": -80},
  "Other": [1, 2]
})";

// One input and its expected result. The limits count only when readable is true; the Y limits are
// not among them.
struct JigCase
{
    const char *name;
    const char *json;
    bool readable;
    float minX, maxX, minZ, maxZ;
};

// Failure messages name the case.
inline void PrintTo(const JigCase &c, std::ostream *os) { *os << c.name; }

} // namespace

class JigParserTest : public StoreFolderTest
{
protected:
    // The file is written before the parser is built, since a parser made for a missing path stays
    // without one. lastError() is fetched after the read, and only if the caller wants it.
    std::shared_ptr<JigCenterData> read(const QByteArray &json, QString *error = nullptr)
    {
        writeFile("jig.json", json);
        ZyCNCJigParser parser(path("jig.json"));
        auto data = parser.getJigData();
        if (error)
            *error = parser.lastError();
        return data;
    }
};

TEST_F(JigParserTest, LimitsAreInclusive)
{
    const auto d = read(kRanges);
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->isInRange(2, 0, -85));
    EXPECT_TRUE(d->isInRange(-2, -1.5f, -90));
    EXPECT_FALSE(d->isInRange(2.001f, 0, -85));
    EXPECT_FALSE(d->isInRange(0, 0, -79.9f));
    // NaN compares false with everything, so the range test has to demand that the value lies
    // inside; asking whether it lies outside would let NaN through.
    EXPECT_FALSE(d->isInRange(NAN, 0, -85));
}

TEST_F(JigParserTest, UnfilledRecordAcceptsOnlyOrigin)
{
    // All limits start at zero, so each axis accepts just 0.
    const JigCenterData d;
    EXPECT_TRUE(d.isInRange(0, 0, 0));
    EXPECT_FALSE(d.isInRange(0, 0, 0.001f));
}

TEST_F(JigParserTest, PathMissingAtConstructionStaysNull)
{
    // Built before the file exists: the parser drops the path then, and writing the file
    // afterwards does not bring it back.
    ZyCNCJigParser parser(path("later.json"));
    writeFile("later.json", kRanges);
    EXPECT_FALSE(parser.getJigData());
    EXPECT_TRUE(parser.path().isEmpty());
}

TEST_F(JigParserTest, ReadAfreshEveryCall)
{
    writeFile("jig.json", kRanges);
    ZyCNCJigParser parser(path("jig.json"));
    ASSERT_TRUE(parser.getJigData());
    // The same parser object must notice the new content, so a result kept from the first call
    // would fail here.
    writeFile("jig.json", "not json");
    EXPECT_FALSE(parser.getJigData());
}

TEST_F(JigParserTest, WrongTypeSaysWhy)
{
    QString error;
    // The text "1" is not converted to a number.
    EXPECT_FALSE(read(R"({"JigX": {"min": "1", "max": 2}})", &error));
    EXPECT_TRUE(error.contains(QLatin1String("wrong type"))) << qPrintable(error);
}

TEST_F(JigParserTest, NestingPastTheParsersLimitIsUnreadable)
{
    // The brackets balance, so this is well-formed JSON that fails on its depth alone. It has to
    // come back as an error, not as an exception or an exhausted stack.
    const QByteArray deep = "{\"JigX\":" + QByteArray(5000, '[') + QByteArray(5000, ']') + "}";
    QString error;
    std::shared_ptr<JigCenterData> d;
    ASSERT_NO_THROW(d = read(deep, &error));
    EXPECT_FALSE(d);
    EXPECT_TRUE(error.startsWith(QLatin1String("not JSON"))) << qPrintable(error);
}

class JigFiles : public JigParserTest, public ::testing::WithParamInterface<JigCase> {};

TEST_P(JigFiles, Read)
{
    const JigCase &c = GetParam();
    std::shared_ptr<JigCenterData> d;
    // Malformed input must give a null pointer, never an exception, and this holds for every case
    // in the table.
    ASSERT_NO_THROW(d = read(c.json));
    ASSERT_EQ(bool(d), c.readable);
    // An unreadable case has no record to compare.
    if (!d)
        return;
    EXPECT_FLOAT_EQ(d->minX, c.minX);
    EXPECT_FLOAT_EQ(d->maxX, c.maxX);
    EXPECT_FLOAT_EQ(d->minZ, c.minZ);
    EXPECT_FLOAT_EQ(d->maxZ, c.maxZ);
}

// Missing and null members count as 0 and booleans as 0 or 1: {"min":-2} alone gives the range -2
// to 0. Text, arrays and objects in place of a number, or a range that is no object, make the
// whole file unreadable. The last argument names each test after its case.
INSTANTIATE_TEST_SUITE_P(
    Cases, JigFiles,
    ::testing::Values(
        JigCase{"Decimals", R"({"JigX":{"min":-2.25,"max":2.5},"JigZ":{"min":-90,"max":-80}})", true, -2.25f,
                2.5f, -90, -80},
        JigCase{"MissingJigZIsZero", R"({"JigX":{"min":-2,"max":2}})", true, -2, 2, 0, 0},
        JigCase{"MissingMaxIsZero", R"({"JigX":{"min":-2}})", true, -2, 0, 0, 0},
        JigCase{"NullMemberIsZero", R"({"JigX":null,"JigZ":{"min":null,"max":-80}})", true, 0, 0, 0, -80},
        JigCase{"BoolsAreOneAndZero", R"({"JigX":{"min":false,"max":true}})", true, 0, 1, 0, 0},
        JigCase{"EmptyObject", "{}", true, 0, 0, 0, 0},
        JigCase{"TextLimit", R"({"JigX":{"min":"-2","max":2}})", false, 0, 0, 0, 0},
        JigCase{"ArrayLimit", R"({"JigY":{"min":[1],"max":2}})", false, 0, 0, 0, 0},
        JigCase{"ObjectLimit", R"({"JigZ":{"min":{},"max":2}})", false, 0, 0, 0, 0},
        JigCase{"RangeNotAnObject", R"({"JigX":5})", false, 0, 0, 0, 0},
        JigCase{"RangeIsArray", R"({"JigX":[-2,2]})", false, 0, 0, 0, 0},
        JigCase{"TopIsArray", R"([{"JigX":{"min":1,"max":2}}])", false, 0, 0, 0, 0},
        JigCase{"TopIsNumber", "42", false, 0, 0, 0, 0},
        JigCase{"NotJson", "JigX: min -2", false, 0, 0, 0, 0},
        JigCase{"Truncated", R"({"JigX":{"min":-2,)", false, 0, 0, 0, 0},
        JigCase{"Empty", "", false, 0, 0, 0, 0}),
    [](const ::testing::TestParamInfo<JigCase> &info) { return std::string(info.param.name); });

TEST(JigParserShipped, InstalledFilesAreReadable)
{
    zytest::TempProgramFolder folder;
    for (const char *name : {"MachineType41.json", "MachineType4x.json", "MachineType5x.json"}) {
        const QString relative = QStringLiteral("config/JigCenter/") + QLatin1String(name);
        // Copied into the temporary folder before the parser is built, which needs the file to
        // exist by then.
        ASSERT_TRUE(folder.copyResource(relative)) << name;
        // The parser is a temporary; the shared pointer keeps the record alive after it has gone.
        const auto d = ZyCNCJigParser(folder.filePath(relative)).getJigData();
        ASSERT_TRUE(d) << name;
        // The simulator's default jig lies inside.
        EXPECT_TRUE(d->isInRange(94.498f, 28.15f, -81.175f)) << name;
    }
}
