#pragma once
#include "foundation/RenderExport.h"
#include "mesh/MeshAllocator.h"
#include "mesh/Pos.h"
#include <unordered_map>
#include "mesh/TFace.h"
#include "scene/Drawable.h"
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

class NormalSplit;

namespace core {

class Mesh;
class MeshFilter;

// A named per-element attribute of a mesh and the byte size of one element.
struct MeshAttributeInfo
{
    QString name;
    unsigned int elementSize = 0;
};

// Visitor of one edge of a face: the edge joins corners edge and (edge + 1) mod 3.
class ZY_RENDER_EXPORT EdgeFunctor
{
public:
    virtual ~EdgeFunctor();
    virtual bool apply(TFace *face, int edge) = 0;
};

class ZY_RENDER_EXPORT FaceFunctor
{
public:
    virtual ~FaceFunctor();
    virtual bool apply(TFace *face) = 0;
};

class ZY_RENDER_EXPORT VertexFunctor
{
public:
    virtual ~VertexFunctor();
    virtual bool apply(TVertex *vertex) = 0;
};

// One undirected edge: the vertex indices of its ends as recorded, the position it was
// recorded from and the faces on it. Equal records name the same two vertices, either way.
struct ZY_RENDER_EXPORT EdgeInfo
{
    int index = -1;
    int first = -1;
    int second = -1;
    face::Pos<TFace> pos;
    std::vector<int> faces;
    bool operator==(const EdgeInfo &o) const
    {
        return (first == o.first && second == o.second) || (first == o.second && second == o.first);
    }
};

// Hash of the ordered pair (first, second); a lookup by a pair tries both orders.
struct ZY_RENDER_EXPORT EdgeInfoHash
{
    static unsigned long long fnv1a(int x);
    size_t operator()(const EdgeInfo &e) const;
};

using EdgeInfoSet = std::unordered_set<EdgeInfo, EdgeInfoHash>;
using PosMap = std::unordered_map<int, face::Pos<TFace>>;

using TVertContainer = vertex::vector_ocf<TVertex>;
using TFaceContainer = face::vector_ocf<TFace>;
// Nothing points at edges and they have no side arrays: a plain vector.
using TEdgeContainer = std::vector<TEdge>;

struct TUsedTypes
{
    using VertexType = TVertex;
    using FaceType = TFace;
};

// A drawable that is also a triangle mesh on optional-component containers.
class ZY_RENDER_EXPORT TMeshOCF
    : public Drawable,
      public tri::TriMesh<TVertContainer, TFaceContainer, TEdgeContainer, tri::DummyContainer>
{
public:
    TMeshOCF();
    ~TMeshOCF() override;
};

using MeshAllocator = tri::Allocator<TMeshOCF>;

// What a mesh carries: component bits, switched on and off through updateMask/clearMask.
class ZY_RENDER_EXPORT MeshDataMask
{
public:
    explicit MeshDataMask(Mesh *owner);

    bool hasMask(int bits) const { return (dataMask & bits) != 0; }
    void updateMask(int bits);
    void updateMask(Mesh &other);
    void clearMask(int bits);
    // One bit of a reader's load mask as a component bit; 0 when it has none.
    static int ioToMask(int ioBit);
    void enableIoMask(int ioMask);
    bool modifiedFlag() const { return modified; }

    int dataMask = 0x7007;
    bool modified = false;
    Mesh *owner;
};

// The editable triangle mesh of the toolkit. Edit, then call dirtyMesh with the bits of what
// must be brought up to date.
// What the mesh stores (corners, links, edges, edge tables) follows its containers when they grow;
// a caller's own element pointers and iterators are valid only until the next add, so code
// that keeps elements across growth holds indices.
class ZY_RENDER_EXPORT Mesh : public TMeshOCF
{
    Q_OBJECT
public:
    enum AttributeType { AttributeInt = 0, AttributeUChar = 1 };
    using AttribList = std::map<std::string, AttributeType>;
    using AttributeList = std::vector<MeshAttributeInfo>;
    using VertexList = TVertContainer;
    using FaceList = TFaceContainer;
    using VertexIterator = TVertContainer::iterator;
    using FaceIterator = TFaceContainer::iterator;
    using UCharVertexHandle = PerVertexAttributeHandle<unsigned char>;
    using IntVertexHandle = PerVertexAttributeHandle<int>;
    using UCharFaceHandle = PerFaceAttributeHandle<unsigned char>;
    using IntFaceHandle = PerFaceAttributeHandle<int>;

    class PImpl;

    Mesh();
    ~Mesh() override;

    // ---- containers ----
    VertexList &getVertexList() { return vert; }
    FaceList &getFaceList() { return face; }
    int numVertex() const { return vn; }
    int numFace() const { return fn; }
    bool isValid() const { return !vert.empty(); }
    bool isStrictValid() const { return !vert.empty() && !face.empty(); }
    MeshDataMask &mask();
    MeshFilter *getMeshFilter() const;
    NormalSplit *getNormalSplit() const;

    // Sizes for the memory estimate.
    virtual unsigned int liveVertexCount() const { return unsigned(vn); }
    virtual unsigned int liveFaceCount() const { return unsigned(fn); }
    // The edges of the edge container (en); the edge table of computeEdge counts its own.
    virtual unsigned int edgeCount() const { return unsigned(en); }
    virtual AttributeList vertexAttributes() const;
    virtual AttributeList edgeAttributes() const;
    virtual AttributeList faceAttributes() const;
    virtual AttributeList meshAttributes() const;

    // ---- drawable ----
    void accept(PrimitiveFunctor &functor) override;
    Box3<float> computeBoundingBox() override;
    void setModified(bool modified) override;
    void setOpacity(float opacity) override;
    void setColor(const Color4<float> &color) override;
    virtual void setMaterial(const MaterialData &material);
    virtual float getOpacity() const;

    // ---- dirty bits and caches ----
    void dirtyMesh(int bits);
    void dirtyTopology();
    void dirtyFaceFaceTopology();
    void dirtyVertexFaceTopology();
    void dirtyFaceNormal();
    void dirtyVertexNormal();
    void dirtyVertexFaceNormal();
    void dirtyBounding();
    void computeFaceNormal(TFace *f);
    void computeVertexNormal(TVertex *v);
    void dirtyNormalSplit();
    void dirtyNormalSplitLocalFace(const std::unordered_set<int> &faces);
    void dirtyNormalSplitLocalVertex(const std::set<int> &vertices);
    void clearNormalsMap();
    void dirtyAverEdgeLength();
    double getAverEdgeLength(bool force = false);
    double getAverEdgeLengthFromSelectedFaces();
    Point3<float> &getMeshCenter(bool force = false);
    void dirtyHighest();
    TVertex *getHighestX() const;
    TVertex *getHighestY() const;
    TVertex *getHighestZ() const;
    bool isClosure() const;

    // ---- building, deleting, compaction ----
    VertexIterator addVertex(const Point3<float> &p);
    VertexIterator addVertex(int n);
    VertexIterator addVertex(const std::vector<TVertex *> &vertices);
    VertexIterator addVertex(const std::vector<Point3<float>> &points);
    void setVertexCoord(TVertex &v, const Point3<float> &p);
    FaceIterator addFace(const std::vector<int> &indices);
    FaceIterator addFace(const std::vector<TFace *> &faces);
    FaceIterator addFace(const std::vector<TVertex *> &vertices);
    FaceIterator addFace(int n);
    FaceIterator addFace(TFace *f);
    FaceIterator addFace(TVertex *v0, TVertex *v1, TVertex *v2);
    FaceIterator addFace(int i0, int i1, int i2);
    void deleteFace(TFace *f);
    void deleteVertex(TVertex *v);
    void deleteFaceAndVertex(TFace *f);
    void deleteSelectedFace();
    int countUnreferencedVertex();
    void compactVertex();
    void compactFace();
    void compact();
    void Clear();
    // Adds n faces with null corners and keeps what points at faces valid.
    FaceIterator growFaceList(size_t n);

    // ---- bulk building (readers) ----
    // Appends count vertices, make(vertex, i) setting vertex i as it is made: one pass over new
    // storage, nothing filled with defaults and written over after. The same mesh as addVertex(count)
    // followed by setting each vertex; on a container that has vertices already, that is how it goes.
    template <class Make>
    VertexIterator buildVertices(size_t count, Make make);
    // The same for faces; make sets the corners (and whatever else of the face) as it is made.
    template <class Make>
    FaceIterator buildFaces(size_t count, Make make);
    // The same, made in pieces of at most chunk elements on several threads: make(first, begin,
    // end) sets first[begin], ..., first[end - 1] (first is the first new element) and touches
    // nothing else of the mesh; pieces run at the same time.
    template <class MakeChunk>
    VertexIterator buildVerticesInChunks(size_t count, size_t chunk, MakeChunk make);
    template <class MakeChunk>
    FaceIterator buildFacesInChunks(size_t count, size_t chunk, MakeChunk make);

    void enableFaceColor(bool on);
    void enableFaceQuality(bool on);
    void enableFaceMark(bool on);
    void enableFaceWedgeTex(bool on);
    void enableFaceFaceTopology(bool on);
    void enableVertexFaceTopology(bool on);
    void enableVertexMark(bool on);
    void enableVertexQuality(bool on);
    void enableVertexRadius(bool on);
    void enableVertexTexCoord(bool on);
    void enableVertexCurvature(bool on);
    void enableVertexCurvatureDir(bool on);

    // ---- append and copy ----
    static void appendMesh(Mesh &destination, Mesh &source, bool selectedOnly = false);
    static std::shared_ptr<Mesh> copyMesh(Mesh &source);
    // A new OpenMesh-based copy of the live elements; faces OpenMesh refuses are counted,
    // logged and the source kept in temp/ for a look.
    std::shared_ptr<CTriMesh> toMesh();

    // ---- named attributes ----
    bool createVertexAttribute(const std::string &name, UCharVertexHandle &handle);
    bool createVertexAttribute(const std::string &name, IntVertexHandle &handle);
    bool createFaceAttribute(const std::string &name, UCharFaceHandle &handle);
    bool createFaceAttribute(const std::string &name, IntFaceHandle &handle);
    bool getVertexAttribute(const std::string &name, UCharVertexHandle &handle);
    bool getVertexAttribute(const std::string &name, IntVertexHandle &handle);
    bool getFaceAttribute(const std::string &name, UCharFaceHandle &handle);
    bool getFaceAttribute(const std::string &name, IntFaceHandle &handle);
    bool isDefineVertexAttribute(const std::string &name) const;
    bool isDefineFaceAttribute(const std::string &name) const;
    void deleteVertexAttribute(const std::string &name);
    void deleteFaceAttribute(const std::string &name);
    AttribList &getVertexAttribList();
    AttribList &getFaceAttribList();
    void setVertexAttributeValue(UCharVertexHandle &handle, unsigned char value);
    void setVertexAttributeValue(IntVertexHandle &handle, int value);
    void setFaceAttributeValue(UCharFaceHandle &handle, unsigned char value);
    void setFaceAttributeValue(IntFaceHandle &handle, int value);
    void setVertexAttributeNewValue(UCharVertexHandle &handle, unsigned char value);
    void setVertexAttributeNewValue(IntVertexHandle &handle, int value);
    void setFaceAttributeNewValue(UCharFaceHandle &handle, unsigned char value);
    void setFaceAttributeNewValue(IntFaceHandle &handle, int value);
    void copyAttribute(Mesh &source);

    // ---- colour, opacity, material ----
    void setColor(const std::vector<TVertex *> &vertices, const Color4<float> &color);
    void setVertexColor(TVertex &v, const Color4<float> &color);
    void setVertexColor(int index, const Color4<float> &color);
    void setVertexDeleteRender(bool on);
    void setFaceDeleteRender(bool on);
    bool getFaceDeleteRender() const;
    bool getVertexDeleteRender() const;
    void setFeatureAngle(float degrees);

    // ---- traversals ----
    static void traverseAllVerties(Mesh *mesh, VertexFunctor &functor);
    static void traverseAllFaces(Mesh *mesh, FaceFunctor &functor);
    static void traverseAllEdges(Mesh *mesh, EdgeFunctor &functor);
    static void traverseEdgesFromSelectedFaces(Mesh *mesh, EdgeFunctor &functor);
    static void traverseOneRingFace(TVertex *vertex, FaceFunctor &functor);
    static void traverseOneRingVertex(TVertex *vertex, VertexFunctor &functor);

    // ---- edge tables ----
    int computeEdge(bool rebuild);
    int computeHalfEdge(bool rebuild);
    PosMap &edges();
    EdgeInfoSet &edgesInfo();
    PosMap &halfEdgeMap();
    int isEdge(int a, int b);
    int addEdge(int a, int b);
    bool isNeighbors(TVertex *a, TVertex *b);
    face::Pos<TFace> getEdgePos(int id);
    EdgeInfo getEdgeInfo(int id);
    bool getEdgeVertices(const int &id, int &a, int &b);
    void getEdgeFaces(const int &id, int &f0, int &f1);

    // ---- adjacency queries ----
    face::Pos<TFace> findEdge(TVertex *a, TVertex *b);
    int getRingVertex(TVertex *v, std::vector<int> &list);
    int getRingVertex(TVertex *v, std::vector<TVertex *> &list);
    int getRingVertex(int index, std::vector<int> &list);
    int getRingVertex(int index, std::vector<TVertex *> &list);
    int getVertexDegree(TVertex *v);
    int getRingFace(TVertex *v, std::vector<int> &list);
    int getRingFace(TVertex *v, std::vector<TFace *> &list);
    int getRingFace(int index, std::vector<int> &list);
    int getRingFace(int index, std::vector<TFace *> &list);
    int getRingFace(TFace *f, std::vector<TFace *> &list);
    int getVertexNeighbourEdges(const int &index, std::vector<int> &list);
    int getVertexNeighbourFaces(const int &index, std::vector<int> &list);
    int getBoundaryVertexCount();
    int getBoundaryVertexList(std::vector<int> &list);
    int getBoundaryVertexList(std::vector<TVertex *> &list);
    int getBoundaryVertexList(std::vector<Point3<float>> &list);
    int getBoundaryVertexList(TVertex *v, std::vector<TVertex *> &list);
    int findBoundaryVertexList(std::vector<int> &list);

    // ---- element accessors, orientation ----
    TFace *getFace(int i);
    TVertex *getVertex(int i);
    void getFaceBound(int i, double out[6]);
    float getFeatuerAngle() const;
    const std::map<int, std::vector<Point3<float>>> &getSplitNormalsMap() const;
    void forceNormalConsistence();

    // ---- merging and clean-up ----
    int mergeDuplicateVertex();
    int mergeCloseVertices(float radius);
    int removeDuplicateVertex(const std::function<void(Mesh *)> &callback, bool update);
    int removeDuplicateFace(bool update);
    int removeDegenerateFace();
    int removeDegenerateVertex();
    int removeZeroFace();
    int removeNonManifoldFace();
    int removeNonManifoldVertex();
    int removeUnreferencedVertex();

private:
    void applyColor(const Color4<float> &color);
    template <typename H, typename T>
    bool createAttribute(bool vertex, const std::string &name, H &handle, AttributeType type);
    template <typename H>
    bool findAttribute(bool vertex, const std::string &name, H &handle);
    void resetHighest();
    void clearEdgeTables();
    void afterVertexMove(const PointerUpdater<TVertex *> &pu);
    void afterFaceMove(const PointerUpdater<TFace *> &pu);
    template <class Container, class Make, class Add>
    typename Container::iterator buildElements(Container &c, size_t count, Make &make, Add add, bool vertices);
    template <class Container, class MakeChunk, class Add>
    typename Container::iterator buildElementsInChunks(Container &c, size_t count, size_t chunk, MakeChunk &make,
                                                       Add add, bool vertices);
    void beforeBulkGrowth();
    void afterBulkGrowth(bool vertices, size_t count);

    std::shared_ptr<PImpl> d;
    friend class MeshAppend;
};

template <class Make>
Mesh::VertexIterator Mesh::buildVertices(size_t count, Make make)
{
    return buildElements(vert, count, make, [this](size_t n) { return addVertex(int(n)); }, true);
}

template <class Make>
Mesh::FaceIterator Mesh::buildFaces(size_t count, Make make)
{
    return buildElements(face, count, make, [this](size_t n) { return addFace(int(n)); }, false);
}

template <class Container, class Make, class Add>
typename Container::iterator Mesh::buildElements(Container &c, size_t count, Make &make, Add add, bool vertices)
{
    if (count == 0)
        return c.end();
    if (!c.empty()) {
        auto it = add(count);
        for (size_t i = 0; i < count; ++i)
            make(*(it + long(i)), i);
        return it;
    }
    // Nothing points into an empty container: it may move while it grows.
    beforeBulkGrowth();
    c.appendMade(count, make);
    afterBulkGrowth(vertices, count);
    return c.begin();
}

template <class MakeChunk>
Mesh::VertexIterator Mesh::buildVerticesInChunks(size_t count, size_t chunk, MakeChunk make)
{
    return buildElementsInChunks(vert, count, chunk, make, [this](size_t n) { return addVertex(int(n)); }, true);
}

template <class MakeChunk>
Mesh::FaceIterator Mesh::buildFacesInChunks(size_t count, size_t chunk, MakeChunk make)
{
    return buildElementsInChunks(face, count, chunk, make, [this](size_t n) { return addFace(int(n)); }, false);
}

template <class Container, class MakeChunk, class Add>
typename Container::iterator Mesh::buildElementsInChunks(Container &c, size_t count, size_t chunk, MakeChunk &make,
                                                         Add add, bool vertices)
{
    if (count == 0)
        return c.end();
    if (!c.empty()) {
        auto it = add(count);
        auto *first = &*it;
        forEachChunk(count, chunk, [&](size_t begin, size_t end) { make(first, begin, end); });
        return it;
    }
    beforeBulkGrowth();
    c.appendMadeInChunks(count, chunk, make);
    afterBulkGrowth(vertices, count);
    return c.begin();
}

// Prepares the remap table of a coming vertex compaction: the rank of each live vertex.
ZY_RENDER_EXPORT void GetVertexIndexAfterDeleteVertex(Mesh &mesh, PointerUpdater<TVertex *> &updater);

} // namespace core
