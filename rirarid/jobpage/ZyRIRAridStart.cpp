/*
 * Takes an NC file from its check to a running job. An opened file is parsed against the jig read
 * from the machine, and a passed check puts its path and start line on the status panel.
 * doStartCNC takes the path from that panel and either resumes near the saved line, through homing
 * if needed and the start thread, or starts from the top on a worker. Both ways clear jobEnd
 * before the driver starts and set jobRunning once it has accepted, which is what updateRuntime
 * needs to follow the line and save the resume point.
 */
#include "jobpage/ZyRIRAridImple.h"
#include "MsgBox.h"
#include "panels/RunningGifCommon.h"
#include "panels/ZyStatuPanel.h"
#include "settings/ZySettingsText.h"
#include "settings/ZyToolServiceLifeWidget.h"
#include <QtDebug>
#include <algorithm>
#include <string>

namespace ZyCNC {

namespace {

constexpr int kPathBufferSize = 256;
constexpr int kResumeBack = 80;
// Index into the 32-byte id buffer of readJigKind, so it must stay below 32.
constexpr int kJigByte = 27;

} // namespace

void ZyRIRArid::slotOpenFile(QString selectedFile)
{
    qDebug("%s:machine id : %d,machine name:%s", Q_FUNC_INFO, d->machine ? d->machine->ID : -1,
           qPrintable(d->machine ? d->machine->MID : QString()));
    // The jig comes first because parse takes the shape and direction that this call fills in.
    if (!d->readJigKind()) {
        // No check starts, so no result would ever take the overlay the import put up.
        qWarning("machine identity unreadable: no NC file check");
        d->busyOverlay->stop();
        d->refreshEnabled();
        return;
    }
    d->cycleParser->parse(selectedFile, getAxisNum(), d->jigShape, d->jigDirection);
}

void ZyRIRArid::cycleParseFinished(QString file, bool result, QString headerInfo, QString message)
{
    qDebug("%s:machine id : %d,machine name:%s", Q_FUNC_INFO, d->machine ? d->machine->ID : -1,
           qPrintable(d->machine ? d->machine->MID : QString()));
    d->busyOverlay->stop();
    d->refreshEnabled(); // the overlay enabled the page: keep it disabled while a worker runs
    d->statusPanel->setHeadInfo(headerInfo);
    // A failed check returns before setFilePath, so the panel keeps the path it had.
    if (!result) {
        MsgBox::critical(this, message);
        return;
    }
    const QString lastFile = d->machine ? d->machine->lastFile : QString();
    qDebug("file:[%s], last file:[%s]", qPrintable(file), qPrintable(lastFile));
    int line = 0;
    // More than 5 characters is the same limit as the size of at least 6 in doStartCNC; keep the
    // two in step.
    if (file.size() > 5 && file.compare(lastFile, Qt::CaseInsensitive) == 0) {
        line = d->sequel.currentLine();
        qDebug("resume line:[%i]", line);
    }
    d->statusPanel->setFilePath(file);
    d->showJobStart(line);
    emit sinkStatu(file.isEmpty() ? 0 : 1);
}

void ZyRIRArid::slotStart()
{
    d->doStartCNC(false);
}

// Ends a resume once the start thread is done. On a refusal jobRunning is not set here, so the
// page does not take the resumed job as its own.
void ZyRIRArid::finishSlot()
{
    d->resuming = false;
    const int startLine = d->startThread->startLine();
    qDebug("%s: started at line %d", Q_FUNC_INFO, startLine);
    if (!d->startThread->accepted()) {
        qWarning("%s: the driver refused the job at line %d", Q_FUNC_INFO, startLine);
        d->busyOverlay->stop();
        d->refreshEnabled();
        return;
    }
    d->workInfo.lineCount = d->startThread->lineCount();
    d->jobLines = d->workInfo.lineCount;
    d->savedLine = startLine;
    d->jobRunning = true;
    d->busyOverlay->stop();
    d->refreshEnabled();
}

// False means that the id could not be read, and the previous jig stays. A byte without a case
// still returns true, with shape and direction both empty.
bool ZyRIRArid::Imple::readJigKind()
{
    if (!driver)
        return false;
    char id[32] = {};
    if (!driver->readMachineId(id))
        return false;
    jigShape.clear();
    jigDirection.clear();
    switch (static_cast<unsigned char>(id[kJigByte])) {
    case 1:
    case 3:
        jigShape = QStringLiteral("Full");
        break;
    case 2:
    case 4:
        jigShape = QStringLiteral("C");
        jigDirection = QStringLiteral("X");
        break;
    case 5:
        jigShape = QStringLiteral("C");
        jigDirection = QStringLiteral("Y");
        break;
    default:
        break;
    }
    return true;
}

// Automatic skips just the question whether to continue; the tool-life check still applies, and
// without a resume point the job starts from the top.
void ZyRIRArid::Imple::doStartCNC(bool automatic)
{
    if (!statusPanel || !driver)
        return;
    statusPanel->clearStarted();
    workFinishedShown = false;
    lastLine = sequel.currentLine();
    const QString path = statusPanel->filePath();
    qDebug("current file path:[%s]", qPrintable(path));
    if (path.isEmpty()) {
        savedLine = 0;
        MsgBox::information(page, settings::lang("alarmInputFile", "Msg"));
        return;
    }
    std::wstring wide = path.toStdWString();
    // 255 wide characters pass, 256 are refused.
    if (wide.size() >= size_t(kPathBufferSize)) {
        // Cut to the buffer, the path could name another file.
        savedLine = 0;
        qWarning("NC file path of %d characters refused", int(wide.size()));
        MsgBox::critical(page, settings::lang("ncPathTooLong", "Msg"));
        return;
    }
    qDebug("szBuf:%ls", wide.c_str());
    const QString lastFile = machine ? machine->lastFile : QString();
    qDebug("Last line :[%i], last file length:[%i]", lastLine, int(lastFile.size()));

    // A saved line of 10 or less is not worth a resume and starts from the top, as does a No to
    // the question.
    if (lastFile.size() >= 6 && lastLine >= 11 && lastFile.compare(path, Qt::CaseInsensitive) == 0) {
        qDebug("check last file with current file ");
        qDebug("last file line id:[%i]", lastLine);
        const bool resume =
            automatic || MsgBox::warning(page, settings::lang("ContinueProcessing", "Msg") + QStringLiteral("\r\n") + path,
                                         QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton) == QMessageBox::Yes;
        if (resume) {
            if (startThread->isRunning()) {
                qWarning("%s: a start is still on its way", Q_FUNC_INFO);
                return;
            }
            const int startLine = std::max(lastLine - kResumeBack, 0);
            // Taken outside the lambda, where Q_FUNC_INFO would name the lambda instead.
            const char *where = Q_FUNC_INFO;
            // From the homing on, the overlay offers Stop: it ends the homing and the start.
            resuming = true;
            // A cancel left from an earlier resume would end this one at once.
            resumeCancelled = false;
            showResumeOverlay();
            auto resumeJob = [this, wide, startLine, where] {
                busyOverlay->stop(); // the tool-life question may come
                // Homing takes time, so the thread and driver are checked again. The cancel is
                // tested first, so a stopped resume raises no tool-life question.
                if (resumeCancelled || startThread->isRunning() || !driver || checkToolLife(machine)) {
                    if (resumeCancelled && driver)
                        driver->stopNc(); // the homing, if it was not yet under way at the stop
                    resuming = false;
                    refreshEnabled();
                    return;
                }
                showResumeOverlay();
                jobEnd = 0;
                showJobStart(startLine);
                startThread->setJob(driver, wide.c_str(), startLine);
                startThread->start(QThread::InheritPriority);
                qDebug("%s: going to start at line %d", where, startLine);
            };
            if (workInfo.needsHome)
                homeThen(resumeJob);
            else
                resumeJob();
            return;
        }
    }

    if (checkToolLife(machine))
        return;
    qDebug("current file path[%s], size:[%i]", qPrintable(path), int(path.size()));
    // Preparing the program takes as long as the file is big: off the GUI thread.
    ZyCNCLib::CTarn *used = driver;
    // If a full exit raises the epoch from 3 to 4 during the start, the answer belongs to the old
    // connection and is dropped.
    const int epoch = connectionEpoch;
    // Shared, because the worker writes these and the GUI step reads them after doStartCNC has
    // returned.
    auto accepted = std::make_shared<bool>(false);
    auto lineCount = std::make_shared<int>(0);
    // Cleared before the work, not after it: a short job may already have reported its end when
    // the GUI step runs.
    jobEnd = 0;
    showJobStart(0);
    runOffGui(
        [used, wide, accepted, lineCount] {
            *accepted = used->startNcFile(wide.c_str(), 0);
            // At once: a short job may run out and release its program before the GUI thread asks.
            *lineCount = *accepted ? used->getNcLineCount() : 0;
        },
              [this, path, accepted, lineCount, epoch] {
                  if (epoch != connectionEpoch)
                      return;
                  savedLine = 0;
                  // A refusal leaves lastFile and the saved line alone, so an earlier resume point
                  // survives.
                  if (!*accepted) {
                      qDebug("failure");
                      return;
                  }
                  jobRunning = true;
                  workInfo.lineCount = *lineCount;
                  jobLines = *lineCount;
                  if (machine) {
                      // File name and saved line change together, or a line of the earlier file
                      // could be resumed in this one.
                      machine->lastFile = path;
                      machineConfig->saveLastFile(machine);
                      lastLine = -1;
                      sequel.reset();
                  }
                  qDebug("success");
              });
}

void ZyRIRArid::Imple::showStartHeld()
{
    const QString text = settings::lang("jobStartHeld", "Msg");
    qWarning("start refused: the controller holds its motion");
    // The one box of a job's end: the door end that left the hold may still be open in it.
    QMessageBox *box = page->findChild<QMessageBox *>(QStringLiteral("jobEndBox"), Qt::FindDirectChildrenOnly);
    // Looked up by the name that showJobEnd also uses, not by a kept pointer, since the box
    // deletes itself on close.
    if (!box) {
        box = new QMessageBox(QMessageBox::Warning, settings::lang("About.Company", "App"), text, QMessageBox::Ok, page);
        box->setObjectName(QStringLiteral("jobEndBox"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setModal(false);
    }
    box->setText(text);
    box->show();
}

void ZyRIRArid::Imple::showResumeOverlay()
{
    showRunningGif(settings::lang("MachineHoming", "Msg"));
    busyOverlay->setStopOffered(true);
}

void ZyRIRArid::Imple::showJobStart(int line)
{
    // Nothing of an earlier job or file stays on the page: no count until the driver has the
    // program, and the line the job starts from.
    workInfo.lineCount = 0;
    workInfo.currentLine = line;
    // updateRuntime shows this value until the driver reports working.
    shownLine = line;
    if (statusPanel) {
        statusPanel->setStartLine(line);
        statusPanel->clearProgress();
    }
    emit page->sinkUpdating(workInfo);
}

// True holds the start back; without a record there is nothing to check and the start goes on.
bool ZyRIRArid::Imple::checkToolLife(std::shared_ptr<ZyMachineData> record)
{
    if (!record)
        return false;
    toolLifeWidget->setMachineData(record);
    if (!toolLifeWidget->checkToolLife())
        return false;
    showToolLifeWidget(1);
    return toolLifeWidget->showToolLifeMsg();
}

} // namespace ZyCNC
