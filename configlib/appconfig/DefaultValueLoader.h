#pragma once
#include "appconfig/ConfigExport.h"
#include <QString>
#include <memory>

// The installation's shared defaults, Resource/Velmora.ini below the program folder, as
// strings by group and key. Note the argument order: key first, group second.
class ZY3D_CONFIG_EXPORT DefaultValueLoader
{
public:
    static DefaultValueLoader *instance();

    DefaultValueLoader(const DefaultValueLoader &other);
    DefaultValueLoader &operator=(const DefaultValueLoader &other);
    DefaultValueLoader(DefaultValueLoader &&other) noexcept;
    DefaultValueLoader &operator=(DefaultValueLoader &&other) noexcept;
    ~DefaultValueLoader();

    // Opens the file once; later calls change nothing.
    void load();
    // Empty when missing or when the file is not open yet.
    QString Value(const QString &key, const QString &group) const;
    // Writing opens the file first when it is not open yet, so no value is dropped; the file
    // is written at once.
    void setValue(const QString &key, const QString &group, const QString &value);
    void setValue(const QString &key, const QString &group, int value);
    void setValue(const QString &key, const QString &group, float value);

    static QString fileName();

private:
    DefaultValueLoader();
    struct PImpl;
    std::shared_ptr<PImpl> m_impl;
};
