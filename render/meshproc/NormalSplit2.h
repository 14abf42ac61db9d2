#pragma once
#include "foundation/RenderExport.h"
#include "mesh/Point3.h"
#include <map>
#include <memory>
#include <unordered_set>
#include <vector>

namespace core {
class CTriMesh;
}

// Split normals of a core::CTriMesh at its sharp edges: per vertex, the normals it is drawn
// with. Holds the feature angle, the per-vertex lists and whether any vertex was split; the
// lists are filled by the split-normal pass.
class ZY_RENDER_EXPORT NormalSplit2
{
public:
    using SplitNormalsMap = std::map<int, std::vector<core::Point3<float>>>;

    // space: the space of the partition this splitter serves; -1 the whole mesh.
    explicit NormalSplit2(core::CTriMesh *mesh, int space = -1);

    core::CTriMesh *getMesh() const { return m_mesh; }
    int space() const { return m_space; }

    // Recomputes the split normals of the vertices it serves.
    void update();
    void dirty() { update(); }
    // Recompute the vertices of the faces, or the vertices given.
    void dirtyLocalFace(const std::unordered_set<int> &faces);
    void dirtyLocalVertex(const std::unordered_set<int> &vertices);
    void clearNormals();
    // Appends the group normals of the vertex; nothing for a vertex that does not split.
    void splitVertex(int vertex, std::vector<core::Point3<float>> &normals) const;
    // The normal a face corner is drawn with: of the vertex's split normals the one nearest in
    // direction to the face normal, else the vertex normal.
    core::Point3<float> getNormal(int vertex, int face) const;
    bool hasSplitNormals() const { return m_split; }
    const SplitNormalsMap &getSplitNormalsMap() const { return m_normals; }
    int updateCount() const { return m_updates; }

    // Degrees; kept in radians. A set value is brought into [0, 360) first; a value that is
    // not finite leaves the angle as it was.
    float getFeatureAngle() const;
    void setFeatureAngle(float degrees);

private:
    core::CTriMesh *m_mesh;
    int m_space;
    double m_featureAngle = 0.5235988;
    bool m_split = false;
    SplitNormalsMap m_normals;
    int m_updates = 0;
};

// The split normals of a mesh cut into the spaces of the space partition: one splitter per
// space, or one for the whole mesh when it has no spaces.
class ZY_RENDER_EXPORT NormalSplit2Space
{
public:
    explicit NormalSplit2Space(core::CTriMesh *mesh);

    // Builds the splitters when there are none, then updates those of dirty spaces.
    void updateDirtySpaces();
    void updateSpaces();
    void clear();
    const std::vector<std::shared_ptr<NormalSplit2>> &splitters() const { return m_splitters; }
    // Marks a space for the next updateDirtySpaces; -1 the whole mesh.
    void setSpaceDirty(int space, bool dirty = true);
    bool isSpaceDirty(int space) const;

private:
    void build();

    core::CTriMesh *m_mesh;
    std::vector<std::shared_ptr<NormalSplit2>> m_splitters;
    std::map<int, bool> m_dirty;
};
