#pragma once
#include "foundation/RenderExport.h"

namespace core {

class Mesh;

// Removal kernels. Each walks the containers in order, skips deleted elements, marks what it
// removes deleted (lowering the live counts), tells the spatial trees when it removed
// something, and returns how many it removed. Kernels that read face-face links rebuild them
// first, so stale links are never walked.
//
// Two notions used here: a vertex is non-manifold when its live faces form more than one fan
// of faces connected across edges; detaching a face's edge takes the face out of the
// face-face cycle round that edge, and the edge becomes a border on the face, and on the
// remaining face too when only one is left.
ZY_RENDER_EXPORT int cleanMergeCloseVertices(Mesh &mesh, float radius);
ZY_RENDER_EXPORT int cleanRemoveDegenerateFace(Mesh &mesh);
ZY_RENDER_EXPORT int cleanRemoveDegenerateVertex(Mesh &mesh);
ZY_RENDER_EXPORT int cleanRemoveDuplicateFace(Mesh &mesh);
ZY_RENDER_EXPORT int cleanRemoveNonManifoldFace(Mesh &mesh);
ZY_RENDER_EXPORT int cleanRemoveNonManifoldVertex(Mesh &mesh, bool refresh);
ZY_RENDER_EXPORT int cleanRemoveUnreferencedVertex(Mesh &mesh, bool deleteThem);
ZY_RENDER_EXPORT int cleanRemoveZeroAreaFace(Mesh &mesh);

} // namespace core
