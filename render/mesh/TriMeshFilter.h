#pragma once
#include "foundation/RenderExport.h"
#include "mesh/CTriMesh.h"
#include "mesh/Matrix44.h"
#include <QString>
#include <list>
#include <memory>
#include <unordered_set>
#include <vector>

namespace core {

// Whole-mesh operations on a core::CTriMesh through OpenMesh: cached measures, append, copy,
// extraction, transform, status flags, selection and adjacency queries. Made on the stack
// around a mesh it does not own. "Live" is not marked deleted; without the status property of
// an element kind every element is live and none is selected, locked or feature.
class ZY_RENDER_EXPORT TriMeshFilter
{
public:
    // Visits one element: a vertex or a face handle.
    class ZY_RENDER_EXPORT ElementVisitor
    {
    public:
        virtual ~ElementVisitor();
        virtual void apply(CTriMesh *mesh, OpenMesh::BaseHandle &element) = 0;
    };

    explicit TriMeshFilter(CTriMesh *mesh) : m_mesh(mesh) {}
    CTriMesh *mesh() const { return m_mesh; }

    // ---- cached measures and transform ----
    void initParameters();
    // Cached in "AverEdgeLength"; 0 while the mesh has no edge.
    double getAverEdgeLength(bool force = false);
    // Cached in "MeshCenter" as "x, y, z"; a centre at exactly (0, 0, 0) is recomputed.
    Point3<float> getMeshCenter(bool force = false, bool skipIsolated = true);
    // Every point, deleted ones included, through the matrix with the perspective divide.
    void transform(const Matrix44<float> &m);

    // ---- append, copy, extraction ----
    // The live (and, with selectedOnly, selected) elements of source after those of target,
    // with the custom properties both have. A selected face brings its unselected corners along.
    static void appendMesh(CTriMesh *target, CTriMesh *source, bool selectedOnly);
    static std::shared_ptr<CTriMesh> copyMesh(Drawable *drawable);
    static void copyMeshTo(Drawable *source, CTriMesh *target);
    static std::shared_ptr<CTriMesh> extractSelectedFaces(std::shared_ptr<CTriMesh> source);
    // The faces with a corner within scale * r of the centre; the selection is cleared afterwards.
    static std::shared_ptr<CTriMesh> extractInSphere(CTriMesh *mesh, float cx, float cy, float cz, float r,
                                                     float scale);
    // The same around the bounding sphere of the drawable.
    static std::shared_ptr<CTriMesh> extractInSphere(CTriMesh *mesh, Drawable *drawable, float scale);
    static Point3<float> getDrawablePoint(Drawable *drawable, int i);

    // ---- status flags ----
    void clearVertexFeature();
    void clearFaceFeature();
    void clearFeature();
    void clearVertexLocked();
    void clearFaceLocked();
    void clearLocked();
    // These two request the status first.
    void clearVertexSelected();
    void clearFaceSelected();
    void clearSelected();

    // ---- selection; -1 (all bits) when the status they read is missing ----
    unsigned int selectFacesByVertices(bool anyCorner);
    unsigned int selectVerticesByFaces(bool includeBorder);

    // ---- adjacency and geometry; lists are cleared first ----
    int getBoundaryVertices(std::vector<int> &list);
    int getBoundaryLoop(int v, std::vector<int> &list);
    void getFaceFaces(int f, std::vector<int> &list);
    int getVertexFaces(int v, std::vector<int> &list);
    int getVertexVertices(int v, std::vector<int> &list);
    void getFaceVertices(int f, int &a, int &b, int &c);
    void getFaceVertices(int f, std::vector<int> &list);
    unsigned int getFacesVertices(const std::list<int> &faces, std::unordered_set<int> &vertices);
    void getFacePoints(int f, TriMeshF::Point &a, TriMeshF::Point &b, TriMeshF::Point &c);
    void getFacePoints(int f, Point3<float> &a, Point3<float> &b, Point3<float> &c);
    void getFacePoints(int f, std::vector<Point3<float>> &points);
    Point3<float> getFaceCenter(int f);
    TriMeshF::Point getPoint(OpenMesh::VertexHandle v) const;
    TriMeshF::Point getPoint(int v) const;
    // Needs the vertex normals.
    TriMeshF::Normal getNormal(OpenMesh::VertexHandle v) const;
    TriMeshF::Normal getNormal(int v) const;
    bool isClosure();
    void forEachFace(ElementVisitor &visitor, bool liveOnly);
    void forEachVertex(ElementVisitor &visitor, bool liveOnly);
    // Logs one debug line when deleted or isolated elements are left, or no vertex is flagged.
    void checkDelete(const QString &tag);

private:
    bool liveVertex(OpenMesh::VertexHandle v) const;
    bool liveFace(OpenMesh::FaceHandle f) const;

    CTriMesh *m_mesh;
};

} // namespace core
