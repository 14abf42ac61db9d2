#include "jobpage/StartNCWorkThread.h"

namespace ZyCNC {

StartNCWorkThread::StartNCWorkThread() = default;
StartNCWorkThread::~StartNCWorkThread() { wait(); }
void StartNCWorkThread::setJob(ZyCNCLib::CTarn *driver, const wchar_t *, int startLine)
{
    m_driver = driver;
    m_startLine = startLine;
}
void StartNCWorkThread::run() {}

} // namespace ZyCNC
