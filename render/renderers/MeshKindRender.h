#pragma once
#include "renderers/GlMeshDrawer.h"
#include "renderers/MethodRender.h"
#include "scene/Drawable.h"
#include <memory>

namespace core {

// What the render objects of the triangle and the index mesh share: the mesh of their kind, the
// drawer their back-ends share and the debug back-end of the non-smooth modes. MethodType is
// the kind's back-end base, DebugType its debug back-end.
template <class MeshType, class MethodType, class DebugType>
class MeshKindRender : public MethodRender
{
public:
    // Remembers the drawable; the mesh only when the drawable is of this kind.
    void setDrawable(Drawable *drawable) override
    {
        m_drawable = drawable;
        m_mesh = dynamic_cast<MeshType *>(drawable);
        if (!m_mesh)
            return;
        if (m_method)
            std::static_pointer_cast<MethodType>(m_method)->bindMesh(m_mesh);
        m_debugMethod->bindMesh(m_mesh);
        m_drawer->mesh = m_mesh;
    }
    MeshType *mesh() const { return m_mesh; }
    std::shared_ptr<MethodType> renderMethodObject() const { return std::static_pointer_cast<MethodType>(m_method); }
    std::shared_ptr<DebugType> debugMethod() const { return m_debugMethod; }
    GlMeshDrawer<MeshType> &drawer() { return *m_drawer; }

protected:
    // The kind's constructor chooses the first method: makeMethod is not the kind's yet here.
    MeshKindRender()
        : m_drawer(std::make_shared<GlMeshDrawer<MeshType>>()), m_debugMethod(std::make_shared<DebugType>(DMPoints))
    {
        m_debugMethod->setDrawer(m_drawer.get());
    }
    ~MeshKindRender() override
    {
        m_debugMethod.reset();
        m_method.reset();
        m_drawer->mesh = nullptr;
    }

    // A back-end just made for the method, bound to the drawer and the mesh, its hints added.
    // There are no client arrays for these kinds: RM_ARRAY is drawn by the generic back-end and
    // sets no hint.
    std::shared_ptr<IRenderMethod> adoptMethod(const std::shared_ptr<MethodType> &made, RenderMethod method)
    {
        AddMethodHints(*m_drawer, method == RM_ARRAY ? RM_GENERIC : method);
        made->setDrawer(m_drawer.get());
        made->bindMesh(m_mesh);
        return made;
    }
    void clearMethodHints() override { m_drawer->clearHint(MethodHintBits); }
    void drawDebug() override
    {
        m_debugMethod->setRenderMode(m_mode);
        m_debugMethod->draw();
    }
    bool hasMesh() const override { return m_mesh != nullptr; }
    QString meshName() const override { return m_mesh->getName(); }

    MeshType *m_mesh = nullptr;
    std::shared_ptr<GlMeshDrawer<MeshType>> m_drawer;
    std::shared_ptr<DebugType> m_debugMethod;
};

} // namespace core
