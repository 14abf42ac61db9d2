#pragma once
#include "foundation/RenderExport.h"
#include "mesh/Point3.h"
#include <atomic>
#include <map>
#include <set>
#include <unordered_set>
#include <vector>

namespace core {
class Drawable;
}

// Of a vertex's split normals the one nearest in direction to the face normal (ties keep the
// earlier); the fallback for an empty list or a zero face normal.
ZY_RENDER_EXPORT core::Point3<float> PickSplitNormal(const std::vector<core::Point3<float>> &normals,
                                                     const core::Point3<float> &faceNormal,
                                                     const core::Point3<float> &fallback);

// Split normals of a mesh at its sharp edges: per vertex, the normals it is drawn with.
// Holds the feature angle and the map; the mesh empties the map whenever its shape changes.
class ZY_RENDER_EXPORT NormalSplit
{
public:
    using SplitNormalsMap = std::map<int, std::vector<core::Point3<float>>>;

    explicit NormalSplit(core::Drawable *owner);

    const SplitNormalsMap &getSplitNormalsMap() const { return m_map; }
    void clear() { m_map.clear(); }
    void setSplitNormals(int vertex, const std::vector<core::Point3<float>> &normals) { m_map[vertex] = normals; }

    // Set while the split normals are being recomputed; drawing then keeps what it has.
    bool isBusy() const { return m_busy.load(std::memory_order_acquire); }
    void setBusy(bool busy) { m_busy.store(busy, std::memory_order_release); }

    // The normal a face corner is drawn with: of the vertex's split normals the one nearest in
    // direction to the face normal, else the vertex normal.
    core::Point3<float> getNormal(int vertex, const core::Point3<float> &faceNormal,
                                  const core::Point3<float> &vertexNormal) const;
    // Drops the split normals; they are computed again by the split-normal pass.
    void dirty();
    void dirtyLocalFace(const std::unordered_set<int> &faces);
    void dirtyLocalVertex(const std::set<int> &vertices);

    float getFeatureAngle() const;
    void setFeatureAngle(float degrees);
    double featureAngleRadians() const { return m_featureAngle; }

private:
    core::Drawable *m_owner;
    double m_featureAngle = 0.5235988;
    SplitNormalsMap m_map;
    std::atomic<bool> m_busy{false};
};
