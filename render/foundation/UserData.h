#pragma once
#include <QVariant>
#include <memory>

// A shared value cell. Subclasses carry objects a QVariant cannot; cloning always gives a
// plain cell with a copy of the QVariant only.
class UserData
{
public:
    UserData() = default;
    explicit UserData(const QVariant &v) : value(v) {}
    virtual ~UserData() = default;

    virtual std::shared_ptr<UserData> clone()
    {
        return std::make_shared<UserData>(value);
    }

    QVariant value;
};

using UserDataPtr = std::shared_ptr<UserData>;
