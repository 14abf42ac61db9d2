#include "spatial/OBBModel.h"
#include "mesh/CTriMesh.h"
#include "mesh/HugePages.h"
#include "mesh/Mesh.h"
#include "mesh/MeshKernels.h"
#include "spatial/SpacePartition.h"
#include "spatial/OBBModelBuild.h"
#include "spatial/OBBModelFit.h"
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

namespace core {

// The build's copy of the face corners, nine per face record in record order, with whether
// the face is live. The meshes keep single-precision positions, so floats hold them exactly in
// half the memory; they are widened wherever the build reads them.
struct ObbCornerRun
{
    ScratchVector<float> corners;
    std::vector<char> live;
    int dead = 0;
    // What the split reorders in place of the 40-byte face records, which take the final order
    // once at the end: a Mesh record's face index (its only field that differs), else the
    // record's position before the build.
    ScratchVector<int> faces;
};

// One thread's scratch for the node it fits: the live corners gathered, the fit's scratch and
// the lists of the build by levels.
struct ObbNodeScratch
{
    std::vector<float> gathered;
    // The side of each face of the node being split, one bit a face.
    std::vector<uint64_t> below;
    obbfit::FitScratch<double> fit;
    obbfit::LevelScratch<double> levels;
    // Leaves of live faces whose axes are set, fitted together (fitLeaves).
    obbfit::NodeTask<double> leaves[obbfit::kMaxTriangleLanes];
    int pendingLeaves = 0;
};

namespace {

void obbModelSetVolumes(OBB_Node &node, const obbfit::FittedVolumes<double> &v)
{
    obbfit::storeVolumes(v, node.boxCenter, node.boxHalf, node.rectCorner, node.rectLength, node.rectRadius);
}

bool obbTriFaceLive(const CTriMesh &tri, int index)
{
    if (index < 0 || size_t(index) >= tri.n_faces())
        return false;
    return !(tri.has_face_status() && tri.status(OpenMesh::FaceHandle(index)).deleted());
}

bool obbMeshFaceLive(Mesh &mesh, int index)
{
    auto &list = mesh.getFaceList();
    if (index < 0 || size_t(index) >= list.size())
        return false;
    const TFace &f = list[size_t(index)];
    return !f.IsD() && f.V(0) && f.V(1) && f.V(2);
}

// Nodes of at most this many faces take their sides by division (at most one word of bits).
constexpr int kDividedSides = 16;

// Three times a face's centroid along axis, as the split's side pass and its lanes form it.
inline double obbSideSum(const float *c, const double axis[3])
{
    double x = 0;
    for (int a = 0; a < 3; ++a)
        x += (double(c[a]) + double(c[3 + a]) + double(c[6 + a])) * axis[a];
    return x;
}

inline int obbLowestBit(uint64_t m)
{
#if defined(__GNUC__)
    return __builtin_ctzll(m);
#else
    int i = 0;
    while (!(m & 1)) {
        m >>= 1;
        ++i;
    }
    return i;
#endif
}

OBB_FaceRef obbTriFaceRef(CTriMesh *tri, int index)
{
    OBB_FaceRef ref;
    ref.triMesh = tri;
    ref.faceIndex = index;
    auto h = tri->halfedge_handle(OpenMesh::FaceHandle(index));
    for (int k = 0; k < 3; ++k) {
        ref.vertex[k] = tri->to_vertex_handle(h).idx();
        h = tri->next_halfedge_handle(h);
    }
    return ref;
}

} // namespace

double OBB_Node::size() const
{
    return std::sqrt(rectLength[0] * rectLength[0] + rectLength[1] * rectLength[1]) + 2 * rectRadius;
}

OBBModel::OBBModel(Drawable *drawable) : OBBModel(drawable, nullptr) {}

OBBModel::OBBModel(Drawable *drawable, SpaceInfo *space)
    : ITree(TreeType), m_drawable(drawable), m_space(space)
{
    setName(space ? "ObbModel-Child" : "ObbModel");
    if (drawable) {
        if (drawable->isMesh())
            m_mesh = dynamic_cast<Mesh *>(drawable);
        else
            m_triMesh = dynamic_cast<CTriMesh *>(drawable);
    }
}

OBBModel::~OBBModel() = default;

size_t OBBModel::memoryUse() const
{
    return m_nodes.size() * sizeof(OBB_Node) + m_faces.size() * sizeof(OBB_FaceRef) + sizeof(*this);
}

void OBBModel::reset()
{
    m_nodes.clear();
    m_nodes.shrink_to_fit();
    m_faces.clear();
    m_faces.shrink_to_fit();
    m_state = 0;
    m_lastClosest = -1;
}

bool OBBModel::build()
{
    reset();
    if (m_space)
        collectSpaceFaces();
    else
        collectAllFaces();
    if (!m_faces.empty()) {
        buildHierarchy();
        m_state = 1;
        m_lastClosest = 0;
    }
    setDirty(false);
    return false;
}

void OBBModel::collectAllFaces()
{
    if (m_mesh) {
        // Deleted faces stay in the container until it is compacted.
        const int size = int(m_mesh->getFaceList().size());
        reserveAdvised(m_faces, size_t(m_mesh->numFace()));
        obbfit::prefaultPages(m_faces.data(), m_faces.capacity() * sizeof(OBB_FaceRef));
        for (int i = 0; i < size; ++i) {
            if (!obbMeshFaceLive(*m_mesh, i))
                continue;
            OBB_FaceRef ref;
            ref.mesh = m_mesh;
            ref.faceIndex = i;
            m_faces.push_back(ref);
        }
    } else if (m_triMesh) {
        const int n = int(m_triMesh->n_faces());
        reserveAdvised(m_faces, size_t(n));
        obbfit::prefaultPages(m_faces.data(), m_faces.capacity() * sizeof(OBB_FaceRef));
        for (int i = 0; i < n; ++i)
            if (obbTriFaceLive(*m_triMesh, i))
                m_faces.push_back(obbTriFaceRef(m_triMesh, i));
    }
}

void OBBModel::collectSpaceFaces()
{
    if (m_space->faceSet.empty())
        return;
    for (int index : m_space->faceSet) {
        if (m_mesh) {
            if (index < 0 || size_t(index) >= m_mesh->getFaceList().size())
                continue;
            OBB_FaceRef ref;
            ref.mesh = m_mesh;
            ref.faceIndex = index;
            m_faces.push_back(ref);
        } else if (m_triMesh) {
            if (index < 0 || size_t(index) >= m_triMesh->n_faces())
                continue;
            m_faces.push_back(obbTriFaceRef(m_triMesh, index));
        }
    }
}

bool OBBModel::corners(const OBB_FaceRef &face, double out[3][3]) const
{
    if (face.mesh) {
        if (!obbMeshFaceLive(*face.mesh, face.faceIndex))
            return false;
        const TFace &f = face.mesh->getFaceList()[size_t(face.faceIndex)];
        for (int k = 0; k < 3; ++k)
            for (int c = 0; c < 3; ++c)
                out[k][c] = double(f.V(k)->P()[c]);
        return true;
    }
    if (face.triMesh) {
        if (!obbTriFaceLive(*face.triMesh, face.faceIndex))
            return false;
        for (int k = 0; k < 3; ++k) {
            const auto &p = face.triMesh->point(OpenMesh::VertexHandle(face.vertex[k]));
            for (int c = 0; c < 3; ++c)
                out[k][c] = double(p[c]);
        }
        return true;
    }
    return false;
}

void OBBModel::buildHierarchy()
{
    const int n = int(m_faces.size());
    // Fresh pages are most of the cost of the large arrays: they are advised to huge pages
    // and faulted in on all threads before their first write.
    reserveAdvised(m_nodes, size_t(2 * n - 1));
    obbfit::prefaultPages(m_nodes.data(), m_nodes.capacity() * sizeof(OBB_Node));
    m_nodes.assign(size_t(2 * n - 1), OBB_Node());
    // The corners are read once, nine per face in face-record order, and reordered with the
    // records by the split: every node then reads one contiguous run.
    // The run is left unwritten when it is sized and filled on all threads.
    ObbCornerRun run;
    resizeAdvised(run.corners, size_t(n) * 9);
    resizeAdvised(run.faces, size_t(n));
    run.live.assign(size_t(n), 1);
    int dead = 0;
#pragma omp parallel for schedule(static) reduction(+ : dead) if (obbfit::buildOnThreads(n))
    for (int i = 0; i < n; ++i) {
        run.faces[size_t(i)] = m_mesh ? m_faces[size_t(i)].faceIndex : i;
        double c[3][3];
        if (!corners(m_faces[size_t(i)], c)) {
            std::memset(c, 0, sizeof c);
            run.live[size_t(i)] = 0;
            ++dead;
        }
        for (int k = 0; k < 9; ++k)
            run.corners[size_t(i) * 9 + size_t(k)] = float(c[k / 3][k % 3]);
    }
    run.dead = dead;
    using Task = obbfit::NodeTask<double>;
    Task root;
    root.count = n;
    // Each node is made relative to its parent as soon as it is fitted and its children are
    // given its frame in the model frame; the root stays in the model frame. Small subtrees are
    // built by levels, which solves their nodes' eigen problems several at once.
    obbfit::buildDepthFirst<Task, ObbNodeScratch>(
        root, [this, &run](const Task &t, ObbNodeScratch &scratch, Task children[2]) {
            auto covariance = [this, &run, &scratch](Task &task, double C[3][3]) {
                covarianceOf(task, run, scratch, C);
            };
            auto finish = [this, &run, &scratch](const Task &task, const double E[3][3], const double s[3],
                                                 bool converged, Task out[2]) {
                return fitAndSplit(task, E, s, converged, run, scratch, out);
            };
            if (t.count <= obbfit::kLevelFaces) {
                // Small nodes of live faces are fitted several at once, from the run itself.
                auto prepare = [this, &run](const Task &task, const double E[3][3], const double s[3], bool,
                                            const double *&frame, const float *&points) {
                    for (int i = 0; run.dead && i < task.count; ++i)
                        if (!run.live[size_t(task.first + i)])
                            return false;
                    OBB_Node &node = m_nodes[size_t(task.node)];
                    obbfit::orderAxes(s, E, node.rotation);
                    frame = &node.rotation[0][0];
                    points = run.corners.data() + size_t(task.first) * 9;
                    return true;
                };
                auto store = [this](int node, const obbfit::FittedVolumes<double> &v) {
                    obbModelSetVolumes(m_nodes[size_t(node)], v);
                };
                obbfit::buildLevels(
                    t, scratch.levels,
                    [this, &covariance](Task *tasks, size_t n, double *matrices) {
                        for (size_t i = 0; i < n; ++i) {
                            if (i + obbfit::kPrefetchNodes < n)
                                obbfit::prefetchForWrite(&m_nodes[size_t(tasks[i + obbfit::kPrefetchNodes].node)]);
                            covariance(tasks[i], reinterpret_cast<double(*)[3]>(matrices + 9 * i));
                        }
                    },
                    prepare, store, finish);
                fitLeaves(run, scratch);
                return false;
            }
            Task task = t;
            double C[3][3], E[3][3], s[3];
            covariance(task, C);
            const bool converged = obbfit::jacobiEigen3(C, E, s);
            return finish(task, E, s, converged, children);
        });
    if (m_mesh) {
        // Every record is {m_mesh, face index}: written, not gathered.
#pragma omp parallel for schedule(static) if (obbfit::buildOnThreads(n))
        for (int i = 0; i < n; ++i)
            m_faces[size_t(i)].faceIndex = run.faces[size_t(i)];
    } else {
        std::vector<OBB_FaceRef> ordered;
        reserveAdvised(ordered, size_t(n));
        obbfit::prefaultPages(ordered.data(), ordered.capacity() * sizeof(OBB_FaceRef));
        for (int i = 0; i < n; ++i)
            ordered.push_back(m_faces[size_t(run.faces[size_t(i)])]);
        m_faces.swap(ordered);
    }
}

int OBBModel::liveCorners(int first, int count, const ObbCornerRun &run, ObbNodeScratch &scratch,
                          const float *&points) const
{
    // The run itself when no face is passed over.
    const float *runCorners = run.corners.data() + size_t(first) * 9;
    points = runCorners;
    if (run.dead == 0)
        return 3 * count;
    scratch.gathered.clear();
    for (int i = 0; i < count; ++i)
        if (run.live[size_t(first + i)])
            scratch.gathered.insert(scratch.gathered.end(), runCorners + 9 * i, runCorners + 9 * i + 9);
    points = scratch.gathered.data();
    return int(scratch.gathered.size() / 3);
}

void OBBModel::covarianceOf(obbfit::NodeTask<double> &t, const ObbCornerRun &run, ObbNodeScratch &scratch,
                            double C[3][3]) const
{
    const float *points = nullptr;
    const int live = liveCorners(t.first, t.count, run, scratch, points);
    const double n3 = 3.0 * t.count;
#if defined(__SSE2__)
    if (obbfit::hasAvx()) {
        obbfit::nodeCovarianceAvx(points, live / 3, n3, t.sums, C);
        return;
    }
#endif
    obbfit::nodeCovariance(points, live / 3, n3, t.sums, C);
}

bool OBBModel::fitAndSplit(const obbfit::NodeTask<double> &t, const double E[3][3], const double s[3],
                           bool converged, ObbCornerRun &run, ObbNodeScratch &scratch,
                           obbfit::NodeTask<double> children[2])
{
    if (!converged)
        std::fputs("eigen: too many iterations in Jacobi transform.\n", stderr);
    OBB_Node &node = m_nodes[size_t(t.node)];
    if (!t.fitted) {
        obbfit::orderAxes(s, E, node.rotation);
#if defined(__SSE2__)
        if (t.count == 1 && run.live[size_t(t.first)]) {
            // Fitted with others, one in each lane; nothing reads a leaf before the build ends.
            scratch.leaves[scratch.pendingLeaves++] = t;
            if (scratch.pendingLeaves == obbfit::triangleLanes<double>())
                fitLeaves(run, scratch);
            return false;
        }
#endif
        const float *points = nullptr;
        const int live = liveCorners(t.first, t.count, run, scratch, points);
        obbfit::FittedVolumes<double> v;
        obbfit::fitVolumes(node.rotation, points, live, v, scratch.fit);
        obbModelSetVolumes(node, v);
    }
    int k = 0;
    if (t.count == 1) {
        node.firstChild = -(t.first + 1);
    } else {
        node.firstChild = t.used;
        // The centroid first, then its projection: dividing the projected sum instead rounds
        // differently and can move a face across the split. Faces passed over still count in
        // the divisor.
        const double n3 = 3.0 * t.count;
        const double centroid[3] = {t.sums[0] / n3, t.sums[1] / n3, t.sums[2] / n3};
        const double axis[3] = {node.rotation[0][0], node.rotation[1][0], node.rotation[2][0]};
        const double value = axis[0] * centroid[0] + axis[1] * centroid[1] + axis[2] * centroid[2];
        k = split(t.first, t.count, axis, value, run, scratch);
    }
    return obbfit::passFrame(t, k, node.rotation, node.rectCorner, node.boxCenter, children);
}

void OBBModel::fitLeaves(const ObbCornerRun &run, ObbNodeScratch &scratch)
{
#if defined(__SSE2__)
    const int n = scratch.pendingLeaves;
    if (n == 0)
        return;
    scratch.pendingLeaves = 0;
    // Unused lanes repeat the first leaf, and their results are dropped.
    const int lanes = obbfit::triangleLanes<double>();
    const double *frames[obbfit::kMaxTriangleLanes], *parents[obbfit::kMaxTriangleLanes];
    double *rotations[obbfit::kMaxTriangleLanes];
    const float *points[obbfit::kMaxTriangleLanes];
    bool allParents = true;
    for (int l = 0; l < lanes; ++l) {
        const obbfit::NodeTask<double> &t = scratch.leaves[l < n ? l : 0];
        frames[l] = rotations[l] = &m_nodes[size_t(t.node)].rotation[0][0];
        points[l] = run.corners.data() + size_t(t.first) * 9;
        parents[l] = &t.rotation[0][0];
        allParents = allParents && t.hasParent;
    }
    obbfit::FittedVolumes<double> v[obbfit::kMaxTriangleLanes];
    if (allParents) {
        // The lanes make the frames relative too: a task's parent frame is fifteen entries in a row.
        static_assert(offsetof(obbfit::NodeTask<double>, boxCenter) ==
                          offsetof(obbfit::NodeTask<double>, rotation) + 12 * sizeof(double),
                      "a parent frame in a row");
        // In place; unused lanes write the first leaf's rotation again, with the same bits.
        obbfit::fitTrianglesRelative(frames, points, parents, v, rotations);
        for (int l = 0; l < n; ++l) {
            OBB_Node &node = m_nodes[size_t(scratch.leaves[l].node)];
            obbModelSetVolumes(node, v[l]);
            node.firstChild = -(scratch.leaves[l].first + 1);
        }
        return;
    }
    obbfit::fitTriangles(frames, points, v);
    obbfit::NodeTask<double> none[2];
    for (int l = 0; l < n; ++l) {
        const obbfit::NodeTask<double> &t = scratch.leaves[l];
        OBB_Node &node = m_nodes[size_t(t.node)];
        // Made relative before they are stored: the frame's loads do not then wait on the
        // stores just made to the node.
        obbfit::passFrame(t, 0, node.rotation, v[l].rectCorner, v[l].boxCenter, none);
        obbModelSetVolumes(node, v[l]);
        node.firstChild = -(t.first + 1);
    }
#else
    (void)run;
    (void)scratch;
#endif
}

int OBBModel::split(int first, int count, const double axis[3], double value, ObbCornerRun &run,
                    ObbNodeScratch &scratch)
{
    float *const runCorners = run.corners.data() + size_t(first) * 9;
    // The sides first, one bit a face. A face goes first where x / 3 <= value. Small nodes
    // divide; larger ones compare x with the largest x that passes (x / 3 rounds monotonically),
    // whose search costs a few divisions and steps of its own.
    const size_t words = (size_t(count) + 63) / 64;
    if (scratch.below.size() < words)
        scratch.below.resize(words);
    uint64_t *const below = scratch.below.data();
    if (count <= kDividedSides) {
        uint64_t word = 0;
        for (int i = 0; i < count; ++i)
            word |= uint64_t(obbSideSum(runCorners + 9 * i, axis) / 3 <= value) << i;
        below[0] = word;
    } else {
        const double bound = obbfit::largestAtMost([](double x) { return x / 3; }, value, 3 * value);
        int done = 0;
#if defined(__SSE2__) && defined(__GNUC__)
        if (obbfit::hasAvx()) {
            done = count & ~3;
            obbfit::splitSidesAvx(runCorners, done, axis, bound, below);
        }
#endif
        for (size_t w = (size_t(done) + 63) / 64; w < words; ++w)
            below[w] = 0;
        for (int i = done; i < count; ++i)
            below[i / 64] |= uint64_t(obbSideSum(runCorners + 9 * i, axis) <= bound) << (i % 64);
    }
    char *const live = run.live.data() + first;
    const bool anyDead = run.dead != 0;
    if (anyDead)
        for (int i = 0; i < count; ++i)
            below[i / 64] &= ~(uint64_t(live[i] == 0) << (i % 64));
    // Lomuto's pass over the faces that go first only: a face at i is swapped with the face at k.
    int *const faces = run.faces.data() + first;
    int k = 0;
    for (size_t w = 0; w < words; ++w) {
        for (uint64_t m = below[w]; m; m &= m - 1) {
            const int i = int(w * 64) + obbLowestBit(m);
            if (i != k) {
                std::swap(faces[i], faces[k]);
                obbfit::swapFaceCorners(runCorners + 9 * i, runCorners + 9 * k);
                if (anyDead)
                    std::swap(live[i], live[k]);
            }
            ++k;
        }
    }
    if (k == 0 || k == count)
        return count / 2;
    return k;
}

} // namespace core
