#pragma once
#include "foundation/RenderExport.h"
#include "mesh/Point3.h"
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_set>
#include <vector>

namespace core {
class Drawable;
class Mesh;
class TFace;
class TVertex;
}

// Of a vertex's split normals the one nearest in direction to the face normal (ties keep the
// earlier); the fallback for an empty list or a zero face normal.
ZY_RENDER_EXPORT core::Point3<float> PickSplitNormal(const std::vector<core::Point3<float>> &normals,
                                                     const core::Point3<float> &faceNormal,
                                                     const core::Point3<float> &fallback);

// Split normals of a mesh at its sharp edges: per vertex, one normal per group of its faces
// between creases (edges whose faces meet at more than the feature angle).
// A full update may run on a loader thread while drawing reads: it builds a new map and
// publishes it whole, so a reader holding a snapshot sees the old map or the new one.
class ZY_RENDER_EXPORT NormalSplit
{
public:
    using SplitNormalsMap = std::map<int, std::vector<core::Point3<float>>>;

    explicit NormalSplit(core::Drawable *owner);
    // Starts over for another mesh: 30 degrees, no normals, not computed.
    void setMesh(core::Drawable *owner);

    // The published map, for the thread that updates; other threads take a snapshot.
    const SplitNormalsMap &getSplitNormalsMap() const;
    std::shared_ptr<const SplitNormalsMap> snapshot() const;
    void clear();
    void setSplitNormals(int vertex, const std::vector<core::Point3<float>> &normals);

    // True while a full update runs.
    bool isUpdating() const { return m_busy.load(std::memory_order_acquire); }
    bool isBusy() const { return isUpdating(); }
    void setBusy(bool busy) { m_busy.store(busy, std::memory_order_release); }
    // True once a full update has finished.
    bool isComputed() const { return m_computed.load(std::memory_order_acquire); }

    // The normal a face corner is drawn with: once computed, of the vertex's split normals
    // (two or more) the one nearest in direction to the face normal, else the vertex normal.
    core::Point3<float> getNormal(int vertex, const core::Point3<float> &faceNormal,
                                  const core::Point3<float> &vertexNormal) const;
    core::Point3<float> getNormal(core::TVertex *vertex, core::TFace *face) const;

    // Full update over every vertex.
    void dirty();
    // Recompute the vertices of the faces, or the vertices given, or the selected vertices.
    void dirtyLocalFace(const std::unordered_set<int> &faces);
    void dirtyLocalVertex(const std::set<int> &vertices);
    void dirtySelectedVertex();

    // Appends the group normals of the vertex; nothing for a vertex that does not split.
    void splitVertex(int vertex, std::vector<core::Point3<float>> &normals) const;

    float getFeatureAngle() const;
    void setFeatureAngle(float degrees);
    double featureAngleRadians() const { return m_featureAngle; }

private:
    core::Mesh *mesh() const;
    void publish(std::shared_ptr<const SplitNormalsMap> map);
    template <typename ForEachVertex>
    void updateVertices(ForEachVertex forEach);

    core::Drawable *m_owner;
    double m_featureAngle = 0.5235988;
    mutable std::mutex m_publishLock;
    std::shared_ptr<const SplitNormalsMap> m_map;
    std::atomic<bool> m_busy{false};
    std::atomic<bool> m_computed{false};
};
