#pragma once
#include "foundation/RenderExport.h"

namespace core {

class Mesh;

// Switches of a mesh's optional components; switching sizes or empties the side array and
// rebuilds nothing.
class ZY_RENDER_EXPORT MeshFilter
{
public:
    explicit MeshFilter(Mesh *owner) : m_owner(owner) {}

    void enableFaceFFAdjacency(bool on);
    void enableFaceVFAdjacency(bool on);
    void enableVertexVFAdjacency(bool on);
    void enableVertexColor(bool on);
    bool isVertexColorEnabled() const;

private:
    Mesh *m_owner;
};

} // namespace core
