#pragma once
#include "appconfig/ConfigExport.h"
#include "mesh/Point3.h"
#include <memory>
#include <set>
#include <vector>

namespace core {

class Mesh;

// Joins two meshes that stand side by side (two teeth of a bridge) with a tube of triangles:
// from the first mesh's surface through a circle between the two nearest facing vertices
// (the anchors) to the second mesh's surface. Also subdivides a mesh into four triangles per
// face with smoothing of the old vertices.
class ZY3D_CONFIG_EXPORT MeshConnector
{
public:
    using Points = std::vector<Point3<float>>;
    using VertexSet = std::set<int>;

    MeshConnector();

    // The anchors of two meshes, centred on their area-weighted centroids or on the given
    // centres. False, with the outputs untouched, for a null mesh or when a mesh has no vertex
    // facing the other within reach of the line between the centres.
    bool findAnchors(Mesh *first, Mesh *second, Point3<float> &anchor1, Point3<float> &anchor2);
    bool findAnchors(Mesh *first, Mesh *second, const Point3<float> &centre1, const Point3<float> &centre2,
                     Point3<float> &anchor1, Point3<float> &anchor2);

    // The refined tube; empty for a null mesh or when either mesh has nothing facing the other.
    std::shared_ptr<Mesh> buildConnector(Mesh *first, Mesh *second);

    // The vertices in front of each centre, as seen from the other, whose normals do not look away.
    static void collectFacingVertices(Mesh *first, Mesh *second, const Point3<float> &centre1,
                                      const Point3<float> &centre2, VertexSet &set1, VertexSet &set2);
    // The position of the set's vertex nearest to the line (lowest index on ties); only vertices
    // nearer than 100000 count. Without one, found is false and the origin is returned.
    static Point3<float> nearestToLine(const Point3<float> &point, const Point3<float> &direction, Mesh *mesh,
                                       const VertexSet &vertices, bool *found = nullptr);
    static void makeRing(const Point3<float> &centre, const Point3<float> &axis, int count, float radius,
                         Points &ring);
    // Three rings of n points joined into an open tube of 4n faces.
    static std::shared_ptr<Mesh> makeTube(const Points &firstRim, const Points &ring, const Points &secondRim);

    // Each pass: every face into four, edge points by Loop's rule (midpoints on borders), old
    // vertices halfway to the mean of their ring (border ones a tenth towards their border
    // neighbours). A vertex without faces keeps its place.
    void SubDivideMesh(Mesh *mesh, int passes);

    const Point3<float> &anchor1() const { return m_anchor1; }
    const Point3<float> &anchor2() const { return m_anchor2; }
    const Point3<float> &centre() const { return m_centre; }
    const Point3<float> &axis() const { return m_axis; }
    int segments() const { return m_segments; }
    float radius() const { return m_radius; }
    const Points &ring() const { return m_ring; }
    const Points &firstRim() const { return m_firstRim; }
    const Points &secondRim() const { return m_secondRim; }

private:
    Point3<float> m_anchor1;
    Point3<float> m_anchor2;
    Point3<float> m_centre;
    Point3<float> m_axis;
    int m_segments = 6;
    float m_radius = 1.2f;
    Points m_ring;
    Points m_firstRim;
    Points m_secondRim;
    std::vector<int> m_passFaces;
    std::vector<int> m_passVertices;
};

} // namespace core
