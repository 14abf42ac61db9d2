/*
 * Declares a kd-tree over the triangles or points of a mesh, plus the adapter that breaks drawing
 * calls into primitives. TemplatePrimitiveIndexFunctor2 turns a run of indices and a drawing mode
 * into point, line, triangle and quad calls on its base T; with PrimitiveIndicesCollector as T,
 * those calls store records in the KdTree2 named by the build state. To read a leaf, go from its
 * range to primitiveOffsets, and from there to a record in vertexIndices.
 */
#pragma once
#include "foundation/RenderExport.h"
#include "mesh/Point3.h"
#include "spatial/KdTree.h"
#include <cstdint>
#include <memory>
#include <vector>

namespace core {

class Mesh;
class KdTree2;

struct ZY_RENDER_EXPORT KdTree2Builder : KdTreeBuilder
{
};

// The working state of one KdTree2 build.
struct KdTree2BuildState
{
    KdTree2 *tree = nullptr;
    float box[6] = {0, 0, 0, 0, 0, 0};
    std::vector<int> axes;
    // An entry names a primitive by its place in centres and in the tree's offsets as collected;
    // dividing permutes this list and leaves centres alone.
    std::vector<std::uint32_t> primitiveIndices;
    // Three floats per primitive, the middle of its bounding box: corners at x 0, 1 and 5 give
    // 2.5.
    std::vector<float> centres;
};

// Receives primitives as vertex indices of the mesh and adds the sound ones to the tree.
class ZY_RENDER_EXPORT PrimitiveIndicesCollector
{
public:
    void point(std::uint32_t a);
    void line(std::uint32_t a, std::uint32_t b);
    void triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c);
    void quad(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d);

    // Has to be set, with its tree and that tree's mesh, before the first primitive is passed in;
    // add uses them without a check.
    KdTree2BuildState *state = nullptr;

private:
    void add(const std::uint32_t *indices, std::uint32_t n);
};

// Primitives given as indices, by drawing mode (0 points ... 9 polygon).
class ZY_RENDER_EXPORT PrimitiveIndexFunctor2
{
public:
    virtual ~PrimitiveIndexFunctor2();
    virtual void setVertexArray(unsigned int count, const Point3<float> *vertices) = 0;
    virtual void setVertexArray(unsigned int count, const Point3<double> *vertices) = 0;
    virtual void begin(unsigned int mode) = 0;
    virtual void vertex(unsigned int index) = 0;
    virtual void end() = 0;
    virtual void useVertexCacheAsVertexArray() = 0;
    virtual void arrays(unsigned int mode, int first, int count) = 0;
    virtual void elements(unsigned int mode, int count, const std::uint32_t *indices) = 0;
    virtual void elements(unsigned int mode, int count, const std::uint16_t *indices) = 0;
    virtual void elements(unsigned int mode, int count, const std::uint8_t *indices) = 0;
};

template <class T>
class TemplatePrimitiveIndexFunctor2 : public PrimitiveIndexFunctor2, public T
{
public:
    // Primitives are taken as indices, so vertex arrays and the begin, vertex and end calls are
    // ignored; arrays and elements are the calls that produce something.
    void setVertexArray(unsigned int, const Point3<float> *) override {}
    void setVertexArray(unsigned int, const Point3<double> *) override {}
    void begin(unsigned int) override {}
    void vertex(unsigned int) override {}
    void end() override {}
    void useVertexCacheAsVertexArray() override {}

    void arrays(unsigned int mode, int first, int count) override
    {
        offer(mode, count, [first](int k) { return std::uint32_t(first + k); });
    }
    void elements(unsigned int mode, int count, const std::uint32_t *indices) override { offerArray(mode, count, indices); }
    void elements(unsigned int mode, int count, const std::uint16_t *indices) override { offerArray(mode, count, indices); }
    void elements(unsigned int mode, int count, const std::uint8_t *indices) override { offerArray(mode, count, indices); }

private:
    template <class I>
    void offerArray(unsigned int mode, int count, const I *indices)
    {
        if (!indices)
            return;
        offer(mode, count, [indices](int k) { return std::uint32_t(indices[k]); });
    }

    template <class At>
    void offer(unsigned int mode, int count, At at)
    {
        // Vertices left over at the end of a run are ignored by the loop bounds below: in mode 4,
        // a count of 7 gives two triangles.
        if (count <= 0 || mode > 9)
            return;
        switch (mode) {
        case 0:
            for (int k = 0; k < count; ++k)
                this->point(at(k));
            break;
        case 1:
            for (int k = 0; k + 1 < count; k += 2)
                this->line(at(k), at(k + 1));
            break;
        case 2:
        case 3:
            for (int k = 0; k + 1 < count; ++k)
                this->line(at(k), at(k + 1));
            // Mode 2 differs from mode 3 by this closing line. With a count of 1 it joins a vertex
            // to itself, which PrimitiveIndicesCollector drops because both ends coincide.
            if (mode == 2)
                this->line(at(count - 1), at(0));
            break;
        case 4:
            for (int k = 0; k + 2 < count; k += 3)
                this->triangle(at(k), at(k + 1), at(k + 2));
            break;
        case 5:
            for (int k = 0; k + 2 < count; ++k) {
                // Odd triangles of a strip swap their last two corners to keep one winding:
                // vertices 0 to 3 give (0, 1, 2) and (1, 3, 2).
                if (k % 2 == 0)
                    this->triangle(at(k), at(k + 1), at(k + 2));
                else
                    this->triangle(at(k), at(k + 2), at(k + 1));
            }
            break;
        case 6:
        case 9:
            // Modes 6 and 9 both fan out from the first vertex: a count of 5 gives (0, 1, 2), (0,
            // 2, 3) and (0, 3, 4).
            for (int k = 1; k + 1 < count; ++k)
                this->triangle(at(0), at(k), at(k + 1));
            break;
        case 7:
            for (int k = 0; k + 3 < count; k += 4)
                this->quad(at(k), at(k + 1), at(k + 2), at(k + 3));
            break;
        case 8:
            for (int k = 0; k + 3 < count; k += 2)
                this->quad(at(k), at(k + 1), at(k + 2), at(k + 3));
            break;
        }
    }
};

// A kd-tree over indexed primitives of a mesh: faces as triangles, or points without faces.
class ZY_RENDER_EXPORT KdTree2 : public ITree
{
public:
    explicit KdTree2(Mesh *mesh);
    ~KdTree2() override;

    bool build() override;

    int discarded() const { return m_discarded; }
    Mesh *mesh() const { return m_mesh; }
    const std::vector<std::uint32_t> &primitiveOffsets() const { return m_primitiveOffsets; }
    // Records of number, vertex count, then the vertex indices.
    const std::vector<std::uint32_t> &vertexIndices() const { return m_vertexIndices; }
    // A leaf's start and count refer to positions in primitiveOffsets, not to KdTriangle entries.
    const std::vector<KdTreeNode> &nodes() const { return m_nodes; }

private:
    friend class PrimitiveIndicesCollector;
    int m_discarded = 0;
    Mesh *m_mesh = nullptr;
    const void *m_vertexSource = nullptr;
    std::vector<std::uint32_t> m_primitiveOffsets;
    std::vector<std::uint32_t> m_vertexIndices;
    std::vector<KdTreeNode> m_nodes;
};

} // namespace core
