#pragma once
#include "machinestore/ZyRIRAridGlobal.h"
#include <QEvent>

namespace ZyCNC {

// Posted by the calibration to its job page once a step's results are in the machine record.
class ZY_RIRARID_EXPORT SaveEvent : public QEvent
{
public:
    static constexpr int CalibrationSaveCode = 2002;

    explicit SaveEvent(int code, bool finished = false) : QEvent(QEvent::User), m_code(code), m_finished(finished) {}

    int code() const { return m_code; }
    bool isFinished() const { return m_finished; }

private:
    int m_code;
    bool m_finished;
};

} // namespace ZyCNC
