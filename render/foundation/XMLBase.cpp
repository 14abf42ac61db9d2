/*
 * Loads, searches, edits and writes one XML document held as a DOM tree. readFile puts the bytes
 * through readBounded and a trial parse before it replaces m_document and m_root; saveFile and
 * createNewFile both write through writeDocument. The getChild methods look at direct children
 * only, while getElement and getParentElement walk the tree from m_root and stop at the first
 * match. Element handles refer to the shared tree, so the edit methods take them by value and
 * still change the document, but the file changes only on a save.
 */
#include "foundation/XMLBase.h"
#include <QDebug>
#include <QDir>
#include <QDomImplementation>
#include <QFile>
#include <QSaveFile>
#include <QTextStream>
#include <QXmlStreamReader>

namespace {
bool sameText(const QString &a, const QString &b)
{
    return QString::compare(a, b, Qt::CaseInsensitive) == 0;
}

// The attribute has to be present, so an empty expected value does not match an element that lacks
// it.
bool attrMatches(const QDomElement &element, const QString &name, const QString &value)
{
    return element.hasAttribute(name) && sameText(element.attribute(name), value);
}

// The root's parent is the document node, which is not an element. A search for the parent that
// matches the root therefore succeeds with a null element in out, and callers must test for that.
QDomElement resultOf(const QDomElement &element, bool wantParent)
{
    return wantParent ? element.parentNode().toElement() : element;
}
} // namespace

XMLBase::XMLBase() : m_fileName("") {}

XMLBase::XMLBase(const QString &fileName) : m_fileName(fileName) {}

XMLBase::XMLBase(const XMLBase &other) = default;

XMLBase &XMLBase::operator=(const XMLBase &other) = default;

XMLBase::~XMLBase() = default;

bool XMLBase::tagMatches(const QDomElement &element, const QString &tag)
{
    return !element.isNull() && sameText(element.tagName(), tag);
}

// All pairs must match. An empty list matches any element, which the getChildElement overloads
// without attributes rely on.
bool XMLBase::pairsMatch(const QDomElement &element, const AttribPairList &pairs)
{
    const QDomNamedNodeMap attrs = element.attributes();
    for (const AttribPair &pair : pairs) {
        const QDomNode item = attrs.namedItem(pair.first);
        if (item.isNull() || !item.isAttr() || !sameText(item.toAttr().value(), pair.second))
            return false;
    }
    return true;
}

// Counts open elements with a streaming reader, which does not recurse per level as a tree walk
// does. Siblings do not add up, since each end tag lowers the count: with maxDepth 2, an element a
// holding b holding c fails at c, where depth becomes 3.
bool XMLBase::nestingWithin(const QByteArray &data, int maxDepth)
{
    QXmlStreamReader reader(data);
    int depth = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement && ++depth > maxDepth)
            return false;
        if (token == QXmlStreamReader::EndElement)
            --depth;
    }
    // A file the streaming reader cannot follow is not handed to the DOM parser either.
    return !reader.hasError();
}

bool XMLBase::readBounded(const QString &fileName, QByteArray &data, QString *why)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        if (why)
            *why = QStringLiteral("cannot be opened");
        return false;
    }
    if (file.size() > kMaxXmlFileSize) {
        if (why)
            *why = QStringLiteral("is too large");
        return false;
    }
    // The file may grow after the size check, or report a size that is not its real one. Asking
    // for one byte more than the limit makes an oversized file show up in data.size() without
    // reading all of it.
    data = file.read(kMaxXmlFileSize + 1);
    if (data.size() > kMaxXmlFileSize || !nestingWithin(data)) {
        if (why)
            *why = QStringLiteral("is not well-formed or nested too deeply");
        data.clear();
        return false;
    }
    return true;
}

// Reports failure only in the debug log, so a caller that needs to know has to inspect the
// document afterwards.
void XMLBase::readFile()
{
    if (m_fileName.isEmpty() || !QFile::exists(m_fileName)) {
        qDebug("%s, isEmpty.", "XMLBase::readFile");
        return;
    }
    QFile file(m_fileName);
    // This open only tells an unreadable file from a refused one in the log; readBounded opens the
    // file again by name.
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug("%s - %s", "XMLBase::readFile", m_fileName.toLocal8Bit().constData());
        return;
    }
    file.close();
    QByteArray data;
    QDomDocument probe;
    // Checked aside first, so a broken or refused file leaves the document in memory as it
    // was; then parsed into the shared document, which copies of this object see too.
    if (readBounded(m_fileName, data) && probe.setContent(data) && acceptDocument(probe)
        && m_document.setContent(data)) {
        // m_root is a handle of its own and does not follow m_document, so it must be fetched
        // again after each parse.
        m_root = m_document.documentElement();
    } else {
        qDebug("%s, read fail, FileName=%s", "XMLBase::readFile",
               m_fileName.toLocal8Bit().constData());
    }
}

bool XMLBase::writeDocument()
{
    // Written whole or not at all; no text-mode translation, so line ends are LF everywhere.
    QSaveFile file(m_fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        qDebug("Create file error");
        return false;
    }
    QTextStream out(&file);
    out.setCodec("UTF-8");
    m_document.save(out, 4);
    // The stream buffers its text, so it must be flushed before the status check and the commit,
    // or the end of the document could be missing from the file. Without a commit, QSaveFile
    // discards what was written and an existing file stays as it was.
    out.flush();
    if (out.status() != QTextStream::Ok || !file.commit()) {
        qDebug("Create file error");
        return false;
    }
    return true;
}

// The result of writeDocument is dropped here, so a failed save shows only in the log.
void XMLBase::saveFile()
{
    if (m_fileName.isEmpty())
        return;
    // A document that was never read or created is refused, since saving it would replace the file
    // with an empty one.
    if (m_document.isNull()) {
        qWarning("XMLBase::saveFile : QDomDocument is null.");
        return;
    }
    writeDocument();
}

// Starts a new tree and writes it at once, replacing an existing file of that name. Since
// m_document gets a new handle, copies of this object keep the old tree. Name, document and root
// are already changed when the write fails and false is returned.
bool XMLBase::createNewFile(const QString &fileName, const QString &rootTag)
{
    if (fileName.isEmpty())
        return false;
    m_fileName = fileName;
    QDomImplementation impl;
    const QDomDocumentType type =
        impl.createDocumentType(QStringLiteral("Config"), QStringLiteral("PUBLIC"), QString(""));
    m_document = QDomDocument(type);
    // Appended before the root because nodes are saved in order and the XML declaration has to
    // come first.
    m_document.appendChild(m_document.createProcessingInstruction(
        QStringLiteral("xml"), QStringLiteral("version=\"1.0\" encoding=\"UTF-8\"")));
    m_root = m_document.createElement(rootTag);
    m_document.appendChild(m_root);
    return writeDocument();
}

// Stores the name even when it returns false, so a file that does not exist yet can be named for a
// later save. Nothing is loaded; that takes a call to readFile.
bool XMLBase::setFileName(const QString &fileName)
{
    m_fileName = QDir::toNativeSeparators(fileName);
    return !m_fileName.isEmpty() && QFile::exists(m_fileName);
}

QString XMLBase::getFileName() const
{
    return m_fileName;
}

QDomElement XMLBase::getRootElement() const
{
    return m_root;
}

// A file that is already absent counts as removed. Only the named file is touched, not m_fileName
// or the document in memory.
bool XMLBase::removeFile(const QString &fileName)
{
    if (QFile::exists(fileName))
        return QFile::remove(fileName);
    qDebug("%s, exist=false", "XMLBase::removeFile");
    return true;
}

// With a null parent the new element belongs to the document but hangs nowhere in the tree, and it
// is saved only once the caller attaches it.
QDomElement XMLBase::addElement(QDomElement parent, const QString &tag)
{
    QDomElement element = m_document.createElement(tag);
    if (!parent.isNull())
        parent.appendChild(element);
    return element;
}

// An element that already has a parent is moved, not copied.
QDomElement XMLBase::addElement(QDomElement parent, const QDomElement &element)
{
    parent.appendChild(element);
    return element;
}

QDomText XMLBase::addTextElement(QDomElement parent, const QString &text)
{
    QDomText node = m_document.createTextNode(text);
    parent.appendChild(node);
    return node;
}

// Adds another child on each call, even when one with the same tag exists; setChildAttribValue
// changes existing ones.
void XMLBase::addNewChildAttribValue(QDomElement parent, const QString &tag,
                                     const QString &attrName, const QString &value)
{
    if (parent.isNull()) {
        qDebug("Invalid parent node!");
        return;
    }
    QDomElement child = m_document.createElement(tag);
    parent.appendChild(child);
    child.setAttribute(attrName, value);
}

void XMLBase::setAttribValue(QDomElement element, const QString &attrName, const QString &value)
{
    if (element.isNull()) {
        qDebug("Invalid node!");
        return;
    }
    element.setAttribute(attrName, value);
}

void XMLBase::addAttribValue(QDomElement element, const QString &attrName, const QString &value)
{
    if (element.isNull()) {
        qDebug("Invalid element!");
        return;
    }
    // Callers rely on this leaving the element unchanged.
    (void)element.attribute(attrName, value);
}

// Changes each direct child with this tag that already has the attribute, and adds the attribute
// to none. getChildAttribValue reads only the first of them.
void XMLBase::setChildAttribValue(QDomElement parent, const QString &tag, const QString &attrName,
                                  const QString &value)
{
    if (parent.isNull()) {
        qDebug("Invalid parent node!");
        return;
    }
    for (QDomElement child = parent.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement()) {
        if (tagMatches(child, tag) && child.hasAttribute(attrName))
            child.setAttribute(attrName, value);
    }
}

// Picks the first child whose key attribute equals keyValue and sets the target attribute on it,
// creating that attribute if needed. Without a match child stays null, setAttribValue logs it and
// nothing changes; the result is 0 in both cases.
int XMLBase::setChildAttrValue(QDomElement element, const QString &keyValue,
                               const QString &newValue, const QString &childTag,
                               const QString &keyAttrName, const QString &targetAttrName)
{
    QDomElement child;
    getChildElement(element, childTag, keyAttrName, keyValue, child);
    setAttribValue(child, targetAttrName, newValue);
    return 0;
}

// Takes the first child until none is left, because removal changes the list being walked. With
// removeItself the element is detached too, but the caller's handle to it remains valid.
void XMLBase::removeAllChild(QDomElement element, bool removeItself)
{
    while (element.hasChildNodes())
        element.removeChild(element.firstChild());
    if (removeItself && !element.parentNode().isNull())
        element.parentNode().removeChild(element);
}

// out is written only on success, so a caller can preset a default. An attribute that is present
// but empty counts as success.
bool XMLBase::getAttribValue(const QDomElement &element, const QString &attrName,
                             QString &out) const
{
    if (element.isNull() || !element.hasAttribute(attrName))
        return false;
    out = element.attribute(attrName);
    return true;
}

// Children with the right tag but without the attribute are passed over, so the value can come
// from a later sibling.
bool XMLBase::getChildAttribValue(const QDomElement &parent, const QString &tag,
                                  const QString &attrName, QString &out) const
{
    for (QDomElement child = parent.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement()) {
        if (tagMatches(child, tag) && child.hasAttribute(attrName)) {
            out = child.attribute(attrName);
            return true;
        }
    }
    return false;
}

// Looks up by one attribute and reads another: with keyAttrName "id", keyValue "7" and
// targetAttrName "path" it gives the path of the first child whose id is 7. If that child has no
// path the result is false, and later children with the same id are not tried.
bool XMLBase::getChildAttrValue(const QDomElement &element, const QString &keyValue,
                                QString &out, const QString &childTag,
                                const QString &keyAttrName, const QString &targetAttrName) const
{
    QDomElement child;
    if (!getChildElement(element, childTag, keyAttrName, keyValue, child))
        return false;
    return getAttribValue(child, targetAttrName, out);
}

bool XMLBase::getChildElement(const QDomElement &parent, const QString &tag,
                              QDomElement &out) const
{
    return getChildElement(parent, tag, AttribPairList(), out);
}

// Searches into a local element first, so out keeps its old node when nothing is found.
bool XMLBase::getChildElement(const QDomElement &parent, const QString &tag, QDomNode &out) const
{
    QDomElement found;
    if (!getChildElement(parent, tag, AttribPairList(), found))
        return false;
    out = found;
    return true;
}

// An empty attrName is no wildcard here, unlike in the tree search of getParentBySingleAttrInner;
// use the overload without attributes to match by tag alone.
bool XMLBase::getChildElement(const QDomElement &parent, const QString &tag,
                              const QString &attrName, const QString &attrValue,
                              QDomElement &out) const
{
    if (parent.isNull())
        return false;
    for (QDomElement child = parent.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement()) {
        if (tagMatches(child, tag) && attrMatches(child, attrName, attrValue)) {
            out = child;
            return true;
        }
    }
    return false;
}

bool XMLBase::getChildElement(const QDomElement &parent, const QString &tag,
                              const AttribPairList &pairs, QDomElement &out) const
{
    if (parent.isNull())
        return false;
    for (QDomElement child = parent.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement()) {
        if (tagMatches(child, tag) && pairsMatch(child, pairs)) {
            out = child;
            return true;
        }
    }
    return false;
}

bool XMLBase::getElement(const QString &tag, QDomElement &out)
{
    // The empty attribute name switches off the attribute test in getParentBySingleAttrInner.
    return getElement(tag, QString(), QString(), out);
}

bool XMLBase::getElement(const QString &tag, const QString &attrName, const QString &attrValue,
                         QDomElement &out)
{
    if (m_root.isNull())
        return false;
    return getParentBySingleAttrInner(m_root, tag, attrName, attrValue, out, false);
}

bool XMLBase::getElement(const QString &tag, const AttribPairList &pairs, QDomElement &out)
{
    if (m_root.isNull())
        return false;
    return getParentByGroupAttrsInner(m_root, tag, pairs, out, false);
}

bool XMLBase::getParentElement(const QString &tag, QDomElement &out)
{
    return getParentElement(tag, QString(), QString(), out);
}

bool XMLBase::getParentElement(const QString &tag, const QString &attrName,
                               const QString &attrValue, QDomElement &out)
{
    if (m_root.isNull())
        return false;
    return getParentBySingleAttrInner(m_root, tag, attrName, attrValue, out, true);
}

bool XMLBase::getParentElement(const QString &tag, const AttribPairList &pairs, QDomElement &out)
{
    if (m_root.isNull())
        return false;
    return getParentByGroupAttrsInner(m_root, tag, pairs, out, true);
}

bool XMLBase::getElementByGroupAttrs(const QString &value1, const QString &value2,
                                     QDomElement &out, const QString &tag,
                                     const QString &attrName1, const QString &attrName2)
{
    const AttribPairList pairs{AttribPair(attrName1, value1), AttribPair(attrName2, value2)};
    // A null m_root needs no test here, since the inner search logs it and returns false.
    return getParentByGroupAttrsInner(m_root, tag, pairs, out, false);
}

bool XMLBase::getParentByGroupAttrs(const QString &value1, const QString &value2,
                                    QDomElement &out, const QString &tag,
                                    const QString &attrName1, const QString &attrName2)
{
    const AttribPairList pairs{AttribPair(attrName1, value1), AttribPair(attrName2, value2)};
    return getParentByGroupAttrsInner(m_root, tag, pairs, out, true);
}

// Depth-first search that tests an element before its children, so the first match in document
// order wins and an outer match hides those inside it. out stays untouched when nothing matches.
bool XMLBase::getParentBySingleAttrInner(const QDomElement &element, const QString &tag,
                                         const QString &attrName, const QString &attrValue,
                                         QDomElement &out, bool wantParent)
{
    if (element.isNull() || tag.isEmpty())
        return false;
    if (tagMatches(element, tag)
        && (attrName.isEmpty() || attrMatches(element, attrName, attrValue))) {
        out = resultOf(element, wantParent);
        return true;
    }
    for (QDomNode child = element.firstChild(); !child.isNull(); child = child.nextSibling()) {
        // Text and comment nodes become null elements here, and the recursive call turns them away
        // at once.
        if (getParentBySingleAttrInner(child.toElement(), tag, attrName, attrValue, out,
                                       wantParent))
            return true;
    }
    return false;
}

// The same walk as getParentBySingleAttrInner, but with a list of pairs that must all match on one
// element. An empty tag matches nothing, though the tree is still walked.
bool XMLBase::getParentByGroupAttrsInner(const QDomElement &element, const QString &tag,
                                         const AttribPairList &pairs, QDomElement &out,
                                         bool wantParent)
{
    if (element.isNull()) {
        // Also logged for each text or comment node the walk meets, so the message does not by
        // itself mean that a caller passed a null element.
        qDebug("Invalid entrance element!");
        return false;
    }
    if (!tag.isEmpty() && tagMatches(element, tag) && pairsMatch(element, pairs)) {
        out = resultOf(element, wantParent);
        return true;
    }
    for (QDomNode child = element.firstChild(); !child.isNull(); child = child.nextSibling()) {
        if (getParentByGroupAttrsInner(child.toElement(), tag, pairs, out, wantParent))
            return true;
    }
    return false;
}
