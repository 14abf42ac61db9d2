#include "spatial/ObbTree.h"
#include "mesh/Mesh.h"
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
    for (size_t i = 0; i < list.size(); ++i) {
        core::TFace &f = list[i];
        if (!f.IsD() && f.V(0) && f.V(1) && f.V(2))
            m_triangles.emplace_back(&f, int(i));
    }
    const int n = int(m_triangles.size());
    if (n == 0)
        return CodeNoFaces;
    m_nodes.assign(size_t(2 * n - 1), Node());
    // The corners are copied once, nine floats per triangle, and reordered with the references:
    // every node then reads a contiguous run instead of walking faces to their vertices.
    std::vector<float> corners(size_t(n) * 9);
    for (int t = 0; t < n; ++t) {
        const core::TFace *f = m_triangles[size_t(t)].first;
        float *c = &corners[size_t(t) * 9];
        for (int k = 0; k < 3; ++k) {
            const auto &p = f->V(k)->P();
            for (int i = 0; i < 3; ++i)
                c[3 * k + i] = p[i];
        }
    }
    std::vector<float> projected;
    int used = 1;
    struct Pending
    {
        int node, first, num;
    };
    // An explicit stack: the mean split does not bound the depth.
    std::vector<Pending> stack{{0, 0, n}};
    while (!stack.empty()) {
        const Pending p = stack.back();
        stack.pop_back();
        const int k = buildNode(p.node, p.first, p.num, corners, projected, used);
        if (k == 0)
            continue;
        const Node &node = m_nodes[size_t(p.node)];
        stack.push_back({node.firstChild + 1, p.first + k, p.num - k});
        stack.push_back({node.firstChild, p.first, k});
    }
    // Children are numbered after their parents, so going down the numbers a parent is still in
    // mesh coordinates when its children are made relative to it; the root stays as it is.
    for (int b = int(m_nodes.size()) - 1; b >= 0; --b) {
        const Node &q = m_nodes[size_t(b)];
        if (q.firstChild < 0)
            continue;
        for (int c = q.firstChild; c <= q.firstChild + 1; ++c) {
            Node &child = m_nodes[size_t(c)];
            float axes[3][3], corner[3], centre[3];
            for (int i = 0; i < 3; ++i) {
                for (int j = 0; j < 3; ++j) {
                    axes[i][j] = 0;
                    for (int k = 0; k < 3; ++k)
                        axes[i][j] += q.axes[k][i] * child.axes[k][j];
                }
                corner[i] = centre[i] = 0;
                for (int k = 0; k < 3; ++k) {
                    corner[i] += q.axes[k][i] * (child.rectCorner[k] - q.rectCorner[k]);
                    centre[i] += q.axes[k][i] * (child.boxCenter[k] - q.boxCenter[k]);
                }
            }
            for (int i = 0; i < 3; ++i) {
                for (int j = 0; j < 3; ++j)
                    child.axes[i][j] = axes[i][j];
                child.rectCorner[i] = corner[i];
                child.boxCenter[i] = centre[i];
            }
        }
    }
    return CodeOk;
}

int ObbTree::buildNode(int index, int first, int num, std::vector<float> &corners, std::vector<float> &projected,
                       int &used)
{
    float *const run = corners.data() + size_t(first) * 9;
    float s1[3] = {0, 0, 0}, s2[3][3] = {};
    for (int v = 0; v < 3 * num; ++v) {
        const float *p = run + 3 * v;
        for (int i = 0; i < 3; ++i) {
            s1[i] += p[i];
            for (int j = 0; j < 3; ++j)
                s2[i][j] += p[i] * p[j];
        }
    }
    const float n3 = 3.0f * float(num);
    float C[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            C[i][j] = s2[i][j] - s1[i] * s1[j] / n3;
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
    used += 2;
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
