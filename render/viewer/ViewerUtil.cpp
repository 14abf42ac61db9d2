#include "viewer/ViewerUtil.h"
#include "viewer/IViewer.h"

namespace core {

float ViewerUtil::getScale() const
{
    return m_viewer ? m_viewer->trackballScale() : 1.0f;
}

} // namespace core
