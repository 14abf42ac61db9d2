#pragma once
#include "foundation/RenderExport.h"
#include "meshproc/SelfIntersection.h"
#include <set>
#include <utility>
#include <vector>

namespace core {

class Mesh;
class TFace;
class TVertex;

// Repairs of a mesh in place and measures of its defects. Every walk over the adjacency is
// bounded, so stale or inconsistent links give a defined count instead of a hang; faces
// with a null corner are skipped like deleted ones. The self-intersection search is part of it.
class ZY_RENDER_EXPORT CleanFilter : public SelfIntersectionFilter
{
public:
    // (number of faces, first face met in container order), one per component.
    using ComponentList = std::vector<std::pair<int, TFace *>>;
    // (components found, components deleted); (-1, -1) for a refused mesh.
    using ComponentResult = std::pair<int, int>;

    struct NonManifoldVertexTest
    {
        bool nonManifold = false;
        int count = 0;
        bool walkMatched = true;
    };

    // ---- on the removal kernels and the built duplicate-vertex merge ----
    static int MergeCloseVertex(Mesh &m, float radius);
    static int RemoveDegenerateFace(Mesh &m);
    static int RemoveDegenerateVertex(Mesh &m);
    static int RemoveDuplicateFace(Mesh &m);
    static int RemoveNonManifoldFace(Mesh &m);
    static int RemoveZeroAreaFace(Mesh &m);
    static int RemoveDuplicateVertex(Mesh &m, bool removeDegenerate);
    static int RemoveDuplicateVertexProgress(Mesh &m, bool removeDegenerate);
    static int RemoveNonManifoldVertex(Mesh &m, bool dirty);

    // ---- merging ----
    static int RemoveDuplicateEdge(Mesh &m);
    static int ClusterVertex(Mesh &m, float radius);

    // ---- measures ----
    static int CountNonManifoldEdgeFF(Mesh &m, bool select);
    static void CountEdges(Mesh &m, int &total, int &border);
    static int CountHoles(Mesh &m);
    static int ConnectedComponents(Mesh &m, ComponentList &components);
    static int CountConnectedComponents(Mesh &m);
    static int MeshGenus(Mesh &m);
    static void IsRegularMesh(Mesh &m, bool &regular, bool &semiregular);

    // ---- orientation ----
    static void OrientCoherentlyMesh(Mesh &m, bool &oriented, bool &orientable);
    static void FlipMesh(Mesh &m, bool selectedOnly);

    // ---- T-vertices ----
    static int RemoveTVertexByCollapse(Mesh &m, float threshold, bool repeat);
    static int RemoveTVertexByFlip(Mesh &m, float threshold, bool repeat);

    // ---- whole components (need per-face marks; enabled for the call when off) ----
    static ComponentResult RemoveSmallConnectedComponentsSize(Mesh &m, int minFaces);
    static ComponentResult RemoveSmallConnectedComponentsDiameter(Mesh &m, float diameter);
    static ComponentResult RemoveHugeConnectedComponentsDiameter(Mesh &m, float diameter);
    static ComponentResult removeHugeComponentsByDiameter(Mesh *m, float maxDiameter);
    static ComponentResult removeSmallComponentsByDiameter(Mesh *m, float minDiameter);
    static ComponentResult removeSmallComponentsBySize(Mesh *m, int minFaces);
    static int keepLargestComponent(Mesh *m);

    // ---- non-manifold vertices ----
    // Vertices on a non-manifold edge are never reported here.
    static int countNonManifoldVertices(Mesh &m, std::set<int> *vertices = nullptr);
    static bool IsNonManifoldVertex(TVertex *v, NonManifoldVertexTest &test);
    static int CollectNonManifoldVertexFromFaces(Mesh &m, const std::vector<int> &faces, std::set<int> &out);
    static int CollectNonManifoldVertex(Mesh &m, const std::vector<int> &vertices, std::set<int> &out);
    // Adjacency is not rebuilt; rebuild the topology before walking the mesh again.
    static int SplitNonManifoldVertex(Mesh &m, float moveThreshold);

    // Bound of every walk around a vertex or an edge.
    static constexpr int walkLimit = 5000;
    // Progress is reported every this many elements.
    static constexpr int progressStep = 1000;
};

} // namespace core
