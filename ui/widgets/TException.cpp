#include "TException.h"
#include "MsgBox.h"
#include <cstdio>
#include <cstdlib>

TException::TException(const QString &error)
    : m_error(error)
{
}

TException::TException(const TException &other) = default;
TException &TException::operator=(const TException &other) = default;
TException::~TException() = default;

void DebugExit(const QString &message)
{
    MsgBox::critical(message, QMessageBox::Ok);
    // Ends at once: no static destructors run while the widgets are still alive.
    std::fflush(nullptr);
    std::_Exit(1);
}
