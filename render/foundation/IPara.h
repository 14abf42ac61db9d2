#pragma once
#include "foundation/RenderExport.h"
#include "foundation/UserData.h"
#include <QString>
#include <QVariant>
#include <map>
#include <memory>

// Case-insensitive named values carried by most toolkit objects. Keys are stored lower-cased.
// The key "__Mutex__" is reserved for an object's shared mutex cell: clearPara, removePara,
// print and copyPara never touch it.
class ZY_RENDER_EXPORT IPara
{
public:
    using ParaMap = std::map<QString, std::shared_ptr<UserData>>;

    IPara();
    IPara(const IPara &other);
    IPara &operator=(const IPara &other);
    virtual ~IPara();

    // A fresh cell holding a copy of the value; a caller holding the previous cell keeps it.
    void addPara(const QString &key, const QVariant &value);
    // Stores the caller's cell itself (shared).
    void addPara(const QString &key, const std::shared_ptr<UserData> &data);

    bool exist(const QString &key) const;
    // Missing key: throws int 2 when the throw flag is set, else a string-typed empty value.
    QVariant value(const QString &key) const;
    bool valueBool(const QString &key) const;
    int valueInt(const QString &key) const;
    float valueFloat(const QString &key) const;
    // Missing key: throws int 2 when the throw flag is set, else an empty pointer.
    std::shared_ptr<UserData> valueData(const QString &key) const;

    void removePara(const QString &key);
    void clearPara();
    // Deep copy: every entry of the source (but the reserved one) as a cloned cell.
    void copyPara(IPara &source, bool clearFirst);
    void print() const;
    const ParaMap &getParaList() const;
    void setThrow(bool enable);

    static bool isReservedKey(const QString &lowerKey);

private:
    const UserData *findCell(const QString &key) const;

    ParaMap m_entries;
    bool m_throw = false;
};
