#pragma once
#include "foundation/RenderExport.h"

namespace core {

class Mesh;

// A functor fed with the primitives of a drawable; the base takes nothing.
class ZY_RENDER_EXPORT PrimitiveFunctor
{
public:
    virtual ~PrimitiveFunctor() = default;
    virtual void applyMesh(Mesh *) {}
};

} // namespace core
