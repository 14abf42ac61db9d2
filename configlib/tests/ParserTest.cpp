/*
 * Checks how a reader takes the version from a root element and compares it with the version it
 * accepts: each table row is written to a file, loaded by a fresh reader and queried.
 */
#include "ConfigTestUtil.h"
#include "zytest/TempProgramFolder.h"
#include "appconfig/Parser.h"

namespace {

class SampleParser : public Parser
{
public:
    using Parser::Parser;
    bool load() override
    {
        readFile();
        return !m_root.isNull();
    }
    bool save() override
    {
        saveFile();
        return true;
    }
};

TEST(Parser, VersionTable)
{
    zytest::TempProgramFolder folder;
    struct Case
    {
        const char *root;
        int version;
        // Absent, empty and non-numeric versions read as 0 and pass; with 1 accepted, both 2 and
        // -1 are refused.
        bool accepted;
    } cases[] = {
        {"<config version=\"1\"/>", 1, true},   {"<config version=\"\"/>", 0, true},
        {"<config/>", 0, true},                 {"<other version=\"x\"/>", 0, true},
        {"<config version=\"2\"/>", 2, false},  {"<config version=\"-1\"/>", -1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.root);
        ASSERT_TRUE(folder.writeFile("sample.xml", c.root));
        SampleParser parser(folder.filePath("sample.xml"));
        ASSERT_TRUE(parser.load());
        EXPECT_EQ(parser.acceptedVersion(), 1);
        EXPECT_EQ(parser.fileVersion(), c.version);
        EXPECT_EQ(parser.isVersionAccepted(), c.accepted);
    }
    SampleParser two;
    // 0 passes here too, although 2 is now the accepted version.
    two.setAcceptedVersion(2);
    EXPECT_EQ(two.fileVersion(), 0);  // no document: like a file without a version
    EXPECT_TRUE(two.isVersionAccepted());
}

} // namespace
