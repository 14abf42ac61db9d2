#include "jobpage/ZyRIRAridImple.h"

namespace ZyCNC {

void ZyRIRArid::onDeviceChange(unsigned long long, const CNCDeviceBroadcast &) {}
void ZyRIRArid::slotReset() {}
void ZyRIRArid::slotInputOut(bool, QString) {}
void ZyRIRArid::Imple::initDriver() {}
void ZyRIRArid::Imple::connectMachine() {}
bool ZyRIRArid::Imple::readMachineData(bool) { return false; }
bool ZyRIRArid::Imple::readMachineDataWithBackup() { return false; }
void ZyRIRArid::Imple::exitConnection(bool) {}
void ZyRIRArid::Imple::resetStartState(bool) {}
void ZyRIRArid::Imple::setPortEnabled(bool) {}
void ZyRIRArid::Imple::onInputOut(bool, const QString &) {}

} // namespace ZyCNC
