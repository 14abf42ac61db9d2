#pragma once
#include "machinestore/ZyRIRAridGlobal.h"
#include <QEvent>

namespace ZyCNC {

// Posted by the calibration to its job page once a step's results are in the machine record:
// code 2002 asks the page to write the record to the controller; finished marks the run's end.
class ZY_RIRARID_EXPORT SaveEvent : public QEvent
{
public:
    static constexpr int CalibrationSaveCode = 2002;

    explicit SaveEvent(int code, bool finished = false) : QEvent(QEvent::User), m_code(code), m_finished(finished) {}

    int code() const { return m_code; }
    bool isFinished() const { return m_finished; }

    // A step of the run could not compute its value and kept the old one (see the report).
    bool isRunFailed() const { return m_failed; }
    void setRunFailed(bool failed) { m_failed = failed; }

private:
    int m_code;
    bool m_finished;
    bool m_failed = false;
};

} // namespace ZyCNC
