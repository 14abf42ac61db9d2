#include "spatial/ObbTree.h"
#include "mesh/HugePages.h"
#include "mesh/Mesh.h"
#include "mesh/MeshKernels.h"
#include "spatial/OBBModelBuild.h"
#include "spatial/OBBModelFit.h"
#include <algorithm>
#include <new>

namespace pv {

// One thread's scratch: the fit's and the lists of the build by levels.
struct ObbTree::NodeScratch
{
    core::obbfit::FitScratch<float> fit;
    core::obbfit::LevelScratch<float> levels;
    // The side of each triangle of the node being split.
    std::vector<unsigned char> below;
    // Leaves whose axes are set, fitted together (fitLeaves).
    core::obbfit::NodeTask<float> leaves[core::obbfit::kMaxTriangleLanes];
    int pendingLeaves = 0;
};

namespace {

// A node's axes from its solve.
void obbTreeSetAxes(ObbTree::Node &node, const float E[3][3], const float s[3], bool converged)
{
    if (converged) {
        core::obbfit::orderAxes(s, E, node.axes);
    } else {
        // An unconverged solve gives the identity.
        const float I[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        core::obbfit::orderAxes(s, I, node.axes);
    }
}

} // namespace

ObbTree::ObbTree(core::Mesh *mesh) : ITree(TreeType), m_mesh(mesh)
{
    setName("OBBTree");
}

ObbTree::~ObbTree() = default;

bool ObbTree::solveEigen(float a[3][3], float V[3][3], float d[3])
{
    if (core::obbfit::jacobiEigen3(a, V, d))
        return true;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            V[i][j] = i == j ? 1.0f : 0.0f;
    return false;
}

void ObbTree::release()
{
    m_triangles.clear();
    m_triangles.shrink_to_fit();
    m_nodes.clear();
    m_nodes.shrink_to_fit();
    m_built = 0;
}

bool ObbTree::build()
{
    release();
    try {
        m_lastCode = buildNodes();
    } catch (const std::bad_alloc &) {
        release();
        m_lastCode = CodeNoMemory;
    }
    if (m_lastCode != CodeOk)
        return false;
    m_built = 1;
    setDirty(false);
    return true;
}

int ObbTree::buildNodes()
{
    if (!m_mesh)
        return CodeNoFaces;
    // The container still holds deleted faces until it is compacted.
    auto &list = m_mesh->getFaceList();
    // Fresh pages are most of the cost of the large arrays: they are advised to huge pages
    // before their first write, and the nodes are faulted in on all threads.
    core::reserveAdvised(m_triangles, list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        core::TFace &f = list[i];
        if (!f.IsD() && f.V(0) && f.V(1) && f.V(2))
            m_triangles.emplace_back(&f, int(i));
    }
    const int n = int(m_triangles.size());
    if (n == 0)
        return CodeNoFaces;
    core::reserveAdvised(m_nodes, size_t(2 * n - 1));
    core::obbfit::prefaultPages(m_nodes.data(), m_nodes.capacity() * sizeof(Node));
    m_nodes.assign(size_t(2 * n - 1), Node());
    // The corners are copied once, nine floats per triangle, and reordered with the references:
    // every node then reads a contiguous run instead of walking faces to their vertices.
    // Left unwritten when it is sized, and filled on all threads.
    core::ScratchVector<float> corners;
    core::resizeAdvised(corners, size_t(n) * 9);
#pragma omp parallel for schedule(static) if (core::obbfit::buildOnThreads(n))
    for (int t = 0; t < n; ++t) {
        const core::TFace *f = m_triangles[size_t(t)].first;
        float *c = &corners[size_t(t) * 9];
        for (int k = 0; k < 3; ++k) {
            const auto &p = f->V(k)->P();
            for (int i = 0; i < 3; ++i)
                c[3 * k + i] = p[i];
        }
    }
    using Task = core::obbfit::NodeTask<float>;
    Task root;
    root.count = n;
    // Each node is made relative to its parent as soon as it is fitted and its children are
    // given its frame in mesh coordinates; the root stays as it is. Small subtrees are built by
    // levels, which solves their nodes' eigen problems several at once.
    float *const run = corners.data();
    core::obbfit::buildDepthFirst<Task, NodeScratch>(
        root, [this, run](const Task &t, NodeScratch &scratch, Task children[2]) {
            auto finish = [this, run, &scratch](const Task &task, const float E[3][3], const float s[3],
                                                bool converged, Task out[2]) {
                return fitAndSplit(task, E, s, converged, run, scratch, out);
            };
            if (t.count <= core::obbfit::kLevelFaces) {
                // Small nodes are fitted several at once.
                auto prepare = [this, run](const Task &task, const float E[3][3], const float s[3], bool converged,
                                           const float *&frame, const float *&points) {
                    Node &node = m_nodes[size_t(task.node)];
                    obbTreeSetAxes(node, E, s, converged);
                    frame = &node.axes[0][0];
                    points = run + size_t(task.first) * 9;
                    return true;
                };
                auto store = [this](int node, const core::obbfit::FittedVolumes<float> &v) {
                    setVolumes(m_nodes[size_t(node)], v);
                };
                core::obbfit::buildLevels(
                    t, scratch.levels,
                    [this, run](Task *tasks, size_t n, float *matrices) {
                        // In runs, each asking for the next run's node records.
                        constexpr size_t step = core::obbfit::kPrefetchNodes;
                        for (size_t i = 0; i < n; i += step) {
                            for (size_t j = i + step; j < std::min(n, i + 2 * step); ++j)
                                core::obbfit::prefetchForWrite(&m_nodes[size_t(tasks[j].node)]);
                            covariancesOf(tasks + i, std::min(step, n - i), run, matrices + 9 * i);
                        }
                    },
                    prepare, store, finish);
                fitLeaves(run, scratch);
                return false;
            }
            Task task = t;
            float C[3][3], E[3][3], s[3];
            covariancesOf(&task, 1, run, &C[0][0]);
            const bool converged = core::obbfit::jacobiEigen3(C, E, s);
            return finish(task, E, s, converged, children);
        });
    return CodeOk;
}

namespace {

// A node's matrix from its nine sums, which also leave its coordinate sums for the split.
void obbTreeCovariance(core::obbfit::NodeTask<float> &t, const float s1[3], const float s2[6], float *C)
{
    const float n3 = 3.0f * float(t.count);
    for (int i = 0, e = 0; i < 3; ++i)
        for (int j = i; j < 3; ++j, ++e)
            C[3 * i + j] = C[3 * j + i] = s2[e] - s1[i] * s1[j] / n3;
    for (int i = 0; i < 3; ++i)
        t.sums[i] = s1[i];
}

#if defined(__SSE2__)
// The nine sums in the lanes of three registers (core::obbfit::addFaceMoments), as a node's
// matrix: the entries s2 - s1[i] s1[j] / n3 in lanes, each as above.
inline void obbTreeCovariance(core::obbfit::NodeTask<float> &t, __m128 l1, __m128 lq, __m128 lx, float *C)
{
    const __m128 n3 = _mm_set1_ps(3.0f * float(t.count));
    const __m128 d = _mm_sub_ps(lq, _mm_div_ps(_mm_mul_ps(l1, l1), n3));
    const __m128 o = _mm_sub_ps(lx, _mm_div_ps(_mm_mul_ps(l1, _mm_shuffle_ps(l1, l1, _MM_SHUFFLE(3, 0, 2, 1))), n3));
    alignas(16) float s1[4], e[8];
    _mm_store_ps(s1, l1);
    _mm_store_ps(e, d);
    _mm_store_ps(e + 4, o);
    const float m[9] = {e[0], e[4], e[6], e[4], e[1], e[5], e[6], e[5], e[2]};
    std::memcpy(C, m, sizeof m);
    for (int i = 0; i < 3; ++i)
        t.sums[i] = s1[i];
}

// One face's nine floats from c added to a node's float sums.
inline void obbTreeAddFace(const float *c, __m128 &s1, __m128 &sq, __m128 &sx)
{
    __m128 p[3];
    core::obbfit::loadFace(c, p);
    core::obbfit::addFaceMoments<false>(p, s1, sq, sx);
}
#endif

} // namespace

void ObbTree::covariancesOf(core::obbfit::NodeTask<float> *tasks, size_t n, const float *corners, float *matrices)
{
    // The sums of products are symmetric (p[i] p[j] and p[j] p[i] are the same float), so the
    // upper triangle is summed, in locals that stay in registers, and mirrored.
    size_t i = 0;
#if defined(__SSE2__)
    // Each sum adds its node's points one by one, a chain of additions: two nodes at a time run
    // two chains side by side, each in its own order.
    for (; i < n; i += 2) {
        core::obbfit::NodeTask<float> &a = tasks[i], &b = tasks[i + 1 < n ? i + 1 : i];
        const float *const ra = corners + size_t(a.first) * 9, *const rb = corners + size_t(b.first) * 9;
        const int both = i + 1 < n ? std::min(a.count, b.count) : 0;
        __m128 a1 = _mm_setzero_ps(), aq = a1, ax = a1, b1 = a1, bq = a1, bx = a1;
        for (int f = 0; f < both; ++f) {
            obbTreeAddFace(ra + 9 * size_t(f), a1, aq, ax);
            obbTreeAddFace(rb + 9 * size_t(f), b1, bq, bx);
        }
        for (int f = both; f < a.count; ++f)
            obbTreeAddFace(ra + 9 * size_t(f), a1, aq, ax);
        obbTreeCovariance(a, a1, aq, ax, matrices + 9 * i);
        if (i + 1 < n) {
            for (int f = both; f < b.count; ++f)
                obbTreeAddFace(rb + 9 * size_t(f), b1, bq, bx);
            obbTreeCovariance(b, b1, bq, bx, matrices + 9 * (i + 1));
        }
    }
#endif
    for (; i < n; ++i) {
        const float *const run = corners + size_t(tasks[i].first) * 9;
        float s1[3] = {0, 0, 0}, s2[6] = {0, 0, 0, 0, 0, 0};
        for (int v = 0; v < 3 * tasks[i].count; ++v)
            core::obbfit::addMoments(run[3 * v], run[3 * v + 1], run[3 * v + 2], s1, s2);
        obbTreeCovariance(tasks[i], s1, s2, matrices + 9 * i);
    }
}

bool ObbTree::fitAndSplit(const core::obbfit::NodeTask<float> &t, const float E[3][3], const float s[3],
                          bool converged, float *corners, NodeScratch &scratch,
                          core::obbfit::NodeTask<float> children[2])
{
    const int first = t.first, num = t.count;
    float *const run = corners + size_t(first) * 9;
    Node &node = m_nodes[size_t(t.node)];
    if (!t.fitted) {
        obbTreeSetAxes(node, E, s, converged);
#if defined(__SSE2__)
        if (num == 1) {
            // Fitted with others, one in each lane; nothing reads a leaf before the build ends.
            scratch.leaves[scratch.pendingLeaves++] = t;
            if (scratch.pendingLeaves == core::obbfit::triangleLanes<float>())
                fitLeaves(corners, scratch);
            return false;
        }
#endif
        core::obbfit::FittedVolumes<float> v;
        core::obbfit::fitVolumes(node.axes, run, 3 * num, v, scratch.fit);
        setVolumes(node, v);
    }
    int k = 0;
    if (num == 1) {
        node.firstChild = -(first + 1);
    } else {
        node.firstChild = t.used;
        const float n3 = 3.0f * float(num);
        const float axis[3] = {node.axes[0][0], node.axes[1][0], node.axes[2][0]};
        float value = 0;
        for (int i = 0; i < 3; ++i)
            value += axis[i] * (t.sums[i] / n3);
        // The sides first, without branches. A triangle goes first where float(dot / 3) <= value,
        // which rounds monotonically: where dot is at most the largest dot that passes.
        const float bound = core::obbfit::largestAtMost([](float d) { return float(double(d) / 3.0); }, value,
                                                        float(3.0 * double(value)));
        if (scratch.below.size() < size_t(num))
            scratch.below.resize(size_t(num));
        unsigned char *const below = scratch.below.data();
#if defined(__SSE2__)
        // The three corner sums of a triangle in lanes, as below: (c[i] + c[3 + i]) + c[6 + i],
        // times axis[i], then added to the dot one by one.
        const __m128 lanesAxis = _mm_setr_ps(axis[0], axis[1], axis[2], 0.0f);
        for (int f = 0; f < num; ++f) {
            const float *c = run + 9 * f;
            const __m128 last = _mm_loadu_ps(c + 5);
            const __m128 sum = _mm_add_ps(_mm_add_ps(_mm_loadu_ps(c), _mm_loadu_ps(c + 3)),
                                          _mm_shuffle_ps(last, last, _MM_SHUFFLE(3, 3, 2, 1)));
            const __m128 m = _mm_mul_ps(lanesAxis, sum);
            __m128 dot = _mm_add_ss(_mm_setzero_ps(), m);
            dot = _mm_add_ss(dot, _mm_shuffle_ps(m, m, _MM_SHUFFLE(1, 1, 1, 1)));
            dot = _mm_add_ss(dot, _mm_movehl_ps(m, m));
            below[f] = (unsigned char)(_mm_cvtss_f32(dot) <= bound);
        }
#else
        for (int f = 0; f < num; ++f) {
            const float *c = run + 9 * f;
            float dot = 0;
            for (int i = 0; i < 3; ++i)
                dot += axis[i] * (c[i] + c[3 + i] + c[6 + i]);
            below[f] = (unsigned char)(dot <= bound);
        }
#endif
        for (int f = 0; f < num; ++f) {
            if (below[f]) {
                float *c = run + 9 * f;
                if (f != k) {
                    std::swap(m_triangles[size_t(first + f)], m_triangles[size_t(first + k)]);
                    core::obbfit::swapFaceCorners(c, run + 9 * k);
                }
                ++k;
            }
        }
        if (k == 0 || k == num)
            k = num / 2;
    }
    return core::obbfit::passFrame(t, k, node.axes, node.rectCorner, node.boxCenter, children);
}

void ObbTree::setVolumes(Node &node, const core::obbfit::FittedVolumes<float> &v)
{
    core::obbfit::storeVolumes(v, node.boxCenter, node.boxHalf, node.rectCorner, node.rectSize, node.radius);
}

void ObbTree::fitLeaves(const float *corners, NodeScratch &scratch)
{
#if defined(__SSE2__)
    const int n = scratch.pendingLeaves;
    if (n == 0)
        return;
    scratch.pendingLeaves = 0;
    // Unused lanes repeat the first leaf, and their results are dropped.
    const int lanes = core::obbfit::triangleLanes<float>();
    const float *frames[core::obbfit::kMaxTriangleLanes], *points[core::obbfit::kMaxTriangleLanes];
    for (int l = 0; l < lanes; ++l) {
        const core::obbfit::NodeTask<float> &t = scratch.leaves[l < n ? l : 0];
        frames[l] = &m_nodes[size_t(t.node)].axes[0][0];
        points[l] = corners + size_t(t.first) * 9;
    }
    core::obbfit::FittedVolumes<float> v[core::obbfit::kMaxTriangleLanes];
    core::obbfit::fitTriangles(frames, points, v);
    core::obbfit::NodeTask<float> none[2];
    for (int l = 0; l < n; ++l) {
        const core::obbfit::NodeTask<float> &t = scratch.leaves[l];
        Node &node = m_nodes[size_t(t.node)];
        setVolumes(node, v[l]);
        node.firstChild = -(t.first + 1);
        core::obbfit::passFrame(t, 0, node.axes, node.rectCorner, node.boxCenter, none);
    }
#else
    (void)corners;
    (void)scratch;
#endif
}

} // namespace pv
