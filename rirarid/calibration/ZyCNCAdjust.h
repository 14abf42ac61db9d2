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
// values into the machine record and asks its receiver to save them (SaveEvent).
class ZY_RIRARID_EXPORT ZyCNCAdjust : public QObject
{
    Q_OBJECT
public:
    explicit ZyCNCAdjust(QObject *receiver);
    ~ZyCNCAdjust() override;

    void startAdjust(ZyCNCLib::CTarn *driver, std::shared_ptr<ZyMachineData> record, int mode);
    void nextAdjustStep();
    void restartAdjustStep();
    QStringList getAdjustReport() const;

signals:
    void sinkAlignCmd(QString cmd);
    void sinkErrorMessage(int code);
    void sinkAdjustProgress(const int &count, const int &position);

public slots:
    void slotProbeEvent(CNCPrbResult *result);
    void slotStatuEvent(ZyWorkInfo info);
    void slotError(int code);

private:
    class Imple;
    std::shared_ptr<Imple> d;
};

} // namespace ZyCNC
