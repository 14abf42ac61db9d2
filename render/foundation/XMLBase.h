#pragma once
#include "foundation/RenderExport.h"
#include <QDomDocument>
#include <QDomElement>
#include <QPair>
#include <QString>
#include <QVector>

using AttribPair = QPair<QString, QString>;
using AttribPairList = QVector<AttribPair>;

// Base of every XML configuration reader and writer: one DOM document, its root and its file.
// Tag names and attribute values compare case-insensitively, attribute names exactly.
// Copies share the DOM tree (QtXml handles are shared references).
class ZY_RENDER_EXPORT XMLBase
{
public:
    XMLBase();
    explicit XMLBase(const QString &fileName);
    XMLBase(const XMLBase &other);
    XMLBase &operator=(const XMLBase &other);
    virtual ~XMLBase();

    virtual void readFile();
    virtual void saveFile();
    virtual bool createNewFile(const QString &fileName, const QString &rootTag);

    bool setFileName(const QString &fileName);
    QString getFileName() const;
    QDomElement getRootElement() const;
    bool removeFile(const QString &fileName);

    QDomElement addElement(QDomElement parent, const QString &tag);
    QDomElement addElement(QDomElement parent, const QDomElement &element);
    QDomText addTextElement(QDomElement parent, const QString &text);
    void addNewChildAttribValue(QDomElement parent, const QString &tag, const QString &attrName,
                                const QString &value);
    void setAttribValue(QDomElement element, const QString &attrName, const QString &value);
    // Reads only; it never changes the element.
    void addAttribValue(QDomElement element, const QString &attrName, const QString &value);
    void setChildAttribValue(QDomElement parent, const QString &tag, const QString &attrName,
                             const QString &value);
    int setChildAttrValue(QDomElement element, const QString &keyValue, const QString &newValue,
                          const QString &childTag, const QString &keyAttrName,
                          const QString &targetAttrName);
    void removeAllChild(QDomElement element, bool removeItself);

    bool getAttribValue(const QDomElement &element, const QString &attrName, QString &out) const;
    bool getChildAttribValue(const QDomElement &parent, const QString &tag, const QString &attrName,
                             QString &out) const;
    bool getChildAttrValue(const QDomElement &element, const QString &keyValue, QString &out,
                           const QString &childTag, const QString &keyAttrName,
                           const QString &targetAttrName) const;

    bool getChildElement(const QDomElement &parent, const QString &tag, QDomElement &out) const;
    bool getChildElement(const QDomElement &parent, const QString &tag, QDomNode &out) const;
    bool getChildElement(const QDomElement &parent, const QString &tag, const QString &attrName,
                         const QString &attrValue, QDomElement &out) const;
    bool getChildElement(const QDomElement &parent, const QString &tag, const AttribPairList &pairs,
                         QDomElement &out) const;

    bool getElement(const QString &tag, QDomElement &out);
    bool getElement(const QString &tag, const QString &attrName, const QString &attrValue,
                    QDomElement &out);
    bool getElement(const QString &tag, const AttribPairList &pairs, QDomElement &out);
    bool getParentElement(const QString &tag, QDomElement &out);
    bool getParentElement(const QString &tag, const QString &attrName, const QString &attrValue,
                          QDomElement &out);
    bool getParentElement(const QString &tag, const AttribPairList &pairs, QDomElement &out);
    bool getElementByGroupAttrs(const QString &value1, const QString &value2, QDomElement &out,
                                const QString &tag, const QString &attrName1,
                                const QString &attrName2);
    bool getParentByGroupAttrs(const QString &value1, const QString &value2, QDomElement &out,
                               const QString &tag, const QString &attrName1,
                               const QString &attrName2);

    static bool tagMatches(const QDomElement &element, const QString &tag);

    // The system's XML files are a few levels deep and small; anything beyond these bounds is
    // refused before the DOM parser, whose recursion a deeply nested file would overflow.
    static constexpr int kMaxNesting = 128;
    static constexpr qint64 kMaxXmlFileSize = 16 * 1024 * 1024;
    // Streaming pre-pass: true when data is well-formed XML nested at most maxDepth deep.
    static bool nestingWithin(const QByteArray &data, int maxDepth = kMaxNesting);
    // Reads a whole XML file for parsing: false when it cannot be opened, is larger than
    // kMaxXmlFileSize or fails the nesting pre-pass (why says which).
    static bool readBounded(const QString &fileName, QByteArray &data, QString *why = nullptr);
    static bool pairsMatch(const QDomElement &element, const AttribPairList &pairs);

protected:
    // Asked by readFile before a parsed file replaces the document; false keeps the old one.
    virtual bool acceptDocument(const QDomDocument &) const { return true; }

    bool getParentBySingleAttrInner(const QDomElement &element, const QString &tag,
                                    const QString &attrName, const QString &attrValue,
                                    QDomElement &out, bool wantParent);
    bool getParentByGroupAttrsInner(const QDomElement &element, const QString &tag,
                                    const AttribPairList &pairs, QDomElement &out, bool wantParent);

    QDomDocument m_document;
    QDomElement m_root;
    QString m_fileName;

private:
    bool writeDocument();
};
