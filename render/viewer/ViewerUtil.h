#pragma once
#include "foundation/RenderExport.h"

namespace core {

class IViewer;

// Small queries on a viewer's view state.
class ZY_RENDER_EXPORT ViewerUtil
{
public:
    explicit ViewerUtil(IViewer *viewer) : m_viewer(viewer) {}
    // The current view scale: the trackball's; 1 without a viewer.
    float getScale() const;

private:
    IViewer *m_viewer;
};

} // namespace core
