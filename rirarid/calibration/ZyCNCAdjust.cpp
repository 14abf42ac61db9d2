#include "calibration/ZyCNCAdjust.h"

namespace ZyCNC {

class ZyCNCAdjust::Imple
{
public:
    QObject *receiver = nullptr;
    QStringList report;
};

ZyCNCAdjust::ZyCNCAdjust(QObject *receiver) : d(std::make_shared<Imple>())
{
    d->receiver = receiver;
}

ZyCNCAdjust::~ZyCNCAdjust() = default;

// No step templates are available yet: a run has nothing to send.
void ZyCNCAdjust::startAdjust(ZyCNCLib::CTarn *, std::shared_ptr<ZyMachineData>, int) {}
void ZyCNCAdjust::nextAdjustStep() {}
void ZyCNCAdjust::restartAdjustStep() {}
QStringList ZyCNCAdjust::getAdjustReport() const { return d->report; }
void ZyCNCAdjust::slotProbeEvent(CNCPrbResult *) {}
void ZyCNCAdjust::slotStatuEvent(ZyWorkInfo) {}
void ZyCNCAdjust::slotError(int) {}

} // namespace ZyCNC
