/*
 * Checks how OutputFileNameParameter turns a template with $(name) tokens into a file name. Values
 * are set per variable and then put in by translate, which also replaces characters that could
 * lead out of the target folder. translate2text fills the same tokens with display names from the
 * language file instead of values.
 */
#include "ConfigTestUtil.h"
#include "zytest/TempProgramFolder.h"
#include "appconfig/LanguageLoader.h"
#include "appconfig/OutputFileNameParameter.h"

using design::OutputFileNameParameter;

namespace {

OutputFileNameParameter withValues()
{
    OutputFileNameParameter p;
    p.setValue(OutputFileNameParameter::VarId, "17");
    p.setValue(OutputFileNameParameter::VarNumber, "N42");
    p.setValue(OutputFileNameParameter::VarToothId, "11");
    return p;
}

TEST(OutputFileNameParameter, TranslateTable)
{
    // The default template gives number and tooth id, hence N42_11 for an empty one.
    const OutputFileNameParameter p = withValues();
    struct Case
    {
        const char *fileTemplate, *expected;
    } cases[] = {
        {"", "N42_11"},                          // the default template
        {"$(vId)_$(vNumber)", "17_N42"},
        {"$(VNUMBER)-$(vtoothid)", "N42-11"},    // tokens in any letter case
        {"a$(vCustName)b", "ab"},                // variable without a value
        {"$(vNope)_$(vId)", "$(vNope)_17"},      // not a variable: unchanged
        {"$vId)_(vId", "$vId)_(vId"},
        {"$(vId", "$(vId"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(p.translate(c.fileTemplate), QString(c.expected)) << c.fileTemplate;
}

// Replacement is a single pass over the template. Expanding the inserted value again would give
// X|X.
TEST(OutputFileNameParameter, ValuesAreNotExpandedAgain)
{
    OutputFileNameParameter p;
    p.setValue(OutputFileNameParameter::VarId, "$(vNumber)");
    p.setValue(OutputFileNameParameter::VarNumber, "X");
    EXPECT_EQ(p.translate("$(vId)|$(vNumber)"), QString("$(vNumber)|X"));
}

TEST(OutputFileNameParameter, ValuesCannotLeaveTheFolder)
{
    struct Case
    {
        const char *value, *expected;
    } cases[] = {
        {"../../etc/passwd", "____etc_passwd"},
        {"a\\b", "a_b"},
        {"..", "_"},
        {".", "_"},
        {"x\ny\tz\x7f", "x_y_z_"},
        {"Dr. Müller", "Dr. Müller"},
        {".hidden", "hidden"},      // a value never makes a hidden file
        {"...x", "_.x"},
        {". .x", " .x"},
        {"a.b.", "a.b."},
    };
    for (const Case &c : cases) {
        OutputFileNameParameter p;
        p.setValue(OutputFileNameParameter::VarCustName, QString::fromUtf8(c.value));
        EXPECT_EQ(p.translate("$(vCustName)"), QString::fromUtf8(c.expected)) << c.value;
    }
}

TEST(OutputFileNameParameter, ClearValueMap)
{
    OutputFileNameParameter p = withValues();
    p.clearValueMap();
    EXPECT_EQ(p.translate("$(vNumber)"), QString());
}

TEST(OutputFileNameParameter, DisplayNamesFromTheLanguageFile)
{
    zytest::TempProgramFolder folder;
    ASSERT_TRUE(folder.writeFile("Resource/languages/english.lang",
                             "[Zy3D.Project]\nVar.ID=Case\nVar.Number=Number\n"));
    LanguageLoader::instance()->load("english", true, folder.path());
    const OutputFileNameParameter p;
    EXPECT_EQ(p.translate2text("$(vId)_$(vNumber)"), QString("Case_Number"));
    // vQuick has no entry in the file written above, so the placeholder text appears.
    EXPECT_EQ(p.translate2text("$(vQuick)"), QString("NullValue"));
    // Unlike translate, an empty template stays empty here and does not select the default one.
    EXPECT_EQ(p.translate2text(""), QString());
    EXPECT_EQ(p.getVarKeyMap().at(OutputFileNameParameter::VarCTime), QString("vCTime"));
    EXPECT_EQ(p.getVarTextMap().size(), 8u);
    // The loader is shared through instance(), so a load made here outlasts the test; this last
    // one names a language the test wrote no file for.
    LanguageLoader::instance()->load("none", true, folder.path());
}

TEST(OutputFileNameParameter, MoveLeavesTheSourceEmpty)
{
    OutputFileNameParameter p = withValues();
    OutputFileNameParameter q(std::move(p));
    EXPECT_EQ(q.translate(""), QString("N42_11"));
    // Reads p after the move on purpose: its key map must have gone over to q.
    EXPECT_TRUE(p.getVarKeyMap().empty());
}

} // namespace
