/*
 * Reacts to driver events for errors, door, air pressure and vacuum, and to the operator's stop
 * request. The door, air and vacuum alarms each keep a non-blocking box and an LED signal until
 * recovery, while error texts go through a modal one. The job flags tie these paths together: low
 * air during a job arms an automatic restart, an error or a stop disarms it, and slotTimeOut
 * checks air and machine rest before starting again.
 */
#include "jobpage/ZyRIRAridImple.h"
#include "jobpage/ZyErrorTexts.h"
#include "panels/RunningGifCommon.h"
#include "settings/ZySettingsText.h"
#include <QMessageBox>
#include <QTimer>
#include <QtDebug>

namespace ZyCNC {

using settings::lang;

namespace {

QMessageBox::Icon iconOf(MsgBoxRequest::Kind kind)
{
    switch (kind) {
    case MsgBoxRequest::Critical:
        return QMessageBox::Critical;
    case MsgBoxRequest::Question:
        return QMessageBox::Question;
    case MsgBoxRequest::Warning:
        return QMessageBox::Warning;
    case MsgBoxRequest::Information:
        break;
    }
    return QMessageBox::Information;
}

// An alarm box: made on its first alarm, kept until the recovery.
void makeAlarm(QMessageBox *&box, QWidget *page, const QString &text)
{
    // A repeated alarm keeps the box already there, so windows do not pile up; a box the operator
    // closed is still held and can be shown again.
    if (box)
        return;
    box = new QMessageBox(QMessageBox::Information, lang("About.Company", "App"), text,
                          QMessageBox::NoButton, page);
    box->setModal(false);
}

// Taking the pointer by reference lets the null reach the page's own field, so the next alarm
// builds a new box.
void closeAlarm(QMessageBox *&box)
{
    if (!box)
        return;
    box->close();
    // Deleted later from the event loop, because an event of the box may still be in progress.
    box->deleteLater();
    box = nullptr;
}

} // namespace

QMessageBox::StandardButton ZyRIRArid::Imple::modalBox(MsgBoxRequest::Kind kind, const QString &title,
                                                       const QString &text, QMessageBox::StandardButtons buttons)
{
    // MsgBox keeps one answerer; reading it back leaves it installed.
    MsgBox::Answerer answerer = MsgBox::setAnswerer(MsgBox::Answerer());
    MsgBox::setAnswerer(answerer);
    if (answerer) {
        MsgBoxRequest request;
        request.kind = kind;
        request.parent = page;
        request.title = title;
        request.text = text;
        request.buttons = buttons;
        return answerer(request);
    }
    QMessageBox box(iconOf(kind), title, text, buttons, page);
    return QMessageBox::StandardButton(box.exec());
}

QTimer *ZyRIRArid::Imple::ensureRestartTimer()
{
    // Connected just once, when the timer is made; a second connection would call slotTimeOut
    // twice per timeout.
    if (!restartTimer) {
        restartTimer = new QTimer(page);
        QObject::connect(restartTimer, &QTimer::timeout, page, &ZyRIRArid::slotTimeOut);
    }
    return restartTimer;
}

void ZyRIRArid::Imple::stopRestart()
{
    if (restartTimer)
        restartTimer->stop();
}

// Clears the progress, marks homing as needed and disables the page if there is a driver. It sends
// the driver nothing itself; slotStop calls stopNc afterwards.
void ZyRIRArid::stopOnError()
{
    d->resetStartState(true);
    if (d->driver) {
        d->stopping = true;
        setEnabled(false);
    }
}

void ZyRIRArid::slotStop()
{
    // During a resume the working state may not be set yet, and the plain check further down would
    // then ignore the stop.
    if (d->resuming && d->workInfo.workingState != CNC_AUTO_CALIBRATION && d->workInfo.workingState != CNC_WORKING) {
        // The homing before a resume, or the start on its way: neither goes on.
        d->resumeCancelled = true;
        d->jobRunning = false;
        d->autoRestartPending = false;
        d->stopRestart();
        d->busyOverlay->setStopOffered(false);
        d->busyOverlay->setText(lang("StopMachine", "Msg"));
        qDebug("resume stopped by the operator");
        if (d->driver)
            d->driver->stopNc();
        return;
    }
    if (d->workInfo.workingState != CNC_AUTO_CALIBRATION && d->workInfo.workingState != CNC_WORKING)
        return;
    stopOnError();
    // The operator ended the job: nothing may start it again by itself.
    d->jobRunning = false;
    // Flag and timer must both go: slotTimeOut does not look at the flag, so a timer left running
    // could still start the job.
    d->autoRestartPending = false;
    d->stopRestart();
    if (!d->driver)
        return;
    d->resumeCancelled = d->resuming;
    d->showRunningGif(lang("StopMachine", "Msg"));
    d->busyOverlay->setStopOffered(false);
    qDebug("stop requested by the operator");
    d->driver->stopNc();
}

void ZyRIRArid::onErrorEvent(CNCError code)
{
    if (d->workInfo.workingState == CNC_WORKING)
        stopOnError();
    emit sinkErrorMessage(int(code));
    if (code != CNC_SYS_ERR_NOERR) {
        d->jobRunning = false;
        d->autoRestartPending = false;
        d->stopRestart();
    }
    QString text = cncErrorText(int(code));
    if (!text.isEmpty()) {
        if (code == CNC_SYS_ERR_TC_FAILURE && !d->airPressureOk)
            text = lang("PressureCloesedToToolChangeFailue", "Msg");
        // Comes last because it holds this method until answered; by then the signal is sent and
        // the job flags are settled.
        d->modalBox(MsgBoxRequest::Information, lang("ErrorTitle", "Msg"), text);
    }
    qDebug("error event:[%i]", int(code));
}

// Passes a calibration error on to the page's listeners and shows its text. Unlike onErrorEvent it
// leaves the job flags and the restart alone.
void ZyRIRArid::slotErrorInfo(int e)
{
    emit sinkErrorMessage(e);
    const QString text = cncErrorText(e);
    if (!text.isEmpty())
        d->modalBox(MsgBoxRequest::Information, lang("ErrorTitle", "Msg"), text);
}

void ZyRIRArid::onDoorEvent(bool state)
{
    qDebug("slotDoorState :[%i]", int(state));
    // True means back to normal and false raises the alarm; air pressure and vacuum use the same
    // sense.
    if (state) {
        closeAlarm(d->doorBox);
        qDebug("door state recover normal");
        emit sinkLedStateChange(false, 2, 3);
        return;
    }
    makeAlarm(d->doorBox, this, lang("DoorOpen", "Msg"));
    qDebug("door state warning");
    emit sinkLedStateChange(true, 2, 0);
    d->doorBox->show(); // without blocking: the events go on
}

void ZyRIRArid::onAirPressureEvent(bool state)
{
    // Kept for later: onErrorEvent uses it to word a tool change failure, slotTimeOut to decide on
    // the restart.
    d->airPressureOk = state;
    qDebug("slotPressureState :[%i]", int(state));
    if (state) {
        qDebug("air pressure state recover normal");
        emit sinkLedStateChange(false, 0, 3);
        closeAlarm(d->airBox);
        return;
    }
    // Only a job the driver is running can be restarted; a stopped or finished one cannot.
    if (d->jobRunning && d->workInfo.workingState == CNC_WORKING) {
        qDebug("air pressure low while a job runs: automatic restart armed");
        d->autoRestartPending = true;
    }
    if (d->driver) {
        d->stopping = true;
        setEnabled(false);
    }
    makeAlarm(d->airBox, this, lang("PressureCloesed", "Msg"));
    qDebug("air pressure state warning");
    emit sinkLedStateChange(true, 0, 0);
    d->airBox->show(); // without blocking: the events go on
}

void ZyRIRArid::onVacuumEvent(bool state)
{
    if (state) {
        closeAlarm(d->vacuumBox);
        qDebug("vacuum state recover normal");
        emit sinkLedStateChange(false, 1, 3);
        return;
    }
    makeAlarm(d->vacuumBox, this, lang("Vacuum", "Msg"));
    qDebug("vacuum state warning");
    emit sinkLedStateChange(true, 1, 0);
    d->vacuumBox->show(); // without blocking: the events go on
}

void ZyRIRArid::slotTimeOut()
{
    // Stopped before the checks, so that even a repeating timer gives one attempt only.
    d->stopRestart();
    // Homing and the clamp need the air: without it, or with the machine moving again, the
    // restart is given up.
    if (!d->airPressureOk || !d->lastReportIdle) {
        qDebug("automatic restart cancelled: air pressure %s, machine %s", d->airPressureOk ? "present" : "low",
               d->lastReportIdle ? "at rest" : "not at rest");
        return;
    }
    qDebug("automatic restart");
    d->doStartCNC(true);
}

} // namespace ZyCNC
