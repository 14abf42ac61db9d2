#include "foundation/RenderConfig.h"

namespace core {

IPara RenderConfig::gRenderConfig;

} // namespace core
