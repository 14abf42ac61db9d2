#pragma once
#include "machinestore/ZyRIRAridGlobal.h"
#include <Tarn/CTarn.h>
#include <QEvent>
#include <QString>
#include <atomic>

// The driver's reports as Qt events: each carries its own copy of the data and is posted to
// the job page, so nothing but the event queue crosses from the driver's threads.

// Process-wide event type numbers, 0 until registerCncEventTypes has run.
ZY_RIRARID_EXPORT extern int CncStrEventType;
ZY_RIRARID_EXPORT extern int CncRuntimeEventType;
ZY_RIRARID_EXPORT extern int CncErrorEventType;
ZY_RIRARID_EXPORT extern int CncProbeEventType;
ZY_RIRARID_EXPORT extern int CncUnusedEventType;
ZY_RIRARID_EXPORT extern int CncDoorEventType;
ZY_RIRARID_EXPORT extern int CncAirPressureEventType;
ZY_RIRARID_EXPORT extern int CncVacuumEventType;
ZY_RIRARID_EXPORT extern int CncMaxEventType;
ZY_RIRARID_EXPORT extern int CncJobEndEventType;

// Registers the ten types once per process (the console's constructor calls it); later calls
// change nothing.
ZY_RIRARID_EXPORT void registerCncEventTypes();

class ZY_RIRARID_EXPORT CncStrEvent : public QEvent
{
public:
    CncStrEvent() : QEvent(QEvent::Type(CncStrEventType)) {}
    QString text;
};

class ZY_RIRARID_EXPORT CncRuntimeEvent : public QEvent
{
public:
    CncRuntimeEvent();
    // A copy would point into the original's buffer.
    CncRuntimeEvent(const CncRuntimeEvent &) = delete;
    CncRuntimeEvent &operator=(const CncRuntimeEvent &) = delete;
    _CNCRuntimeCoefs runtime{};
    char message[256] = {};   // the event's own copy of the report's text; runtime.erMsg points here
};

class ZY_RIRARID_EXPORT CncErrorEvent : public QEvent
{
public:
    CncErrorEvent() : QEvent(QEvent::Type(CncErrorEventType)) {}
    int code = 0;
};

class ZY_RIRARID_EXPORT CncProbeEvent : public QEvent
{
public:
    CncProbeEvent() : QEvent(QEvent::Type(CncProbeEventType)) { result.flag = 1; }
    CNCPrbResult result;
};

// The three input events and input 3 share one shape.
class ZY_RIRARID_EXPORT CncInputEvent : public QEvent
{
public:
    explicit CncInputEvent(int type) : QEvent(QEvent::Type(type)) {}
    bool state = false;
};

class ZY_RIRARID_EXPORT CncDoorEvent : public CncInputEvent
{
public:
    CncDoorEvent() : CncInputEvent(CncDoorEventType) {}
};

class ZY_RIRARID_EXPORT CncAirPressureEvent : public CncInputEvent
{
public:
    CncAirPressureEvent() : CncInputEvent(CncAirPressureEventType) {}
};

class ZY_RIRARID_EXPORT CncVacuumEvent : public CncInputEvent
{
public:
    CncVacuumEvent() : CncInputEvent(CncVacuumEventType) {}
};

class ZY_RIRARID_EXPORT CncMaxEvent : public CncInputEvent
{
public:
    CncMaxEvent() : CncInputEvent(CncMaxEventType) {}
};

// The driver's reason for the end of a job (CNCJobEnd), with what the operator is told of it.
class ZY_RIRARID_EXPORT CncJobEndEvent : public QEvent
{
public:
    CncJobEndEvent() : QEvent(QEvent::Type(CncJobEndEventType)) {}
    int reason = 0;
    int line = 0;      // the program line the job stopped at, 0 none
    int column = 0;    // a line the planner cannot read: where reading stops, else 0
    QString text;      // the controller's own text, or the line the planner cannot read
    int fileLine = 0;   // the line as the file has it: its number (0 none), text and column
    int fileColumn = 0;
    QString fileText;
    bool quiet = false; // the page itself closed the connection: nothing to tell
};

namespace ZyCNC {

// The console's own close request, type QEvent::User like SaveEvent: receivers tell them
// apart by class, never by the number.
class ZY_RIRARID_EXPORT CloseEvent : public QEvent
{
public:
    explicit CloseEvent(int code) : QEvent(QEvent::User), m_code(code) {}
    int code() const { return m_code; }

private:
    int m_code;
};

} // namespace ZyCNC

// One per job page: turns every driver report into a posted event for that page.
class ZY_RIRARID_EXPORT ZyCncCallBack : public Tarn_IF
{
public:
    explicit ZyCncCallBack(QObject *page) : m_page(page) {}

    void onMessage(const char *line, int length) override;
    void onRuntime(_CNCRuntimeCoefs *snapshot) override;
    void onError(CNCError code) override;
    void onProbeResult(const CNCPrbResult *result) override;
    void onConnectionChanged(bool connected) override;
    void onIoChanged(int io, bool state) override;
    void onJobEnd(int reason) override;
    void onJobEndInfo(const CNCJobEndInfo &info) override;
    // While set, job ends are passed on as the page's own doing (it closes the connection).
    void setQuiet(bool quiet) { m_quiet = quiet; }

private:
    QObject *m_page;
    std::atomic<bool> m_quiet{false};
};
