#pragma once
#include "foundation/RenderExport.h"
#include "mesh/Mesh.h"
#include "scene/Drawable.h"
// The IO header comes before the mesh types so that OpenMesh registers its readers and writers.
// OpenMesh's vectors leave their values unset by design, and a property's push_back stores such
// a new one: GCC 12 reports that (maybe-uninitialized, inside libstdc++) in every source that
// instantiates the mesh's properties. Silenced for OpenMesh's own code only: GCC honours the
// pragma at the OpenMesh frame of the inlined call.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <OpenMesh/Core/IO/MeshIO.hh>
#include <OpenMesh/Core/Mesh/TriMesh_ArrayKernelT.hh>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#include <memory>
#include <vector>

class NormalSplit2;
class NormalSplit2Space;

namespace core {

// Points and normals as three floats, colours as four floats 0..1; no standard property is
// requested by the traits, so a new mesh carries only "v:points".
struct TriTraits : public OpenMesh::DefaultTraits
{
    using Point = OpenMesh::VectorT<float, 3>;
    using Normal = OpenMesh::VectorT<float, 3>;
    using Color = OpenMesh::VectorT<float, 4>;
    VertexAttributes(OpenMesh::Attributes::None);
    HalfedgeAttributes(OpenMesh::Attributes::None);
    EdgeAttributes(OpenMesh::Attributes::None);
    FaceAttributes(OpenMesh::Attributes::None);
};

} // namespace core

using TriMeshF = OpenMesh::TriMesh_ArrayKernelT<core::TriTraits>;

namespace core {

// The triangle-mesh drawable that is at the same time an OpenMesh array-kernel mesh, so OpenMesh
// readers, circulators and properties work on it directly. Edit through OpenMesh, then call
// dirtyMesh with the bits of what must be brought up to date.
class ZY_RENDER_EXPORT CTriMesh : public Drawable, public TriMeshF
{
    Q_OBJECT
public:
    using PropertyList = std::vector<MeshAttributeInfo>;
    class PImpl;

    // Bits of dirtyMesh; the same numbers mean other things on core::Mesh and ZyMesh.
    static constexpr int DirtyNormals = 0x1;
    static constexpr int DirtyStatus = 0x2;
    static constexpr int DirtyTree = 0x4;
    static constexpr int DirtyRender = 0x8;
    static constexpr int DirtySplit = 0x10;
    static constexpr int DirtyBox = 0x20;
    static constexpr int DirtyAll = 0x3f;

    // OpenMesh status bits as the mesh utilities use them.
    static constexpr unsigned int StatusDeleted = OpenMesh::Attributes::DELETED;
    static constexpr unsigned int StatusLocked = OpenMesh::Attributes::LOCKED;
    static constexpr unsigned int StatusSelected = OpenMesh::Attributes::SELECTED;
    static constexpr unsigned int StatusHidden = OpenMesh::Attributes::HIDDEN;
    static constexpr unsigned int StatusFeature = OpenMesh::Attributes::FEATURE;

    // OpenMesh's property access; the Qt one stays reachable as QObject::property.
    using TriMeshF::property;

    CTriMesh();
    ~CTriMesh() override;
    CTriMesh(const CTriMesh &) = delete;
    CTriMesh &operator=(const CTriMesh &) = delete;

    void dirtyMesh(int bits);
    void dirtyBounding();
    // Face normals, then vertex normals as sums of sector normals, then half-edge normals;
    // nothing without face normals.
    void updateNormals();
    void dirtyNormalSplit();
    void clearNormalsMap();
    NormalSplit2 *getNormalSplit() const;
    // The per-space splitters while split normals are kept per space; null before the first
    // split update in that mode.
    NormalSplit2Space *getNormalSplitSpace() const;
    // Whether the split normals in use, per space or for the whole mesh, split any vertex. All
    // splitters keep them in one vertex property, read through getNormalSplit.
    bool hasSplitNormals() const;
    // Degrees (spelled so); kept in radians by the splitter.
    float getFeatuerAngle() const;
    void setFeatureAngle(float degrees);

    void setColor(const Color4<float> &color) override;
    void setColor(const std::vector<OpenMesh::VertexHandle> &vertices, const Color4<float> &color);
    void setOpacity(float opacity) override;
    virtual float getOpacity() const;
    virtual void setMaterial(const MaterialData &material);
    void setFaceDeleteRender(bool) {}
    bool getFaceDeleteRender() const { return false; }

    // Element counts of the OpenMesh arrays, deleted elements included.
    bool isValid() const { return n_vertices() > 0; }
    bool isStrictValid() const { return n_vertices() > 0 && n_faces() > 0; }
    TriMeshF *getTriMesh() { return this; }
    const TriMeshF *getTriMesh() const { return this; }

    // A new core::Mesh of the live elements; the source is left as it is.
    std::shared_ptr<Mesh> toMesh();

    // Sizes for the memory estimate: array counts and the properties with their element sizes.
    virtual unsigned int vertexCount() const { return unsigned(n_vertices()); }
    virtual unsigned int faceCount() const { return unsigned(n_faces()); }
    virtual PropertyList vertexProperties() const;
    virtual PropertyList faceProperties() const;

protected:
    Box3<float> computeBoundingBox() override;

private:
    void updateVertexAndHalfedgeNormals();
    // Writes alpha into every vertex colour; needs the colours to exist.
    void setVertexAlpha(float alpha);
    void fillVertexColor(const Color4<float> &color);

    std::shared_ptr<PImpl> d;
};

} // namespace core
