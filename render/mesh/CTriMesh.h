#pragma once
#include "foundation/RenderExport.h"
#include "mesh/Mesh.h"
#include "scene/Drawable.h"

namespace core {

// The triangle-mesh drawable over the half-edge mesh kernel; the scene graph needs its kind,
// its opacity and its property sizes.
class ZY_RENDER_EXPORT CTriMesh : public Drawable
{
    Q_OBJECT
public:
    using PropertyList = std::vector<MeshAttributeInfo>;

    CTriMesh();
    ~CTriMesh() override;

    void setOpacity(float opacity) override { m_opacity = opacity; }
    virtual float getOpacity() const { return m_opacity; }

    virtual unsigned int vertexCount() const { return 0; }
    virtual unsigned int faceCount() const { return 0; }
    virtual PropertyList vertexProperties() const { return {}; }
    virtual PropertyList faceProperties() const { return {}; }

private:
    float m_opacity = 1.0f;
};

} // namespace core
