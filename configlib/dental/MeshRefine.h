#pragma once
#include "appconfig/ConfigExport.h"

namespace core {
class Mesh;
}

// Refines the faces of a mesh around its long edges. Each pass splits every edge whose length
// exceeds the threshold (faces with one, two or three split edges become two, three or four) and
// places the vertices by Loop's odd/even rules: a new vertex at 3/8 of the edge's ends and 1/8 of
// the two opposite corners (the midpoint on a border), and each end of a split edge moved towards
// its ring with Loop's weights. Scheme 3 (odd/even Loop) is the one there is; the weights kind 0
// is Loop's standard set. With thresholdFromBox the threshold is the bounding-box diagonal,
// truncated, times 0.01. The dirty mask is applied at the end. False, with the mesh unchanged,
// for a null mesh, another scheme, or (with refuseNonManifold) an edge on more than two faces.
ZY3D_CONFIG_EXPORT bool refineMesh(core::Mesh *mesh, int scheme, int option, float threshold,
                                   bool thresholdFromBox, int passes, int weights, int dirtyMask,
                                   bool refuseNonManifold);
