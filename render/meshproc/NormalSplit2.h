#pragma once
#include "foundation/RenderExport.h"
#include "mesh/CTriMesh.h"
#include "mesh/Point3.h"
#include "spatial/SpacePartition.h"
#include <map>
#include <memory>
#include <unordered_set>
#include <vector>

// Split normals of a core::CTriMesh at its sharp edges: per vertex, the normals it is drawn
// with, kept in the vertex property "__TriMultiNomralAttr__" that every splitter of the mesh
// shares. A splitter serves one space of the mesh's partition or, without one, the whole mesh.
class ZY_RENDER_EXPORT NormalSplit2
{
public:
    using SplitNormals = std::vector<core::Point3<float>>;

    explicit NormalSplit2(core::CTriMesh *mesh, std::shared_ptr<SpaceInfo> space = nullptr);

    core::CTriMesh *getMesh() const { return m_mesh; }
    // Null for the whole mesh.
    SpaceInfo *getSpace() const { return m_space.get(); }

    // Recomputes the split normals of the vertices it serves.
    void update();
    void dirty() { update(); }
    // Recompute the vertices of the faces, or the vertices given.
    void dirtyLocalFace(const std::unordered_set<int> &faces);
    void dirtyLocalVertex(const std::unordered_set<int> &vertices);
    // Empties the lists of all live vertices of the mesh.
    void clearNormalsMap();
    // Appends the group normals of the vertex; nothing for a vertex that does not split.
    void splitVertex(int vertex, SplitNormals &normals) const;
    // The normal a face corner is drawn with: of the vertex's split normals the one nearest in
    // direction to the face normal, else the vertex normal.
    core::Point3<float> getNormal(int vertex, int face) const;
    // The vertex's list; null for a vertex outside the mesh.
    const SplitNormals *splitNormals(int vertex) const;
    bool hasSplitNormals() const { return m_split; }
    int updateCount() const { return m_updates; }

    // Degrees; kept in radians. A set value is brought into [0, 360) first; a value that is
    // not finite leaves the angle as it was.
    float getFeatureAngle() const;
    void setFeatureAngle(float degrees);

    static const char *const PropertyName;

private:
    void bindProperty();
    void refill(int vertex, SplitNormals &scratch);

    core::CTriMesh *m_mesh;
    std::shared_ptr<SpaceInfo> m_space;
    double m_featureAngle = 0.5235988;
    OpenMesh::VPropHandleT<SplitNormals> m_property;
    bool m_split = false;
    int m_updates = 0;
};

// The split normals of a mesh cut into the spaces of the space partition: one splitter per
// space, or one for the whole mesh when the partition has no spaces for it.
class ZY_RENDER_EXPORT NormalSplit2Space
{
public:
    explicit NormalSplit2Space(core::CTriMesh *mesh);

    // One splitter per space of the mesh's space map, in map order.
    void createSpaces();
    // Builds the splitters when there are none, then recomputes those of dirty spaces.
    void updateDirtySpaces();
    // Recomputes every splitter and clears the spaces' flags.
    void updateSpaces();
    void clearNormalsMap();
    // Drops the splitters; the next updateDirtySpaces makes them again.
    void clear();
    const std::vector<std::shared_ptr<NormalSplit2>> &splitters() const { return m_splitters; }
    // Whether any splitter's last update split a vertex.
    bool hasSplitNormals() const;

private:
    core::CTriMesh *m_mesh;
    std::vector<std::shared_ptr<NormalSplit2>> m_splitters;
    std::shared_ptr<SpaceMap> m_spaceMap;
};
