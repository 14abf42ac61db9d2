#pragma once
#include "foundation/RenderExport.h"
#include "spatial/ITree.h"
#include <vector>

struct SpaceInfo;

namespace core {

class CTriMesh;
class Drawable;
class Mesh;
struct ObbCornerRun;
struct ObbNodeScratch;
namespace obbfit {
template <typename T>
struct NodeTask;
}

// One triangle of a mesh by reference; its corners are read from the mesh when needed.
struct ZY_RENDER_EXPORT OBB_FaceRef
{
    Mesh *mesh = nullptr;
    int faceIndex = -1;
    CTriMesh *triMesh = nullptr;
    int vertex[3] = {-1, -1, -1};
};

// One node of the hierarchy. rotation's columns are the node axes; rotation, rectCorner and
// boxCenter are in the parent's frame (the root's in the model frame).
struct ZY_RENDER_EXPORT OBB_Node
{
    double rotation[3][3];
    double rectCorner[3];
    double rectLength[2];
    double rectRadius;
    double boxCenter[3];
    double boxHalf[3];
    // >= 0: the first of two consecutive children; < 0: a leaf holding face ~firstChild.
    int firstChild = 0;

    bool isLeaf() const { return firstChild < 0; }
    int faceOf() const { return -(firstChild + 1); }
    double size() const;
};

// Oriented boxes and swept-sphere rectangles over the triangles of one mesh drawable, either
// all of its faces or the faces of one mesh space.
class ZY_RENDER_EXPORT OBBModel : public ITree
{
public:
    static constexpr int TreeType = 5;

    explicit OBBModel(Drawable *drawable);
    OBBModel(Drawable *drawable, SpaceInfo *space);
    ~OBBModel() override;
    OBBModel(const OBBModel &) = delete;
    OBBModel &operator=(const OBBModel &) = delete;

    // Always false: nothing reads the result.
    bool build() override;

    int state() const { return m_state; }
    bool isBuilt() const { return m_state == 1; }
    const std::vector<OBB_FaceRef> &faces() const { return m_faces; }
    const std::vector<OBB_Node> &nodes() const { return m_nodes; }
    int numFaces() const { return int(m_faces.size()); }
    int numNodes() const { return int(m_nodes.size()); }
    SpaceInfo *space() const { return m_space; }
    size_t memoryUse() const;

    // Where the previous separation query found its closest point: an index into faces().
    int lastClosestFace() const { return m_lastClosest; }
    void setLastClosestFace(int face) { m_lastClosest = face; }

    // The three corners of a face record, in the model frame; false for a deleted face.
    bool corners(const OBB_FaceRef &face, double out[3][3]) const;

private:
    void reset();
    void collectAllFaces();
    void collectSpaceFaces();
    void buildHierarchy();
    // The live corners of faces first ... first + count - 1 (points is set to them); their number.
    int liveCorners(int first, int count, const ObbCornerRun &run, ObbNodeScratch &scratch,
                    const float *&points) const;
    // The node's covariance over the live corners; its coordinate sums are left in the task.
    void covarianceOf(obbfit::NodeTask<double> &task, const ObbCornerRun &run, ObbNodeScratch &scratch,
                      double C[3][3]) const;
    // Fits the node from its eigen solve, then splits its faces; false for a leaf, else both
    // children are set.
    bool fitAndSplit(const obbfit::NodeTask<double> &task, const double E[3][3], const double s[3], bool converged,
                     ObbCornerRun &run, ObbNodeScratch &scratch, obbfit::NodeTask<double> children[2]);
    int split(int first, int count, const double axis[3], double value, ObbCornerRun &run, ObbNodeScratch &scratch);
    // Fits the leaves the scratch holds (their axes set) and makes their frames relative.
    void fitLeaves(const ObbCornerRun &run, ObbNodeScratch &scratch);

    int m_state = 0;
    Drawable *m_drawable = nullptr;
    Mesh *m_mesh = nullptr;
    CTriMesh *m_triMesh = nullptr;
    std::vector<OBB_FaceRef> m_faces;
    std::vector<OBB_Node> m_nodes;
    int m_lastClosest = -1;
    SpaceInfo *m_space = nullptr;
};

} // namespace core
