#pragma once
#include "foundation/RenderExport.h"
#include "meshproc/LogStream.h"

namespace core {

class RenderInfo;
class UGLViewer;
struct ViewerSetting;

// A decoration a GL widget viewer shows over its meshes. The viewer's updateDecoration calls
// finishDecorate and then startDecorate on each decoration it holds.
class ZY_RENDER_EXPORT MeshDecorateInterface : public Interface
{
public:
    ~MeshDecorateInterface() override;
    // Prepares the decoration for the viewer; false when it cannot be shown.
    virtual bool startDecorate(ViewerSetting *setting, UGLViewer *viewer) = 0;
    virtual void decorate(ViewerSetting *setting, RenderInfo *info) = 0;
    // Ends what startDecorate began; nothing by default.
    virtual void finishDecorate(ViewerSetting *setting, UGLViewer *viewer);
};

} // namespace core
