#pragma once
#include "foundation/ICommon.h"
#include "foundation/RenderExport.h"

class QWidget;

namespace core {

// Anchor of an overlay shown over the 3D view.
enum ExpandPosition {
    EP_ABSOLUTE = 0,
    EP_LEFT_TOP,
    EP_LEFT_BOTTOM,
    EP_RIGHT_TOP,
    EP_RIGHT_BOTTOM
};

// Placement of one overlay (text item or widget) of a viewer.
class ZY_RENDER_EXPORT IGraphPosition : public ICommon
{
public:
    IGraphPosition() = default;

    // Stores the anchor and offsets, then re-places the overlay.
    virtual void setPosition(ExpandPosition position, float x, float y);
    // Re-places the overlay at its anchor; the widget forms of the viewer do the work.
    virtual void updatePosition();

    // The plain widget this overlay places; null for other overlays.
    virtual QWidget *simpleWidget() const { return nullptr; }

    ExpandPosition getExpandPosition() const { return m_position; }
    float xOffset() const { return m_x; }
    float yOffset() const { return m_y; }

protected:
    ExpandPosition m_position = EP_ABSOLUTE;
    float m_x = 0.0f;
    float m_y = 0.0f;
};

} // namespace core
