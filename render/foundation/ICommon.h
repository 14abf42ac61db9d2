#pragma once
#include <QString>

// Identity mix-in: a name and an id (-1: identified by its name alone).
class ICommon
{
public:
    virtual ~ICommon() = default;

    virtual void setName(const QString &name) { m_name = name; }
    // Sets the name without any subclass side effect of setName.
    virtual void setBaseName(const QString &name) { m_name = name; }

    const QString &getName() const { return m_name; }
    int getId() const { return m_id; }
    void setId(int id) { m_id = id; }

protected:
    QString m_name;
    int m_id = -1;
};
