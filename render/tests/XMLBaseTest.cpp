/*
 * Exercises XMLBase on small documents and on real files in a temporary folder, checking return
 * values, output arguments and logged text. In-memory cases go through XmlDoc, which fills
 * m_document and m_root directly, while file cases use plain XMLBase objects and follow the path
 * of creating, changing, saving, naming and reading. MessageCapture collects what is logged, so
 * the place where one starts or is cleared decides which calls an expected list covers.
 */
#include "foundation/XMLBase.h"
#include "zytest/MessageCapture.h"
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using zytest::MessageCapture;

namespace {
// A document held in memory, as readFile would leave it.
class XmlDoc : public XMLBase
{
public:
    explicit XmlDoc(const QString &text)
    {
        // Parsing has to come first, because documentElement is null until the document has
        // content.
        m_document.setContent(text);
        m_root = m_document.documentElement();
    }
    // QDomDocument copies share their nodes, so this is a handle on the same tree. It lets a test
    // look at m_document apart from the root kept in m_root.
    QDomDocument document() const { return m_document; }
};

// The Item inside Group comes first in document order, but the first Item directly under Root is
// the one with val 2. Child searches and whole-tree searches therefore give different answers.
const char *kTree = "<Root id='r'>"
                    "<Group name='a'><Item key='x' val='1'/></Group>"
                    "<Item key='x' val='2'/>"
                    "<Item key='y' val='3'/>"
                    "</Root>";
} // namespace

TEST(XMLBase, ChildTagCaseInsensitiveAttributeNameExact)
{
    XmlDoc doc("<r><CONFIG Name='v'/></r>");
    QDomElement out;
    EXPECT_TRUE(doc.getChildElement(doc.getRootElement(), "Config", out));
    EXPECT_EQ(out.tagName(), "CONFIG");
    // "V" matches the stored v because values are compared ignoring case. The attribute name must
    // be spelt exactly, so name misses Name on the next line.
    EXPECT_TRUE(doc.getChildElement(doc.getRootElement(), "config", "Name", "V", out));
    EXPECT_FALSE(doc.getChildElement(doc.getRootElement(), "config", "name", "v", out));
    QDomNode node;
    EXPECT_TRUE(doc.getChildElement(doc.getRootElement(), "config", node));
    EXPECT_FALSE(doc.getChildElement(QDomElement(), "config", out));
}

TEST(XMLBase, ChildElementWithPairList)
{
    XmlDoc doc(kTree);
    QDomElement out;
    // An empty pair list sets no condition on attributes, so the tag alone decides. Just direct
    // children count, which is why val is 2 and not the 1 inside Group.
    ASSERT_TRUE(doc.getChildElement(doc.getRootElement(), "item", AttribPairList(), out));
    EXPECT_EQ(out.attribute("val"), "2");
    const AttribPairList pairs{{"key", "Y"}, {"val", "3"}};
    ASSERT_TRUE(doc.getChildElement(doc.getRootElement(), "item", pairs, out));
    EXPECT_EQ(out.attribute("val"), "3");
    // One element has to satisfy the whole list. Key y belongs to the Item with val 3, and val 2
    // to an Item with key x, so nothing matches.
    const AttribPairList wrong{{"key", "y"}, {"val", "2"}};
    EXPECT_FALSE(doc.getChildElement(doc.getRootElement(), "item", wrong, out));
}

TEST(XMLBase, TreeSearchIsPreOrderAndIncludesRoot)
{
    XmlDoc doc(kTree);
    QDomElement out;
    ASSERT_TRUE(doc.getElement("ROOT", out));
    EXPECT_EQ(out, doc.getRootElement());
    ASSERT_TRUE(doc.getElement("item", "key", "X", out));
    EXPECT_EQ(out.attribute("val"), "1");  // grandchild before the later sibling
    ASSERT_TRUE(doc.getParentElement("item", "key", "x", out));
    EXPECT_EQ(out.tagName(), "Group");
    // An empty tag name matches nothing; it is not a wildcard.
    EXPECT_FALSE(doc.getElement("", out));
    EXPECT_FALSE(doc.getElement("item", "key", "z", out));
}

TEST(XMLBase, ParentOfRootIsNullElement)
{
    XmlDoc doc(kTree);
    QDomElement out = doc.getRootElement();
    // The root's parent is the document node, which is no element, so the call succeeds and still
    // gives a null element. Callers have to test out as well as the return value.
    EXPECT_TRUE(doc.getParentElement("root", out));
    EXPECT_TRUE(out.isNull());
}

TEST(XMLBase, NullRootSearches)
{
    XMLBase doc;
    QDomElement out;
    EXPECT_FALSE(doc.getElement("a", out));
    EXPECT_FALSE(doc.getParentElement("a", AttribPairList(), out));
    // Capturing starts after the first two searches, so the expected list covers the group search
    // alone.
    MessageCapture capture;
    EXPECT_FALSE(doc.getElementByGroupAttrs("1", "2", out, "a", "x", "y"));
    EXPECT_EQ(capture.lines(), QStringList({"Invalid entrance element!"}));
}

TEST(XMLBase, GroupSearchReportsTextNodesAndStillFinds)
{
    XmlDoc doc("<r>text<a x='1' y='2'>more</a><b x='1' y='2'/></r>");
    QDomElement out;
    MessageCapture capture;
    // The walk meets "text", passes a because its tag differs although x and y match, meets "more"
    // inside it, and then reaches b. The two text nodes log one message apiece, hence the count of
    // 2.
    ASSERT_TRUE(doc.getElementByGroupAttrs("1", "2", out, "B", "x", "y"));
    EXPECT_EQ(out.tagName(), "b");
    EXPECT_EQ(capture.count("Invalid entrance element!"), 2);
    ASSERT_TRUE(doc.getParentByGroupAttrs("1", "2", out, "b", "x", "y"));
    EXPECT_EQ(out.tagName(), "r");
    const AttribPairList pairs{{"x", "1"}};
    ASSERT_TRUE(doc.getElement("a", pairs, out));
    EXPECT_EQ(out.tagName(), "a");
}

TEST(XMLBase, SetChildAttribValueOnlyWhereAttributeExists)
{
    XmlDoc doc("<r><c a='1'/><c/><C a='2'/><d a='3'/></r>");
    // Matching children are all changed, not just the first, but the attribute is not created
    // where it is absent. The first c and C become 9, the bare c stays bare, and d has another
    // tag.
    doc.setChildAttribValue(doc.getRootElement(), "c", "a", "9");
    QDomElement c = doc.getRootElement().firstChildElement();
    EXPECT_EQ(c.attribute("a"), "9");
    EXPECT_FALSE(c.nextSiblingElement().hasAttribute("a"));
    EXPECT_EQ(c.nextSiblingElement().nextSiblingElement().attribute("a"), "9");
    EXPECT_EQ(doc.getRootElement().lastChildElement().attribute("a"), "3");
}

TEST(XMLBase, KeyedChildAttributes)
{
    XmlDoc doc("<r><p name='speed' value='1'/></r>");
    QString out;
    EXPECT_EQ(doc.setChildAttrValue(doc.getRootElement(), "SPEED", "5", "p", "name", "value"), 0);
    ASSERT_TRUE(doc.getChildAttrValue(doc.getRootElement(), "speed", out, "p", "name", "value"));
    EXPECT_EQ(out, "5");
    MessageCapture capture;
    // The result is 0 just as for the successful write above, so it is the logged message that
    // shows no child had this key.
    EXPECT_EQ(doc.setChildAttrValue(doc.getRootElement(), "none", "5", "p", "name", "value"), 0);
    EXPECT_EQ(capture.lines(), QStringList({"Invalid node!"}));
    out = "kept";
    EXPECT_FALSE(doc.getChildAttrValue(doc.getRootElement(), "none", out, "p", "name", "value"));
    // Here the child is found but has no unit attribute, which also counts as a failure. Both
    // misses leave out untouched.
    EXPECT_FALSE(doc.getChildAttrValue(doc.getRootElement(), "speed", out, "p", "name", "unit"));
    EXPECT_EQ(out, "kept");
    EXPECT_TRUE(doc.getChildAttribValue(doc.getRootElement(), "P", "value", out));
    EXPECT_EQ(out, "5");
}

TEST(XMLBase, BuildingAndRemoving)
{
    XmlDoc doc("<r/>");
    QDomElement root = doc.getRootElement();
    QDomElement a = doc.addElement(root, "a");
    doc.addTextElement(a, "hello");
    doc.addNewChildAttribValue(root, "b", "k", "v");
    doc.addAttribValue(a, "z", "1");
    EXPECT_FALSE(a.hasAttribute("z"));
    QString v;
    EXPECT_TRUE(doc.getChildAttribValue(root, "b", "k", v));
    EXPECT_EQ(a.text(), "hello");
    {
        MessageCapture capture;
        doc.addNewChildAttribValue(QDomElement(), "b", "k", "v");
        doc.setAttribValue(QDomElement(), "k", "v");
        doc.addAttribValue(QDomElement(), "k", "v");
        EXPECT_EQ(capture.lines(),
                  QStringList({"Invalid parent node!", "Invalid node!", "Invalid element!"}));
    }
    // With true the element itself goes along with its content: root held a and b, so one child
    // remains. With false, below, root is emptied but stays.
    doc.removeAllChild(a, true);
    EXPECT_FALSE(a.hasChildNodes());
    EXPECT_EQ(root.childNodes().size(), 1);
    doc.removeAllChild(root, false);
    EXPECT_EQ(root.childNodes().size(), 0);
}

TEST(XMLBase, CreateNewFileWritesThreeLines)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("new.config");
    XMLBase doc;
    ASSERT_TRUE(doc.createNewFile(path, "Config"));
    QFile f(path);
    // Without the Text flag the bytes are compared as stored, with no line ending translation. As
    // f is declared after dir, it closes before the folder is deleted.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().toStdString(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<!DOCTYPE Config PUBLIC 'PUBLIC' ''>\n"
              "<Config/>\n");
}

TEST(XMLBase, SaveAndReadBack)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.config");
    XMLBase doc;
    ASSERT_TRUE(doc.createNewFile(path, "Config"));
    // The two bytes are the UTF-8 form of one non-ASCII letter, so the round trip also checks the
    // encoding. The new element reaches the disk with saveFile.
    doc.addNewChildAttribValue(doc.getRootElement(), "Item", "name", "\xc3\xa4");
    doc.saveFile();

    XMLBase reader;
    // Setting the name reports that the file exists but loads nothing, so readFile has to follow.
    EXPECT_TRUE(reader.setFileName(path));
    reader.readFile();
    QString v;
    ASSERT_TRUE(reader.getChildAttribValue(reader.getRootElement(), "item", "name", v));
    EXPECT_EQ(v, QString::fromUtf8("\xc3\xa4"));

    // QDom objects are handles on shared nodes, so a change made through the copy shows up in
    // reader too.
    XMLBase copy(reader);
    copy.setAttribValue(copy.getRootElement(), "shared", "1");
    EXPECT_EQ(reader.getRootElement().attribute("shared"), "1");
}

TEST(XMLBase, FileFailures)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath("missing.config");
    XMLBase doc;
    MessageCapture capture;
    // A missing file gives false, yet the name is stored all the same.
    EXPECT_FALSE(doc.setFileName(missing));
    EXPECT_EQ(doc.getFileName(), missing);
    EXPECT_TRUE(doc.removeFile(missing));
    EXPECT_EQ(capture.lines(), QStringList({"XMLBase::removeFile, exist=false"}));
    capture.clear();
    doc.readFile();
    EXPECT_EQ(capture.lines(), QStringList({"XMLBase::readFile, isEmpty."}));

    // An empty path is refused without replacing the name stored earlier.
    EXPECT_FALSE(doc.createNewFile("", "Config"));
    EXPECT_EQ(doc.getFileName(), missing);

    const QString bad = dir.filePath("bad.config");
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The b element is never closed, so parsing must fail. The file is closed next so that its
    // bytes are on disk before readFile opens it.
    f.write("<a><b></a>");
    f.close();
    XmlDoc kept("<keep/>");
    kept.setFileName(bad);
    capture.clear();
    kept.readFile();
    EXPECT_EQ(capture.lines(),
              QStringList({QString("XMLBase::readFile, read fail, FileName=%1").arg(bad)}));
    EXPECT_EQ(kept.getRootElement().tagName(), "keep");
    EXPECT_EQ(kept.document().documentElement().tagName(), "keep");  // nothing lost

    capture.clear();
    XMLBase nowhere;
    // Opening a file for writing does not create missing folders, so this fails at the file step.
    EXPECT_FALSE(nowhere.createNewFile(dir.filePath("no/such/folder/a.config"), "Config"));
    EXPECT_EQ(capture.lines(), QStringList({"Create file error"}));
    EXPECT_EQ(nowhere.getRootElement().tagName(), "Config");  // the new document stays in memory
}

TEST(XMLBase, SaveWithoutNameIsSilent)
{
    XMLBase doc;
    MessageCapture capture;
    // Name and document are both missing here, and the silence shows that the name is checked
    // first. Once a name is set, the null document is reported.
    doc.saveFile();
    EXPECT_TRUE(capture.lines().isEmpty());
    doc.setFileName("x.config");
    doc.saveFile();
    EXPECT_EQ(capture.lines(), QStringList({"XMLBase::saveFile : QDomDocument is null."}));
}
