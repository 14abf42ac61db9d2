#include "jobpage/ZyRIRAridImple.h"

namespace ZyCNC {

void ZyRIRArid::slotSave() {}
void ZyRIRArid::slotImportConfig() {}
void ZyRIRArid::slotExportConfig() {}
int ZyRIRArid::Imple::saveMachineData() { return 0; }
int ZyRIRArid::Imple::writeDataToMachine() { return 0; }
void ZyRIRArid::Imple::openAdjust(int) {}
void ZyRIRArid::Imple::onSaveEvent(const SaveEvent &) {}
void ZyRIRArid::Imple::finishAdjust(bool, bool, int) {}
bool ZyRIRArid::Imple::checkAdjustData() { return false; }
void ZyRIRArid::Imple::writeAdjustData(const QStringList &) {}
void ZyRIRArid::Imple::importConfig() {}
void ZyRIRArid::Imple::exportConfig() {}

} // namespace ZyCNC
