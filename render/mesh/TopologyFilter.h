#pragma once
#include "foundation/RenderExport.h"

namespace core {

class Mesh;
class TFace;

// Visitor of the faces reached from a start face; true stops the walk.
class ZY_RENDER_EXPORT ConnectedFaceFunctor
{
public:
    virtual ~ConnectedFaceFunctor();
    virtual bool apply(TFace *face) = 0;
};

namespace TopologyFilter {
// Non-manifold edges of the region connected to the start face; needs current face-face links.
ZY_RENDER_EXPORT int CountNonManifoldEdge(Mesh *mesh, TFace *start);
// Breadth-first over face-face links from the start face.
ZY_RENDER_EXPORT void traverseConnectedFaces(Mesh *mesh, TFace *start, ConnectedFaceFunctor *functor);
} // namespace TopologyFilter

} // namespace core
