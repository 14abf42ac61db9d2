#pragma once
#include "foundation/RenderExport.h"
#include "mesh/Box3.h"
#include "mesh/Mesh.h"
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace core {

// The update kernels under core::Mesh: adjacency, border flags, normals and the box. They run
// over whole containers and skip deleted elements by flag.
//
// Topology rebuild. Face-face links: every edge of a live face with three corners is keyed by
// its two vertices; the faces sharing a key are linked in a cycle in sort order, so an edge of
// two faces links them to each other, more than two faces form a ring that a walker can go
// round, and an edge of one face links the face to itself (a border). Faces with a null corner
// and deleted faces are left out and keep their old links. Vertex-face lists: every vertex
// starts free (null face, corner -1); each live face, in container order, is put in front of
// the lists of its three corners, so a vertex's first face is its highest-index live face and
// the list runs down the container from there.
struct ZY_RENDER_EXPORT MeshKernels
{
    // Element loops run on the OpenMP threads only above this many elements: below it the
    // start and join of the threads cost more than the loop (see the normals crossover rows
    // of the mesh benchmark), and on a loaded machine far more.
    static constexpr long parallelFrom = 1L << 16;

    static void faceFaceTopology(TMeshOCF &m);
    static void vertexFaceTopology(TMeshOCF &m);
    // Border bits of face edges from the face-face links; true when one was set.
    static bool faceBorderFromFF(TMeshOCF &m);
    // Border bits of face edges from edge counts alone, without face-face links.
    static bool faceBorderFromNone(TMeshOCF &m);
    // Vertex border bits from the face border bits; true when one was set.
    static bool vertexBorderFromFace(TMeshOCF &m);

    static Point3<float> triangleNormal(const TFace &f);
    static void clearVertexNormals(TMeshOCF &m);
    static void faceNormalsNormalized(TMeshOCF &m);
    static void vertexNormals(TMeshOCF &m);
    static void vertexFaceNormals(TMeshOCF &m);
    static Box3<float> boundingBox(const TMeshOCF &m);
};

// For arrays written whole right after they are sized.
template <class T>
using UnfilledVector = std::vector<T, UnfilledAllocator<T>>;
// The same for scratch arrays of one pass, not kept for reuse once freed.
template <class T>
using ScratchVector = std::vector<T, UnfilledAllocator<T, false>>;

// The choice of the duplicate-vertex merge over n positions, each live or not: sorted by z, then
// y, then x (std::sort, so equal positions come in the order that sort leaves them), every live
// position exactly equal to the live one that starts its run merges into that one. The sort runs
// on integer keys that order and compare as the floats do (-0 as 0); with a NaN among them it
// runs on the floats themselves, which order the same sequence the same way.
class ZY_RENDER_EXPORT DuplicatePositionMerge
{
public:
    explicit DuplicatePositionMerge(size_t count);
    void set(size_t i, const Point3<float> &p, bool live)
    {
        Key &k = m_keys[i];
        const uint32_t x = orderBits(p[0]), y = orderBits(p[1]), z = orderBits(p[2]);
        k.zy = uint64_t(z) << 32 | y;
        k.x = x;
        k.index = uint32_t(i) | (live ? 0u : kDead);
    }
    // Sorts, walks and returns how many positions merge; target(i) is then the position that i
    // merges into, or i itself.
    int run();
    uint32_t target(size_t i) const { return m_target[i]; }
    const UnfilledPassVector<uint32_t> &targets() const { return m_target; }

private:
    struct Key
    {
        uint64_t zy;
        uint32_t x;
        uint32_t index;
    };
    static constexpr uint32_t kDead = 0x80000000u;
    // Unsigned order of the float order; -0 takes the bits of 0; NaNs keep theirs.
    static uint32_t orderBits(float f)
    {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        if (u == 0x80000000u)
            u = 0;
        return (u & 0x80000000u) ? ~u : (u | 0x80000000u);
    }
    static float floatOf(uint32_t k)
    {
        const uint32_t u = (k & 0x80000000u) ? (k & 0x7fffffffu) : ~k;
        float f;
        std::memcpy(&f, &u, 4);
        return f;
    }
    UnfilledPassVector<Key> m_keys;
    UnfilledPassVector<uint32_t> m_target;
};

// Appending one mesh to another; reports progress through the design progress service.
class ZY_RENDER_EXPORT MeshAppend
{
public:
    static void kernel(Mesh &destination, Mesh &source, bool selectedOnly, bool adjacency);
    static void append(Mesh &destination, Mesh &source);
    static void copy(Mesh &destination, Mesh &source);
    static void appendSelected(Mesh &destination, Mesh &source);

    // Index maps over a source's vertices and faces, all unset between calls, kept by a caller
    // that appends many small selections of one large source.
    struct AppendScratch
    {
        std::vector<size_t> vertexRemap, faceRemap;
    };
    // appendSelected for a source whose selection is exactly these live faces (ascending) and
    // no vertex, in time of the faces' count rather than of the source's size.
    static void appendSelectedFaces(Mesh &destination, Mesh &source, const std::vector<size_t> &faces,
                                    AppendScratch &scratch);

private:
    struct Plan;
    static void appendPlanned(Mesh &destination, Mesh &source, const Plan &plan, bool adjacency);
};

} // namespace core
