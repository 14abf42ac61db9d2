#pragma once
// A triangle mesh bound to a broad phase of padded face boxes, answering segment and
// nearest-face queries. DynamicSurface reads a core::Mesh, TriDynamicSurface a core::CTriMesh;
// the tracks also keep a log of the single-face changes they were told about.
#include "foundation/RenderExport.h"
#include "mesh/Point3.h"
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace core {
class Mesh;
class CTriMesh;
} // namespace core

class BroadPhase;
class SurfaceQuery;
class NearestFaceTree;

class ZY_RENDER_EXPORT IDynamicSurface
{
public:
    virtual ~IDynamicSurface();
};

// The index nearestTriangle reports when there is no usable face.
constexpr std::uint64_t kNoSurfaceFace = std::numeric_limits<std::uint64_t>::max();

template <class MeshT>
class ZY_RENDER_EXPORT BasicDynamicSurface : public IDynamicSurface
{
public:
    BasicDynamicSurface(MeshT *mesh, bool collisionSafety, bool verbose);
    ~BasicDynamicSurface() override;
    BasicDynamicSurface(const BasicDynamicSurface &) = delete;
    BasicDynamicSurface &operator=(const BasicDynamicSurface &) = delete;

    void createBroadPhase();
    // False when the broad phase could not be filled (see BroadPhase::update).
    bool updateBroadPhase();
    void triangleBox(std::uint64_t face, core::Point3d &lower, core::Point3d &upper) const;
    // Distance to the nearest face with three different vertices; 1e30 and kNoSurfaceFace when
    // there is none.
    double nearestTriangle(const core::Point3d &p, std::uint64_t &face) const;
    void faceVertices(std::uint64_t face, std::uint64_t v[3]) const;
    core::Point3d vertexPosition(std::uint64_t v) const;

    MeshT *mesh() const { return m_mesh; }
    BroadPhase *broadPhase() const { return m_broadPhase; }
    SurfaceQuery *query() const { return m_query; }

    bool verbose;
    bool collisionSafety;
    const double proximityEpsilon = 1e-4;

protected:
    BroadPhase *m_broadPhase = nullptr;
    SurfaceQuery *m_query = nullptr;
    MeshT *m_mesh;

private:
    // Built at the first nearestTriangle and brought in step with the grid at each one.
    mutable std::unique_ptr<NearestFaceTree> m_nearestTree;
    mutable std::vector<std::uint64_t> m_nearestTies;
};

extern template class BasicDynamicSurface<core::Mesh>;
extern template class BasicDynamicSurface<core::CTriMesh>;

class ZY_RENDER_EXPORT DynamicSurface : public BasicDynamicSurface<core::Mesh>
{
public:
    using BasicDynamicSurface::BasicDynamicSurface;
    ~DynamicSurface() override;
};

class ZY_RENDER_EXPORT TriDynamicSurface : public BasicDynamicSurface<core::CTriMesh>
{
public:
    using BasicDynamicSurface::BasicDynamicSurface;
    ~TriDynamicSurface() override;
};

struct SurfaceChange
{
    std::uint8_t kind; // 0: face added or re-boxed; 1: face removed
    std::uint64_t face;
    std::uint64_t vertices[3];
};

template <class Base>
class ZY_RENDER_EXPORT BasicSurfaceTrack : public Base
{
public:
    using Base::Base;
    std::uint64_t addTriangle(std::uint64_t face);
    void removeTriangle(std::uint64_t face);
    void updateTriangle(std::uint64_t face);
    const std::vector<SurfaceChange> &changes() const { return m_changes; }

private:
    std::vector<SurfaceChange> m_changes;
};

extern template class BasicSurfaceTrack<DynamicSurface>;
extern template class BasicSurfaceTrack<TriDynamicSurface>;

class ZY_RENDER_EXPORT SurfaceTrack : public BasicSurfaceTrack<DynamicSurface>
{
public:
    using BasicSurfaceTrack::BasicSurfaceTrack;
    ~SurfaceTrack() override;
};

class ZY_RENDER_EXPORT TriSurfaceTrack : public BasicSurfaceTrack<TriDynamicSurface>
{
public:
    using BasicSurfaceTrack::BasicSurfaceTrack;
    ~TriSurfaceTrack() override;
};

// One face crossed by a segment. The surface queries give faceWeights in ascending vertex-index
// order and leave ratio and distanceSquared to their callers; AABBFilter gives them in the face's
// own vertex order and fills ratio and distanceSquared itself.
struct SurfaceHit
{
    std::uint32_t face = 0;
    // Weights of the segment's start and end; the end weight is the hit's parameter along it.
    double segmentWeights[2] = {0, 0};
    double faceWeights[3] = {0, 0, 0};
    core::Point3d point;
    double ratio = 0;
    double distanceSquared = 0;
};

class ZY_RENDER_EXPORT SurfaceQuery
{
public:
    SurfaceQuery(IDynamicSurface *surface, BroadPhase *broadPhase) : m_surface(surface), m_broadPhase(broadPhase) {}
    void intersectSegment(const core::Point3d &start, const core::Point3d &end, std::vector<SurfaceHit> &hits);
    int countSegmentHits(const core::Point3d &start, const core::Point3d &end);
    void segmentHitParameters(const core::Point3d &start, const core::Point3d &end, std::vector<double> &parameters,
                              std::vector<std::uint64_t> &faces);

private:
    IDynamicSurface *m_surface;
    BroadPhase *m_broadPhase;
};
