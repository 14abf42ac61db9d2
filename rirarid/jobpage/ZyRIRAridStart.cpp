#include "jobpage/ZyRIRAridImple.h"

namespace ZyCNC {

void ZyRIRArid::slotOpenFile(QString) {}
void ZyRIRArid::cycleParseFinished(QString, bool, QString, QString) {}
void ZyRIRArid::slotStart() {}
void ZyRIRArid::finishSlot() {}
bool ZyRIRArid::Imple::readJigKind() { return false; }
void ZyRIRArid::Imple::doStartCNC(bool) {}
bool ZyRIRArid::Imple::checkToolLife(std::shared_ptr<ZyMachineData>) { return false; }

} // namespace ZyCNC
