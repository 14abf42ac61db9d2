#include "jobpage/ZyRIRAridImple.h"

namespace ZyCNC {

void ZyRIRArid::slotAutoAlign() {}
void ZyRIRArid::slotHome() {}
void ZyRIRArid::slotMaterial() {}
void ZyRIRArid::slotOpenClip() {}
void ZyRIRArid::slotSettingExit() {}
void ZyRIRArid::slotSetting() {}
void ZyRIRArid::slotCommand(QString) {}
void ZyRIRArid::slotAlignComand(QString) {}
void ZyRIRArid::slotAsRingCenter() {}
void ZyRIRArid::slotSaveMachineData() {}
void ZyRIRArid::slotTool(int, bool) {}
void ZyRIRArid::slotAutoClean() {}
void ZyRIRArid::slotCleanChiefAxis() {}
void ZyRIRArid::slotAddAdjustPlate() {}
void ZyRIRArid::slotBtnShowToolClicked() {}
void ZyRIRArid::slotExitToolWgt() {}
void ZyRIRArid::slotShowListRight() {}
void ZyRIRArid::slotSetFeedRate(float) {}

} // namespace ZyCNC
