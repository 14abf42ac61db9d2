#pragma once
#include "foundation/RenderExport.h"
#include "scene/Drawable.h"
#include <QString>
#include <vector>

namespace core {

// The data mask of a mesh: what it carries, whether it was edited, and its drawable.
struct MeshDataMask
{
    int dataMask = 0x7007;
    bool modified = false;
    Drawable *owner = nullptr;
};

// A named per-element attribute of a mesh and the byte size of one element.
struct MeshAttributeInfo
{
    QString name;
    unsigned int elementSize = 0;
};

// The editable triangle-mesh drawable. Its geometry and renderer come with the mesh model; the
// scene graph needs its kind, its data mask, its opacity and its sizes.
class ZY_RENDER_EXPORT Mesh : public Drawable
{
    Q_OBJECT
public:
    using AttributeList = std::vector<MeshAttributeInfo>;

    Mesh();
    ~Mesh() override;

    MeshDataMask &mask() { return m_mask; }
    void setOpacity(float opacity) override { m_opacity = opacity; }
    virtual float getOpacity() const { return m_opacity; }

    // Live element counts and the edge count last computed.
    virtual unsigned int liveVertexCount() const { return 0; }
    virtual unsigned int liveFaceCount() const { return 0; }
    virtual unsigned int edgeCount() const { return 0; }
    virtual AttributeList vertexAttributes() const { return {}; }
    virtual AttributeList edgeAttributes() const { return {}; }
    virtual AttributeList faceAttributes() const { return {}; }
    virtual AttributeList meshAttributes() const { return {}; }

protected:
    // No vertices yet: the empty box.
    Box3<float> computeBoundingBox() override { return Box3<float>(); }

private:
    MeshDataMask m_mask;
    float m_opacity = 1.0f;
};

} // namespace core
