#pragma once
#include "foundation/RenderExport.h"
#include "mesh/Matrix44.h"
#include "mesh/Mesh.h"
#include <memory>
#include <utility>
#include <vector>

namespace core {

class Drawable;
class Geometry;

// Connected components of a mesh, the parts it separates into, and the switches of its
// optional components. The component operations are static and work on the mesh they are
// given; the switches act on the owning mesh.
class ZY_RENDER_EXPORT MeshFilter
{
public:
    using MeshList = std::vector<std::shared_ptr<Mesh>>;
    using IndexPairs = std::vector<std::pair<int, int>>;

    explicit MeshFilter(Mesh *owner) : m_owner(owner) {}

    // ---- optional components of the owner ----
    // On sizes the side array to the element slots, off empties it; switching to the state
    // it has keeps the data. Normals are stored with every element and are always on; faces
    // keep no curvature directions, so that switch has nothing to turn on.
    void enableFaceColor(bool on);
    void enableFaceCurvatureDir(bool on);
    void enableFaceFFAdjacency(bool on);
    void enableFaceMark(bool on);
    void enableFaceNormal(bool on);
    void enableFaceQuality(bool on);
    void enableFaceVFAdjacency(bool on);
    void enableVertexColor(bool on);
    void enableVertexCurvature(bool on);
    void enableVertexCurvatureDir(bool on);
    void enableVertexMark(bool on);
    void enableVertexNormal(bool on);
    void enableVertexRadius(bool on);
    void enableVertexTexCoord(bool on);
    void enableVertexVFAdjacency(bool on);
    bool isFaceColorEnabled() const;
    bool isFaceCurvatureDirEnabled() const;
    bool isFaceFFAdjacencyEnabled() const;
    bool isFaceMarkEnabled() const;
    bool isFaceNormalEnabled() const;
    bool isFaceQualityEnabled() const;
    bool isFaceVFAdjacencyEnabled() const;
    bool isVertexColorEnabled() const;
    bool isVertexCurvatureEnabled() const;
    bool isVertexCurvatureDirEnabled() const;
    bool isVertexMarkEnabled() const;
    bool isVertexNormalEnabled() const;
    bool isVertexRadiusEnabled() const;
    bool isVertexTexCoordEnabled() const;
    bool isVertexVFAdjacencyEnabled() const;
    // The component flags and the memory of the owner, as debug lines.
    void printStatus() const;

    // ---- builders ----
    // The triangles the geometry feeds, one vertex per corner, then corners at one position
    // merged into one vertex. Triangles with two equal corners are dropped.
    static std::shared_ptr<Mesh> generateMesh(Geometry &geometry);
    // Vertices from whole coordinate triples, faces from whole index triples. An index that
    // names no vertex refuses the whole list: empty pointer and a warning.
    static std::shared_ptr<Mesh> createMesh(const std::vector<double> &coordinates, const std::vector<int> &indices);
    static std::shared_ptr<Mesh> createMesh(const std::vector<Point3<float>> &points, const std::vector<int> &indices);
    // The selected faces and their vertices; empty pointer for a null source or no vertices.
    static std::shared_ptr<Mesh> extractSelected(Mesh *source);
    // The meshes of the drawables in one; the first seeds it, later ones count when they have
    // vertices and faces. Shared vertices and repeated faces are merged.
    static std::shared_ptr<Mesh> mergeMesh(const std::vector<Drawable *> &drawables);
    // Every vertex through the matrix with the perspective divide; rowVector reads the
    // translation from m12..m14, else from m3, m7, m11.
    static void transformMesh(Mesh *mesh, const Matrix44<float> &matrix, bool rowVector);

    // ---- selection across shared edges ----
    // Adds the component of v's first face to the face selection and sets the vertex
    // selection to the selected faces' corners; the faces the flood added.
    static int selectConnected(Mesh *mesh, TVertex *v);
    // The component of v's first face alone, handed over as vertices or visited.
    static bool selectConnectedMesh(Mesh *mesh, TVertex *v, std::vector<TVertex *> &vertices);
    static bool selectConnectedMesh(Mesh *mesh, TVertex *v, FaceFunctor &functor);
    static bool selectConnectedMesh(Mesh *mesh, TVertex *v, VertexFunctor &functor);
    // Breadth-first over face-face links on two byte attributes instead of the selection.
    static int faceConnectedFF(TFace *seed, Mesh::UCharFaceHandle &visit, Mesh::UCharFaceHandle &select);
    static void invertFaceSelection(Mesh *mesh);
    // Selects every live face joined by shared edges to a selected face; the faces added.
    static int floodFaceSelection(Mesh *mesh);

    // ---- cutting out ----
    // The selected faces' closure across edges, with v's first face, as a new mesh.
    static std::shared_ptr<Mesh> findConnectedMesh(Mesh *mesh, TVertex *v, bool clearSelection);
    static std::shared_ptr<Mesh> findConnectedMesh(Mesh *mesh, TVertex *v, FaceFunctor &functor);
    static std::shared_ptr<Mesh> findConnectedMesh(Mesh *mesh, TVertex *v, VertexFunctor &functor);

    // ---- separation ----
    // One new mesh per edge-connected component, appended. Removes the source's unreferenced
    // vertices and leaves the last part selected.
    static void SeparateChildComponent(Mesh *mesh, MeshList &parts);
    // One new mesh per vertex-connected component, built in parallel, replacing the list;
    // ordered along the line of the first two parts unless "SeparateSort" is false. The
    // source must be compact.
    static void SeparateMesh(Mesh *mesh, MeshList &parts);

    // Area-weighted mean of the face centroids, or the mean of the vertices.
    static Point3<float> computeCenter(Drawable *drawable, bool areaWeighted);

    // ---- named attributes (int and unsigned char), source first ----
    static void copyAttributeDefinitions(Mesh *source, Mesh *destination, bool vertices, bool faces);
    static void copyVertexAttributeValues(Mesh *source, Mesh *destination, const IndexPairs &pairs);
    static void copyFaceAttributeValues(Mesh *source, Mesh *destination, const IndexPairs &pairs);
    static void copyAttributes(Mesh *source, Mesh *destination, bool vertices, bool faces);
    static void createConnectedAttributes(Mesh *mesh, Mesh::UCharFaceHandle &visit, Mesh::UCharFaceHandle &select);
    static void deleteConnectedAttributes(Mesh *mesh);

private:
    Mesh *m_owner;
};

} // namespace core
