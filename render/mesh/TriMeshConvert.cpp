// The two conversions between core::Mesh and core::CTriMesh; each builds a new mesh and leaves
// its source as it was.
#include "foundation/ProgramFolder.h"
#include "mesh/CTriMesh.h"
#include "mesh/Mesh.h"
#include "mesh/TriAttribute.h"
#include "mesh/UMFile.h"
#include <QDateTime>
#include <QDir>
#include <QtDebug>
#include <map>

namespace core {

namespace {

// One named attribute crossing: the source's values and the target's.
template <typename MeshHandle>
struct Crossing
{
    // Handle of the attribute on the core::Mesh side, read or written by element index.
    MeshHandle mesh;
    // Access to the property of the same name on the CTriMesh side. It fetches the array start
    // anew on each access, so it stays usable while elements are being added.
    TriPropertyBytes tri;
};

// The crossings of one element kind, split by value type so that the copy loops need no type test
// per element.
template <typename UCharH, typename IntH>
struct Crossings
{
    std::vector<Crossing<UCharH>> bytes;
    std::vector<Crossing<IntH>> ints;
};

using VertexCrossings = Crossings<Mesh::UCharVertexHandle, Mesh::IntVertexHandle>;
using FaceCrossings = Crossings<Mesh::UCharFaceHandle, Mesh::IntFaceHandle>;

// Pairs one source attribute with a target property. TriHandle is named by the caller, since it
// picks the createAttribute overload and appears in no parameter.
template <typename TriHandle, typename MeshHandle, typename Get, typename Slot>
void crossOne(const std::string &name, TriMeshF *target, std::vector<Crossing<MeshHandle>> &out, Get get,
              Slot props)
{
    Crossing<MeshHandle> c;
    get(name, c.mesh);
    TriHandle h;
    TriAttribute::createAttribute(target, name, h);
    // The slot from the handle leads to the property object itself. props asks for the list's
    // begin at every call, because adding a property can move that list.
    c.tri = TriPropertyBytes(props(h.idx()));
    if (c.mesh.isValid())
        out.push_back(c);
}

// Walks a core::Mesh registry in name order; a target property is added even when the source
// lacks the attribute.
template <typename TriUChar, typename TriInt, typename C, typename Get, typename Slot>
void crossRegistry(const Mesh::AttribList &registry, TriMeshF *target, C &out, Get get, Slot props)
{
    // A registry entry of a type other than these two is passed over and gets no target property.
    for (const auto &entry : registry) {
        if (entry.second == Mesh::AttributeUChar)
            crossOne<TriUChar>(entry.first, target, out.bytes, get, props);
        else if (entry.second == Mesh::AttributeInt)
            crossOne<TriInt>(entry.first, target, out.ints, get, props);
    }
}

// Writes the values of source element from to target element to. The target element must already
// exist, since its slot in the property array is written directly.
template <typename C>
void copyToTri(C &crossings, size_t from, size_t to)
{
    for (auto &c : crossings.bytes)
        if (c.tri.isValid())
            c.tri.setByte(to, c.mesh[from]);
    for (auto &c : crossings.ints)
        if (c.tri.isValid())
            c.tri.setInt(to, c.mesh[from]);
}

// The reverse of copyToTri. No validity test is needed for the tri side, because crossProperties
// drops invalid accessors before they get into the lists.
template <typename C>
void copyFromTri(C &crossings, size_t from, size_t to)
{
    for (auto &c : crossings.bytes)
        c.mesh[to] = c.tri.byteAt(from);
    for (auto &c : crossings.ints)
        c.mesh[to] = c.tri.intAt(from);
}

// Reports a conversion that lost faces and keeps its source for a look: a .um file in temp/.
void saveLossDiagnostic(Mesh &source, size_t targetFaces)
{
    // The clock is read once, so that date and time in the file name belong to the same moment
    // even around midnight.
    const QDateTime now = QDateTime::currentDateTime();
    const QDate day = now.date();
    const QTime time = now.time();
    // Fields are padded with zeros to a fixed width, so month 3 prints as 03 and the names sort by
    // time. The minute is the finest part.
    const QString name = QString::asprintf("totrimesh_%4d%02d%02d%02d%02d.um", day.year(), day.month(), day.day(),
                                           time.hour(), time.minute());
    const QString folder = programPath("temp");
    // Creates the folder with its parents when needed; an existing folder is fine.
    QDir().mkpath(folder);
    const QString path = QDir::toNativeSeparators(QDir(folder).filePath(name));
    SaveUM(path.toUtf8().constData(), &source, nullptr);
    qWarning("Mesh::toMesh=Warning[%d, %d], Save-->%s", int(targetFaces), source.numFace(),
             path.toUtf8().constData());
}

// Names that do not cross as custom attributes. Unlike the face test below, this is an exact list:
// another name starting with "v:" goes on to the element size check.
bool isStandardVertexProperty(const std::string &name)
{
    return name == "v:points" || name == "v:status" || name == "v:normals" || name == "v:colors" ||
           name == "<vprop>";
}

// Skips each name whose second character is a colon, such as "f:status", and the connectivity
// entry. The length is tested first so that name[1] exists.
bool isStandardFaceProperty(const std::string &name)
{
    return (name.size() > 1 && name[1] == ':') || name == "<fprop>";
}

// Creates the core::Mesh attribute under the same name and files the pair in the list for its
// value type. Values follow later, once the elements exist.
template <typename MeshHandle, typename Create>
void addCrossing(const std::string &name, const TriPropertyBytes &bytes, std::vector<Crossing<MeshHandle>> &out,
                 Create create)
{
    Crossing<MeshHandle> c;
    c.tri = bytes;
    create(name, c.mesh);
    out.push_back(c);
}

// The custom properties of one element kind of a CTriMesh as core::Mesh attributes.
template <typename It, typename Skip, typename C, typename Create>
void crossProperties(It begin, It end, Skip skip, C &out, Create create)
{
    for (It it = begin; it != end; ++it) {
        OpenMesh::BaseProperty *p = *it;
        // OpenMesh leaves an empty slot in the list when a property is removed, hence the null
        // test.
        if (!p || skip(p->name()))
            continue;
        TriPropertyBytes bytes(p);
        if (!bytes.isValid())
            continue;
        // A valid accessor has one or four bytes per element, so whatever is not a byte is handled
        // as an int.
        if (bytes.elementSize() == 1)
            addCrossing(p->name(), bytes, out.bytes, create);
        else
            addCrossing(p->name(), bytes, out.ints, create);
    }
}

} // namespace

// Attributes are paired first, then vertices and faces are added one at a time with their values
// copied at once. The result is returned even when faces were lost.
std::shared_ptr<CTriMesh> Mesh::toMesh()
{
    auto target = std::make_shared<CTriMesh>();
    target->request_vertex_status();

    VertexCrossings vx;
    crossRegistry<TriAttribute::UCharVertexHandle, TriAttribute::IntVertexHandle>(
        getVertexAttribList(), target.get(), vx, [this](const std::string &n, auto &h) { getVertexAttribute(n, h); },
        [&target](int slot) { return *(target->vprops_begin() + slot); });
    FaceCrossings fx;
    crossRegistry<TriAttribute::UCharFaceHandle, TriAttribute::IntFaceHandle>(
        getFaceAttribList(), target.get(), fx, [this](const std::string &n, auto &h) { getFaceAttribute(n, h); },
        [&target](int slot) { return *(target->fprops_begin() + slot); });

    // Live elements only: deleted slots would come back as live geometry. Vertices are
    // renumbered densely through the map; a face on a deleted vertex is left out like a refused one.
    target->reserve(vert.size(), 3 * face.size(), face.size());
    // Source index to target handle. Handles start invalid and stay so for deleted vertices: with
    // vertex 1 of 0, 1, 2 deleted, 0 maps to 0 and 2 to 1, and a face using 1 is left out.
    std::vector<OpenMesh::VertexHandle> map(vert.size());
    for (size_t i = 0; i < vert.size(); ++i) {
        if (vert[i].IsD())
            continue;
        const Point3<float> &p = vert[i].P();
        map[i] = target->new_vertex(TriMeshF::Point(p[0], p[1], p[2]));
        copyToTri(vx, i, size_t(map[i].idx()));
    }
    for (size_t i = 0; i < face.size(); ++i) {
        const TFace &f = face[i];
        if (f.IsD())
            continue;
        OpenMesh::VertexHandle c[3];
        bool ok = true;
        for (int j = 0; j < 3; ++j) {
            // Once ok is false the later corners are not looked at, so a null corner pointer is
            // never followed.
            ok = ok && f.V(j);
            if (ok)
                c[j] = map[f.V(j)->Index()];
            ok = ok && c[j].is_valid();
        }
        // A triangle with a repeated corner breaks OpenMesh's half-edge links; it is refused too.
        if (!ok || c[0] == c[1] || c[1] == c[2] || c[0] == c[2])
            continue;
        // OpenMesh returns an invalid handle for a face that would make the mesh non-manifold.
        // Values go to the returned index, not to i: if face 0 is refused, face 1 becomes target
        // face 0.
        const OpenMesh::FaceHandle added = target->add_face(c[0], c[1], c[2]);
        if (added.is_valid())
            copyToTri(fx, i, size_t(added.idx()));
    }

    target->request_vertex_status();
    target->request_face_status();
    // The normal properties are requested before updateNormals, so that there is storage for its
    // results.
    target->request_vertex_normals();
    target->request_face_normals();
    target->request_vertex_colors();
    target->updateNormals();

    if (target->n_faces() != size_t(fn))
        saveLossDiagnostic(*this, target->n_faces());
    return target;
}

// Creates the attributes, collects live geometry in flat arrays, adds it in two calls, then copies
// the values by position and cleans up.
std::shared_ptr<Mesh> CTriMesh::toMesh()
{
    auto target = std::make_shared<Mesh>();
    target->Clear();

    VertexCrossings vx;
    crossProperties(vprops_begin(), vprops_end(), isStandardVertexProperty, vx,
                    [&target](const std::string &n, auto &h) { target->createVertexAttribute(n, h); });
    FaceCrossings fx;
    crossProperties(fprops_begin(), fprops_end(), isStandardFaceProperty, fx,
                    [&target](const std::string &n, auto &h) { target->createFaceAttribute(n, h); });

    // Live elements only, renumbered densely in index order.
    const bool vstatus = has_vertex_status(), fstatus = has_face_status();
    // map leads from old to new index and sourceVertex back. With vertex 1 of four deleted, map is
    // 0, -1, 1, 2 and sourceVertex is 0, 2, 3.
    std::vector<int> map(n_vertices(), -1);
    std::vector<Point3<float>> points;
    std::vector<int> sourceVertex;
    points.reserve(n_vertices());
    sourceVertex.reserve(n_vertices());
    for (auto v : all_vertices()) {
        if (vstatus && status(v).deleted())
            continue;
        map[size_t(v.idx())] = int(points.size());
        const Point &p = point(v);
        points.emplace_back(p[0], p[1], p[2]);
        sourceVertex.push_back(v.idx());
    }
    std::vector<int> corners;
    std::vector<int> sourceFace;
    corners.reserve(3 * n_faces());
    sourceFace.reserve(n_faces());
    for (auto f : all_faces()) {
        if (fstatus && status(f).deleted())
            continue;
        // Following the next links around the face keeps its winding. Three steps suffice because
        // the faces are triangles.
        const auto h0 = halfedge_handle(f), h1 = next_halfedge_handle(h0), h2 = next_halfedge_handle(h1);
        const int c[3] = {map[size_t(to_vertex_handle(h0).idx())], map[size_t(to_vertex_handle(h1).idx())],
                          map[size_t(to_vertex_handle(h2).idx())]};
        // A live face on a deleted vertex would come back as a stray triangle: left out.
        if (c[0] < 0 || c[1] < 0 || c[2] < 0)
            continue;
        // Three entries per face, in step with sourceFace: corners 3k to 3k + 2 belong to
        // sourceFace[k].
        corners.insert(corners.end(), c, c + 3);
        sourceFace.push_back(f.idx());
    }
    if (!points.empty())
        target->addVertex(points);
    if (!corners.empty())
        target->addFace(corners);
    // Must come after the elements are added and before the cleanup below, while position i in the
    // lists is still the target index.
    for (size_t i = 0; i < sourceVertex.size(); ++i)
        copyFromTri(vx, size_t(sourceVertex[i]), i);
    for (size_t i = 0; i < sourceFace.size(); ++i)
        copyFromTri(fx, size_t(sourceFace[i]), i);

    // Duplicate faces go last: two faces over coinciding vertices have the same corners only after
    // those vertices are merged.
    target->removeUnreferencedVertex();
    target->removeDuplicateVertex(nullptr, true);
    target->removeDuplicateFace(true);
    target->dirtyMesh(55);
    return target;
}

} // namespace core
