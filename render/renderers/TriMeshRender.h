#pragma once
#include "foundation/RenderExport.h"
#include "renderers/DrawableRender.h"
#include <QMutex>
#include <atomic>
#include <memory>

namespace core {

class CTriMesh;
class Drawable;
class ReleasedMethods;
class TriRenderMethod;

// The render object of a core::CTriMesh: chooses and owns its draw back-end. Locks as the mesh
// render: method, colour, dirty, in this order; nothing makes a GL call off the GUI thread.
class ZY_RENDER_EXPORT TriMeshRender : public DrawableRender
{
public:
    // The method every new render object starts with.
    static RenderMethod DefaultRenderMethod;

    TriMeshRender();
    ~TriMeshRender() override;

    // Remembers the drawable; the mesh only when the drawable is a core::CTriMesh.
    void setDrawable(Drawable *drawable) override;
    CTriMesh *mesh() const { return m_mesh; }

    bool render(RenderInfo *info) override;
    void free() override;
    void dirtyRender() override;
    void setRenderMethod(RenderMethod method) override;
    // Stores the mode and its parameter "ColorMode", then rebuilds; the same mode does nothing.
    void setColorMode(ColorMode mode) override;

    bool hasRender() const { return m_method != nullptr; }
    std::shared_ptr<TriRenderMethod> renderMethodObject() const { return m_method; }
    // Every dirtyRender call, also those that reach no back-end.
    int dirtyRenderCount() const { return m_dirtyRenderCount; }

private:
    QMutex m_createMutex;
    QMutex m_colorMutex;
    QMutex m_dirtyMutex;
    int m_faceCount = 0;
    CTriMesh *m_mesh = nullptr;
    std::shared_ptr<TriRenderMethod> m_method;
    std::unique_ptr<ReleasedMethods> m_released;
    std::atomic<int> m_dirtyRenderCount{0};
};

} // namespace core
