/*
 * Keeps the split of a mesh into spaces, meaning sets of faces usually bounded by a sphere, in one
 * process-wide table, and tells consumers which spaces to rebuild after an edit. The creating
 * calls fill a fresh map, register it under the mesh's bridge id and then announce it through mesh
 * parameters. Later edits come in as face or vertex sets; they set flags in the affected records
 * first and then write a code on the mesh. The core::Mesh and core::CTriMesh forms share the
 * marking code and differ in how they read faces. Table, generation counter and service instance
 * are guarded by one mutex.
 */
#include "spatial/SpacePartition.h"
#include "geometry/SphereGeometry.h"
#include "meshproc/MeshPartition.h"
#include "mesh/CTriMesh.h"
#include "mesh/Mesh.h"
#include "renderers/DrawableRender.h"
#include "scene/Node.h"
#include "spatial/KdTreeSpace.h"
#include <QElapsedTimer>
#include <QMutex>
#include <QMutexLocker>
#include <cmath>
#include <limits>

namespace {

// A map together with the number it was registered under; both are replaced in one assignment, so
// a reader under the lock cannot pair a new map with an old number.
struct SpaceTableEntry
{
    std::shared_ptr<SpaceMap> map;
    std::uint64_t generation = 0;
};

// Guards the table, the generation counter and the instance slot. The mutex is not recursive, so
// code that holds it must not call FindSpaceMap, SpaceMapGeneration, SetSpaceMap, GetInstance or
// RegisterInstance. Being a function-local static, it is constructed on first use and so is ready
// even during static initialisation.
QMutex &spaceTableMutex()
{
    static QMutex mutex;
    return mutex;
}

std::map<QString, SpaceTableEntry> &spaceTable()
{
    static std::map<QString, SpaceTableEntry> maps;
    return maps;
}

// Counts registrations over all bridge ids. It is incremented before use, so the first map gets 1
// and 0 stays free to mean "no map". An id that is removed and registered again gets a new number
// rather than its old one.
std::uint64_t g_spaceGeneration = 0;

std::shared_ptr<ISpacePartition> &spaceInstanceSlot()
{
    static std::shared_ptr<ISpacePartition> instance;
    return instance;
}

QString spaceBridgeKey(core::Mesh *mesh)
{
    return mesh->value("BridgeId").toString();
}

// Creating spaces needs an id of at least 1, while the lookups only need the value to exist.
bool spaceHasBridge(core::Mesh *mesh)
{
    return mesh && mesh->exist("BridgeId") && mesh->valueInt("BridgeId") >= 1;
}

// Returned by value so that constData() stays valid until the end of the qDebug statement that
// uses it.
QByteArray spaceMeshName(core::Mesh *mesh)
{
    return mesh->getName().toUtf8();
}

// The mean of the corners; false for a face with an unset corner.
bool spaceFaceCentroid(core::Mesh &mesh, size_t f, core::Point3<float> &c)
{
    const core::TFace &face = mesh.face[f];
    if (!face.V(0) || !face.V(1) || !face.V(2))
        return false;
    // Corners (0,0,0), (3,0,0) and (0,3,0) give (1,1,0). On a false return c is left as it was.
    c = (face.P(0) + face.P(1) + face.P(2)) / 3.0f;
    return true;
}

void setSpaceDirtyKeys(core::Drawable *mesh, int code)
{
    for (const char *key : {"__DirtySpaceKdTree__", "__DirtySpaceObbTree__", "__DirtySpaceRender__",
                            "__DirtySpaceDepthMap__"})
        mesh->addPara(key, code);
}

// Sets the record's five flags. The normal split has no counterpart among the keys of
// setSpaceDirtyKeys, so its flag is the only signal for it.
void markSpaceRecordDirty(SpaceInfo &space)
{
    space.renderDirty = true;
    space.kdTreeDirty = true;
    space.obbTreeDirty = true;
    space.depthMapDirty = true;
    space.normalSplitDirty = true;
}

using SpaceFaceCentroids = std::vector<std::pair<int, core::Point3<float>>>;

// Marks the spaces that hold a modified face and puts each added face into the spaces whose
// sphere holds its centroid; a filled vertex set takes the added face's corners, which
// cornersOf(face, set) inserts. True when a space was touched.
template <class CornersOf>
bool markChangedSpaces(SpaceMap &map, const SpaceFaceCentroids &added, const SpaceFaceCentroids &modified,
                       CornersOf cornersOf)
{
    bool touched = false;
    for (auto &entry : map) {
        if (!entry.second)
            continue;
        SpaceInfo &space = *entry.second;
        // A face may lie in several overlapping spaces, and each of them is marked. The radius
        // only grows: with radius 2, a centroid moved to distance 2.5 makes it 2.5, and moving
        // back to distance 1 leaves it there.
        for (const auto &fc : modified) {
            if (!space.faceSet.count(fc.first))
                continue;
            touched = true;
            space.radius = std::max(space.radius, (fc.second - space.center).norm());
            markSpaceRecordDirty(space);
        }
        // Runs after the modified faces, so added faces are tested against the already widened
        // sphere. An added face can join several spaces, or none if its centroid is outside all
        // spheres.
        for (const auto &fc : added) {
            if (!space.inSphere(fc.second))
                continue;
            touched = true;
            space.faceSet.insert(fc.first);
            // An empty vertex set means that no builder has filled it yet. Putting just these
            // corners in would make it look filled, and the builder would then skip collecting the
            // corners of the other faces.
            if (!space.vertexSet.empty())
                cornersOf(fc.first, space.vertexSet);
            markSpaceRecordDirty(space);
        }
        if (space.renderDirty)
            qDebug("    Dirty.Id=%d, After.FaceSet=%d", space.id, int(space.faceSet.size()));
    }
    return touched;
}

// Sets the use keys and code 1, redraws and has the intersection index made for the new map.
void announceNewSpaces(core::Mesh *mesh, const std::shared_ptr<SpaceMap> &map)
{
    for (const char *key : {"__UseKdTreeSpace__", "__UseObbTreeSpace__", "__UseRenderSpace__",
                            "__UseDepthMapSpace__"})
        mesh->addPara(key, true);
    setSpaceDirtyKeys(mesh, 1);
    if (auto render = mesh->render())
        render->dirtyRender();
    if (std::shared_ptr<ITree> current = mesh->tree()) {
        // An index of spaces that has no map yet takes the new one. Any other index, including one
        // still bound to an earlier map, is removed, because it was made for a different set of
        // faces.
        auto spaces = std::dynamic_pointer_cast<KdTreeSpace>(current);
        if (spaces && !spaces->spaceMap())
            spaces->setSpaceMap(map);
        else
            mesh->removeTree(-1);
    }
    mesh->dirtyTree(false);
}

// Treats an empty map like a missing one, so callers need a single test. A null mesh is accepted
// too, since FindSpaceMap answers null for it.
std::shared_ptr<SpaceMap> spaceMapWithSpaces(core::Mesh *mesh)
{
    std::shared_ptr<SpaceMap> map = SpacePartition::FindSpaceMap(mesh);
    return map && !map->empty() ? map : nullptr;
}

} // namespace

// Compares squares to save the root. The sign test is needed because squaring would hide it: a
// radius of -1 would otherwise accept points up to distance 1. A point exactly on the sphere
// counts as inside.
bool SpaceInfo::inSphere(const core::Point3<float> &p) const
{
    return radius >= 0 && radius * radius >= (p - center).squaredNorm();
}

std::shared_ptr<SpaceMap> SpacePartition::FindSpaceMap(core::Mesh *mesh)
{
    if (!mesh || !mesh->exist("BridgeId"))
        return nullptr;
    const QString id = spaceBridgeKey(mesh);
    QMutexLocker lock(&spaceTableMutex());
    auto it = spaceTable().find(id);
    // The returned copy shares ownership, so the map stays alive for the caller even if
    // SetSpaceMap replaces the entry after the lock is released.
    return it == spaceTable().end() ? nullptr : it->second.map;
}

// Returns 0 when the mesh has no bridge id or no map. A consumer remembers the number it built
// from and compares it with the current one.
std::uint64_t SpacePartition::SpaceMapGeneration(core::Mesh *mesh)
{
    if (!mesh || !mesh->exist("BridgeId"))
        return 0;
    const QString id = spaceBridgeKey(mesh);
    QMutexLocker lock(&spaceTableMutex());
    auto it = spaceTable().find(id);
    return it == spaceTable().end() ? 0 : it->second.generation;
}

void SpacePartition::SetSpaceMap(const QString &bridgeId, const std::shared_ptr<SpaceMap> &map)
{
    QMutexLocker lock(&spaceTableMutex());
    if (map)
        spaceTable()[bridgeId] = {map, ++g_spaceGeneration};
    else
        spaceTable().erase(bridgeId);
}

// The refusing checks come before anything is registered. Each child then yields a sphere, the
// spheres collect the faces of the parent mesh, and faces left over go to the space with the
// nearest centre, so that every face with a centroid ends up in at least one space.
std::shared_ptr<SpaceMap> SpacePartition::CreateSpace(core::Mesh *mesh, const std::vector<SpaceChildMeshInfo> &children,
                                                      float scale, core::Node *node)
{
    if (children.empty() || !spaceHasBridge(mesh))
        return nullptr;
    // Checked before the old map goes, so that a refused call leaves it and its users alone.
    if (children.size() < 2)
        return nullptr;
    // Holds the child meshes for the rest of the call. A single child that is not a mesh refuses
    // the whole call.
    std::vector<std::shared_ptr<core::Mesh>> childMeshes;
    for (const SpaceChildMeshInfo &child : children) {
        std::shared_ptr<core::Mesh> m = child.drawable ? child.drawable->asMesh() : nullptr;
        if (!m)
            return nullptr;
        childMeshes.push_back(m);
    }
    QElapsedTimer timer;
    timer.start();
    mesh->dirtyNormalSplit();
    auto map = std::make_shared<SpaceMap>();
    std::vector<core::Point3<float>> centroids(mesh->face.size());
    std::vector<char> hasCentroid(mesh->face.size(), 0);
    // A face with an unset corner keeps 0 here and is left out of both the sphere test and the
    // nearest-space step, since its centroid entry means nothing.
    for (size_t f = 0; f < mesh->face.size(); ++f)
        hasCentroid[f] = spaceFaceCentroid(*mesh, f, centroids[f]);
    for (size_t k = 0; k < children.size(); ++k) {
        core::Mesh &child = *childMeshes[k];
        auto space = std::make_shared<SpaceInfo>();
        space->id = int(k);
        space->sourceId = children[k].sourceId;
        space->mesh = mesh;
        space->sourceMesh = mesh;
        space->center = child.getMeshCenter();
        float radius = 0;
        for (size_t f = 0; f < child.face.size(); ++f) {
            core::Point3<float> c;
            if (spaceFaceCentroid(child, f, c))
                radius = std::max(radius, (c - space->center).norm());
        }
        // The sphere reaches the farthest face centroid of the child, not its farthest vertex, and
        // is then scaled: a distance of 2 with scale 1.1 gives 2.2. A child without usable faces
        // gets radius 0, which only takes centroids exactly at the centre.
        space->radius = radius * scale;
        // Tests the parent's faces, not the child's, so a face within two spheres is entered in
        // both spaces.
        for (size_t f = 0; f < centroids.size(); ++f)
            if (hasCentroid[f] && space->inSphere(centroids[f]))
                space->faceSet.insert(int(f));
        (*map)[int(k)] = space;
    }
    qDebug("SpacePartition, CreateSpace.Count=%d, Time=%f", int(map->size()), double(timer.elapsed()) / 1000.0);
    // Must precede CheckSpace, which finds the spaces through the table and not through an
    // argument.
    SetSpaceMap(spaceBridgeKey(mesh), map);

    std::unordered_set<int> missing;
    CheckSpace(mesh, missing, nullptr);
    for (int f : missing) {
        if (!hasCentroid[size_t(f)])
            continue;
        SpaceInfo *nearest = nullptr;
        float best = std::numeric_limits<float>::infinity();
        for (auto &entry : *map) {
            const float d = (centroids[size_t(f)] - entry.second->center).norm();
            // The distance to the centre decides, not to the sphere's surface, so radii that grow
            // during the loop do not affect later choices. On a tie the space with the lower key
            // stays.
            if (!nearest || d < best) {
                nearest = entry.second.get();
                best = d;
            }
        }
        nearest->faceSet.insert(f);
        // Widens the sphere to include the adopted face: radius 2.2 and distance 3 give 3. Later
        // position tests then agree with the face set.
        nearest->radius = std::max(nearest->radius, best);
    }
    // Drawn last so that the spheres show the final radii.
    if (node) {
        for (auto &entry : *map) {
            auto sphere = std::make_shared<core::SphereGeometry>(entry.second->center, entry.second->radius, 1.0f);
            sphere->setColor(core::Color4<float>(128 / 255.0f, 128 / 255.0f, 1.0f, 1.0f));
            sphere->setOpacity(0.3f);
            sphere->toggleBlend(true);
            node->addDrawable(sphere, 1);
        }
    }
    announceNewSpaces(mesh, map);
    return map;
}

// Partitions a point cloud of face centroids and turns each nonzero label into a space. These
// spaces get no sphere here: the radius keeps its default of -1, so inSphere refuses every point,
// and membership comes from the labels alone.
std::shared_ptr<SpaceMap> SpacePartition::CreateSpaceAuto(core::Mesh *mesh, unsigned int partCount)
{
    if (!spaceHasBridge(mesh))
        return nullptr;
    QElapsedTimer timer;
    timer.start();
    auto points = std::make_shared<core::Mesh>();
    // Has one entry per face, even for a face without a centroid, so that point i stands for face
    // i and the labels can be read by face index.
    std::vector<core::Point3<float>> centroids(mesh->face.size());
    for (size_t f = 0; f < mesh->face.size(); ++f)
        spaceFaceCentroid(*mesh, f, centroids[f]);
    if (!centroids.empty())
        points->addVertex(centroids);
    MeshPartition partition(points, nullptr);
    std::map<int, int> parts;
    core::Mesh::UCharVertexHandle labels;
    // Checked before the old map goes, so that a refused call leaves it and its users alone.
    if (!partition.partition(parts, partCount, 0.0f, true) || !points->getVertexAttribute("PARTITION", labels) ||
        !labels.isValid())
        return nullptr;
    auto map = std::make_shared<SpaceMap>();
    std::set<int> used;
    for (size_t f = 0; f < mesh->face.size(); ++f)
        used.insert(int(labels[f]));
    for (int label : used) {
        if (label == 0)
            continue; // outside every part
        auto space = std::make_shared<SpaceInfo>();
        space->id = label;
        space->sourceId = label;
        space->mesh = mesh;
        space->sourceMesh = mesh;
        (*map)[label] = space;
    }
    // Label 0 must be skipped here as well: it has no entry, so operator[] would insert a null
    // space and the access would dereference it.
    for (size_t f = 0; f < mesh->face.size(); ++f)
        if (labels[f] != 0)
            (*map)[int(labels[f])]->faceSet.insert(int(f));
    // Registered before it is announced, so a consumer that reacts to the keys by looking up the
    // map finds the new one.
    SetSpaceMap(spaceBridgeKey(mesh), map);
    announceNewSpaces(mesh, map);
    qDebug("CreateSpaceAuto, PartCount=%d, Time=%f", int(partCount), double(timer.elapsed()) / 1000.0);
    return map;
}

// Without spaces the result is 0 and the set stays as passed in, so 0 alone does not tell "no
// spaces" from "every face is held".
int SpacePartition::CheckSpace(core::Mesh *mesh, std::unordered_set<int> &faces, core::Node *node)
{
    std::shared_ptr<SpaceMap> map = spaceMapWithSpaces(mesh);
    if (!map)
        return 0;
    faces.clear();
    for (size_t f = 0; f < mesh->face.size(); ++f) {
        bool held = false;
        for (auto &entry : *map)
            if (entry.second->faceSet.count(int(f))) {
                held = true;
                break;
            }
        if (!held)
            faces.insert(int(f));
    }
    qDebug("CheckSpace, FaceSet=%d", int(faces.size()));
    if (node) {
        for (int f : faces) {
            core::Point3<float> c;
            // A face with an unset corner has no place to draw a marker, but it still counts in
            // the result.
            if (!spaceFaceCentroid(*mesh, size_t(f), c))
                continue;
            auto sphere = std::make_shared<core::SphereGeometry>(c, 0.02f, 1.0f);
            sphere->setColor(core::Color4<float>(0, 0, 1.0f, 1.0f));
            node->addDrawable(sphere, 1);
        }
    }
    return int(faces.size());
}

void SpacePartition::DirtySpaceMap(core::Mesh *mesh)
{
    std::shared_ptr<SpaceMap> map = spaceMapWithSpaces(mesh);
    if (!map)
        return;
    qDebug("\nDirtySpaceMap=Update=%s, SpaceMap.Size=%d", spaceMeshName(mesh).constData(), int(map->size()));
    for (auto &entry : *map) {
        markSpaceRecordDirty(*entry.second);
        qDebug("    ID=%d, FaceSet.Count=%d", entry.second->id, int(entry.second->faceSet.size()));
    }
    setSpaceDirtyKeys(mesh, 2);
}

// Only the touched spaces are flagged, and the mesh keys are written only when at least one was
// touched, so an edit outside all spaces starts no rebuild.
void SpacePartition::DirtySpaceMap(core::Mesh *mesh, const std::unordered_set<int> &added,
                                   const std::unordered_set<int> &modified)
{
    std::shared_ptr<SpaceMap> map = spaceMapWithSpaces(mesh);
    if (!map)
        return;
    qDebug("DirtySpaceMap=%s, Add=%d, Modified=%d", spaceMeshName(mesh).constData(), int(added.size()),
           int(modified.size()));
    if (added.empty() && modified.empty()) {
        qDebug("    Return, FaceSet.Empty");
        return;
    }
    auto centroidsOf = [mesh](const std::unordered_set<int> &set) {
        std::vector<std::pair<int, core::Point3<float>>> out;
        for (int f : set) {
            core::Point3<float> c;
            // Drops indices out of range and faces with an unset corner. The corner reader below
            // relies on this, as it dereferences the vertex pointers without a test.
            if (f >= 0 && size_t(f) < mesh->face.size() && spaceFaceCentroid(*mesh, size_t(f), c))
                out.emplace_back(f, c);
        }
        return out;
    };
    const auto corners = [mesh](int f, std::set<int> &vertices) {
        const core::TFace &face = mesh->face[size_t(f)];
        for (int j = 0; j < 3; ++j)
            vertices.insert(int(face.V(j)->Index()));
    };
    if (markChangedSpaces(*map, centroidsOf(added), centroidsOf(modified), corners))
        setSpaceDirtyKeys(mesh, 3);
}

void SpacePartition::DirtySpaceMapRender(SpaceInfo *space)
{
    if (!space)
        return;
    space->renderDirty = true;
    if (space->mesh)
        space->mesh->addPara("__DirtySpaceRender__", 3);
}

// Marks drawing only; the flags of the trees and the depth map stay as they are. A vertex belongs
// to a space by its position in the sphere, not through vertexSet, which may still be empty.
// Spaces without a sphere are therefore not reached by this form.
void SpacePartition::DirtySpaceMapRender(core::Mesh *mesh, const std::set<int> &vertices)
{
    if (vertices.empty())
        return;
    std::shared_ptr<SpaceMap> map = spaceMapWithSpaces(mesh);
    if (!map)
        return;
    qDebug("DirtySpaceMapRender, Name=%s, VertexSet=%d", spaceMeshName(mesh).constData(), int(vertices.size()));
    bool touched = false;
    for (auto &entry : *map) {
        SpaceInfo &space = *entry.second;
        for (int v : vertices) {
            core::TVertex *vertex = v >= 0 && size_t(v) < mesh->vert.size() ? mesh->getVertex(v) : nullptr;
            if (vertex && space.inSphere(vertex->P())) {
                touched = true;
                space.renderDirty = true;
            }
        }
        if (space.renderDirty)
            qDebug("    Dirty.Id=%d, Need.DirtyRender", space.id);
    }
    if (touched)
        mesh->addPara("__DirtySpaceRender__", 3);
}

// Does nothing while the mesh has no renderer, as there is no drawing to refresh. The caller's
// name only goes to the log.
void SpacePartition::DirtySpaceMapRender(core::Mesh *mesh, const QString &caller)
{
    std::shared_ptr<SpaceMap> map = spaceMapWithSpaces(mesh);
    if (!map || !mesh->render())
        return;
    qDebug("DirtySpaceMapRender, Global=%s, Prev=%s", spaceMeshName(mesh).constData(), caller.toUtf8().constData());
    for (auto &entry : *map)
        entry.second->renderDirty = true;
    mesh->addPara("__DirtySpaceRender__", 3);
}

// ---------------------------------------------------------------- ISpacePartition

ISpacePartition::ISpacePartition(const ISpacePartition &other)
    : std::enable_shared_from_this<ISpacePartition>(), m_spaceMaps(other.m_spaceMaps)
{
}

// Copies pointers, so both objects then share the same SpaceMap records. The
// enable_shared_from_this base is left alone, since ownership belongs to each object and not to
// its value.
ISpacePartition &ISpacePartition::operator=(const ISpacePartition &other)
{
    m_spaceMaps = other.m_spaceMaps;
    return *this;
}

ISpacePartition::~ISpacePartition() = default;

std::shared_ptr<SpaceMap> ISpacePartition::CreateSpace(core::CTriMesh *, const std::vector<SpaceChildMeshInfo> &,
                                                       float, core::Node *)
{
    return nullptr;
}

// The base answers -1, which differs from the 0 that the core::Mesh form gives when nothing is
// missing.
int ISpacePartition::CheckSpace(core::CTriMesh *, std::unordered_set<int> &, core::Node *)
{
    return -1;
}

// While this answers null, both DirtySpaceMap forms below return early; a derived class makes them
// work by overriding this method alone.
std::shared_ptr<SpaceMap> ISpacePartition::FindSpaceMap(core::CTriMesh *)
{
    return nullptr;
}

void ISpacePartition::DirtySpaceMap(core::CTriMesh *mesh)
{
    std::shared_ptr<SpaceMap> map = mesh ? FindSpaceMap(mesh) : nullptr;
    if (!map || map->empty())
        return;
    for (auto &entry : *map)
        if (entry.second)
            markSpaceRecordDirty(*entry.second);
    setSpaceDirtyKeys(mesh, 2);
}

void ISpacePartition::DirtySpaceMap(core::CTriMesh *mesh, const std::unordered_set<int> &added,
                                    const std::unordered_set<int> &modified)
{
    std::shared_ptr<SpaceMap> map = mesh ? FindSpaceMap(mesh) : nullptr;
    if (!map || map->empty() || (added.empty() && modified.empty()))
        return;
    // OpenMesh keeps deleted faces in its arrays until garbage collection, so an index in range
    // may still be dead. The status may be read only if the mesh carries it, hence the order of
    // the tests.
    const auto live = [mesh](int f) {
        return f >= 0 && size_t(f) < mesh->n_faces() &&
               !(mesh->has_face_status() && mesh->status(OpenMesh::FaceHandle(f)).deleted());
    };
    const auto centroidsOf = [mesh, &live](const std::unordered_set<int> &set) {
        SpaceFaceCentroids out;
        for (int f : set) {
            if (!live(f))
                continue;
            // Adds a third of each corner, which is the mean because the faces of this mesh type
            // have exactly three.
            core::Point3<float> c(0, 0, 0);
            for (auto v : mesh->fv_range(OpenMesh::FaceHandle(f))) {
                const auto &p = mesh->point(v);
                c += core::Point3<float>(p[0], p[1], p[2]) / 3.0f;
            }
            out.emplace_back(f, c);
        }
        return out;
    };
    const auto corners = [mesh](int f, std::set<int> &vertices) {
        for (auto v : mesh->fv_range(OpenMesh::FaceHandle(f)))
            vertices.insert(v.idx());
    };
    if (markChangedSpaces(*map, centroidsOf(added), centroidsOf(modified), corners))
        setSpaceDirtyKeys(mesh, 3);
}

void ISpacePartition::DirtySpaceMapRender(core::CTriMesh *, const QString &) {}

void ISpacePartition::DirtySpaceMapRender(SpaceInfo *) {}

void ISpacePartition::DirtySpaceMapRender(core::CTriMesh *, const std::set<int> &) {}

// Copies the pointer under the lock, so the caller's instance survives a later RegisterInstance.
std::shared_ptr<ISpacePartition> ISpacePartition::GetInstance()
{
    QMutexLocker lock(&spaceTableMutex());
    return spaceInstanceSlot();
}

void ISpacePartition::RegisterInstance(std::shared_ptr<ISpacePartition> instance)
{
    // Declared outside the locked block so that the old instance is released after the mutex. Its
    // destructor may be arbitrary derived code, and a call from there into this table would
    // deadlock on the held mutex.
    std::shared_ptr<ISpacePartition> previous;
    {
        QMutexLocker lock(&spaceTableMutex());
        previous = std::move(spaceInstanceSlot());
        spaceInstanceSlot() = std::move(instance);
    }
}
