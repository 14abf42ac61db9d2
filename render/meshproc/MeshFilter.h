#pragma once
#include "foundation/RenderExport.h"
#include "mesh/Mesh.h"
#include <memory>
#include <utility>
#include <vector>

namespace core {

class Drawable;

// Connected components of a mesh, the parts it separates into, and the switches of its
// optional components. The component operations are static and work on the mesh they are
// given; the switches act on the owning mesh.
class ZY_RENDER_EXPORT MeshFilter
{
public:
    using MeshList = std::vector<std::shared_ptr<Mesh>>;
    using IndexPairs = std::vector<std::pair<int, int>>;

    explicit MeshFilter(Mesh *owner) : m_owner(owner) {}

    // ---- optional components of the owner; switching sizes or empties the side array ----
    void enableFaceFFAdjacency(bool on);
    void enableFaceVFAdjacency(bool on);
    void enableVertexVFAdjacency(bool on);
    void enableVertexColor(bool on);
    bool isVertexColorEnabled() const;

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
