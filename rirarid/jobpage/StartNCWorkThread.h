#pragma once
#include "machinestore/ZyRIRAridGlobal.h"
#include <QThread>

namespace ZyCNCLib { class CTarn; }

namespace ZyCNC {

// Starts an NC program on the driver off the GUI thread and keeps the driver's answer.
class ZY_RIRARID_EXPORT StartNCWorkThread : public QThread
{
public:
    StartNCWorkThread();
    ~StartNCWorkThread() override;

    void setJob(ZyCNCLib::CTarn *driver, const wchar_t *path, int startLine);
    int startLine() const { return m_startLine; }
    // What startNcFile answered; valid after finished().
    bool accepted() const { return m_accepted; }
    // The program's line count, read as soon as the driver took it; valid after finished().
    int lineCount() const { return m_lineCount; }

protected:
    void run() override;

private:
    ZyCNCLib::CTarn *m_driver = nullptr;
    wchar_t m_path[256] = {};
    int m_startLine = 0;
    bool m_accepted = false;
    int m_lineCount = 0;
};

} // namespace ZyCNC
