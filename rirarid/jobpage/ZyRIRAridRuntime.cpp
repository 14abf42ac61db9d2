#include "jobpage/ZyRIRAridImple.h"
#include "jobpage/ZyCncEvents.h"
#include "settings/ZySettingsText.h"
#include "settings/ZySettingPage.h"
#include "settings/ZyToolServiceLifeWidget.h"
#include <QMessageBox>
#include <QStringList>
#include <QTimer>
#include <QtDebug>
#include <algorithm>
#include <cmath>

namespace ZyCNC {

using settings::lang;

bool ZyRIRArid::Imple::isMachineIdle(const _CNCRuntimeCoefs *report) const
{
    if (!report)
        return false;
    return report->workingStatus == CNC_FREE_RUN
           && (report->stat == CM_PROGRAM_STOP || report->stat == CM_PROGRAM_END)
           && std::fabs(report->spdRs) <= 1e-12 && report->i4 != 0 && report->i3 == 0;
}

void ZyRIRArid::Imple::updateRuntime(const _CNCRuntimeCoefs *report)
{
    if (!report)
        return;
    const int previousState = workInfo.workingState;

    // 1. Snapshot.
    const _CNCPOS *from[2] = {&report->pos, &report->mpo};
    float *to[2] = {workInfo.workPosition, workInfo.machinePosition};
    for (int k = 0; k < 2; ++k) {
        to[k][0] = float(from[k]->x);
        to[k][1] = float(from[k]->y);
        to[k][2] = float(from[k]->z);
        to[k][3] = float(from[k]->a);
        to[k][4] = float(from[k]->b);
    }
    workInfo.workingState = report->workingStatus;
    workInfo.spindleSpeed = qint32(report->spdRs);
    // At rest the controller names the last line it ran, of whatever it ran: the page keeps
    // showing where its own job got to.
    if (report->workingStatus == CNC_WORKING)
        shownLine = report->line;
    workInfo.currentLine = shownLine;
    workInfo.toolNumber = report->currentTool;
    workInfo.cycleName = cycleParser ? cycleParser->cycleName(report->line) : QString();
    workInfo.estimatedTime = report->runTimeEstimate;
    workInfo.machineState = report->stat;
    if (machine)
        machine->LastCutterNo = report->currentTool;

    const bool idle = isMachineIdle(report);
    lastReportIdle = idle;

    // 2. A requested stop has completed.
    if (stopping && idle) {
        qDebug("stop completed, controller state:[%i]", report->stat);
        stopping = false;
        page->setEnabled(true);
        emit page->sinkRunningGifStop();
    }

    // 3. The machine is at rest after a low-air stop: the restart waits its 3000 ms.
    if (autoRestartPending && idle) {
        qDebug("machine at rest, automatic restart timer started");
        autoRestartPending = false;
        QTimer *timer = ensureRestartTimer();
        if (!timer->isActive())
            timer->start(waitMs(3000));
    }

    // 4. The panels.
    emit page->sinkToolChange(report->currentTool);
    emit page->sinkUpdating(workInfo);

    // 5. Tool time.
    if (toolLifeWidget)
        toolLifeWidget->updateStatus(report);

    // 6. Firmware version.
    const QString version = QString::number(report->fv, 'f', 2);
    if (version != firmwareText) {
        firmwareText = version;
        if (settingPage)
            settingPage->setFirmwareVersion(version);
    }

    // 7.
    if (!machine)
        return;

    // The job's end is the driver's: it reports why it ended a job before it leaves working.
    // Only a program that ran out ends the work; any other reason, or none, is an interruption
    // and keeps the resume point, whatever alarms came and went meanwhile. The driver decided on
    // the controller at rest after the whole program; the reports after it may still read "run"
    // while the controller takes the driver's own closing lines, so they are not asked again.
    const bool working = report->workingStatus == CNC_WORKING;
    if (working)
        jobTopLine = previousState != CNC_WORKING ? report->line : std::max(jobTopLine, report->line);
    if (!working && previousState == CNC_WORKING) {
        if (jobRunning && workInfo.lineCount > 0 && jobEnd == CNC_JOB_END_PROGRAM) {
            qDebug("set current count line:[%i], current line[%i]", workInfo.lineCount, report->line);
            qDebug("reset1 last_line and last_file");
            endJob(report);
            return;
        }
        // The line the job got to is the driver's, from its working reports: at rest the
        // controller names the last numbered line of whatever it ran, maybe of a job before.
        const int kept = sequel.currentLine();
        if (kept >= 11 && machine->lastFile.size() >= 6)
            qDebug("job interrupted at line %i of %i, controller state %i, end reason %i: resume point kept at line %i",
                   jobTopLine, jobLines, report->stat, jobEnd, kept);
        else
            qDebug("job interrupted at line %i of %i, controller state %i, end reason %i: no resume point",
                   jobTopLine, jobLines, report->stat, jobEnd);
        jobRunning = false;
    }

    // Follow and save the line only while the driver runs the page's job: at rest, or once the
    // driver has ended the job (its end sequence still works), the line is no resume point.
    if (!working || !jobRunning || jobEnd != 0)
        return;

    // 8. A report of line 0 in the middle of a program leaves the resume point alone.
    const int line = report->line;
    const int lineCount = workInfo.lineCount;
    if (line == 0 && lastLine > 10 && lineCount - lastLine > 50)
        return;

    // 9. Follow the line while more than 50 lines remain.
    if (lineCount - line > 50)
        lastLine = line;

    // 10. Save on an advance of 11 lines or more, and once more at the last line.
    if (!machineConfig)
        return;
    if (lastLine - savedLine <= 10 && !(lastLine == lineCount && lastLine > 0))
        return;
    sequel.saveCurrentLine(lastLine);
    savedLine = lastLine;
}

void ZyRIRArid::Imple::endJob(const _CNCRuntimeCoefs *)
{
    lastLine = -1;
    savedLine = -1;
    // The program ran out: the page shows its last line, whatever the controller read last.
    shownLine = workInfo.lineCount;
    workInfo.currentLine = shownLine;
    emit page->sinkUpdating(workInfo);
    if (machine) {
        machine->lastFile.clear();
        sequel.reset();
        if (machineConfig)
            machineConfig->saveLastFile(machine);
    }
    showWorkFinished();
    jobRunning = false;
    autoRestartPending = false;
    stopRestart();
}

void ZyRIRArid::Imple::showWorkFinished()
{
    if (!machine || !machine->EnableWorkFinishedMsg || workFinishedShown)
        return;
    workFinishedShown = true;
    auto *box = new QMessageBox(QMessageBox::Information, lang("About.Company", "App"),
                                lang("workFinishedMsg", "Msg"), QMessageBox::Ok, page);
    box->setObjectName(QStringLiteral("workFinishedBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

// Why a job ended other than by running out, with the line it stopped at and, for a refusal,
// the controller's own text or the line the planner cannot read. One box: a later end replaces
// the text of one still open.
void ZyRIRArid::Imple::showJobEnd(const CncJobEndEvent &event)
{
    const char *key = "jobEndUnknown";
    switch (event.reason) {
    case CNC_JOB_END_PORT: key = "jobEndPort"; break;
    case CNC_JOB_END_DOOR: key = "jobEndDoor"; break;
    case CNC_JOB_END_AIR: key = "jobEndAir"; break;
    case CNC_JOB_END_STOP: key = "jobEndStop"; break;
    case CNC_JOB_END_TOOL_CHANGE: key = "jobEndToolChange"; break;
    case CNC_JOB_END_ERROR: key = event.column > 0 ? "jobEndUnread" : "jobEndError"; break;
    case CNC_JOB_END_VACUUM: key = "jobEndVacuum"; break;
    default: break;
    }
    QStringList lines{lang(key, "Msg")};
    // The line as the operator finds it in the file where the driver knows it. One arg call for
    // the three: a line's text may hold "%1" itself.
    const int line = event.fileLine > 0 ? event.fileLine : event.line;
    if (event.column > 0) {
        const bool inFile = event.fileLine > 0 && event.fileColumn > 0;
        lines << lang("jobEndUnreadLine", "Msg").arg(QString::number(line), inFile ? event.fileText : event.text,
                                                     QString::number(inFile ? event.fileColumn : event.column));
    } else if (event.fileLine > 0 && !event.fileText.isEmpty()) {
        lines << lang("jobEndAtFileLine", "Msg").arg(QString::number(line), event.fileText);
    } else if (line > 0) {
        lines << lang("jobEndAtLine", "Msg").arg(line);
    }
    if (event.column <= 0 && event.reason == CNC_JOB_END_ERROR && !event.text.isEmpty())
        lines << lang("jobEndController", "Msg").arg(event.text);
    const QString text = lines.join(QLatin1Char('\n'));
    qWarning("job ended: reason %d, line %d%s%s", event.reason, event.line,
             event.text.isEmpty() ? "" : ", ", qPrintable(event.text));

    QMessageBox *box = page->findChild<QMessageBox *>(QStringLiteral("jobEndBox"), Qt::FindDirectChildrenOnly);
    if (!box) {
        box = new QMessageBox(QMessageBox::Warning, lang("About.Company", "App"), text, QMessageBox::Ok, page);
        box->setObjectName(QStringLiteral("jobEndBox"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setModal(false);
    }
    box->setText(text);
    box->show();
}

} // namespace ZyCNC
