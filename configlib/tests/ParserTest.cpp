#include "ConfigTestUtil.h"
#include "appconfig/Parser.h"
#include "zytest/MessageCapture.h"
#include <QDir>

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
    bool save() override { return saveDocumentAtomically(); }
};

TEST(Parser, VersionTable)
{
    configtest::ProgramFolderScope folder;
    struct Case
    {
        const char *root;
        int version;
        bool accepted;
    } cases[] = {
        {"<config version=\"1\"/>", 1, true},   {"<config version=\"\"/>", 0, true},
        {"<config/>", 0, true},                 {"<other version=\"x\"/>", 0, true},
        {"<config version=\"2\"/>", 2, false},  {"<config version=\"-1\"/>", -1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.root);
        ASSERT_TRUE(folder.write("sample.xml", c.root));
        SampleParser parser(folder.file("sample.xml"));
        ASSERT_TRUE(parser.load());
        EXPECT_EQ(parser.acceptedVersion(), 1);
        EXPECT_EQ(parser.fileVersion(), c.version);
        EXPECT_EQ(parser.isVersionAccepted(), c.accepted);
    }
    SampleParser two;
    two.setAcceptedVersion(2);
    EXPECT_EQ(two.fileVersion(), 0);  // no document: like a file without a version
    EXPECT_TRUE(two.isVersionAccepted());
}

TEST(Parser, SaveReplacesTheFileWhole)
{
    configtest::ProgramFolderScope folder;
    ASSERT_TRUE(folder.write("sample.xml", "<config version=\"1\"><a value=\"1\"/></config>"));
    SampleParser parser(folder.file("sample.xml"));
    ASSERT_TRUE(parser.load());
    parser.setAttribValue(parser.getRootElement().firstChildElement("a"), "value", "2");
    EXPECT_TRUE(parser.save());
    EXPECT_EQ(folder.read("sample.xml"), QByteArray("<config version=\"1\">\n    <a value=\"2\"/>\n</config>\n"));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{"sample.xml"});

    zytest::MessageCapture capture;
    parser.setFileName(folder.file("missing/folder/sample.xml"));
    EXPECT_FALSE(parser.save());
    EXPECT_EQ(capture.count("Create file error"), 1);
    EXPECT_TRUE(SampleParser().save());  // no file name: nothing to do
}

} // namespace
