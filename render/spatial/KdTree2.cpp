/*
 * Builds a kd-tree from a mesh's faces, or from its vertices when it has no faces. The primitives
 * go through a functor to PrimitiveIndicesCollector::add, which drops unsound ones and extends
 * three lists in step: record offsets in the tree, and primitive indices and centres in the shared
 * build state. kdcore::Divider then permutes the primitive indices into leaf ranges, and the
 * offsets are put into that order at the end.
 */
#include "spatial/KdTree2.h"
#include "mesh/Mesh.h"
#include "spatial/KdTreeCore.h"

namespace core {

PrimitiveIndexFunctor2::~PrimitiveIndexFunctor2() = default;

void PrimitiveIndicesCollector::point(std::uint32_t a)
{
    add(&a, 1);
}

void PrimitiveIndicesCollector::line(std::uint32_t a, std::uint32_t b)
{
    const std::uint32_t v[2] = {a, b};
    add(v, 2);
}

void PrimitiveIndicesCollector::triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c)
{
    const std::uint32_t v[3] = {a, b, c};
    add(v, 3);
}

void PrimitiveIndicesCollector::quad(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d)
{
    const std::uint32_t v[4] = {a, b, c, d};
    add(v, 4);
}

void PrimitiveIndicesCollector::add(const std::uint32_t *indices, std::uint32_t n)
{
    KdTree2 &tree = *state->tree;
    Mesh &mesh = *tree.m_mesh;
    Point3<float> p[4];
    for (std::uint32_t i = 0; i < n; ++i) {
        if (indices[i] >= mesh.vert.size()) {
            ++tree.m_discarded;
            return;
        }
        p[i] = mesh.vert[indices[i]].P();
    }
    // Positions are compared, not indices, so a triangle with two distinct vertices at the same
    // place is dropped as well; a point has no pair to compare and passes.
    for (std::uint32_t i = 0; i < n; ++i)
        for (std::uint32_t j = i + 1; j < n; ++j)
            if (p[i] == p[j]) {
                ++tree.m_discarded;
                return;
            }
    const std::uint32_t offset = std::uint32_t(tree.m_vertexIndices.size());
    // Counts the primitives handed in before this one, kept or dropped: with m_discarded starting
    // at 0, if the first was kept and the second dropped, the third gets 1 + 1 = 2.
    tree.m_vertexIndices.push_back(std::uint32_t(tree.m_discarded) + std::uint32_t(tree.m_primitiveOffsets.size()));
    tree.m_vertexIndices.push_back(n);
    tree.m_vertexIndices.insert(tree.m_vertexIndices.end(), indices, indices + n);
    tree.m_primitiveOffsets.push_back(offset);
    // Taken before this primitive's centre is appended, so with three floats per centre it is the
    // primitive's own position in both centres and m_primitiveOffsets.
    state->primitiveIndices.push_back(std::uint32_t(state->centres.size() / 3));
    for (int axis = 0; axis < 3; ++axis) {
        float lo = p[0][axis];
        float hi = p[0][axis];
        for (std::uint32_t i = 1; i < n; ++i) {
            lo = std::min(lo, p[i][axis]);
            hi = std::max(hi, p[i][axis]);
        }
        state->centres.push_back((lo + hi) * 0.5f);
    }
}

KdTree2::KdTree2(Mesh *mesh) : ITree(6), m_mesh(mesh)
{
    setName("KdTree2");
}

KdTree2::~KdTree2() = default;

bool KdTree2::build()
{
    setDirty(false);
    auto options = std::make_shared<KdTree2Builder>();
    m_primitiveOffsets.clear();
    m_vertexIndices.clear();
    m_nodes.clear();
    if (!m_mesh)
        return false;
    Mesh &mesh = *m_mesh;
    const size_t n = mesh.vert.size();
    // With the default target of 4, a mesh of four or fewer vertices gets no tree; the lists were
    // emptied above and stay so.
    if (n <= options->targetNumTrianglesPerLeaf)
        return false;
    KdTree2BuildState state;
    state.tree = this;
    const Box3<float> &bb = mesh.getBoundingBox();
    const float box[6] = {bb.min[0], bb.min[1], bb.min[2], bb.max[0], bb.max[1], bb.max[2]};
    std::copy(box, box + 6, state.box);
    m_vertexSource = &mesh.vert;
    const unsigned e = unsigned(2.0 * double(float(n)) / double(float(options->targetNumTrianglesPerLeaf)));
    m_nodes.reserve(size_t(e) * 5);
    state.axes = kdcore::axisSequence(state.box, options->maxNumLevels);
    options->numVerticesTotal += std::uint32_t(n);
    state.primitiveIndices.reserve(2 * n);
    state.centres.reserve(6 * n);

    TemplatePrimitiveIndexFunctor2<PrimitiveIndicesCollector> functor;
    functor.state = &state;
    if (!mesh.face.empty()) {
        // Deleted faces and faces with unset corners are never indexed.
        for (size_t f = 0; f < mesh.face.size(); ++f) {
            const TFace &face = mesh.face[f];
            if (face.IsD() || !face.V(0) || !face.V(1) || !face.V(2))
                continue;
            functor.triangle(std::uint32_t(face.V(0)->Index()), std::uint32_t(face.V(1)->Index()),
                             std::uint32_t(face.V(2)->Index()));
        }
    } else {
        for (size_t v = 0; v < mesh.vert.size(); ++v)
            functor.point(std::uint32_t(v));
    }

    KdTreeNode root;
    root.first = -1;
    root.second = std::int32_t(state.primitiveIndices.size());
    std::copy(state.box, state.box + 6, root.box);
    m_nodes.push_back(root);
    kdcore::Divider divider{m_nodes, state.primitiveIndices, state.centres, state.axes,
                            options->targetNumTrianglesPerLeaf, true};
    auto widen = [this, &mesh](std::uint32_t prim, float b[6]) {
        // Here prim refers to the order of collection, so m_primitiveOffsets may not be reordered
        // until divide has returned; the + 2 below skips the record's number and vertex count.
        const std::uint32_t offset = m_primitiveOffsets[prim];
        const std::uint32_t count = m_vertexIndices[offset + 1];
        for (std::uint32_t i = 0; i < count; ++i)
            kdcore::widenBox(b, &mesh.vert[m_vertexIndices[offset + 2 + i]].P()[0]);
    };
    divider.divide(0, state.box, 0, widen);
    // Leaf ranges count positions in the permuted list, so the offsets follow that order and a
    // leaf can index them directly; the records in m_vertexIndices stay where they are.
    std::vector<std::uint32_t> ordered;
    ordered.reserve(state.primitiveIndices.size());
    for (std::uint32_t prim : state.primitiveIndices)
        ordered.push_back(m_primitiveOffsets[prim]);
    m_primitiveOffsets.swap(ordered);
    return !m_nodes.empty();
}

} // namespace core
