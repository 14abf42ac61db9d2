/*
 * Turns vertex arrays, index lists, begin/vertex/end sequences and whole meshes into calls of T's
 * operator(), one per triangle. Array and index drawing read the vector given last to
 * setVertexArray, check that the primitive stays inside it, and meet in emitTriangles, which
 * splits the modes and keeps their winding. A begin/end sequence gathers corners in a member
 * vector and then goes through drawArrays as well. drawMesh hands its faces straight to T without
 * the vertex array.
 */
#pragma once
#include "foundation/Notify.h"
#include "mesh/Mesh.h"
#include "mesh/TFace.h"
#include "meshproc/PrimitiveFunctor.h"
#include <cstddef>
#include <type_traits>
#include <vector>

namespace core {

// Breaks fed primitives (OpenGL modes 4 to 9) into triangles and hands each to T's
// operator()(const Point3<float> *a, *b, *c, bool temporary). Corners collected between begin
// and end live in the functor, so they are marked temporary: their addresses mean nothing later.
template <class T>
class TriangleFunctor : public PrimitiveFunctor, public T
{
public:
    TriangleFunctor() = default;
    ~TriangleFunctor() override = default;

    void setVertexArray(unsigned int, const Point4<double> *) override { refuse("Vec4d*"); }
    void setVertexArray(unsigned int, const Point3<double> *) override { refuse("Vec3d*"); }
    void setVertexArray(unsigned int, const std::array<double, 2> *) override { refuse("Vec2d*"); }
    void setVertexArray(unsigned int, const Point4<float> *) override { refuse("Vec4*"); }
    // Keeps the pointer and copies nothing, so the vector has to outlive the draw calls that
    // follow. The count argument is unused because the bounds come from the vector's own size.
    void setVertexArray(unsigned int, const std::vector<Point3<float>> *vertices) override { m_vertexArray = vertices; }
    void setVertexArray(unsigned int, const std::array<float, 2> *) override { refuse("Vec2*"); }

    void drawArrays(int mode, int first, int count) override
    {
        if (!m_vertexArray || count <= 0 || first < 0)
            return;
        // The sum is formed in size_t because two large ints could overflow as int. With five
        // vertices, first 2 and count 4 give 6 > 5, and the whole primitive is refused.
        if (std::size_t(first) + std::size_t(count) > m_vertexArray->size()) {
            refuseRange();
            return;
        }
        const Point3<float> *base = m_vertexArray->data() + first;
        emitTriangles(mode, count, [base](int i) { return base + i; });
    }

    // Faces flagged deleted are still in the container until it is compacted; they are not part
    // of the surface, so they are not offered.
    void drawMesh(Mesh &mesh) override
    {
        auto &faces = mesh.getFaceList();
        for (std::size_t i = 0; i < faces.size(); ++i) {
            TFace &f = faces[i];
            if (f.IsD() || !f.V(0) || !f.V(1) || !f.V(2))
                continue;
            T::operator()(&f.P(0), &f.P(1), &f.P(2), false);
        }
    }

    void drawElements(int mode, int count, const std::vector<int> *indices) override
    {
        if (indices)
            drawIndexed(mode, count, indices->data());
    }
    void drawElements(int mode, int count, const unsigned int *indices) override { drawIndexed(mode, count, indices); }
    void drawElements(int mode, int count, const unsigned short *indices) override { drawIndexed(mode, count, indices); }
    void drawElements(int mode, int count, const unsigned char *indices) override { drawIndexed(mode, count, indices); }

    void begin(int mode) override
    {
        m_modeCache = mode;
        m_vertexCache.clear();
    }
    // Divides out the homogeneous weight: (2, 4, 6, 2) is stored as (1, 2, 3).
    void vertex(float x, float y, float z, float w) override { m_vertexCache.emplace_back(x / w, y / w, z / w); }
    void vertex(float x, float y, float z) override { m_vertexCache.emplace_back(x, y, z); }
    void vertex(float x, float y) override { m_vertexCache.emplace_back(x, y, 0.0f); }
    void vertex(const Point4<float> &p) override { vertex(p[0], p[1], p[2], p[3]); }
    void vertex(const Point3<float> &p) override { m_vertexCache.push_back(p); }
    void vertex(const std::array<float, 2> &p) override { vertex(p[0], p[1]); }
    void end() override
    {
        if (m_vertexCache.empty())
            return;
        // The cache becomes the current vertex array in place of one set earlier. The flag goes up
        // before drawArrays because emitTriangles reads it for the triangles it hands out.
        setVertexArray(unsigned(m_vertexCache.size()), &m_vertexCache);
        m_temporaryVertices = true;
        drawArrays(m_modeCache, 0, int(m_vertexCache.size()));
    }

private:
    static void refuse(const char *kind)
    {
        if (isNotifyEnabled(WARN))
            notify(WARN) << "Triangle Functor does not support " << kind << " vertex arrays" << std::endl;
    }

    static void refuseRange()
    {
        if (isNotifyEnabled(WARN))
            notify(WARN) << "Triangle Functor refuses a primitive with a vertex outside the vertex array"
                         << std::endl;
    }

    // The sign test is compiled only for signed index types, as an unsigned value cannot be below
    // zero. With three vertices, 2 is inside while 3 and -1 are outside.
    template <class Index>
    static bool indexOutside(Index index, std::size_t size)
    {
        if constexpr (std::is_signed_v<Index>)
            if (index < 0)
                return true;
        return std::size_t(index) >= size;
    }

    // Checks the indices in a first pass and emits in a second, so T sees no triangle of a
    // primitive that is refused. The pointer carries no length: count entries must be readable.
    template <class Index>
    void drawIndexed(int mode, int count, const Index *indices)
    {
        if (!indices || count <= 0 || !m_vertexArray)
            return;
        // One index past the list refuses the whole primitive: a part of it would be another shape.
        const std::size_t size = m_vertexArray->size();
        for (int i = 0; i < count; ++i) {
            if (indexOutside(indices[i], size)) {
                refuseRange();
                return;
            }
        }
        const Point3<float> *base = m_vertexArray->data();
        emitTriangles(mode, count, [base, indices](int i) { return base + std::size_t(indices[i]); });
    }

    // v(i) gives the address of the i-th vertex of the primitive.
    template <class VertexAt>
    void emitTriangles(int mode, int count, VertexAt v)
    {
        const bool tmp = m_temporaryVertices;
        switch (mode) {
        // Corners left over after the last full triple are dropped: seven vertices give two
        // triangles.
        case 4:
            for (int i = 0; i + 2 < count; i += 3)
                T::operator()(v(i), v(i + 1), v(i + 2), tmp);
            break;
        // Odd steps swap the last two corners so that the strip keeps one winding: five vertices
        // give (0,1,2), (1,3,2), (2,3,4).
        case 5:
            for (int i = 2; i < count; ++i) {
                if (i % 2 == 0)
                    T::operator()(v(i - 2), v(i - 1), v(i), tmp);
                else
                    T::operator()(v(i - 2), v(i), v(i - 1), tmp);
            }
            break;
        case 7:
            for (int q = 0; q + 3 < count; q += 4) {
                T::operator()(v(q), v(q + 1), v(q + 2), tmp);
                T::operator()(v(q), v(q + 2), v(q + 3), tmp);
            }
            break;
        // Advances by two, as neighbouring quads share an edge: six vertices give (0,1,2),
        // (1,3,2), (2,3,4), (3,5,4), with one winding throughout.
        case 8:
            for (int q = 0; q + 3 < count; q += 2) {
                T::operator()(v(q), v(q + 1), v(q + 2), tmp);
                T::operator()(v(q + 1), v(q + 3), v(q + 2), tmp);
            }
            break;
        // Fan and polygon both spread from vertex 0: five vertices give (0,1,2), (0,2,3), (0,3,4).
        // For a polygon this relies on a convex outline.
        case 6:
        case 9:
            for (int k = 1; k + 1 < count; ++k)
                T::operator()(v(0), v(k), v(k + 1), tmp);
            break;
        default:
            break;
        }
    }

    const std::vector<Point3<float>> *m_vertexArray = nullptr;
    int m_modeCache = 0;
    std::vector<Point3<float>> m_vertexCache;
    bool m_temporaryVertices = false;
};

} // namespace core
