#include "spatial/ObbTree.h"
#include "mesh/HugePages.h"
#include "mesh/Mesh.h"
#include "mesh/MeshKernels.h"
#include "spatial/OBBModelBuild.h"
#include "spatial/OBBModelFit.h"
#include <algorithm>
#include <new>

namespace pv {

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
    // given its frame in mesh coordinates; the root stays as it is.
    core::obbfit::buildDepthFirst<Task, std::vector<float>>(
        root, [this, &corners](const Task &t, std::vector<float> &projected, Task children[2]) {
            const int k = buildNode(t.node, t.first, t.count, corners.data(), projected, t.used);
            Node &node = m_nodes[size_t(t.node)];
            return core::obbfit::passFrame(t, k, node.axes, node.rectCorner, node.boxCenter, children);
        });
    return CodeOk;
}

int ObbTree::buildNode(int index, int first, int num, float *corners, std::vector<float> &projected, int used)
{
    float *const run = corners + size_t(first) * 9;
    // The sums of products are symmetric (p[i] p[j] and p[j] p[i] are the same float), so the
    // upper triangle is summed, in locals that stay in registers, and mirrored.
    float s1[3] = {0, 0, 0}, s2[6] = {0, 0, 0, 0, 0, 0};
    for (int v = 0; v < 3 * num; ++v) {
        core::obbfit::addMoments(run[3 * v], run[3 * v + 1], run[3 * v + 2], s1, s2);
    }
    const float n3 = 3.0f * float(num);
    float C[3][3];
    for (int i = 0, e = 0; i < 3; ++i)
        for (int j = i; j < 3; ++j, ++e)
            C[i][j] = C[j][i] = s2[e] - s1[i] * s1[j] / n3;
    float E[3][3], s[3];
    solveEigen(C, E, s);
    Node &node = m_nodes[size_t(index)];
    core::obbfit::orderAxes(s, E, node.axes);
    core::obbfit::FittedVolumes<float> v;
    core::obbfit::fitVolumes(node.axes, run, 3 * num, v, projected);
    for (int i = 0; i < 3; ++i) {
        node.boxCenter[i] = v.boxCenter[i];
        node.boxHalf[i] = v.boxHalf[i];
        node.rectCorner[i] = v.rectCorner[i];
    }
    node.rectSize[0] = v.rectSize[0];
    node.rectSize[1] = v.rectSize[1];
    node.radius = v.radius;
    if (num == 1) {
        node.firstChild = -(first + 1);
        return 0;
    }
    node.firstChild = used;
    const float axis[3] = {node.axes[0][0], node.axes[1][0], node.axes[2][0]};
    float value = 0;
    for (int i = 0; i < 3; ++i)
        value += axis[i] * (s1[i] / n3);
    int k = 0;
    for (int t = 0; t < num; ++t) {
        float *c = run + 9 * t;
        float dot = 0;
        for (int i = 0; i < 3; ++i)
            dot += axis[i] * (c[i] + c[3 + i] + c[6 + i]);
        const float x = float(double(dot) / 3.0);
        if (x <= value) {
            if (t != k) {
                std::swap(m_triangles[size_t(first + t)], m_triangles[size_t(first + k)]);
                std::swap_ranges(c, c + 9, run + 9 * k);
            }
            ++k;
        }
    }
    if (k == 0 || k == num)
        k = num / 2;
    return k;
}

} // namespace pv
