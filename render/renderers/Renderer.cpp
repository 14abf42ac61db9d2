#include "renderers/Renderer.h"

namespace core {

Renderer::Renderer() = default;
Renderer::~Renderer() = default;

} // namespace core
