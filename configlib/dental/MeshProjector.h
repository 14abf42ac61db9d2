#pragma once
#include "appconfig/ConfigExport.h"
#include "mesh/Point3.h"
#include "mesh/Pos.h"
#include <memory>
#include <vector>

class SmartAnn;

namespace core {

class AnnSearch;
class Drawable;

// Projects points onto the faces of a core::Mesh or a core::CTriMesh: only the faces around the
// 8 vertices nearest to the point are tested, with the nearest vertex as the fallback. The index
// is a snapshot of the target's vertices; after editing them call rebuildSearch. The target must
// outlive the projector; copies share the index.
class ZY3D_CONFIG_EXPORT MeshProjector
{
public:
    explicit MeshProjector(Drawable *target);
    virtual ~MeshProjector();

    // A supplied index is used as is: it must have been built over this target's vertices.
    void setTarget(Drawable *target, const std::shared_ptr<AnnSearch> &search);
    void setTarget(Drawable *target, const std::shared_ptr<SmartAnn> &search);
    void rebuildSearch();
    Drawable *target() const;
    void lastIndices(int &vertex, int &face) const;

    // The face under the point and the foot on its plane; -1 when there is none.
    int project(const Point3<float> &point, Point3<float> &out);
    int project(const Point3<float> &point, Point3<float> &out, face::Pos2 &pos, bool &onVertex);
    // Walks outward from the hint first (three rings deep), then projects as above.
    int projectNear(const Point3<float> &point, Point3<float> &out, face::Pos2 &hint, bool &onVertex);

    static bool projectToFace(const Point3<float> &point, const std::vector<Point3<float>> &triangle,
                              Point3<float> &out, float &distance);
    static bool isPointInFace(const Point3<float> &point, const std::vector<Point3<float>> &triangle);

    struct PImpl;

private:
    std::shared_ptr<PImpl> m_impl;
};

} // namespace core
