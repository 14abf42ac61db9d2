#pragma once
#include "foundation/IPara.h"
#include "foundation/RenderExport.h"
#include "mesh/Point3.h"
#include <memory>

namespace core {
class Mesh;
}

// Builds a new mesh holding one primitive, picked by the parameter "ot":
//   0 cube ("size"), 1 sphere ("radius", "subdiv"), 2 icosahedron, 3 dodecahedron,
//   4 tetrahedron, 5 octahedron, 6 cone ("r0", "r1", "h", "subdiv"),
//   7 annulus ("InternalRadius", "ExternalRadius", "Sides"),
//   8 torus ("hRadius", "vRadius", "hSubdiv", "vSubdiv"); any other type an empty mesh.
// The constructor stores the type's defaults; closed primitives face outwards.
class ZY_RENDER_EXPORT ObjectFilter : public IPara
{
public:
    explicit ObjectFilter(int type);
    ~ObjectFilter() override;

    // Built from the parameters as they stand (a missing one reads as 0), marked dirty with 55.
    std::shared_ptr<core::Mesh> createMesh();
};

// A flat disk of sides triangles round centre, facing normal, rim at radius. A zero or
// non-finite normal, a non-finite centre or no sides is refused: the first form then returns
// an empty pointer, the second returns false and leaves the mesh as it was.
ZY_RENDER_EXPORT std::shared_ptr<core::Mesh> createDiskMesh(const core::Point3f &centre,
                                                            const core::Point3f &normal, float radius, int sides);
// Clears the given mesh and builds the disk into it.
ZY_RENDER_EXPORT bool createDiskMesh(const std::shared_ptr<core::Mesh> &mesh, const core::Point3f &centre,
                                     const core::Point3f &normal, float radius, int sides);
