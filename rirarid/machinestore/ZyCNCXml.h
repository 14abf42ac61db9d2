#pragma once
#include "machinestore/ZyRIRAridGlobal.h"
#include <QDomDocument>
#include <QDomElement>
#include <QList>
#include <QPair>
#include <QString>

namespace ZyCNC {

// Base of the store's XML files: one DOM document bound to one path. Element names compare
// without regard to case, attribute names exactly, attribute values without regard to case.
// Files are always written whole and atomically.
class ZY_RIRARID_EXPORT ZyCNCXml
{
public:
    using AttributePairs = QList<QPair<QString, QString>>;

    // Larger files are not read: the store's files are a few kilobytes.
    static constexpr qint64 kMaxFileSize = 16 * 1024 * 1024;

    ZyCNCXml();
    explicit ZyCNCXml(const QString &path);
    virtual ~ZyCNCXml();

    bool setFilePath(const QString &path);
    QString getFilePath() const { return filePath; }

    virtual void readFile();
    // Writes the document to filePath; false when the file could not be written (the former
    // file is then unchanged).
    virtual bool save();
    // Starts a new document with the store's prologue and an empty root and writes it.
    virtual bool createFile(const QString &path, const QString &rootName);
    bool removeFile(const QString &path);
    QDomElement rootElement() const { return root; }
    // Reads the file at path afresh; false when nothing could be read.
    bool reread(const QString &path);
    // A new document in memory with one element under the root, for the caller to fill and
    // save once; null when there is no path.
    QDomElement newDocumentWithChild(const QString &path, const QString &rootName,
                                     const QString &childName);

    bool getAttribute(const QDomElement &element, const QString &name, QString &out) const;
    void setAttribute(QDomElement element, const QString &name, const QString &value);
    bool firstChildElement(const QDomElement &parent, const QString &tag, QDomElement &out) const;
    bool firstChildNode(const QDomElement &parent, const QString &tag, QDomNode &out) const;
    bool firstChildByAttribute(const QDomElement &parent, const QString &tag, const QString &name,
                               const QString &value, QDomElement &out) const;
    bool firstChildByAttributes(const QDomElement &parent, const QString &tag,
                                const AttributePairs &pairs, QDomElement &out) const;
    bool findChildAttribute(const QDomElement &parent, const QString &tag, const QString &name,
                            QString &out) const;
    void setChildrenAttribute(const QDomElement &parent, const QString &tag, const QString &name,
                              const QString &value);
    bool getKeyedAttribute(const QDomElement &parent, const QString &keyValue, QString &out,
                           const QString &tag, const QString &keyAttribute,
                           const QString &attribute) const;
    void setKeyedAttribute(const QDomElement &parent, const QString &keyValue, const QString &value,
                           const QString &tag, const QString &keyAttribute,
                           const QString &attribute);
    QDomElement createChild(QDomElement parent, const QString &tag);
    void addChildWithAttribute(QDomElement parent, const QString &tag, const QString &name,
                               const QString &value);
    QDomElement appendChild(QDomElement parent, const QDomElement &element);
    QDomText appendText(QDomElement parent, const QString &text);
    void removeChildren(QDomElement element, bool removeItself);

    bool findElementByTag(const QString &tag, QDomElement &out) const;
    bool findParentByTag(const QString &tag, QDomElement &out) const;
    bool findElementByAttribute(const QString &tag, const QString &name, const QString &value,
                                QDomElement &out) const;
    bool findParentByAttribute(const QString &tag, const QString &name, const QString &value,
                               QDomElement &out) const;
    bool findElementByAttributes(const QString &tag, const AttributePairs &pairs,
                                 QDomElement &out) const;
    bool findParentByAttributes(const QString &tag, const AttributePairs &pairs,
                                QDomElement &out) const;
    bool findElementByTwoAttributes(const QString &value1, const QString &value2, QDomElement &out,
                                    const QString &tag, const QString &name1,
                                    const QString &name2) const;
    bool findParentByTwoAttributes(const QString &value1, const QString &value2, QDomElement &out,
                                   const QString &tag, const QString &name1,
                                   const QString &name2) const;

protected:
    // Replaces the document by a new one with the prologue and an empty root, in memory only;
    // the caller fills it and saves once, so the file never holds a half-built document.
    bool newDocument(const QString &path, const QString &rootName);

    QDomDocument document;
    QDomElement root;
    QString filePath;
};

} // namespace ZyCNC
