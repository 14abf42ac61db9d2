/*
 * Checks the XML store on small files in a temporary folder: creating, reading, searching, editing
 * and saving. Most tests load one fixed tree through the fixture and call the store's search and
 * edit methods on it; the round trip saves the tree and reads it back with a second object.
 * Failures show up as a false result, a null root or a line in the run log, so a catcher takes
 * over Qt's message handler while it is in scope. Names and attribute values are compared without
 * regard to case, attribute names with regard to it.
 */
#include "StoreTestSupport.h"
#include "zytest/DeepXml.h"
#include "machinestore/ZyCNCXml.h"

#include <QStringList>

using ZyCNC::ZyCNCXml;

namespace {

// Collects what the store writes to the run log during a test.
class LogCatcher
{
public:
    // Qt holds one handler for the whole process, so the old one is kept and put back by the
    // destructor. The lines are shared by all catchers and cleared here, so each one starts empty.
    LogCatcher() { previous = qInstallMessageHandler(&LogCatcher::handler); lines().clear(); }
    ~LogCatcher() { qInstallMessageHandler(previous); }
    static QStringList &lines()
    {
        static QStringList l;
        return l;
    }
    bool has(const QString &text) const
    {
        for (const QString &l : lines())
            if (l.contains(text))
                return true;
        return false;
    }

private:
    // Qt takes a plain function pointer, which cannot carry an object; this is why the handler and
    // its list are static.
    static void handler(QtMsgType, const QMessageLogContext &, const QString &msg) { lines() << msg; }
    QtMessageHandler previous;
};

// Opens the protected document for tree-building tests.
class OpenXml : public ZyCNCXml
{
public:
    using ZyCNCXml::ZyCNCXml;
    // QDomDocument is needed to create elements, since appendChild takes a finished one.
    QDomDocument &doc() { return document; }
};

// Keys and kinds differ in case on purpose (K1 and k2, x and Y). k3 stands outside the group and
// has no kind, which separates a search among children from one through the whole tree, and
// changing an attribute from adding it.
const char *kTree = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<ROOT>\n"
                    " <machine va=\"m\"/>\n"
                    " <Group name=\"a\">\n"
                    "  <Item key=\"K1\" va=\"one\" kind=\"x\"/>\n"
                    "  <Item key=\"k2\" va=\"two\" kind=\"Y\"/>\n"
                    " </Group>\n"
                    " <Item key=\"k3\" va=\"three\"/>\n"
                    "</ROOT>\n";

} // namespace

class CNCXmlTest : public StoreFolderTest
{
protected:
    OpenXml loaded()
    {
        writeFile("tree.xml", kTree);
        OpenXml xml;
        EXPECT_TRUE(xml.setFilePath(path("tree.xml")));
        xml.readFile();
        // The function returns a value, so the ASSERT macros, which return without one, cannot be
        // used here.
        EXPECT_FALSE(xml.rootElement().isNull());
        return xml;
    }
};

TEST_F(CNCXmlTest, CreateFileWritesThePrologueAndAnEmptyRoot)
{
    ZyCNCXml xml;
    ASSERT_TRUE(xml.createFile(path("new.config"), "ROOT"));
    EXPECT_EQ(readFile("new.config"), golden("empty_root.config"));
    EXPECT_EQ(xml.rootElement().tagName(), "ROOT");
}

TEST_F(CNCXmlTest, CreateFileWithEmptyPathKeepsThePath)
{
    ZyCNCXml xml(path("kept.config"));
    // An empty path is refused before anything changes; the path given to the constructor is still
    // the current one.
    EXPECT_FALSE(xml.createFile(QString(), "ROOT"));
    EXPECT_EQ(xml.getFilePath(), path("kept.config"));
}

TEST_F(CNCXmlTest, CreateFileInMissingFolderFailsAndKeepsTheDocument)
{
    LogCatcher log;
    ZyCNCXml xml;
    const QString target = path("missing/new.config");
    EXPECT_FALSE(xml.createFile(target, "ROOT"));
    EXPECT_TRUE(log.has("Create file error"));
    // The new root exists in memory although the file could not be written, so a later save()
    // fails on the file and not for want of a document.
    EXPECT_FALSE(xml.rootElement().isNull());
    EXPECT_FALSE(xml.save());
    EXPECT_FALSE(QFile::exists(target));
}

TEST_F(CNCXmlTest, ReadFileFailuresLeaveRootNull)
{
    writeFile("bad.xml", "<ROOT><open></ROOT>");
    // A hundred thousand nested levels must end in the same reported read failure as malformed
    // text.
    writeFile("deep.xml", zytest::deeplyNestedXml(100000, "ROOT"));
    const struct { const char *file; const char *message; } cases[] = {
        {"absent.xml", " - "},
        {"bad.xml", "read fail"},
        {"deep.xml", "read fail"},
    };
    for (const auto &c : cases) {
        // A new catcher for each case clears the lines, so a message from the previous file cannot
        // satisfy this one.
        LogCatcher log;
        ZyCNCXml xml(path(c.file));
        xml.readFile();
        EXPECT_TRUE(xml.rootElement().isNull()) << c.file;
        EXPECT_TRUE(log.has(c.message)) << c.file;
    }
    LogCatcher log;
    ZyCNCXml empty;
    empty.readFile();
    EXPECT_TRUE(log.has("ZyCNC::ZyCNCXml::readFile, isEmpty."));
}

TEST_F(CNCXmlTest, SetFilePathTellsWhetherTheFileExists)
{
    writeFile("there.xml", kTree);
    ZyCNCXml xml;
    // The result tells whether the file exists, not whether the path was taken over; a path to a
    // file yet to be created gives false.
    EXPECT_FALSE(xml.setFilePath(QString()));
    EXPECT_FALSE(xml.setFilePath(path("nothere.xml")));
    EXPECT_TRUE(xml.setFilePath(path("there.xml")));
}

TEST_F(CNCXmlTest, RemoveFileOfMissingFileIsTrue)
{
    writeFile("gone.xml", "x");
    ZyCNCXml xml;
    EXPECT_TRUE(xml.removeFile(path("gone.xml")));
    EXPECT_FALSE(QFile::exists(path("gone.xml")));
    // The result means that the file is gone, so removing it a second time succeeds too.
    EXPECT_TRUE(xml.removeFile(path("gone.xml")));
}

TEST_F(CNCXmlTest, NamesIgnoreCaseAttributeNamesDoNot)
{
    OpenXml xml = loaded();
    QDomElement machine;
    ASSERT_TRUE(xml.firstChildElement(xml.rootElement(), "Machine", machine));
    QString value;
    EXPECT_TRUE(xml.getAttribute(machine, "va", value));
    EXPECT_EQ(value, "m");
    // The attribute exists as va; asking for VA fails, although the tag was found as Machine while
    // the file says machine.
    EXPECT_FALSE(xml.getAttribute(machine, "VA", value));
    EXPECT_FALSE(xml.getAttribute(QDomElement(), "va", value));
    QDomNode node;
    EXPECT_TRUE(xml.firstChildNode(xml.rootElement(), "GROUP", node));
    EXPECT_FALSE(xml.firstChildElement(QDomElement(), "Machine", machine));
}

TEST_F(CNCXmlTest, ChildSearchesByAttributeCompareValuesIgnoringCase)
{
    OpenXml xml = loaded();
    QDomElement group, item;
    ASSERT_TRUE(xml.firstChildElement(xml.rootElement(), "group", group));
    ASSERT_TRUE(xml.firstChildByAttribute(group, "item", "key", "K2", item));
    EXPECT_EQ(item.attribute("va"), "two");
    ASSERT_TRUE(xml.firstChildByAttributes(group, "Item", {{"key", "k1"}, {"kind", "X"}}, item));
    EXPECT_EQ(item.attribute("va"), "one");
    // All pairs have to match on the same element. Kind Y does occur in the group, but on k2 and
    // not on k1.
    EXPECT_FALSE(xml.firstChildByAttributes(group, "Item", {{"key", "k1"}, {"kind", "Y"}}, item));
    QString text;
    EXPECT_TRUE(xml.getKeyedAttribute(group, "k2", text, "Item", "key", "va"));
    EXPECT_EQ(text, "two");
    // Without a key the first matching child that has the attribute decides, here K1 with x.
    EXPECT_TRUE(xml.findChildAttribute(group, "item", "kind", text));
    EXPECT_EQ(text, "x");

    xml.setKeyedAttribute(group, "K1", "uno", "Item", "key", "va");
    EXPECT_TRUE(xml.getKeyedAttribute(group, "k1", text, "Item", "key", "va"));
    EXPECT_EQ(text, "uno");
    LogCatcher log;
    // Setting by key changes an existing item and does not create one; an unknown key is logged
    // and the tree stays as it was.
    xml.setKeyedAttribute(group, "nobody", "v", "Item", "key", "va");
    EXPECT_TRUE(log.has("Invalid node!"));

    // All matching children that already have the attribute are changed, so k2 reads z further
    // down.
    xml.setChildrenAttribute(group, "ITEM", "kind", "z");
    xml.setChildrenAttribute(xml.rootElement(), "item", "kind", "never"); // k3 has no kind
    EXPECT_FALSE(xml.findChildAttribute(xml.rootElement(), "Item", "kind", text));
    EXPECT_TRUE(xml.getKeyedAttribute(group, "k2", text, "Item", "key", "kind"));
    EXPECT_EQ(text, "z");
}

TEST_F(CNCXmlTest, TreeSearchesGoDepthFirstFromTheRoot)
{
    OpenXml xml = loaded();
    QDomElement found;
    // The first Item in depth-first order is K1 inside the group, found before k3, which is a
    // direct child of the root.
    ASSERT_TRUE(xml.findElementByTag("item", found));
    EXPECT_EQ(found.attribute("va"), "one");
    ASSERT_TRUE(xml.findElementByAttribute("Item", "key", "K3", found));
    EXPECT_EQ(found.attribute("va"), "three");
    // The same search as above, but it yields the element around the match: the group that holds
    // k2.
    ASSERT_TRUE(xml.findParentByAttribute("Item", "key", "k2", found));
    EXPECT_EQ(found.attribute("name"), "a");
    ASSERT_TRUE(xml.findElementByAttributes("Item", {{"key", "k2"}, {"kind", "y"}}, found));
    EXPECT_EQ(found.attribute("va"), "two");
    ASSERT_TRUE(xml.findElementByTwoAttributes("k1", "x", found, "Item", "key", "kind"));
    EXPECT_EQ(found.attribute("va"), "one");
    ASSERT_TRUE(xml.findParentByTwoAttributes("k1", "x", found, "Item", "key", "kind"));
    EXPECT_EQ(found.tagName(), "Group");
    EXPECT_FALSE(xml.findElementByTag("", found));
    EXPECT_FALSE(xml.findElementByAttribute("Item", "key", "k9", found));

    // The root's parent is the document, not an element.
    QDomElement parent = xml.rootElement();
    // The search reports success although the parent it returns is null, so a caller has to test
    // the element as well as the result.
    EXPECT_TRUE(xml.findParentByTag("root", parent));
    EXPECT_TRUE(parent.isNull());

    ZyCNCXml empty;
    EXPECT_FALSE(empty.findElementByTag("ROOT", found));
    LogCatcher log;
    // This search logs its missing start element in an empty document, besides returning false.
    EXPECT_FALSE(empty.findElementByTwoAttributes("a", "b", found, "ROOT", "x", "y"));
    EXPECT_TRUE(log.has("Invalid entrance element!"));
}

TEST_F(CNCXmlTest, EditAndSaveRoundTrip)
{
    OpenXml xml = loaded();
    QDomElement root = xml.rootElement();
    xml.addChildWithAttribute(root, "Added", "va", "new");
    QDomElement extra = xml.doc().createElement("Extra");
    xml.appendChild(root, extra);
    xml.appendText(extra, "body");
    QDomElement group;
    ASSERT_TRUE(xml.firstChildElement(root, "Group", group));
    // With true as the second argument the group itself goes too, not just its items; the reread
    // below no longer finds it.
    xml.removeChildren(group, true);
    ASSERT_TRUE(xml.save());

    // A second object reads the file, so the checks see what reached the disk and not the tree
    // still in memory.
    ZyCNCXml again(path("tree.xml"));
    again.readFile();
    QString value;
    EXPECT_TRUE(again.findChildAttribute(again.rootElement(), "added", "va", value));
    EXPECT_EQ(value, "new");
    QDomElement e;
    EXPECT_FALSE(again.firstChildElement(again.rootElement(), "Group", e));
    ASSERT_TRUE(again.firstChildElement(again.rootElement(), "Extra", e));
    EXPECT_EQ(e.text(), "body");

    LogCatcher log;
    again.addChildWithAttribute(QDomElement(), "x", "va", "1");
    again.setChildrenAttribute(QDomElement(), "x", "va", "1");
    again.setAttribute(QDomElement(), "va", "1");
    // The first two calls need a parent and log one line each; setAttribute works on the node
    // itself and logs the other message.
    EXPECT_EQ(log.lines().count("Invalid parent node!"), 2);
    EXPECT_TRUE(log.has("Invalid node!"));
}
