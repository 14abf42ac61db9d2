#pragma once
#include <QString>

namespace core {

// GLEW lives in one source of its own: its header must come before every other GL header.
// Initialises GLEW for the current context; false when that fails.
bool viewerGlewInit();
QString viewerGlewVersion();
QString viewerGluVersion();

} // namespace core
