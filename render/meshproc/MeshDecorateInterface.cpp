/*
 * Supplies the decoration base's out-of-line destructor and empty finishing step, so derived
 * decorations may omit the latter.
 */
#include "meshproc/MeshDecorateInterface.h"

namespace core {

MeshDecorateInterface::~MeshDecorateInterface() = default;

void MeshDecorateInterface::finishDecorate(ViewerSetting *, UGLViewer *) {}

} // namespace core
