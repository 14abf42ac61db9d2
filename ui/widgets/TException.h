#pragma once
#include "UIGlobal.h"
#include <QString>

// An error value carrying its message.
class ZY3D_UI_EXPORT TException
{
public:
    explicit TException(const QString &error);
    TException(const TException &other);
    TException &operator=(const TException &other);
    virtual ~TException();

    const QString &error() const { return m_error; }

private:
    QString m_error;
};

// The library's fatal-error exit: shows the message in a critical box (through the message-box
// service, so tests can answer it), then ends the process with exit code 1. Nothing is saved.
[[noreturn]] ZY3D_UI_EXPORT void DebugExit(const QString &message);
