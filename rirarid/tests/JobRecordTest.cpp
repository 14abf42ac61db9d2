/*
 * Checks the work record's defaults and its passage through a QVariant, then the texts given for
 * numeric controller codes. Each row of the code table runs as its own test, which fetches the
 * expected text by key and compares it with the results of cncWarningText() and cncErrorText().
 * The warning lookup covers every code in the table that has a key, while the error lookup answers
 * only those marked as errors. The last test loads a language without any texts to separate a
 * missing translation from a code that has none.
 */
#include "SettingsTestSupport.h"
#include "jobpage/ZyErrorTexts.h"
#include "jobpage/ZyWorkInfo.h"

#include <QVariant>

using ZyCNC::ZyWorkInfo;

TEST(WorkInfo, DefaultsAreZeroWithHomingNeeded)
{
    const ZyWorkInfo info;
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(info.workPosition[i], 0.0f);
        EXPECT_EQ(info.machinePosition[i], 0.0f);
    }
    EXPECT_EQ(info.spindleSpeed, 0);
    EXPECT_EQ(info.lineCount, 0);
    EXPECT_EQ(info.currentLine, 0);
    EXPECT_EQ(info.workingState, 0);
    EXPECT_EQ(info.toolNumber, 0);
    EXPECT_TRUE(info.needsHome);
    EXPECT_TRUE(info.cycleName.isEmpty());
    EXPECT_EQ(info.estimatedTime, 0.0);
    EXPECT_EQ(info.machineState, 0);
}

// The fields are set away from their defaults, needsHome to false included, so a default-built
// copy would fail. Index 4 is the last of the five positions.
TEST(WorkInfo, TravelsByValueUnderItsRegisteredName)
{
    ZyWorkInfo info;
    info.workPosition[4] = 2.5f;
    info.currentLine = 42;
    info.cycleName = "Roughing";
    info.needsHome = false;
    // type() gives 0 for a name that was never registered.
    EXPECT_NE(QMetaType::type("ZyWorkInfo"), 0);
    const QVariant carried = QVariant::fromValue(info);
    const ZyWorkInfo copy = carried.value<ZyWorkInfo>();
    EXPECT_EQ(copy.workPosition[4], 2.5f);
    EXPECT_EQ(copy.currentLine, 42);
    EXPECT_EQ(copy.cycleName, QStringLiteral("Roughing"));
    EXPECT_FALSE(copy.needsHome);
}

// With a key and error false, only the warning lookup has a text: code 1 gives the Timeout text
// there and an empty string as an error, while code 8 gives the same text from both.
struct CodeCase
{
    const char *name;
    int code;
    const char *key; // nullptr: no text
    bool error;
};

class ErrorTexts : public SettingsTest, public ::testing::WithParamInterface<CodeCase>
{
};

TEST_P(ErrorTexts, CodesGiveTheirKeysText)
{
    const CodeCase &c = GetParam();
    const QString expected = c.key ? text(c.key, "Msg") : QString();
    if (c.key) {
        // A key absent from the language file would give this fallback on both sides, and the
        // comparison below would pass without proving anything.
        ASSERT_NE(expected, QStringLiteral("NullValue"));
    }
    EXPECT_EQ(cncWarningText(c.code), expected);
    EXPECT_EQ(cncErrorText(c.code), c.error ? expected : QString());
}

// Rows without a key sit beside or between known codes, such as 179 before 180 and 20002 after
// 20001, so a lookup that treats a range as one block fails.
INSTANTIATE_TEST_SUITE_P(
    Table, ErrorTexts,
    ::testing::Values(CodeCase{"c0", 0, "SYSError", true}, CodeCase{"c1", 1, "Timeout", false},
                      CodeCase{"c2", 2, "ToolChangeFailue", true}, CodeCase{"c3", 3, "ErrorPort", false},
                      CodeCase{"c4", 4, "FeedLeast", false}, CodeCase{"c5", 5, "EmergencyStop", false},
                      CodeCase{"c6", 6, "ReadFailure", false}, CodeCase{"c7", 7, "writeFailure", false},
                      CodeCase{"c8", 8, "ToolLengErr", true}, CodeCase{"c10", 10, "LoosenCutterErr", true},
                      CodeCase{"c180", 180, "LimitMinX", true}, CodeCase{"c190", 190, "LimitMaxB", true},
                      CodeCase{"c213", 213, "SpindleError", true}, CodeCase{"c226", 226, "softLimitMinC", true},
                      CodeCase{"c232", 232, "softLimitMaxC", true}, CodeCase{"c237", 237, "HomeFailB", true},
                      CodeCase{"c20001", 20001, "RingCap", true}, CodeCase{"c11", 11, nullptr, false},
                      CodeCase{"c179", 179, nullptr, false}, CodeCase{"c185", 185, nullptr, false},
                      CodeCase{"c191", 191, nullptr, false}, CodeCase{"c203", 203, nullptr, false},
                      CodeCase{"c212", 212, nullptr, false}, CodeCase{"c214", 214, nullptr, false},
                      CodeCase{"c220", 220, nullptr, false}, CodeCase{"c238", 238, nullptr, false},
                      CodeCase{"c20000", 20000, nullptr, false}, CodeCase{"c20002", 20002, nullptr, false},
                      CodeCase{"minus1", -1, nullptr, false}),
    [](const auto &info) { return std::string(info.param.name); });

// Code 0 has a key but no translation here, so it gives the fallback; code 4 is no error, so its
// error text stays empty whatever language is loaded.
TEST_F(SettingsTest, AKeyMissingFromTheLanguageFileGivesTheFallback)
{
    makeFolder("Resource/languages");
    writeFile("Resource/languages/bare.lang", "[Zy3D.Language]\nID=bare\nTitle=Bare\n");
    LanguageLoader::instance()->load("bare", true, tmp.path());
    EXPECT_EQ(cncErrorText(0), QStringLiteral("NullValue"));
    EXPECT_EQ(cncWarningText(4), QStringLiteral("NullValue"));
    EXPECT_EQ(cncErrorText(4), QString());
}
