#pragma once
// Plays the job page's part of a calibration on a real driver: it is the driver's callback and the
// engine's receiver. Probe results and errors come back from the driver's threads as queued calls
// into the GUI thread; every command is run as a driver script (retried while the driver is still
// busy with the previous one); every SaveEvent writes the record's calibration values to the
// controller (read, overlay, write; five tries), then continues the run with nextAdjustStep (or
// restartAdjustStep after a failed save in the middle of a run); after the final one it writes the
// report to Temp/AdjustData<yyyy-MM-dd_hh-mm-ss>.txt below the program folder. It posts nothing
// itself and leaves out the page's long pauses and its message boxes.
#include "calibration/SaveEvent.h"
#include "calibration/ZyCNCAdjust.h"
#include "foundation/ProgramFolder.h"

#include <Tarn/CTarn.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QSaveFile>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cmath>
#include <memory>

class CalibrationHarness : public QObject, public Tarn_IF
{
public:
    CalibrationHarness(ZyCNCLib::CTarn *driver, std::shared_ptr<ZyCNC::ZyMachineData> record)
        : adjust(this), driver_(driver), record_(std::move(record))
    {
        QObject::connect(&adjust, &ZyCNC::ZyCNCAdjust::sinkAlignCmd, this,
                         [this](QString cmd) { runScript(cmd.toUtf8(), 0); });
        QObject::connect(&adjust, &ZyCNC::ZyCNCAdjust::sinkErrorMessage, this,
                         [this](int e) { messages.push_back(e); });
    }

    // The record from the controller's parameters, as the page reads them when it connects.
    bool readRecord()
    {
        _CNCMachineParams p;
        if (!driver_->readMachineData(&p))
            return false;
        ZyCNC::ZyMachineData &r = *record_;
        r.JigX = float(p.CaliDiscCenterX);
        r.JigY = float(p.CaliDiscCenterY);
        r.JigZ = float(p.CaliDiscCenterZ);
        r.ClipOffset = float(p.CutterBackoff);
        r.RingX = float(p.CaliRingX);
        r.RingY = float(p.CaliRingY);
        r.RingZ = float(p.CaliRingZ);
        r.algz = float(p.CutterAlignerAbsZ);
        r.algx = float(p.CutterAlignerX);
        r.algy = float(p.CutterAlignerY);
        r.Axis = p.Axis;
        r.HRot = float(p.AngleComp);
        r.BackToolId = p.ReservedCutterNo;
        r.AdjustToolId = p.CaliStickToolNumber;
        r.JigA = float(p.g54.a);
        r.JigB = float(p.g54.b);
        r.JigInvertStep = float(p.CaliRingHeight);
        r.YOffset = float(p.YAxisOffset);
        r.MoxueOffset = float(p.MoxueOffset);
        r.machineType = p.MachineModelNo;
        return true;
    }

    // Tarn_IF, on the driver's threads: copies go to the GUI thread.
    void onProbeResult(const CNCPrbResult *result) override
    {
        const CNCPrbResult copy = *result;
        ++probeResults;
        QMetaObject::invokeMethod(this, [this, copy] {
            CNCPrbResult r = copy;
            adjust.slotProbeEvent(&r);
        },
                                  Qt::QueuedConnection);
    }
    void onError(CNCError code) override
    {
        ++driverErrors;
        QMetaObject::invokeMethod(this, [this, code] { adjust.slotError(int(code)); }, Qt::QueuedConnection);
    }
    void onMessage(const char *, int) override {}
    void onRuntime(_CNCRuntimeCoefs *) override {}
    void onConnectionChanged(bool) override {}
    void onIoChanged(int, bool) override {}

    ZyCNC::ZyCNCAdjust adjust;
    std::vector<int> messages;
    std::atomic<int> probeResults{0};
    std::atomic<int> driverErrors{0};
    int scripts = 0;
    int refusedScripts = 0;
    int paramWrites = 0;
    int saves = 0;
    bool finished = false;
    bool finalWriteOk = false;
    QString reportPath;

protected:
    void customEvent(QEvent *e) override
    {
        if (e->type() != QEvent::User)
            return;
        const auto *save = static_cast<ZyCNC::SaveEvent *>(e);
        if (save->code() != ZyCNC::SaveEvent::CalibrationSaveCode)
            return;
        ++saves;
        const bool ok = writeRecord(save->isFinished());
        if (save->isFinished()) {
            finalWriteOk = ok;
            adjust.nextAdjustStep();
            writeReport();
            finished = true;
        } else if (ok) {
            adjust.nextAdjustStep();
        } else {
            adjust.restartAdjustStep();
        }
    }

private:
    // The driver refuses a script while the previous one is still winding up.
    void runScript(const QByteArray &script, int attempt)
    {
        if (driver_->runGCodeScript(script.constData())) {
            ++scripts;
            return;
        }
        ++refusedScripts;
        if (attempt < 1000)
            QTimer::singleShot(10, this, [this, script, attempt] { runScript(script, attempt + 1); });
    }

    bool waitFreeRun()
    {
        QElapsedTimer t;
        t.start();
        char message[CNC_RUNTIME_MSG_SIZE] = {};
        while (t.elapsed() < 10000) {
            _CNCRuntimeCoefs r;
            r.erMsg = message;
            driver_->getRuntimeCoefs(&r);
            if (r.workingStatus == CNC_FREE_RUN)
                return true;
            QThread::msleep(2);
        }
        return false;
    }

    // Reads the controller's parameters, overlays the record's calibration values, writes.
    bool writeRecord(bool endOfRun)
    {
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (attempt)
                QThread::msleep(30);
            if (!waitFreeRun())
                continue;
            _CNCMachineParams p;
            if (!driver_->readMachineData(&p))
                continue;
            ZyCNC::ZyMachineData &r = *record_;
            p.CaliDiscCenterX = double(r.JigX);
            p.CaliDiscCenterY = double(r.JigY);
            if (std::fabs(double(r.JigZ)) > 0.1)
                p.CaliDiscCenterZ = double(r.JigZ);
            p.CutterBackoff = double(r.ClipOffset);
            p.CaliRingX = double(r.RingX);
            p.CaliRingY = double(r.RingY);
            p.CaliRingZ = double(r.RingZ);
            p.FastToolChangeDown = double(std::fabs(r.RingZ) * 0.5f);
            p.CutterAlignerAbsZ = double(r.algz);
            p.CutterAlignerX = double(r.algx);
            p.CutterAlignerY = double(r.algy);
            p.AngleComp = double(r.HRot);
            p.CaliStickToolNumber = r.AdjustToolId;
            // The engine derives the jig origin at the end of a run; a mid-run save leaves it.
            if (endOfRun)
                p.g54 = _CNCPOS{double(r.G54X), double(r.G54Y), double(r.G54Z), double(r.G54A), double(r.G54B)};
            p.CaliRingHeight = double(r.JigInvertStep);
            p.YAxisOffset = double(r.YOffset);
            if (driver_->writeMachineData(&p)) {
                ++paramWrites;
                return true;
            }
        }
        return false;
    }

    void writeReport()
    {
        const QString name = QStringLiteral("AdjustData") +
                             QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_hh-mm-ss")) +
                             QStringLiteral(".txt");
        QDir().mkpath(QDir(core::programFolder()).filePath(QStringLiteral("Temp")));
        QSaveFile file(QDir(core::programFolder()).filePath(QStringLiteral("Temp/") + name));
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write(adjust.getAdjustReport().join(QString()).toUtf8());
        if (file.commit())
            reportPath = file.fileName();
    }

    ZyCNCLib::CTarn *driver_;
    std::shared_ptr<ZyCNC::ZyMachineData> record_;
};
