#include "viewer/IGraphPosition.h"

namespace core {

void IGraphPosition::setPosition(ExpandPosition position, float x, float y)
{
    m_position = position;
    m_x = x;
    m_y = y;
    updatePosition();
}

void IGraphPosition::updatePosition() {}

} // namespace core
