#pragma once
#include "foundation/RenderExport.h"
#include "mesh/CTriMesh.h"
#include "mesh/Point3.h"
#include <cstring>
#include <string>
#include <vector>

namespace core {

// Element access to a one-byte or four-byte OpenMesh property whatever type it was declared
// with: the type of a named attribute is judged by element size alone. Invalid for other sizes
// and for types whose storage is not a plain array.
class ZY_RENDER_EXPORT TriPropertyBytes
{
public:
    TriPropertyBytes() = default;
    explicit TriPropertyBytes(OpenMesh::BaseProperty *property);

    bool isValid() const { return m_data != nullptr; }
    size_t elementSize() const { return m_size; }
    OpenMesh::BaseProperty *property() const { return m_property; }

    unsigned char byteAt(size_t i) const { return *static_cast<unsigned char *>(element(i)); }
    int intAt(size_t i) const
    {
        int v;
        std::memcpy(&v, element(i), sizeof v);
        return v;
    }
    void setByte(size_t i, unsigned char v) { *static_cast<unsigned char *>(element(i)) = v; }
    void setInt(size_t i, int v) { std::memcpy(element(i), &v, sizeof v); }

private:
    // The array moves when elements are added, so its start is asked for on every access.
    void *element(size_t i) const { return static_cast<unsigned char *>(m_data(m_property)) + i * m_size; }

    OpenMesh::BaseProperty *m_property = nullptr;
    void *(*m_data)(OpenMesh::BaseProperty *) = nullptr;
    size_t m_size = 0;
};

// Named per-vertex and per-face properties of one byte or one int on an OpenMesh mesh. Lookups
// compare names only; a handle is the property's slot in its list (-1 none).
class ZY_RENDER_EXPORT TriAttribute
{
public:
    using UCharVertexHandle = OpenMesh::VPropHandleT<unsigned char>;
    using IntVertexHandle = OpenMesh::VPropHandleT<int>;
    using UCharFaceHandle = OpenMesh::FPropHandleT<unsigned char>;
    using IntFaceHandle = OpenMesh::FPropHandleT<int>;
    // Per vertex, the normals of its face groups; empty when it is not split.
    using SplitNormalsVertexHandle = OpenMesh::VPropHandleT<std::vector<Point3<float>>>;

    explicit TriAttribute(TriMeshF *mesh) : m_mesh(mesh) {}

    // Get or add: false and the handle of the existing property of that name (any type), or
    // true and a new property in the first free slot.
    static bool createAttribute(TriMeshF *mesh, const std::string &name, UCharVertexHandle &handle);
    static bool createAttribute(TriMeshF *mesh, const std::string &name, IntVertexHandle &handle);
    static bool createAttribute(TriMeshF *mesh, const std::string &name, UCharFaceHandle &handle);
    static bool createAttribute(TriMeshF *mesh, const std::string &name, IntFaceHandle &handle);
    // Matched by name and value type, as a property of another type cannot be read as lists.
    static bool createAttribute(TriMeshF *mesh, const std::string &name, SplitNormalsVertexHandle &handle);

    bool getFaceAttribute(const std::string &name, UCharFaceHandle &handle) const;
    bool getFaceAttribute(const std::string &name, IntFaceHandle &handle) const;
    bool getVertexAttribute(const std::string &name, UCharVertexHandle &handle) const;
    bool getVertexAttribute(const std::string &name, IntVertexHandle &handle) const;
    bool hasFaceAttribute(const std::string &name) const;
    bool hasVertexAttribute(const std::string &name) const;
    // The first property of that name whose element size is size; null when none.
    OpenMesh::BaseProperty *findFaceProperty(const std::string &name, size_t size) const;
    OpenMesh::BaseProperty *findVertexProperty(const std::string &name, size_t size) const;

    // Removes up to three properties of that name; false (and a warning) when one is left.
    bool deleteFaceAttribute(const std::string &name);
    bool deleteVertexAttribute(const std::string &name);

    // Every element, deleted ones included.
    void fillFaceAttribute(UCharFaceHandle handle, unsigned char value);
    void fillFaceAttribute(IntFaceHandle handle, int value);
    void fillVertexAttribute(UCharVertexHandle handle, unsigned char value);
    void fillVertexAttribute(IntVertexHandle handle, int value);
    // Every element holding the marker of a new element (byte 250, int -9) gets the value.
    void replaceFaceAttribute(UCharFaceHandle handle, unsigned char value);
    void replaceFaceAttribute(IntFaceHandle handle, int value);
    void replaceVertexAttribute(UCharVertexHandle handle, unsigned char value);
    void replaceVertexAttribute(IntVertexHandle handle, int value);

    static constexpr unsigned char NewByteMarker = 250;
    static constexpr int NewIntMarker = -9;

    // The slot of the first property of that name; -1 when none.
    static int vertexSlot(const TriMeshF &mesh, const std::string &name);
    static int faceSlot(const TriMeshF &mesh, const std::string &name);

private:
    TriMeshF *m_mesh;
};

} // namespace core
