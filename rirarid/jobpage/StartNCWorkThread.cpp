#include "jobpage/StartNCWorkThread.h"
#include "foundation/ThreadSignalStack.h"
#include <Tarn/CTarn.h>
#include <QString>
#include <QtDebug>
#include <cwchar>

namespace ZyCNC {

StartNCWorkThread::StartNCWorkThread() = default;

StartNCWorkThread::~StartNCWorkThread()
{
    wait();
}

void StartNCWorkThread::setJob(ZyCNCLib::CTarn *driver, const wchar_t *path, int startLine)
{
    m_driver = driver;
    std::wmemset(m_path, 0, 256);
    if (path)
        std::wcsncpy(m_path, path, 255);
    m_startLine = startLine;
    m_accepted = false;
    m_lineCount = 0;
}

void StartNCWorkThread::run()
{
    core::useOwnSignalStack();
    qDebug("szBuf:%s", qPrintable(QString::fromWCharArray(m_path)));
    m_accepted = m_driver && m_driver->startNcFile(m_path, m_startLine);
    // At once: a short job may run out and release its program before the GUI thread asks.
    m_lineCount = m_accepted ? m_driver->getNcLineCount() : 0;
}

} // namespace ZyCNC
