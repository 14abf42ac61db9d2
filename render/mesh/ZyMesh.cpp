/*
 * Holds a triangle mesh as index-linked arrays: vertices list their edges, edges name two end
 * vertices and up to two faces, and faces name three corners and three edges, with -1 marking an
 * empty face slot. Points enter through addV and triangles through addF, which creates edges on
 * demand and refuses input that would break the links. Neighbour queries walk these links,
 * appendMesh and the conversion from core::Mesh rebuild them through addV and addF, and
 * checkInvariants tests them. An element's id equals its array index, so removing or reordering
 * elements means renumbering the references to them. Bounds, tree and render state are refreshed
 * separately, through dirtyMesh.
 */
#include "mesh/ZyMesh.h"
#include "mesh/Mesh.h"
#include "mesh/ZyMeshNormalSplit.h"
#include "renderers/ZyMeshRender.h"
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <deque>

ZyMesh::ZyMesh()
{
    init();
}

// The bases are default-constructed rather than copied, so the new mesh gets its own render and
// normal-split helper from init and takes the geometry from other.
ZyMesh::ZyMesh(const ZyMesh &other) : core::Drawable(), ZyObject()
{
    init();
    copyMesh(other);
}

// Both helpers receive this object's address, so they belong to one mesh and must not be handed to
// another.
void ZyMesh::init()
{
    addPara("ClassName", QString("ZyMesh"));
    normalSplit = std::make_shared<ZyMeshNormalSplit>(this);
    auto render = std::make_shared<core::ZyMeshRender>();
    setRender(render);
    render->setDrawable(this);
}

ZyMesh &ZyMesh::operator=(const ZyMesh &other)
{
    copyMesh(other);
    return *this;
}

// Copies just the three arrays. They refer to each other by index, not by pointer, so the links
// hold in the copy as they stand. Bounds and render state are not refreshed here.
void ZyMesh::copyMesh(const ZyMesh &other)
{
    if (&other == this)
        return;
    vertices = other.vertices;
    edges = other.edges;
    faces = other.faces;
}

ZyMesh::~ZyMesh()
{
    // The helper was built with a pointer to this mesh, so the mesh's hold on it is dropped while
    // the arrays still have their contents.
    normalSplit.reset();
    faces.clear();
    edges.clear();
    vertices.clear();
}

// No equal point is searched for, so coincident points become separate vertices and triangles
// built on them share no edge.
int ZyMesh::addV(const core::Point3<float> &point)
{
    const int id = getVNum();
    vertices.emplace_back(point);
    vertices.back().id = id;
    return id;
}

bool ZyMesh::addV(const std::vector<core::Point3<float>> &points)
{
    vertices.reserve(vertices.size() + points.size());
    for (const auto &p : points)
        addV(p);
    return true;
}

// Appends an edge without links. The caller must set its ends and faces and list it at both
// vertices, as addF does. Growing the array may move it, so references to edges taken earlier must
// not be used afterwards.
int ZyMesh::newEdge()
{
    const int id = getENum();
    edges.emplace_back();
    edges.back().id = id;
    return id;
}

int ZyMesh::newFace()
{
    const int id = getFNum();
    faces.emplace_back();
    faces.back().id = id;
    return id;
}

// Returns the new face id, or -1 with the mesh unchanged, because both checks run before anything
// is written. Example on an empty mesh given four points: addF(0,1,2) makes edges 0 (0-1), 1 (1-2)
// and 2 (2-0); addF(2,1,3) then reuses edge 1, whose faces become 0 and 1, and adds edges 3 (1-3)
// and 4 (3-2).
int ZyMesh::addF(const int *corners)
{
    // Comparing each corner with the next, wrapping round, covers all three pairs.
    for (int i = 0; i < 3; ++i) {
        if (!isValidV(corners[i]) || corners[i] == corners[(i + 1) % 3])
            return -1;
    }
    // An edge has room for two faces, so a third triangle on it is refused. Winding is not
    // compared: neighbours that run through the edge in the same direction are accepted, and
    // adjustFaceNormal can turn them later.
    for (int i = 0; i < 3; ++i) {
        const int e = getCommonE(corners[i], corners[(i + 1) % 3]);
        if (e != -1 && edges[e].f[1] != -1)
            return -1;
    }
    // The id is fixed before the face exists so that the edges can name it; no other face may be
    // added until newFace below.
    const int t = getFNum();
    int sides[3];
    for (int i = 0; i < 3; ++i) {
        const int a = corners[i], b = corners[(i + 1) % 3];
        int e = getCommonE(a, b);
        if (e == -1) {
            e = newEdge();
            edges[e].set2V(a, b);
            edges[e].set2F(t, -1);
            vertices[a].addNbE(e);
            vertices[b].addNbE(e);
        } else if (edges[e].f[0] == -1) {
            edges[e].f[0] = t;
        } else {
            edges[e].f[1] = t;
        }
        sides[i] = e;
    }
    newFace();
    // Taken after newFace, since growing the array may move the faces.
    ZyFace &face = faces[t];
    face.set3V(corners[0], corners[1], corners[2]);
    face.set3E(sides[0], sides[1], sides[2]);
    calcFNorm(face);
    return t;
}

int ZyMesh::addF(int a, int b, int c)
{
    const int corners[3] = {a, b, c};
    return addF(corners);
}

// The corner order decides the side the normal points to. For (0,0,0), (1,0,0), (0,1,0) the sides
// are (1,0,0) and (-1,1,0), and their cross product is (0,0,1); swapping two corners gives
// (0,0,-1). The corners must be valid, as they are not checked here.
bool ZyMesh::calcFNorm(ZyFace &face)
{
    const core::Point3<float> &p0 = vertices[face.v[0]].p;
    const core::Point3<float> &p1 = vertices[face.v[1]].p;
    const core::Point3<float> &p2 = vertices[face.v[2]].p;
    face.norm = ((p1 - p0).cross(p2 - p1)).normalized();
    return true;
}

// Turns the listed faces to agree with their neighbours. Faces not listed are taken as correct and
// serve as starting points for a breadth-first walk across shared edges. A listed face that the
// walk reaches is settled once and then acts as a reference for its own neighbours; a connected
// piece made up of listed faces alone has no reference and stays as it is.
void ZyMesh::adjustFaceNormal(const std::vector<int> &faceIds)
{
    std::set<int> pending(faceIds.begin(), faceIds.end());
    const int count = getFNum();
    std::vector<bool> visited(size_t(count), false);
    for (int r = 0; r < count; ++r) {
        // A listed face cannot start a walk, because its own direction is still in question.
        if (pending.count(r) || visited[size_t(r)])
            continue;
        visited[size_t(r)] = true;
        std::deque<int> queue{r};
        while (!queue.empty()) {
            const int h = queue.front();
            queue.pop_front();
            for (int i = 0; i < 3; ++i) {
                const int e = faces[h].e[i];
                if (!isValidE(e))
                    continue;
                const ZyEdge &edge = edges[e];
                const int u = edge.getOtherF(h);
                if (!isValidF(u) || visited[size_t(u)])
                    continue;
                auto it = pending.find(u);
                if (it != pending.end()) {
                    const int c = edge.v[0], d = edge.v[1];
                    // h runs tail -> head through the edge.
                    const bool dToC = faces[h].isCCW(d, c);
                    const int tail = dToC ? d : c;
                    const int head = dToC ? c : d;
                    // Neighbours with matching orientation run through their shared edge in
                    // opposite directions. If h is (0,1,2), it runs 1 to 2; a neighbour (1,2,3)
                    // does the same and is flipped, while (2,1,3) runs 2 to 1 and stays.
                    if (faces[u].isCCW(tail, head))
                        faces[u].flip();
                    pending.erase(it);
                }
                visited[size_t(u)] = true;
                queue.push_back(u);
            }
        }
    }
}

// Carries over positions and corners; edges and normals are rebuilt by addF. With four vertices
// already here, a face (0,1,2) of the other mesh becomes (4,5,6). The two parts are not welded,
// even where points coincide.
void ZyMesh::appendMesh(const ZyMesh &other)
{
    std::vector<int> table(other.vertices.size(), -1);
    for (size_t i = 0; i < other.vertices.size(); ++i)
        table[i] = addV(other.vertices[i].p);
    for (const ZyFace &f : other.faces) {
        int corners[3];
        // A corner outside the other mesh's vertices maps to -1, which makes addF drop the face.
        for (int i = 0; i < 3; ++i)
            corners[i] = (f.v[i] >= 0 && size_t(f.v[i]) < table.size()) ? table[size_t(f.v[i])] : -1;
        addF(corners);
    }
}

void ZyMesh::clearData()
{
    faces.clear();
    edges.clear();
    vertices.clear();
}

// Recomputes the box at once instead of marking it stale. A mesh without vertices keeps the
// inverted box, min at FLT_MAX and max at -FLT_MAX.
void ZyMesh::dirtyBounding()
{
    m_bbox.min.set(FLT_MAX, FLT_MAX, FLT_MAX);
    m_bbox.max.set(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (const ZyVertex &v : vertices) {
        // The two tests must stay independent: the first vertex has to lower min and raise max in
        // the same pass, or a single-vertex mesh would keep max at -FLT_MAX.
        for (int i = 0; i < 3; ++i) {
            if (v.p[i] < m_bbox.min[i])
                m_bbox.min[i] = v.p[i];
            if (v.p[i] > m_bbox.max[i])
                m_bbox.max[i] = v.p[i];
        }
    }
}

core::Box3<float> ZyMesh::computeBoundingBox()
{
    dirtyBounding();
    return m_bbox;
}

// The flags combine freely. The box is recomputed before dirtyBound is told about the change, and
// a mesh without a render skips the last step.
void ZyMesh::dirtyMesh(int bits)
{
    if (bits & DirtyBox)
        dirtyBounding();
    dirtyBound((bits & (DirtyTree | DirtyBox)) != 0);
    if (bits & DirtyTree)
        dirtyTree(false);
    if (bits & DirtyRender) {
        if (std::shared_ptr<core::DrawableRender> r = render())
            r->dirtyRender();
    }
}

namespace {
// Both conversions use this one name, so flags written by the first are found again by the second.
const char *const OutputFlagAttribute = "OutputModelFlag";
}

// Vertices and faces keep their indices; edges are not passed on. The argument must not be null.
std::shared_ptr<core::Mesh> ZyMesh::convertMesh(ZyMesh *mesh)
{
    auto out = std::make_shared<core::Mesh>();
    core::Mesh::UCharVertexHandle flags;
    // The handle is used only if the attribute was really created, hence the combined condition.
    const bool withFlags = mesh->hasOutputFlag && out->createVertexAttribute(OutputFlagAttribute, flags);
    const int nv = mesh->getVNum();
    core::Mesh::VertexIterator vi = out->addVertex(nv);
    for (int i = 0; i < nv; ++i) {
        core::TVertex &v = *(vi + long(i));
        v.P() = mesh->vertices[size_t(i)].p;
        if (withFlags)
            flags[&v] = mesh->vertices[size_t(i)].outputFlag;
    }
    const int nf = mesh->getFNum();
    core::Mesh::FaceIterator fi = out->addFace(nf);
    // All vertices are in place by now, which matters because the faces store addresses into this
    // list.
    core::Mesh::VertexList &vlist = out->getVertexList();
    for (int i = 0; i < nf; ++i) {
        const ZyFace &f = mesh->faces[size_t(i)];
        // A corner that names no vertex stays null, which the mesh's kernels skip.
        for (int j = 0; j < 3; ++j)
            (fi + long(i))->V(j) = mesh->isValidV(f.v[j]) ? &vlist[size_t(f.v[j])] : nullptr;
    }
    out->dirtyMesh(55);
    return out;
}

// Face ids may differ from the source's: deleted faces are skipped, and addF drops a face with a
// missing or repeated corner or one that would be third on an edge. The argument must not be null.
std::shared_ptr<ZyMesh> ZyMesh::convertMesh(core::Mesh *mesh)
{
    auto out = std::make_shared<ZyMesh>();
    core::Mesh::UCharVertexHandle flags;
    out->hasOutputFlag = mesh->getVertexAttribute(OutputFlagAttribute, flags);
    out->reserveMemory(mesh->numVertex(), mesh->numFace(), 0);

    // Deleted slots are skipped, so the live elements keep their order without a compaction.
    core::Mesh::VertexList &vlist = mesh->getVertexList();
    // Maps a source slot to its new id, with -1 for a deleted one. If slot 1 of three is deleted,
    // the table reads 0, -1, 1.
    std::vector<int> idOf(vlist.size(), -1);
    for (size_t i = 0; i < vlist.size(); ++i) {
        core::TVertex &v = vlist[i];
        if (v.IsD())
            continue;
        idOf[i] = out->addV(v.P());
        if (out->hasOutputFlag)
            out->vertices.back().outputFlag = flags[&v];
    }
    core::Mesh::FaceList &flist = mesh->getFaceList();
    for (size_t i = 0; i < flist.size(); ++i) {
        const core::TFace &f = flist[i];
        if (f.IsD())
            continue;
        int corners[3];
        for (int j = 0; j < 3; ++j) {
            const core::TVertex *v = f.V(j);
            // A null corner gets an index just past the table, so the range test below turns it
            // into -1 like a foreign or deleted vertex.
            const size_t at = v ? v->Index() : idOf.size();
            corners[j] = at < idOf.size() ? idOf[at] : -1;
        }
        out->addF(corners);
    }
    return out;
}

// Normals of the adjoining faces keep their old values until calcFNorm is run on them, and the box
// until dirtyMesh or computeBoundingBox.
bool ZyMesh::setV(int i, const core::Point3<float> &point)
{
    if (!isValidV(i))
        return false;
    vertices[size_t(i)].p = point;
    return true;
}

// Only raises capacity. Zero or negative counts are ignored, so a caller can pass 0 for an amount
// it does not know.
void ZyMesh::reserveMemory(int vertexCount, int faceCount, int edgeCount)
{
    if (vertexCount > 0 && size_t(vertexCount) > vertices.capacity())
        vertices.reserve(size_t(vertexCount));
    if (edgeCount > 0 && size_t(edgeCount) > edges.capacity())
        edges.reserve(size_t(edgeCount));
    if (faceCount > 0 && size_t(faceCount) > faces.capacity())
        faces.reserve(size_t(faceCount));
}

bool ZyMesh::isBorderE(int e) const
{
    return isValidE(e) && edges[size_t(e)].isBorder();
}

bool ZyMesh::isBorderF(int f) const
{
    if (!isValidF(f))
        return false;
    for (int e : faces[size_t(f)].e)
        if (isBorderE(e))
            return true;
    return false;
}

// A vertex with no edges is not a border vertex.
bool ZyMesh::isBorderV(int v) const
{
    if (!isValidV(v))
        return false;
    for (int e : vertices[size_t(v)].nbE)
        if (isBorderE(e))
            return true;
    return false;
}

// Judged by edges alone, so a mesh without edges counts as closed.
bool ZyMesh::isClosure() const
{
    for (const ZyEdge &e : edges)
        if (e.isBorder())
            return false;
    return true;
}

// Searches the edge list of x, so x must be a valid vertex, while an end y that is not found gives
// -1. The order of x and y does not affect which pair is matched, which lets addF find an edge
// from either side.
int ZyMesh::getCommonE(int x, int y) const
{
    for (int e : vertices[size_t(x)].nbE)
        if (edges[size_t(e)].getOtherV(x) == y)
            return e;
    return -1;
}

int ZyMesh::getCommonF(int p, int q) const
{
    const ZyEdge &a = edges[size_t(p)];
    const ZyEdge &b = edges[size_t(q)];
    // Empty slots are skipped, as two border edges could otherwise appear to share the face -1.
    for (int f : a.f)
        if (f != -1 && b.containedF(f))
            return f;
    return -1;
}

int ZyMesh::getCommonV(int p, int q) const
{
    const ZyEdge &a = edges[size_t(p)];
    const ZyEdge &b = edges[size_t(q)];
    for (int v : a.v)
        if (b.containV(v))
            return v;
    return -1;
}

bool ZyMesh::getNbV(int v, std::vector<int> &list, bool) const
{
    if (!isValidV(v))
        return false;
    list.clear();
    for (int e : vertices[size_t(v)].nbE)
        list.push_back(edges[size_t(e)].getOtherV(v));
    return true;
}

// Unordered, the result is all faces at the vertex by ascending id. Ordered, it follows the fan
// around the vertex, in a direction set by the start edge and its slots, and covers just the fan
// holding that edge. A vertex without edges gives true in the first form and false in the second.
bool ZyMesh::getNbF(int v, std::vector<int> &list, bool ordered) const
{
    if (!isValidV(v))
        return false;
    const std::vector<int> &nbE = vertices[size_t(v)].nbE;
    if (!ordered) {
        list.clear();
        for (int e : nbE)
            for (int f : edges[size_t(e)].f)
                if (f != -1)
                    list.push_back(f);
        // A triangle touches the vertex with two of its edges, so it was collected from both.
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
        return true;
    }
    if (nbE.empty())
        return false;
    // Start from a border edge that has a face, else from any edge with a face, and walk from
    // the face it has: a border edge may keep its only face in either slot.
    int start = -1;
    for (int e : nbE) {
        if (edges[size_t(e)].isBorder() && edges[size_t(e)].getValidFNum() > 0) {
            start = e;
            break;
        }
    }
    if (start == -1) {
        for (int e : nbE) {
            if (edges[size_t(e)].getValidFNum() > 0) {
                start = e;
                break;
            }
        }
    }
    if (start == -1)
        return true;
    int c = edges[size_t(start)].f[0];
    int d = edges[size_t(start)].f[1];
    if (c == -1)
        std::swap(c, d);
    // In a closed fan, d lies on the other side of the start edge and marks where the walk must
    // stop. With faces 0 to 3 around v and a start edge holding 0 and 3, the list becomes 3, 0, 1,
    // 2, and the walk ends when the next face is 3 again.
    if (d != -1)
        list.push_back(d);
    int current = start;
    // A fan has at most one face per edge of the vertex; more means the walk is lost.
    for (size_t steps = 0; steps <= nbE.size(); ++steps) {
        list.push_back(c);
        // g is the far end of the edge just crossed and y the remaining corner of face c, so the
        // edge v-y is where the walk leaves c.
        const int g = edges[size_t(current)].getOtherV(v);
        const int y = faces[size_t(c)].getOtherV(v, g);
        if (!isValidV(y))
            break;
        current = getCommonE(v, y);
        if (current == -1)
            break;
        // At the open end of a fan there is no face across the edge, which ends the walk.
        const int next = edges[size_t(current)].getOtherF(c);
        if (!isValidF(next) || next == d)
            break;
        c = next;
    }
    return true;
}

bool ZyMesh::getNbF2(int f, std::vector<int> &list) const
{
    if (!isValidF(f))
        return false;
    for (int e : faces[size_t(f)].e) {
        if (!isValidE(e))
            continue;
        for (int g : edges[size_t(e)].f)
            if (g != f)
                list.push_back(g);
    }
    return !list.empty();
}

// Averages the stored face normals with equal weight, whatever the face size or angle, so they
// must be current. Normals (0,0,1) and (1,0,0) give about (0.707, 0, 0.707). An invalid vertex
// gets a default point.
core::Point3<float> ZyMesh::getVNorm(int v)
{
    if (!isValidV(v))
        return core::Point3<float>();
    std::vector<int> around;
    getNbF(v, around, false);
    // A vertex without faces has no surface direction; its position is not one.
    if (around.empty())
        return core::Point3<float>();
    core::Point3<float> sum;
    for (int f : around)
        sum += faces[size_t(f)].norm;
    sum /= float(around.size());
    return sum.normalized();
}

// An edge shared by two faces counts once. A lone triangle with sides 3, 4 and 5 gives 12 / 3 = 4;
// the early return avoids dividing by zero.
double ZyMesh::getAverEdgeLength() const
{
    if (edges.empty())
        return 0.0;
    double sum = 0.0;
    for (const ZyEdge &e : edges)
        sum += double((vertices[size_t(e.v[0])].p - vertices[size_t(e.v[1])].p).norm());
    return sum / double(edges.size());
}

// Stops at the first broken rule and describes it in why, which may be null and is emptied on
// success. Links are tested from both ends, and an index is validated before it is used to read an
// array. Winding and stored normals are not covered.
bool checkInvariants(const ZyMesh &mesh, std::string *why)
{
    auto fail = [why](const std::string &text) {
        if (why)
            *why = text;
        return false;
    };
    const auto &vs = mesh.getVList();
    const auto &es = mesh.getEList();
    const auto &fs = mesh.getFList();
    for (size_t i = 0; i < vs.size(); ++i) {
        const ZyVertex &v = vs[i];
        const std::string name = "vertex " + std::to_string(i);
        if (v.id != int(i))
            return fail(name + " has id " + std::to_string(v.id));
        // The second set catches parallel edges to one neighbour, of which getCommonE would find
        // just the first.
        std::set<int> seen, ends;
        for (int e : v.nbE) {
            if (!mesh.isValidE(e))
                return fail(name + " lists missing edge " + std::to_string(e));
            if (!seen.insert(e).second)
                return fail(name + " lists edge " + std::to_string(e) + " twice");
            if (!es[size_t(e)].containV(int(i)))
                return fail(name + " lists edge " + std::to_string(e) + " that does not end at it");
            if (!ends.insert(es[size_t(e)].getOtherV(int(i))).second)
                return fail(name + " has two edges to vertex " +
                            std::to_string(es[size_t(e)].getOtherV(int(i))));
        }
    }
    for (size_t i = 0; i < es.size(); ++i) {
        const ZyEdge &e = es[i];
        const std::string name = "edge " + std::to_string(i);
        if (e.id != int(i))
            return fail(name + " has id " + std::to_string(e.id));
        for (int v : e.v) {
            if (!mesh.isValidV(v))
                return fail(name + " ends at missing vertex " + std::to_string(v));
            if (!vs[size_t(v)].containedE(int(i)))
                return fail(name + " is not listed by its end " + std::to_string(v));
        }
        if (e.v[0] == e.v[1])
            return fail(name + " is a loop");
        // Two empty slots are allowed here, so an edge without faces passes.
        if (e.f[0] != -1 && e.f[0] == e.f[1])
            return fail(name + " has the same face on both sides");
        for (int f : e.f) {
            if (f == -1)
                continue;
            if (!mesh.isValidF(f))
                return fail(name + " names missing face " + std::to_string(f));
            if (!fs[size_t(f)].containE(int(i)))
                return fail(name + " names face " + std::to_string(f) + " that does not hold it");
        }
    }
    for (size_t i = 0; i < fs.size(); ++i) {
        const ZyFace &f = fs[i];
        const std::string name = "face " + std::to_string(i);
        if (f.id != int(i))
            return fail(name + " has id " + std::to_string(f.id));
        for (int k = 0; k < 3; ++k) {
            if (!mesh.isValidV(f.v[k]))
                return fail(name + " has missing corner " + std::to_string(f.v[k]));
            if (f.v[k] == f.v[(k + 1) % 3])
                return fail(name + " repeats a corner");
        }
        std::set<int> pairsSeen;
        for (int k = 0; k < 3; ++k) {
            const int e = f.e[k];
            if (!mesh.isValidE(e))
                return fail(name + " has missing edge " + std::to_string(e));
            if (!es[size_t(e)].containedF(int(i)))
                return fail(name + " holds edge " + std::to_string(e) + " that does not name it");
            // Finds which side the edge lies on, in either direction: for corners (0,1,2), an edge
            // 2-0 or 0-2 is side 2.
            int side = -1;
            for (int s = 0; s < 3; ++s) {
                const int a = f.v[s], b = f.v[(s + 1) % 3];
                if ((es[size_t(e)].v[0] == a && es[size_t(e)].v[1] == b) ||
                    (es[size_t(e)].v[0] == b && es[size_t(e)].v[1] == a))
                    side = s;
            }
            if (side == -1)
                return fail(name + " holds edge " + std::to_string(e) + " that joins none of its sides");
            // Three edges on three different sides cover the triangle. Their order in e is not
            // tested, so e[k] need not be side k.
            if (!pairsSeen.insert(side).second)
                return fail(name + " holds two edges on one side");
        }
    }
    if (why)
        why->clear();
    return true;
}
