#include "jobpage/ZyRIRAridImple.h"

namespace ZyCNC {

ZyRIRArid::ZyRIRArid(std::shared_ptr<ZyMachineData> machine, QWidget *parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), d(std::make_shared<Imple>(this))
{
    d->buildUi(std::move(machine));
}

ZyRIRArid::~ZyRIRArid()
{
    d->exitConnection(true);
}

ZyRIRArid::Imple::Imple(ZyRIRArid *owner) : page(owner), cycleParser(std::make_shared<ZyNCCycleParser>()) {}

ZyRIRArid::Imple::~Imple() = default;

QString ZyRIRArid::getMachineName() { return QString(); }
QString ZyRIRArid::getLastPath() { return QString(); }
void ZyRIRArid::setLastPath(QString) {}
int ZyRIRArid::getAxisNum() { return 0; }
void ZyRIRArid::startRunningGif(QString) {}
void ZyRIRArid::exitConnection() {}
void ZyRIRArid::customEvent(QEvent *) {}
void ZyRIRArid::onStrEvent(const QString &) {}
void ZyRIRArid::onRuntimeEvent(const _CNCRuntimeCoefs *) {}
void ZyRIRArid::onMaxEvent(bool) {}
void ZyRIRArid::slotProbeEvent(CNCPrbResult *) {}
void ZyRIRArid::Imple::buildUi(std::shared_ptr<ZyMachineData>) {}
void ZyRIRArid::Imple::showToolLifeWidget(int) {}
void ZyRIRArid::Imple::showRunningGif(const QString &) {}

} // namespace ZyCNC
