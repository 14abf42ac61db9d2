/*
 * Checks how G-code macros are read from a JSON file picked by axis count and machine type, and
 * how their identifiers become step codes in three lists: align, fast ring and fast disc. It also
 * covers the material and cleaning texts with their defaults. parserOn writes the JSON and then
 * builds a four-axis parser on it. Fast ring, fast disc, material and cleaning are read from the
 * file when asked for, so one test can swap the file under a living parser.
 */
#include "StoreTestSupport.h"
#include "calibration/ZyCNCJigParser.h"
#include "machinestore/ZyCNCParser.h"

#include <string>
#include <utility>

using ZyCNC::ZyCNCParser;
using ZyCNC::ZyGCodeMacro;

namespace {

// Keeps order and duplicates, so a comparison checks both along with code and content.
std::vector<std::pair<int, QString>> flat(const std::vector<ZyGCodeMacro> &list)
{
    std::vector<std::pair<int, QString>> out;
    for (const ZyGCodeMacro &m : list)
        out.emplace_back(m.code, m.content);
    return out;
}

using Flat = std::vector<std::pair<int, QString>>;

// Mixes usable entries with ones to be passed over: an unknown identifier, a numeric one and an
// entry without any. Three usable entries remain, two of them with the same identifier. The key
// really is spelled "meterial".
const char *kGood = R"({
  // comments are allowed
  "macros": [
    {"id": "000000050002", "content": "G0 X#1"},
    {"id": "999", "content": "never"},
    {"id": "000000050008", "content": "G0 A#2"},
    {"id": 50001, "content": "number id"},
    {"content": "no id"},
    {"id": "000000050002", "content": "again"}
  ],
  "meterial": {"code": "G90 G1 G53 A-30 F500\n"},
  "clean": {"code": "M8\n", "chiefAxis": "M3 S1000\n"},
  "other": [1, 2, 3]
})";

} // namespace

class MacroParserTest : public StoreFolderTest
{
protected:
    void SetUp() override
    {
        StoreFolderTest::SetUp();
        makeFolder("config/JigCenter");
    }
    // The file is written before the factory runs, because a parser made while the file is missing
    // has an empty path. Type 0 with 4 axes selects zycnc4X.config.
    std::shared_ptr<ZyCNCParser> parserOn(const QByteArray &json)
    {
        writeFile("config/zycnc4X.config", json);
        const int axis = 4, type = 0;
        return ZyCNC::createCncParser(axis, type);
    }
};

// Axis count is decided first: type 41 picks its own file on 4 axes, but on 5 axes it makes no
// difference.
TEST_F(MacroParserTest, FactoriesPickTheFileByAxisCountAndMachineType)
{
    // The files have to exist, since path() would otherwise be empty and say nothing about the
    // choice.
    for (const char *f : {"zycnc41.config", "zycnc4X.config", "zycnc5x.config"})
        writeFile(QString("config/") + f, "{}");
    for (const char *f : {"MachineType41.json", "MachineType4x.json", "MachineType5x.json"})
        writeFile(QString("config/JigCenter/") + f, "{}");
    const struct { int axis, type; const char *macro, *jig; } cases[] = {
        {4, 41, "config/zycnc41.config", "config/JigCenter/MachineType41.json"},
        {4, 0, "config/zycnc4X.config", "config/JigCenter/MachineType4x.json"},
        {5, 41, "config/zycnc5x.config", "config/JigCenter/MachineType5x.json"},
    };
    for (const auto &c : cases) {
        const auto parser = ZyCNC::createCncParser(c.axis, c.type);
        ASSERT_TRUE(parser);
        EXPECT_EQ(parser->path(), path(c.macro));
        const auto jig = ZyCNC::createJigParser(c.axis, c.type);
        ASSERT_TRUE(jig);
        EXPECT_EQ(jig->path(), path(c.jig));
    }
    const int three = 3, zero = 0;
    // An unsupported axis count gives no parser, whereas a supported one with no file gives a
    // working parser that answers with defaults.
    EXPECT_FALSE(ZyCNC::createCncParser(three, zero));
    EXPECT_FALSE(ZyCNC::createJigParser(3, 0));
}

TEST_F(MacroParserTest, MissingFilesGiveDefaults)
{
    const int axis = 5, type = 0;
    const auto parser = ZyCNC::createCncParser(axis, type);
    ASSERT_TRUE(parser);
    EXPECT_TRUE(parser->path().isEmpty());
    EXPECT_TRUE(parser->getAlignMacros().empty());
    EXPECT_TRUE(parser->getFastRingMacros().empty());
    EXPECT_EQ(parser->getMaterialGcode(), "G90 G1 G53 A-20 F1000\n");
    EXPECT_EQ(parser->getCleanGCode(), "");
    EXPECT_EQ(parser->getCleanChiefAxis(), "");
    EXPECT_TRUE(ZyCNC::createJigParser(5, 0)->path().isEmpty());
}

TEST_F(MacroParserTest, ListsFollowTheFileOrderAndTheirSteps)
{
    const auto parser = parserOn(kGood);
    // Identifier 50008 becomes step 9, not 8, and the repeated 50002 appears twice: the lists are
    // sequences in which a later entry does not replace an earlier one.
    EXPECT_EQ(flat(parser->getAlignMacros()),
              Flat({{2, "G0 X#1"}, {9, "G0 A#2"}, {2, "again"}}));
    // Step 9 is not part of the fast ring list, so its entry drops out while the others keep their
    // order.
    EXPECT_EQ(flat(parser->getFastRingMacros()), Flat({{2, "G0 X#1"}, {2, "again"}}));
    EXPECT_EQ(flat(parser->getFastDiscMacros()),
              Flat({{2, "G0 X#1"}, {9, "G0 A#2"}, {2, "again"}}));
    EXPECT_EQ(parser->getMaterialGcode(), "G90 G1 G53 A-30 F500\n");
    EXPECT_EQ(parser->getCleanGCode(), "M8\n");
    EXPECT_EQ(parser->getCleanChiefAxis(), "M3 S1000\n");
}

TEST_F(MacroParserTest, EveryIdentifierMapsToItsStepCode)
{
    // Listed from the highest identifier down, so the results can match only if the lists follow
    // the file and are not sorted by the code. Identifiers 50001 to 50007 and 50011 map to their
    // last digits. The three between are rotated: 50008 gives 9, 50009 gives 10 and 50010 gives 8.
    const auto parser = parserOn(R"({"macros": [
        {"id":"000000050011","content":"k"}, {"id":"000000050010","content":"h"},
        {"id":"000000050009","content":"j"}, {"id":"000000050008","content":"i"},
        {"id":"000000050007","content":"g"}, {"id":"000000050006","content":"f"},
        {"id":"000000050005","content":"e"}, {"id":"000000050004","content":"d"},
        {"id":"000000050003","content":"c"}, {"id":"000000050002","content":"b"},
        {"id":"000000050001","content":"a"}]})");
    EXPECT_EQ(flat(parser->getAlignMacros()),
              Flat({{11, "k"}, {8, "h"}, {10, "j"}, {9, "i"}, {7, "g"}, {6, "f"}, {5, "e"},
                    {4, "d"}, {3, "c"}, {2, "b"}, {1, "a"}}));
    // The fast ring takes steps 1 to 5.
    EXPECT_EQ(flat(parser->getFastRingMacros()),
              Flat({{5, "e"}, {4, "d"}, {3, "c"}, {2, "b"}, {1, "a"}}));
    // The fast disc takes steps 1, 2 and 6 to 11, leaving out 3 to 5.
    EXPECT_EQ(flat(parser->getFastDiscMacros()),
              Flat({{11, "k"}, {8, "h"}, {10, "j"}, {9, "i"}, {7, "g"}, {6, "f"}, {2, "b"}, {1, "a"}}));
    // This is the identifier that maps to step 8 above.
    EXPECT_EQ(ZyMacroIds::instance().adjustJigZMacroId(), "000000050010");
    EXPECT_EQ(&ZyMacroIds::instance(), &ZyMacroIds::instance());
}

TEST_F(MacroParserTest, MaterialAndCleaningFallBacks)
{
    // An empty material code counts as missing and gives the default, as does the key "material",
    // which is not read. The two cleaning texts fall back separately, so one can be set while the
    // other stays empty.
    const struct { const char *json, *material, *clean, *chief; } cases[] = {
        {R"({"meterial": {}})", "G90 G1 G53 A-20 F1000\n", "", ""},
        {R"({"meterial": {"code": ""}, "clean": {"code": "C"}})", "G90 G1 G53 A-20 F1000\n", "C", ""},
        {R"({"material": {"code": "X"}, "clean": {"chiefAxis": "S"}})", "G90 G1 G53 A-20 F1000\n", "", "S"},
        {R"({"meterial": null, "clean": null})", "G90 G1 G53 A-20 F1000\n", "", ""},
    };
    for (const auto &c : cases) {
        const auto parser = parserOn(c.json);
        EXPECT_EQ(parser->getMaterialGcode(), c.material) << c.json;
        EXPECT_EQ(parser->getCleanGCode(), c.clean) << c.json;
        EXPECT_EQ(parser->getCleanChiefAxis(), c.chief) << c.json;
        EXPECT_TRUE(parser->getAlignMacros().empty()) << c.json;
    }
}

// Files that are not JSON, or hold a member of another type than expected, are unreadable:
// nothing throws, the align list keeps what it had, the rest falls back to the defaults.
TEST_F(MacroParserTest, UnreadableFormsFallBackWithoutThrowing)
{
    // The brackets balance, so this is well-formed JSON and the nesting depth alone makes it fail.
    const std::string deep = "{\"macros\": " + std::string(5000, '[') + std::string(5000, ']') + "}";
    const std::string forms[] = {
        deep,   // past the reader's nesting limit, where it throws
        "",
        "{",
        "not json",
        "[1, 2]",
        "\"text\"",
        R"({"macros": {"id": "000000050001"}})",
        R"({"macros": "000000050001"})",
        R"({"macros": ["000000050001"]})",
        R"({"macros": [{"id": {"x": 1}, "content": "a"}]})",
        R"({"macros": [{"id": ["000000050001"], "content": "a"}]})",
        R"({"macros": [{"id": "000000050001", "content": ["G0"]}]})",
        R"({"macros": [{"id": "000000050001", "content": {"g": 0}}]})",
        R"({"meterial": "G0", "clean": "M8"})",
        R"({"meterial": {"code": ["G0"]}, "clean": {"code": {}, "chiefAxis": []}})",
        R"({"meterial": [], "clean": [1]})",
    };
    for (const std::string &form : forms) {
        // A new parser per form, loaded from the good file first, so that what the align list
        // keeps does not depend on the form tried before.
        const auto parser = parserOn(kGood);
        const Flat before = flat(parser->getAlignMacros());
        // Without entries to lose, the comparison after the swap would prove nothing.
        ASSERT_EQ(before.size(), 3u);
        writeFile("config/zycnc4X.config", QByteArray::fromStdString(form));
        Flat align;
        // Assigned inside the macro so that a throw is reported with the form that caused it and
        // the remaining forms still run.
        EXPECT_NO_THROW(align = flat(parser->getAlignMacros())) << form;
        EXPECT_EQ(align, before) << form;
        EXPECT_NO_THROW({
            EXPECT_TRUE(parser->getFastRingMacros().empty()) << form;
            EXPECT_TRUE(parser->getFastDiscMacros().empty()) << form;
            EXPECT_EQ(parser->getMaterialGcode(), "G90 G1 G53 A-20 F1000\n") << form;
            EXPECT_EQ(parser->getCleanGCode(), "") << form;
            EXPECT_EQ(parser->getCleanChiefAxis(), "") << form;
        }) << form;
    }
}

TEST_F(MacroParserTest, AFolderInPlaceOfTheFileReadsAsMissing)
{
    // The folder exists under the expected name, so path() is filled in, but it cannot be read as
    // a file. Type 7 also shows that a four-axis type other than 41 uses the 4X file.
    makeFolder("config/zycnc4X.config");
    const int axis = 4, type = 7;
    const auto parser = ZyCNC::createCncParser(axis, type);
    EXPECT_FALSE(parser->path().isEmpty());
    EXPECT_TRUE(parser->getAlignMacros().empty());
    EXPECT_EQ(parser->getMaterialGcode(), "G90 G1 G53 A-20 F1000\n");
    EXPECT_TRUE(ZyCNC::createJigParser(4, 7)->path().isEmpty());
}
