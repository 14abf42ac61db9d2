#include "viewer/RenderUtil.h"

namespace core {

float RenderUtil::gShininess = 128.0f;
float RenderUtil::gSpecularFactor = 0.4f;
bool RenderUtil::EnableOpenMeshUsingFilterThread = true;
float RenderUtil::gDefaultTrackballRadius = 0.8f;

} // namespace core
