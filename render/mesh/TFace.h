#pragma once
#include "foundation/RenderExport.h"
#include "mesh/Point3.h"
#include "scene/Color4.h"
#include <cstddef>
#include <mutex>

namespace core {

class TVertex;
class TFace;
template <typename Element, typename Derived>
class ElementVector;

namespace vertex {
template <class VertexType>
class vector_ocf;
}
namespace face {
template <class FaceType>
class vector_ocf;
}

// Flag bits of the element flag word. Vertex bits from UserBit0 and face bits from
// FaceUserBit0 up to LastUserBit are handed out at run time; the face pool starts above the
// faux-edge bits that renderers and decorations read.
struct ElementFlags
{
    enum : int {
        Deleted = 0x1,
        NotRead = 0x2,
        NotWrite = 0x4,
        Modified = 0x8,
        Visited = 0x10,
        Selected = 0x20,
        FaceBorder0 = 0x40,
        FaceBorder1 = 0x80,
        FaceBorder2 = 0x100,
        VertexBorder = 0x100,
        UserBit0 = 0x1000,
        FauxEdge0 = 0x40000,
        FauxEdge1 = 0x80000,
        FauxEdge2 = 0x100000,
        FaceUserBit0 = 0x200000,
        LastUserBit = 0x40000000
    };
};

// Texture coordinate with the index of its texture.
struct TexCoord2f
{
    float u = 0.0f;
    float v = 0.0f;
    short n = 0;
    float &U() { return u; }
    float &V() { return v; }
    short &N() { return n; }
};

struct Curvaturef
{
    float k1 = 0.0f;
    float k2 = 0.0f;
};

struct CurvatureDirf
{
    Point3<float> maxDir;
    Point3<float> minDir;
    float k1 = 0.0f;
    float k2 = 0.0f;
};

// Run-time user bits of one element kind, one pool for all meshes and threads: newBit hands
// out the lowest bit not out, 0 when none is left up to LastUserBit; deleteBit takes back a bit
// that is out. Taken and given back in order, the bits come and go as on a stack; two
// operations in flight on two threads never get the same bit, and neither leaves one behind.
class ZY_RENDER_EXPORT UserBitAllocator
{
public:
    explicit UserBitAllocator(int firstBit) : m_first(unsigned(firstBit)) {}
    UserBitAllocator(const UserBitAllocator &) = delete;
    UserBitAllocator &operator=(const UserBitAllocator &) = delete;
    int newBit();
    bool deleteBit(int bit);

private:
    const unsigned m_first;
    unsigned m_out = 0;  // bits handed out and not given back
    std::mutex m_lock;
};

// Shared flag-word behaviour of vertices and faces.
class ElementFlagWord
{
public:
    int &Flags() { return m_flags; }
    int Flags() const { return m_flags; }
    bool IsD() const { return m_flags & ElementFlags::Deleted; }
    void SetD() { m_flags |= ElementFlags::Deleted; }
    void ClearD() { m_flags &= ~ElementFlags::Deleted; }
    bool IsR() const { return !(m_flags & ElementFlags::NotRead); }
    bool IsW() const { return !(m_flags & ElementFlags::NotWrite); }
    bool IsRW() const { return !(m_flags & (ElementFlags::NotRead | ElementFlags::NotWrite)); }
    bool IsS() const { return m_flags & ElementFlags::Selected; }
    void SetS() { m_flags |= ElementFlags::Selected; }
    void ClearS() { m_flags &= ~ElementFlags::Selected; }
    bool IsV() const { return m_flags & ElementFlags::Visited; }
    void SetV() { m_flags |= ElementFlags::Visited; }
    void ClearV() { m_flags &= ~ElementFlags::Visited; }
    bool IsUserBit(int bit) const { return m_flags & bit; }
    void SetUserBit(int bit) { m_flags |= bit; }
    void ClearUserBit(int bit) { m_flags &= ~bit; }

protected:
    int m_flags = 0;
};

// A vertex of core::Mesh. Position, flags, normal, quality and colour are members; the
// optional components live in side arrays of the owning container, reached through the
// container back-reference.
class ZY_RENDER_EXPORT TVertex : public ElementFlagWord
{
public:
    using ContainerType = vertex::vector_ocf<TVertex>;
    using ScalarType = float;
    using CoordType = Point3<float>;

    Point3<float> &P() { return m_position; }
    const Point3<float> &P() const { return m_position; }
    Point3<float> &N() { return m_normal; }
    const Point3<float> &N() const { return m_normal; }
    float &Q() { return m_quality; }
    float Q() const { return m_quality; }
    Color4b &C() { return m_color; }
    const Color4b &C() const { return m_color; }

    bool IsB() const { return m_flags & ElementFlags::VertexBorder; }
    void SetB() { m_flags |= ElementFlags::VertexBorder; }
    void ClearB() { m_flags &= ~ElementFlags::VertexBorder; }

    static UserBitAllocator &userBits();
    static int NewBitFlag() { return userBits().newBit(); }
    static bool DeleteBitFlag(int bit) { return userBits().deleteBit(bit); }

    // Optional components (defined with the container).
    ContainerType *container() const { return m_container; }
    size_t Index() const;
    int &IMark();
    TexCoord2f &T();
    Curvaturef &Curvature();
    CurvatureDirf &CurvatureDir();
    float &R();
    TFace *&VFp();
    int &VFi();
    bool hasVFAdjacency() const;

    // Copies the data, and the optional components that both containers have; not the
    // adjacency.
    void ImportData(const TVertex &source);

    TVertex() = default;
    TVertex(const TVertex &) = default;
    // Assigning keeps this element's container, so its index and side arrays stay its own;
    // the data are copied as by ImportData.
    TVertex &operator=(const TVertex &source)
    {
        if (this != &source)
            ImportData(source);
        return *this;
    }

private:
    void copyPlain(const TVertex &s)
    {
        m_position = s.m_position;
        m_normal = s.m_normal;
        m_flags = s.m_flags;
        m_quality = s.m_quality;
        m_color = s.m_color;
    }
    void moveFrom(const TVertex &s) { copyPlain(s); }

    ContainerType *m_container = nullptr;
    Point3<float> m_position;
    Point3<float> m_normal;
    float m_quality = 0.0f;
    Color4b m_color{255, 255, 255, 255};

    friend class vertex::vector_ocf<TVertex>;
    friend class ElementVector<TVertex, vertex::vector_ocf<TVertex>>;
};

// A triangle of core::Mesh. Edge i runs from corner i to corner (i+1) mod 3.
class ZY_RENDER_EXPORT TFace : public ElementFlagWord
{
public:
    using ContainerType = face::vector_ocf<TFace>;
    using VertexType = TVertex;

    TVertex *&V(int i) { return m_vertices[i]; }
    TVertex *V(int i) const { return m_vertices[i]; }
    TVertex *V1(int i) const { return m_vertices[(i + 1) % 3]; }
    TVertex *V2(int i) const { return m_vertices[(i + 2) % 3]; }
    Point3<float> &P(int i) { return m_vertices[i]->P(); }
    const Point3<float> &P(int i) const { return m_vertices[i]->P(); }
    Point3<float> &N() { return m_normal; }
    const Point3<float> &N() const { return m_normal; }

    bool IsB(int i) const { return m_flags & (ElementFlags::FaceBorder0 << i); }
    void SetB(int i) { m_flags |= (ElementFlags::FaceBorder0 << i); }
    void ClearB(int i) { m_flags &= ~(ElementFlags::FaceBorder0 << i); }

    static UserBitAllocator &userBits();
    static int NewBitFlag() { return userBits().newBit(); }
    static bool DeleteBitFlag(int bit) { return userBits().deleteBit(bit); }

    // Optional components (defined with the container).
    ContainerType *container() const { return m_container; }
    size_t Index() const;
    float &Q();
    Color4b &C();
    int &IMark();
    TexCoord2f &WT(int i);
    TFace *&VFp(int i);
    int &VFi(int i);
    TFace *&FFp(int i);
    int &FFi(int i);
    bool hasFFAdjacency() const;
    bool hasVFAdjacency() const;

    // Copies normal, flags and the optional data that both containers have (quality,
    // colour, mark, wedge texture coordinates); not the corners, not the adjacency.
    void ImportData(const TFace &source);

    TFace() = default;
    TFace(const TFace &) = default;
    // Keeps this face's container and corners; the data are copied as by ImportData.
    TFace &operator=(const TFace &source)
    {
        if (this != &source)
            ImportData(source);
        return *this;
    }

private:
    void copyPlain(const TFace &s)
    {
        m_normal = s.m_normal;
        m_flags = s.m_flags;
    }
    // A move inside the own container takes the corners too.
    void moveFrom(const TFace &s)
    {
        copyPlain(s);
        for (int i = 0; i < 3; ++i)
            m_vertices[i] = s.m_vertices[i];
    }

    // The normal first: it fills the space after the flag word, and a face takes 48 bytes, not 56.
    Point3<float> m_normal;
    ContainerType *m_container = nullptr;
    TVertex *m_vertices[3] = {nullptr, nullptr, nullptr};

    friend class face::vector_ocf<TFace>;
    friend class ElementVector<TFace, face::vector_ocf<TFace>>;
};

// An edge of core::Mesh: its two vertex references and nothing else, so deleting one only
// lowers the mesh's edge count.
class TEdge
{
public:
    using VertexType = TVertex;
    TVertex *&V(int i) { return m_vertices[i]; }
    TVertex *V(int i) const { return m_vertices[i]; }

private:
    TVertex *m_vertices[2] = {nullptr, nullptr};
};

} // namespace core

#include "mesh/MeshContainers.h"
