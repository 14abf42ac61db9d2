#pragma once
// Operations on the mesh a drawable holds, whichever of the two mesh kinds it is. A drawable
// that holds neither (or null) gets the neutral result.
#include "foundation/RenderExport.h"
#include "mesh/Point3.h"
#include "mesh/UMExpandInfo.h"
#include <QString>
#include <memory>

namespace core {
class Drawable;
class Mesh;
} // namespace core

class ZY_RENDER_EXPORT MeshFactory
{
public:
    // Only when both hold a core::Mesh.
    static void appendMesh(const std::shared_ptr<core::Drawable> &target,
                           const std::shared_ptr<core::Drawable> &source, bool selectedOnly);
    static std::shared_ptr<core::Drawable> copyMesh(const std::shared_ptr<core::Drawable> &drawable);
    static void dirtyNormalSplit(const std::shared_ptr<core::Drawable> &drawable);
    static core::Point3<float> getMeshCenter(const std::shared_ptr<core::Drawable> &drawable);
    static bool isClosure(const std::shared_ptr<core::Drawable> &drawable);
    static bool isStrictValid(const std::shared_ptr<core::Drawable> &drawable);
    static bool isValid(const std::shared_ptr<core::Drawable> &drawable);
    static int numFace(const std::shared_ptr<core::Drawable> &drawable);
    static int numVertex(const std::shared_ptr<core::Drawable> &drawable);
    static bool writeMesh(const std::shared_ptr<core::Drawable> &drawable, const QString &path,
                          const std::shared_ptr<core::UMExpandInfo> &info);
    // Debug writer: only with an out.debug folder beside the program (looked for once).
    static bool writeMeshd(const std::shared_ptr<core::Drawable> &drawable, const QString &path);
};

// Moves the vertex array into fresh storage and points the faces at it; the side arrays of the
// optional components stay as they are.
ZY_RENDER_EXPORT void reallocVertexArray(core::Mesh &mesh);
// A uniform value in [a, b); a when a equals b.
ZY_RENDER_EXPORT double randomInRange(double a, double b);
