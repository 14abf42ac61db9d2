#pragma once
#include "foundation/RenderExport.h"
#include "spatial/ITree.h"
#include <utility>
#include <vector>

namespace core {
class Mesh;
class TFace;
namespace obbfit {
template <typename T>
struct NodeTask;
template <typename T>
struct FittedVolumes;
} // namespace obbfit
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
    struct NodeScratch;
    // The covariances of n nodes (nine entries each) over their runs of corners (nine per
    // triangle, in reference order, in mesh coordinates); the coordinate sums are left in the
    // tasks for the split.
    static void covariancesOf(core::obbfit::NodeTask<float> *tasks, size_t n, const float *corners, float *matrices);
    // Fits the node from its eigen solve and partitions its references and corners (scratch is
    // the thread's); false for a leaf, else both children are set.
    bool fitAndSplit(const core::obbfit::NodeTask<float> &task, const float E[3][3], const float s[3], bool converged,
                     float *corners, NodeScratch &scratch, core::obbfit::NodeTask<float> children[2]);

    static void setVolumes(Node &node, const core::obbfit::FittedVolumes<float> &v);
    // Fits the leaves the scratch holds (their axes set) and makes their frames relative.
    void fitLeaves(const float *corners, NodeScratch &scratch);

    int m_built = 0;
    std::vector<TriangleRef> m_triangles;
    std::vector<Node> m_nodes;
    core::Mesh *m_mesh;
    int m_lastCode = CodeOk;
};

} // namespace pv
