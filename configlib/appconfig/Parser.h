#pragma once
// One source pair built into every library that reads its XML files through it (Zy3D.Config and
// Zy3D.UI): it depends on XMLBase of Zy3D.Render only.
#include "foundation/XMLBase.h"
#include <QString>

// XMLBase plus the file version a reader accepts, with a load and a save step.
class Parser : public XMLBase
{
public:
    Parser();
    explicit Parser(const QString &fileName);
    Parser(const Parser &other);
    Parser &operator=(const Parser &other);
    ~Parser() override;

    virtual bool load() = 0;
    virtual bool save() = 0;

    int acceptedVersion() const;
    void setAcceptedVersion(int version);

    // The root's version attribute as an integer: missing, empty or not a number reads as 0.
    int fileVersion() const;
    static int versionOf(const QDomElement &root);
    // The accepted version, or 0 (files that carry no version).
    bool isVersionAccepted() const;

protected:
    int m_acceptedVersion = 1;
};
