#pragma once
#include "foundation/RenderExport.h"
#include "mesh/ZyObject.h"
#include "scene/Drawable.h"
#include <QString>
#include <memory>
#include <set>
#include <string>
#include <vector>

class ZyMeshNormalSplit;

namespace core {
class Mesh;
}

// The index mesh: vertices, edges and faces kept by value in three lists and joined by ids.
// An id is always the record's position; removal moves the last record into the hole.
// Edits change the lists only: the caller passes the fitting bits to dirtyMesh afterwards.
class ZY_RENDER_EXPORT ZyMesh : public core::Drawable, public ZyObject
{
public:
    // Bits of dirtyMesh.
    static constexpr int DirtyTree = 1;
    static constexpr int DirtyRender = 2;
    static constexpr int DirtyBox = 8;

    ZyMesh();
    // A fresh drawable with its own render object and splitter; only the lists are copied.
    ZyMesh(const ZyMesh &other);
    // Replace the lists only.
    ZyMesh &operator=(const ZyMesh &other);
    void copyMesh(const ZyMesh &other);
    ~ZyMesh() override;

    ObjectType_e GetObjectType() const override { return OT_MESH; }
    bool IsKindOf(ObjectType_e type) const override { return type == OT_MESH || type == OT_OBJECT; }

    // Building.
    int addV(const core::Point3<float> &point);
    bool addV(const std::vector<core::Point3<float>> &points);
    // -1, with nothing changed, for a bad corner id, two equal corners or a side edge that
    // already has two faces.
    int addF(const int *corners);
    int addF(int a, int b, int c);
    // Turns the listed faces to agree with the faces outside the list, through shared edges.
    void adjustFaceNormal(const std::vector<int> &faceIds);
    // Unchanged copies; the caller keeps the lists consistent.
    void appendV(const ZyVertex &vertex) { vertices.push_back(vertex); }
    void appendE(const ZyEdge &edge) { edges.push_back(edge); }
    void appendF(const ZyFace &face) { faces.push_back(face); }
    void appendMesh(const ZyMesh &other);
    void clearData();
    void dirtyBounding();
    void dirtyMesh(int bits);

    // Conversions; the argument must not be null. The output-model flags travel as the
    // per-vertex unsigned char attribute "OutputModelFlag". Towards the index mesh, deleted
    // elements are skipped and faces that addF refuses are dropped.
    static std::shared_ptr<core::Mesh> convertMesh(ZyMesh *mesh);
    static std::shared_ptr<ZyMesh> convertMesh(core::Mesh *mesh);

    // Lists and counts.
    ZyVertex &getV(int i) { return vertices[i]; }
    const ZyVertex &getV(int i) const { return vertices[i]; }
    ZyEdge &getE(int i) { return edges[i]; }
    const ZyEdge &getE(int i) const { return edges[i]; }
    ZyFace &getF(int i) { return faces[i]; }
    const ZyFace &getF(int i) const { return faces[i]; }
    std::vector<ZyVertex> &getVList() { return vertices; }
    const std::vector<ZyVertex> &getVList() const { return vertices; }
    std::vector<ZyEdge> &getEList() { return edges; }
    const std::vector<ZyEdge> &getEList() const { return edges; }
    std::vector<ZyFace> &getFList() { return faces; }
    const std::vector<ZyFace> &getFList() const { return faces; }
    std::vector<ZyVertex> &getVertices() { return vertices; }
    std::vector<ZyEdge> &getEdges() { return edges; }
    std::vector<ZyFace> &getFaces() { return faces; }
    int getVNum() const { return int(vertices.size()); }
    int getENum() const { return int(edges.size()); }
    int getFNum() const { return int(faces.size()); }
    bool isValidV(int i) const { return i >= 0 && i < getVNum(); }
    bool isValidE(int i) const { return i >= 0 && i < getENum(); }
    bool isValidF(int i) const { return i >= 0 && i < getFNum(); }
    bool isEmpty() const { return vertices.empty(); }
    bool getHasOutputFlag() const { return hasOutputFlag; }
    void setHasOutputFlag(bool has) { hasOutputFlag = has; }
    ZyMeshNormalSplit *getNormalSplit() const { return normalSplit.get(); }
    bool setV(int i, const core::Point3<float> &point);
    // Note the order: vertices, faces, edges.
    void reserveMemory(int vertexCount, int faceCount, int edgeCount);

    // Queries.
    bool isBorderE(int e) const;
    bool isBorderF(int f) const;
    bool isBorderV(int v) const;
    bool isClosure() const;
    int getCommonE(int x, int y) const;
    int getCommonF(int p, int q) const;
    int getCommonV(int p, int q) const;
    // The neighbours in edge-list order (both forms).
    bool getNbV(int v, std::vector<int> &list, bool ordered) const;
    // Unordered: distinct faces in ascending order, replacing the list. Ordered: appended as a
    // walk around the fan, from a border when there is one.
    bool getNbF(int v, std::vector<int> &list, bool ordered) const;
    bool getNbF2(int f, std::vector<int> &list) const;
    // Mean of the faces' normals; (0, 0, 0) for a vertex without faces.
    core::Point3<float> getVNorm(int v);
    // 0 for a mesh without edges.
    double getAverEdgeLength() const;

    // Local edits. Each refuses (false, -1) with nothing changed when an id names no element
    // or the edit would leave the mesh inconsistent.
    bool collapseE(int e);
    bool collapseE(int removed, int kept);
    bool splitE(int e, int w);
    int splitE(int e, const core::Point3<float> &point);
    bool splitF(int f, int w);
    int splitF(int f, const core::Point3<float> &point);
    // Flips the diagonal shared by two faces when the new one is clearly shorter.
    bool swapE(int e);

    // Removal; ids held by the caller may name other records afterwards.
    bool removeF(int f, const std::set<int> &keepVertices);
    bool removeF(int f, bool removeIsolated);
    bool removeIsolatedV(int v);
    bool removeIsolatedV();
    // Binary STL of the stored normals and points.
    bool exportSTL(const QString &path) const;

    // Holes and regions.
    bool findHole(int v, std::vector<int> &loop) const;
    bool findHoles(std::vector<std::vector<int>> &holes) const;
    bool findFacesInBorderE(const std::set<int> &border, int seed, std::set<int> &region);
    bool findFacesInBorderF(const std::set<int> &border, int seed, std::set<int> &region);
    bool findFacesInBorderV(const std::vector<int> &loop, int seed, std::set<int> &region);
    bool findVerticesInBorderE(const std::set<int> &border, int seed, std::set<int> &region);
    bool findVerticesInBorderF(const std::set<int> &border, int seed, std::set<int> &region);
    bool findVerticesInBorderV(const std::set<int> &border, int seed, std::set<int> &region);
    std::shared_ptr<ZyMesh> extractSubmeshInBorderE(const std::set<int> &border, int seed);
    std::shared_ptr<ZyMesh> extractSubmeshInBorderF(const std::set<int> &border, int seed);
    std::shared_ptr<ZyMesh> extractSubmeshInBorderV(const std::vector<int> &loop, int seed);

protected:
    core::Box3<float> computeBoundingBox() override;

private:
    void init();
    bool calcFNorm(ZyFace &face);
    int newEdge();
    int newFace();
    bool collapseAllowed(int removed, int kept, int edge) const;
    bool removeFace(int f, const std::set<int> *keepVertices, bool removeIsolated);
    bool swapE(int a, int b);
    bool swapF(int a, int b);
    bool swapV(int a, int b);
    bool isOverlap(const core::Point3<float> &p1, const core::Point3<float> &p2,
                   const core::Point3<float> &p3, const core::Point3<float> &p4) const;
    bool growFaces(const std::set<int> &border, int seed, std::set<int> &region) const;
    bool growVertices(const std::vector<char> &marks, int seed, std::set<int> &region) const;
    std::shared_ptr<ZyMesh> extractSubmesh(const std::set<int> &faceSet);

    bool hasOutputFlag = false;
    std::vector<ZyVertex> vertices;
    std::vector<ZyEdge> edges;
    std::vector<ZyFace> faces;
    std::shared_ptr<ZyMeshNormalSplit> normalSplit;
};

// Whether the lists are consistent: ids match positions; every id names a record; an edge's
// ends list it and its faces hold it; a face's corners are distinct and its edges join them;
// no two edges join the same vertices. The first fault found is described in why.
ZY_RENDER_EXPORT bool checkInvariants(const ZyMesh &mesh, std::string *why = nullptr);
