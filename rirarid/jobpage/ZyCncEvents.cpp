/*
 * Turns driver reports into heap-allocated Qt events and posts them to the job page, so the
 * calling thread goes on without waiting for the page to handle them. The event constructors read
 * the type numbers below, so registerCncEventTypes has to run before the first report; an event
 * built earlier would carry type 0. Posting hands the event over to Qt, which deletes it after
 * delivery, so nothing here touches an event once it is posted.
 */
#include "jobpage/ZyCncEvents.h"
#include <QCoreApplication>
#include <QTextCodec>
#include <QtDebug>
#include <cstring>
#include <mutex>

int CncStrEventType = 0;
int CncRuntimeEventType = 0;
int CncErrorEventType = 0;
int CncProbeEventType = 0;
int CncUnusedEventType = 0;
int CncDoorEventType = 0;
int CncAirPressureEventType = 0;
int CncVacuumEventType = 0;
int CncMaxEventType = 0;
int CncJobEndEventType = 0;

void registerCncEventTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // 2000 is a hint: Qt gives it to the first type if it is still free and picks another
        // unused number for each later one, so the ten values differ.
        for (int *type : {&CncStrEventType, &CncRuntimeEventType, &CncErrorEventType, &CncProbeEventType,
                          &CncUnusedEventType, &CncDoorEventType, &CncAirPressureEventType, &CncVacuumEventType,
                          &CncMaxEventType, &CncJobEndEventType})
            *type = QEvent::registerEventType(2000);
    });
}

CncRuntimeEvent::CncRuntimeEvent() : QEvent(QEvent::Type(CncRuntimeEventType))
{
    runtime.erMsg = message;
}

void ZyCncCallBack::onMessage(const char *line, int)
{
    auto *event = new CncStrEvent;
    event->text = line ? QString::fromUtf8(line) : QString();
    QCoreApplication::postEvent(m_page, event);
}

void ZyCncCallBack::onRuntime(_CNCRuntimeCoefs *snapshot)
{
    if (!snapshot)
        return;
    // This is logged and nothing more: a snapshot in state 3 is still posted like the others.
    if (snapshot->workingStatus == 3)
        qWarning("CNC_STATE_PAUSING should NOT occur!");
    auto *event = new CncRuntimeEvent;
    ZyCNCLib::CopyCNCRuntime(&event->runtime, snapshot);
    QCoreApplication::postEvent(m_page, event);
}

void ZyCncCallBack::onError(CNCError code)
{
    auto *event = new CncErrorEvent;
    event->code = int(code);
    QCoreApplication::postEvent(m_page, event);
}

void ZyCncCallBack::onProbeResult(const CNCPrbResult *result)
{
    if (!result)
        return;
    qDebug("CNCBackProbeResult -- success:[%i],value:[%f],result:[%i]", int(result->axis), result->result,
           result->flag);
    auto *event = new CncProbeEvent;
    event->result = *result;
    QCoreApplication::postEvent(m_page, event);
}

void ZyCncCallBack::onConnectionChanged(bool) {}

void ZyCncCallBack::onIoChanged(int io, bool state)
{
    CncInputEvent *event = nullptr;
    switch (io) {
    case 0:
        qDebug("CNCIO_SAFTY_DOOR changed :[%i]", int(state));
        event = new CncDoorEvent;
        break;
    case 1:
        qDebug("CNCIO_AIR_PRESURE changed :[%i]", int(state));
        event = new CncAirPressureEvent;
        break;
    case 2:
        event = new CncVacuumEvent;
        break;
    case 3:
        event = new CncMaxEvent;
        break;
    default:
        // Other inputs leave before an event exists, so the pointer is never null after the
        // switch.
        return;
    }
    event->state = state;
    QCoreApplication::postEvent(m_page, event);
}

void ZyCncCallBack::onJobEnd(int reason)
{
    CNCJobEndInfo info;
    info.reason = reason;
    onJobEndInfo(info);
}

void ZyCncCallBack::onJobEndInfo(const CNCJobEndInfo &info)
{
    auto *event = new CncJobEndEvent;
    event->reason = info.reason;
    event->line = info.line;
    event->column = info.column;
    // The array may be full with no terminating zero, so the length is capped at its size.
    event->text = QString::fromUtf8(info.text, int(strnlen(info.text, sizeof info.text)));
    event->fileLine = info.fileLine;
    event->fileColumn = info.fileColumn;
    event->fileText = QString::fromUtf8(info.fileText, int(strnlen(info.fileText, sizeof info.fileText)));
    // Sampled when the report arrives: a later setQuiet does not alter a job end that is already
    // queued.
    event->quiet = m_quiet.load();
    QCoreApplication::postEvent(m_page, event);
}
