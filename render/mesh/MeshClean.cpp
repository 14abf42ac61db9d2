/*
 * Mesh clean-up methods that each run a kernel, take its count of removed elements and bring the
 * mesh up to date. All but removeDuplicateFace hand the count to afterClean, which marks the mesh
 * modified, resets the stored centre and, by flag, compacts and calls dirtyMesh. A count of zero
 * or less is returned with none of this done.
 */
#include "foundation/Notify.h"
#include "mesh/Mesh.h"
#include "mesh/MeshPImpl.h"
#include "geometry/PointGeometry.h"
#include "meshproc/CleanKernels.h"
#include "scene/Node.h"

namespace core {

namespace {
// Bit flags for afterClean; Modified adds no step of its own, since every positive count marks the
// mesh modified.
enum After { Modified = 0x1, Compact = 0x2, FullUpdate = 0x4 };

void logCount(const char *label, int count)
{
    if (isNotifyEnabled(DEBUG_INFO))
        notify(DEBUG_INFO) << label << count << std::endl;
}
} // namespace

// What every clean-up does after its kernel removed something.
static int afterClean(Mesh &m, Point3<float> &centre, int count, int steps)
{
    if (count <= 0)
        return count;
    m.setModified(true);
    centre = Point3<float>(0, 0, 0);
    if (steps & Compact)
        m.compact();
    if (steps & FullUpdate)
        m.dirtyMesh(0x37);
    return count;
}

int Mesh::mergeCloseVertices(float radius)
{
    // Exactly zero selects a default scaled to the mesh: a box diagonal of 50 gives 0.005. A
    // negative radius reaches the kernel unchanged.
    if (radius == 0.0f)
        radius = getBoundingBox().diag() / 10000.0f;
    return afterClean(*this, d->meshCenter, cleanMergeCloseVertices(*this, radius), Compact | FullUpdate);
}

int Mesh::removeDuplicateVertex(const std::function<void(Mesh *)> &callback, bool update)
{
    const int count = mergeDuplicateVertex();
    if (count < 1)
        return count;
    // FullUpdate is left out so that the callback gets the compacted mesh before dirtyMesh runs;
    // with update false, neither is called.
    afterClean(*this, d->meshCenter, count, Compact);
    if (update) {
        if (callback)
            callback(this);
        dirtyMesh(0x37);
    }
    return count;
}

int Mesh::removeDuplicateFace(bool update)
{
    const int count = cleanRemoveDuplicateFace(*this);
    if (count < 1)
        return count;
    setModified(true);
    if (valueBool("DrawDupFace")) {
        if (std::shared_ptr<Node> parentNode = parent()) {
            auto overlay = std::make_shared<Node>();
            parentNode->addChild(overlay);
            std::vector<Point3<float>> centres;
            // Collects faces flagged deleted, so it must run before compact() drops them; a face
            // with a null corner has no centroid and is skipped.
            for (TFace &f : face)
                if (f.IsD() && f.V(0) && f.V(1) && f.V(2))
                    centres.push_back((f.P(0) + f.P(1) + f.P(2)) / 3.0f);
            overlay->addDrawable(
                std::make_shared<PointGeometry>(centres, Color4<float>(0, 0, 1, 1), 6.0f, false, 0.15f), 1);
        }
    }
    d->meshCenter = Point3<float>(0, 0, 0);
    compact();
    if (update)
        dirtyMesh(0x37);
    return count;
}

int Mesh::removeDegenerateFace()
{
    return afterClean(*this, d->meshCenter, cleanRemoveDegenerateFace(*this), Modified);
}

int Mesh::removeDegenerateVertex()
{
    return afterClean(*this, d->meshCenter, cleanRemoveDegenerateVertex(*this), Modified);
}

int Mesh::removeZeroFace()
{
    return afterClean(*this, d->meshCenter, cleanRemoveZeroAreaFace(*this), Compact | FullUpdate);
}

int Mesh::removeNonManifoldFace()
{
    const int count = afterClean(*this, d->meshCenter, cleanRemoveNonManifoldFace(*this), Modified);
    if (count > 0)
        logCount("removeNonManifoldFace=", count);
    return count;
}

int Mesh::removeNonManifoldVertex()
{
    const int count = afterClean(*this, d->meshCenter, cleanRemoveNonManifoldVertex(*this, false), Modified);
    if (count > 0)
        logCount("removeNonManifoldVertex=", count);
    return count;
}

int Mesh::removeUnreferencedVertex()
{
    // Compacts but does not call dirtyMesh: a caller that needs that update must request it.
    return afterClean(*this, d->meshCenter, cleanRemoveUnreferencedVertex(*this, true), Compact);
}

} // namespace core
