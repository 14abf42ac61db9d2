#pragma once
#include "jobpage/ZyWorkInfo.h"
#include "machinestore/ZyMachineData.h"
#include <Tarn/CNCTypes.h>
#include <QObject>
#include <QStringList>
#include <memory>

namespace ZyCNCLib { class CTarn; }

namespace ZyCNC {

// One calibration run of a machine: sends the probe moves of each step, computes the step's
// values into the machine record and asks its receiver to save them (SaveEvent). Runs on the GUI
// thread; only the driver's homing and stopping, which wait, run on a thread of its own.
class ZY_RIRARID_EXPORT ZyCNCAdjust : public QObject
{
    Q_OBJECT
public:
    explicit ZyCNCAdjust(QObject *receiver);
    ~ZyCNCAdjust() override;

    // mode 0 normal calibration, 1 fast ring, 2 fast disc. Nothing happens without a driver.
    void startAdjust(ZyCNCLib::CTarn *driver, std::shared_ptr<ZyMachineData> record, int mode);
    // After the receiver has handled a SaveEvent: continues or completes the run.
    void nextAdjustStep();
    // Abandons the run (after a failed save in the middle of it) and homes the machine.
    void restartAdjustStep();
    // One text block per finished step; replaced by the next start.
    QStringList getAdjustReport() const;

    bool isAdjustIdle() const;
    // A step of the current or last run could not compute its value and kept the old one.
    bool isAdjustFailed() const;

signals:
    void sinkAlignCmd(QString cmd);
    void sinkAdjustProgress(const int &count, const int &position);
    void sinkErrorMessage(int code);
    // The run was abandoned because a step has no G-code to run; the text names the step.
    void sinkAdjustAbandoned(const QString &message);

public slots:
    void slotProbeEvent(CNCPrbResult *result);
    void slotStatuEvent(ZyWorkInfo info);
    void slotError(int code);

public:
    class Imple;

private:
    std::shared_ptr<Imple> d;
};

} // namespace ZyCNC
