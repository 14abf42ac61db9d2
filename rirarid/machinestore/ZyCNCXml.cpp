/*
 * Loads, searches, edits and writes one XML document held in memory. readFile or newDocument sets
 * document and root together, the find methods search the whole tree below root, and the child
 * methods look only at direct children of the element they are given. Edits go through element
 * handles that share their nodes with document, so they change the tree at once but reach the disk
 * only through save or createFile. Search results come back through an out parameter that keeps
 * its old value when nothing matches.
 */
#include "machinestore/ZyCNCXml.h"

#include "foundation/XMLBase.h"

#include <QDebug>
#include <QDir>
#include <QDomImplementation>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>

namespace ZyCNC {

namespace {

bool sameName(const QDomElement &element, const QString &tag)
{
    return QString::compare(element.tagName(), tag, Qt::CaseInsensitive) == 0;
}

bool sameValue(const QString &a, const QString &b)
{
    return QString::compare(a, b, Qt::CaseInsensitive) == 0;
}

// The presence test matters because a missing attribute reads as empty text, so without it a
// search for an empty value would match elements that lack the attribute.
bool hasValue(const QDomElement &element, const QString &name, const QString &value)
{
    return element.hasAttribute(name) && sameValue(element.attribute(name), value);
}

bool hasAll(const QDomElement &element, const ZyCNCXml::AttributePairs &pairs)
{
    // An empty list of pairs sets no condition, so the element name alone then decides.
    for (const auto &pair : pairs) {
        if (!hasValue(element, pair.first, pair.second))
            return false;
    }
    return true;
}

// Tells a search whether to hand back the matching element or the one that encloses it.
enum class Deliver { Element, Parent };

// Depth-first in document order from the given element; cond decides a name match.
template <typename Cond>
bool searchTree(const QDomElement &element, const QString &tag, const Cond &cond, bool logNull,
                Deliver deliver, QDomElement &out)
{
    // Text and comment children convert to null elements, so the recursion lands here for them as
    // well. With logNull set, each such node visited writes a log line, not just a null starting
    // element.
    if (element.isNull()) {
        if (logNull)
            qDebug("Invalid entrance element!");
        return false;
    }
    if (sameName(element, tag) && cond(element)) {
        // If the match is the document's root element, its parent is the document and not an
        // element, so Parent delivers a null element while the result is still true.
        out = deliver == Deliver::Element ? element : element.parentNode().toElement();
        return true;
    }
    for (QDomNode n = element.firstChild(); !n.isNull(); n = n.nextSibling()) {
        if (searchTree(n.toElement(), tag, cond, logNull, deliver, out))
            return true;
    }
    return false;
}

bool writeDocument(const QDomDocument &document, const QString &path)
{
    // QSaveFile writes to a temporary file and replaces the target only in commit. Leaving early
    // by any return discards the temporary file and keeps the former one.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qDebug("Create file error");
        return false;
    }
    QTextStream stream(&file);
    // Keeps the bytes in line with the UTF-8 encoding that newDocument declares in the prologue.
    stream.setCodec("UTF-8");
    document.save(stream, 4);
    // The stream buffers its text, so it must be flushed before its status is tested and the file
    // committed; otherwise the tail could be missing from the file.
    stream.flush();
    if (stream.status() != QTextStream::Ok || !file.commit()) {
        qDebug("Create file error");
        return false;
    }
    return true;
}

} // namespace

ZyCNCXml::ZyCNCXml() : filePath(QStringLiteral("")) {}

// Only binds the path; nothing is read until readFile or reread is called.
ZyCNCXml::ZyCNCXml(const QString &path) : filePath(path) {}

ZyCNCXml::~ZyCNCXml() = default;

bool ZyCNCXml::setFilePath(const QString &path)
{
    // The path is stored even when the result is false, so a file that does not exist yet can
    // still be named here and written by save.
    filePath = path;
    if (path.isEmpty())
        return false;
    return QFileInfo::exists(path);
}

void ZyCNCXml::readFile()
{
    static const char *fn = "ZyCNC::ZyCNCXml::readFile";
    if (filePath.isEmpty()) {
        qDebug("%s, isEmpty.", fn);
        return;
    }
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug("%s - %s", fn, filePath.toLocal8Bit().constData());
        return;
    }
    // This opening only tells a file that cannot be opened from one that cannot be parsed, for the
    // log; the content is read separately below.
    file.close();
    QByteArray data;
    // Parsing goes into a local document, so a failed read leaves the former document and root in
    // place. Callers that must know whether this read worked use reread, which clears root first.
    QDomDocument parsed;
    if (!XMLBase::readBounded(filePath, data) || !parsed.setContent(data)) {
        qDebug("%s, read fail", fn);
        return;
    }
    document = parsed;
    root = document.documentElement();
}

bool ZyCNCXml::save()
{
    if (filePath.isEmpty())
        return false;
    return writeDocument(document, filePath);
}

bool ZyCNCXml::newDocument(const QString &path, const QString &rootName)
{
    if (path.isEmpty())
        return false;
    // From here on save writes to the new path, even though nothing has been written there yet.
    filePath = path;
    QDomImplementation impl;
    document = QDomDocument(impl.createDocumentType(QStringLiteral("Config"),
                                                    QStringLiteral("PUBLIC"), QStringLiteral("")));
    document.appendChild(document.createProcessingInstruction(
        QStringLiteral("xml"), QStringLiteral("version=\"1.0\" encoding=\"UTF-8\"")));
    // The element must be created by the new document, since a root kept from the former one would
    // not be part of what is saved.
    root = document.createElement(rootName);
    document.appendChild(root);
    return true;
}

bool ZyCNCXml::reread(const QString &path)
{
    setFilePath(QDir::toNativeSeparators(path));
    root = QDomElement(); // a tree from an earlier read must not count as this one
    readFile();
    return !root.isNull();
}

QDomElement ZyCNCXml::newDocumentWithChild(const QString &path, const QString &rootName,
                                           const QString &childName)
{
    if (!newDocument(path, rootName))
        return QDomElement();
    return createChild(root, childName);
}

bool ZyCNCXml::createFile(const QString &path, const QString &rootName)
{
    if (!newDocument(path, rootName))
        return false;
    // Writes directly and not through the virtual save, so an override of save does not run here.
    return writeDocument(document, filePath);
}

bool ZyCNCXml::removeFile(const QString &path)
{
    if (QFileInfo::exists(path))
        return QFile::remove(path);
    qDebug("%s, exist=false", "ZyCNC::ZyCNCXml::removeFile");
    // A file that is already absent counts as removed.
    return true;
}

// An attribute that is present but empty is a success and sets out to empty text; false leaves out
// as it was.
bool ZyCNCXml::getAttribute(const QDomElement &element, const QString &name, QString &out) const
{
    if (element.isNull() || !element.hasAttribute(name))
        return false;
    out = element.attribute(name);
    return true;
}

// The element is passed by value, but a QDomElement is a handle to a shared node, so the change
// shows in the document.
void ZyCNCXml::setAttribute(QDomElement element, const QString &name, const QString &value)
{
    if (element.isNull()) {
        qDebug("Invalid node!");
        return;
    }
    element.setAttribute(name, value);
}

bool ZyCNCXml::firstChildElement(const QDomElement &parent, const QString &tag,
                                 QDomElement &out) const
{
    if (parent.isNull())
        return false;
    for (QDomNode n = parent.firstChild(); !n.isNull(); n = n.nextSibling()) {
        const QDomElement e = n.toElement();
        if (!e.isNull() && sameName(e, tag)) {
            out = e;
            return true;
        }
    }
    return false;
}

bool ZyCNCXml::firstChildNode(const QDomElement &parent, const QString &tag, QDomNode &out) const
{
    QDomElement e;
    if (!firstChildElement(parent, tag, e))
        return false;
    out = e;
    return true;
}

bool ZyCNCXml::firstChildByAttribute(const QDomElement &parent, const QString &tag,
                                     const QString &name, const QString &value,
                                     QDomElement &out) const
{
    return firstChildByAttributes(parent, tag, {qMakePair(name, value)}, out);
}

bool ZyCNCXml::firstChildByAttributes(const QDomElement &parent, const QString &tag,
                                      const AttributePairs &pairs, QDomElement &out) const
{
    if (parent.isNull())
        return false;
    for (QDomNode n = parent.firstChild(); !n.isNull(); n = n.nextSibling()) {
        const QDomElement e = n.toElement();
        if (!e.isNull() && sameName(e, tag) && hasAll(e, pairs)) {
            out = e;
            return true;
        }
    }
    return false;
}

bool ZyCNCXml::findChildAttribute(const QDomElement &parent, const QString &tag,
                                  const QString &name, QString &out) const
{
    if (parent.isNull())
        return false;
    for (QDomNode n = parent.firstChild(); !n.isNull(); n = n.nextSibling()) {
        const QDomElement e = n.toElement();
        // Children of the right name that lack the attribute are passed over. If the first of two
        // has no such attribute and the second has it, the second one's value is returned.
        if (!e.isNull() && sameName(e, tag) && e.hasAttribute(name)) {
            out = e.attribute(name);
            return true;
        }
    }
    return false;
}

void ZyCNCXml::setChildrenAttribute(const QDomElement &parent, const QString &tag,
                                    const QString &name, const QString &value)
{
    if (parent.isNull()) {
        qDebug("Invalid parent node!");
        return;
    }
    for (QDomNode n = parent.firstChild(); !n.isNull(); n = n.nextSibling()) {
        QDomElement e = n.toElement();
        // Updates every child that already has the attribute and adds it to none of the others.
        if (!e.isNull() && sameName(e, tag) && e.hasAttribute(name))
            e.setAttribute(name, value);
    }
}

bool ZyCNCXml::getKeyedAttribute(const QDomElement &parent, const QString &keyValue, QString &out,
                                 const QString &tag, const QString &keyAttribute,
                                 const QString &attribute) const
{
    QDomElement e;
    // Only the first child with the key counts: if it lacks the wanted attribute the result is
    // false, even when a later child with the same key has it.
    if (!firstChildByAttribute(parent, tag, keyAttribute, keyValue, e))
        return false;
    return getAttribute(e, attribute, out);
}

void ZyCNCXml::setKeyedAttribute(const QDomElement &parent, const QString &keyValue,
                                 const QString &value, const QString &tag,
                                 const QString &keyAttribute, const QString &attribute)
{
    QDomElement e;
    // The result is not needed: without a match e stays null, and setAttribute then logs and
    // changes nothing.
    firstChildByAttribute(parent, tag, keyAttribute, keyValue, e);
    setAttribute(e, attribute, value);
}

QDomElement ZyCNCXml::createChild(QDomElement parent, const QString &tag)
{
    if (parent.isNull())
        return QDomElement();
    QDomElement e = document.createElement(tag);
    parent.appendChild(e);
    return e;
}

void ZyCNCXml::addChildWithAttribute(QDomElement parent, const QString &tag, const QString &name,
                                     const QString &value)
{
    if (parent.isNull()) {
        qDebug("Invalid parent node!");
        return;
    }
    createChild(parent, tag).setAttribute(name, value);
}

// A node that already sits elsewhere in the tree is moved, not copied, so it disappears from its
// former parent.
QDomElement ZyCNCXml::appendChild(QDomElement parent, const QDomElement &element)
{
    return parent.appendChild(element).toElement();
}

QDomText ZyCNCXml::appendText(QDomElement parent, const QString &text)
{
    QDomText t = document.createTextNode(text);
    parent.appendChild(t);
    return t;
}

void ZyCNCXml::removeChildren(QDomElement element, bool removeItself)
{
    if (element.isNull())
        return;
    // Takes the first child each time, because a removed node no longer has a next sibling to step
    // to.
    while (element.hasChildNodes())
        element.removeChild(element.firstChild());
    if (removeItself && !element.parentNode().isNull())
        element.parentNode().removeChild(element);
}

namespace {

bool searchOne(const QDomElement &root, const QString &tag, const QString &name,
               const QString &value, Deliver deliver, QDomElement &out)
{
    if (root.isNull() || tag.isEmpty())
        return false;
    // An empty name drops the attribute condition and value is then ignored; the searches by tag
    // alone rely on this.
    const auto cond = [&](const QDomElement &e) { return name.isEmpty() || hasValue(e, name, value); };
    return searchTree(root, tag, cond, false, deliver, out);
}

bool searchList(const QDomElement &root, const QString &tag, const ZyCNCXml::AttributePairs &pairs,
                Deliver deliver, QDomElement &out)
{
    const auto cond = [&](const QDomElement &e) { return hasAll(e, pairs); };
    return searchTree(root, tag, cond, true, deliver, out);
}

} // namespace

bool ZyCNCXml::findElementByTag(const QString &tag, QDomElement &out) const
{
    return searchOne(root, tag, QString(), QString(), Deliver::Element, out);
}

bool ZyCNCXml::findParentByTag(const QString &tag, QDomElement &out) const
{
    return searchOne(root, tag, QString(), QString(), Deliver::Parent, out);
}

bool ZyCNCXml::findElementByAttribute(const QString &tag, const QString &name,
                                      const QString &value, QDomElement &out) const
{
    return searchOne(root, tag, name, value, Deliver::Element, out);
}

bool ZyCNCXml::findParentByAttribute(const QString &tag, const QString &name, const QString &value,
                                     QDomElement &out) const
{
    return searchOne(root, tag, name, value, Deliver::Parent, out);
}

bool ZyCNCXml::findElementByAttributes(const QString &tag, const AttributePairs &pairs,
                                       QDomElement &out) const
{
    // Testing the root here keeps a search on an unloaded document silent, since searchList would
    // log the null element.
    return !root.isNull() && searchList(root, tag, pairs, Deliver::Element, out);
}

bool ZyCNCXml::findParentByAttributes(const QString &tag, const AttributePairs &pairs,
                                      QDomElement &out) const
{
    return !root.isNull() && searchList(root, tag, pairs, Deliver::Parent, out);
}

// The two-attribute searches do not test the root first: a null root logs like a null element.
bool ZyCNCXml::findElementByTwoAttributes(const QString &value1, const QString &value2,
                                          QDomElement &out, const QString &tag,
                                          const QString &name1, const QString &name2) const
{
    return searchList(root, tag, {qMakePair(name1, value1), qMakePair(name2, value2)},
                      Deliver::Element, out);
}

bool ZyCNCXml::findParentByTwoAttributes(const QString &value1, const QString &value2,
                                         QDomElement &out, const QString &tag,
                                         const QString &name1, const QString &name2) const
{
    return searchList(root, tag, {qMakePair(name1, value1), qMakePair(name2, value2)},
                      Deliver::Parent, out);
}

} // namespace ZyCNC
