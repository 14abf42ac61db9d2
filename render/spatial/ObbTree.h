#pragma once
#include "foundation/RenderExport.h"
#include "spatial/ITree.h"
#include <utility>
#include <vector>

namespace core {
class Mesh;
class TFace;
} // namespace core

namespace pv {

// A bounding-volume hierarchy of oriented boxes and swept-sphere rectangles over the live
// triangles of a core::Mesh, one leaf per triangle; frames are stored relative to the parent.
class ZY_RENDER_EXPORT ObbTree : public ITree
{
public:
    static constexpr int TreeType = 2;
    static constexpr int CodeOk = 0;
    static constexpr int CodeNoFaces = -5;
    static constexpr int CodeNoMemory = -1;

    struct Node
    {
        float axes[3][3]; // row-major; column j is axis j
        float rectCorner[3];
        float rectSize[2];
        float radius;
        float boxCenter[3];
        float boxHalf[3];
        // >= 0: first of two consecutive children; < 0: leaf of triangle -(firstChild + 1).
        int firstChild = 0;
    };
    using TriangleRef = std::pair<core::TFace *, int>;

    explicit ObbTree(core::Mesh *mesh);
    ~ObbTree() override;
    ObbTree(const ObbTree &) = delete;
    ObbTree &operator=(const ObbTree &) = delete;

    // True on success (then not dirty); lastCode() tells a failure apart.
    bool build() override;
    int lastCode() const { return m_lastCode; }

    bool isBuilt() const { return m_built != 0; }
    const std::vector<TriangleRef> &triangles() const { return m_triangles; }
    const std::vector<Node> &nodes() const { return m_nodes; }

    // The symmetric solver of the node frames (a is overwritten); when it does not converge
    // V is the identity. Returns whether it converged.
    static bool solveEigen(float a[3][3], float V[3][3], float d[3]);

private:
    void release();
    int buildNodes();
    // Fits the node to its run of corners (nine per triangle, in reference order), in mesh
    // coordinates, and partitions both (projected is the fit's scratch); an inner node's first
    // child is used. Returns the size of the first child's run, 0 for a leaf.
    int buildNode(int node, int first, int num, float *corners, std::vector<float> &projected, int used);

    int m_built = 0;
    std::vector<TriangleRef> m_triangles;
    std::vector<Node> m_nodes;
    core::Mesh *m_mesh;
    int m_lastCode = CodeOk;
};

} // namespace pv
