/*
 * Moves over a triangle mesh by position, a combination of face, edge and vertex, and hands
 * vertices, faces or edges to a visitor. The whole-mesh walks run through the containers, while
 * the local walks start from one face or vertex. Vertex walks begin at the first face of the
 * vertex, so they need vertex-face links, and then step from face to face over face-face links.
 * Edge handles store a position as a face index and an edge number, and the position makers turn
 * them back. Marks are local to a call, so nothing is kept between walks.
 */
#include "mesh/TraverseUtil.h"
#include <QtDebug>
#include <map>

using core::Mesh;
using core::TFace;
using core::TVertex;
using Pos = TraverseUtil::Pos;

namespace {
void noFirstFace(const char *caller)
{
    qDebug("%s, VFp=NULL.", caller);
}

bool hasFirstFace(const TVertex *v)
{
    // The order matters: VFp is read only once the vertex is known to carry vertex-face links.
    return v && v->hasVFAdjacency() && const_cast<TVertex *>(v)->VFp();
}

int indexOf(const TVertex *v)
{
    return v ? int(v->Index()) : -1;
}
} // namespace

TraverseUtil::EdgeHandle TraverseUtil::create_edgehandle(const Pos &pos)
{
    return {unsigned(pos.F() ? pos.F()->Index() : 0), static_cast<unsigned char>(pos.E())};
}

Pos TraverseUtil::create_pos(Mesh &mesh, const EdgeHandle &handle, bool startEdge)
{
    TFace *f = mesh.getFace(int(handle.first));
    // The edge number is unsigned, so one upper bound is enough to keep it in 0 to 2 before it
    // picks a vertex.
    if (!f || handle.second > 2)
        return Pos();
    return Pos(f, f->V(handle.second), startEdge);
}

Pos TraverseUtil::create_pos(Mesh *mesh, const EdgeHandle &handle, bool startEdge)
{
    return mesh ? create_pos(*mesh, handle, startEdge) : Pos();
}

Pos TraverseUtil::create_halfedge(Mesh &mesh, const EdgeHandle &handle)
{
    return create_pos(mesh, handle, true);
}

Pos TraverseUtil::create_opphalfedge(Mesh &mesh, const EdgeHandle &handle)
{
    Pos p = create_halfedge(mesh, handle);
    if (p.IsNull())
        return p;
    // Crossing to the neighbour keeps the vertex, so the vertex is flipped as well to run the edge
    // the other way. On a border the face links to itself, and only the vertex changes.
    p.FlipF();
    p.FlipV();
    return p;
}

Pos TraverseUtil::create_pos(TFace *face)
{
    return face ? Pos(face, 0, face->V(0)) : Pos();
}

Pos TraverseUtil::create_pos(TVertex *vertex)
{
    if (!vertex)
        return Pos();
    if (!hasFirstFace(vertex)) {
        noFirstFace("TraverseUtil::create_pos");
        return Pos();
    }
    TFace *f = vertex->VFp();
    // Finds the corner of the face that holds the vertex, so that edge i starts there. A face
    // without this vertex gives a null position.
    for (int i = 0; i < 3; ++i)
        if (f->V(i) == vertex)
            return Pos(f, i, vertex);
    return Pos();
}

Pos TraverseUtil::get_pos(const Pos &pos, int kind, bool nullOnBorder)
{
    Pos p = pos;
    // For an edge from A to B shared by faces f and g, starting at f and A: 0 gives f and A, 1
    // gives f and B, 2 gives g and B, 3 gives g and A. On a border without nullOnBorder there is
    // no g to cross to, so 2 equals 1 and 3 equals 0.
    switch (kind) {
    case 0: return p;
    case 1: p.FlipV(); return p;
    case 2:
        if (nullOnBorder && pos.IsBorder())
            return Pos();
        p.FlipF();
        p.FlipV();
        return p;
    case 3:
        if (nullOnBorder && pos.IsBorder())
            return Pos();
        p.FlipF();
        return p;
    default: return Pos();
    }
}

TVertex *TraverseUtil::get_vertex(const Pos &pos, int kind)
{
    if (pos.IsNull())
        return nullptr;
    switch (kind) {
    case 0: return pos.V();
    case 1: return pos.VFlip();
    // The corner off the edge: edge 1 joins corners 1 and 2, and (1 + 2) % 3 gives corner 0.
    case 2: return pos.F()->V((pos.E() + 2) % 3);
    default: return nullptr;
    }
}

void TraverseUtil::walkRing(Pos start, const std::function<bool(Pos &)> &visit)
{
    // The start is taken by value because the walk moves it; the visitor receives that same moving
    // position by reference.
    walkRingWith(start, visit);
}

bool TraverseUtil::exists_edge(Mesh &mesh, TVertex *a, TVertex *b)
{
    return !find_halfedge(mesh, a, b).IsNull();
}

Pos TraverseUtil::find_halfedge(Mesh &, TVertex *a, TVertex *b)
{
    Pos found;
    if (!a || !b)
        return found;
    // Only the neighbours around a are searched. If a has no first face the start is null, the
    // walk ends at once and the result stays null.
    walkRing(create_pos(a), [&](Pos &p) {
        if (p.VFlip() != b)
            return true;
        found = p;
        return false;
    });
    return found;
}

Mesh::FaceIterator TraverseUtil::facebegin(Mesh &mesh) { return mesh.face.begin(); }
Mesh::FaceIterator TraverseUtil::faceend(Mesh &mesh) { return mesh.face.end(); }
Mesh::VertexIterator TraverseUtil::vertbegin(Mesh &mesh) { return mesh.vert.begin(); }
Mesh::VertexIterator TraverseUtil::vertend(Mesh &mesh) { return mesh.vert.end(); }

void TraverseUtil::print_pos(const Pos &pos)
{
    if (pos.IsNull()) {
        qDebug("Output Pos::Null.");
        return;
    }
    TFace *f = pos.F();
    QString line = QString::asprintf("Output Pos::F=%d, E=%d, V=%d, FaceOrder(%d, %d, %d)", int(f->Index()),
                                     pos.E(), indexOf(pos.V()), indexOf(f->V(0)), indexOf(f->V(1)),
                                     indexOf(f->V(2)));
    if (pos.IsBorder())
        line += ", Border";
    qDebug("%s", line.toLocal8Bit().constData());
}

void TraverseUtil::print_all_pos(const Pos &pos)
{
    qDebug("Output All Pos......");
    for (int kind : {0, 2, 1, 3})
        print_pos(get_pos(pos, kind, false));
    qDebug("Output All Pos.\n");
}

void TraverseUtil::traversal_vertex(Mesh &mesh, VFunctor &functor)
{
    for (TVertex &v : mesh.vert)
        functor.apply(mesh, &v);
}

void TraverseUtil::traversal_face(Mesh &mesh, FFunctor &functor)
{
    for (TFace &f : mesh.face)
        functor.apply(mesh, &f);
}

void TraverseUtil::traversal_halfedge(Mesh &mesh, EFunctor &functor)
{
    for (TFace &f : mesh.face)
        for (int e = 0; e < 3; ++e) {
            // An edge between two faces is handed over twice, once from each side.
            Pos p(&f, e, f.V(e));
            functor.apply(mesh, p);
        }
}

// The marks are kept per face slot and deleted faces are skipped, so a mesh that still holds
// deleted faces is walked safely.
void TraverseUtil::walkEdges(Mesh &mesh, bool selectedOnly, const std::function<void(TFace *, int)> &visit)
{
    auto &faces = mesh.face;
    std::vector<unsigned char> marks(faces.size(), 0);
    const bool ff = faces.IsFFAdjacencyEnabled();
    for (size_t i = 0; i < faces.size(); ++i) {
        TFace &f = faces[i];
        if (f.IsD() || (selectedOnly && !f.IsS()))
            continue;
        for (int e = 0; e < 3; ++e) {
            if (marks[i] & (1 << e))
                continue;
            // Bit e stands for edge e of the face. If edge 1 of face 0 meets edge 2 of face 5,
            // visiting it from face 0 sets 4 in marks[5], and face 5 later skips its edge 2. Faces
            // passed over above set no marks, so an edge beside an unselected face is still
            // visited from the selected one. Without face-face links both sides visit a shared
            // edge.
            marks[i] |= (1 << e);
            visit(&f, e);
            TFace *other = ff ? f.FFp(e) : nullptr;
            const int oe = ff ? f.FFi(e) : -1;
            if (other && other != &f && other->container() == &faces && oe >= 0 && oe < 3)
                marks[other->Index()] |= (1 << oe);
        }
    }
}

void TraverseUtil::traversal_edge(Mesh &mesh, EFunctor &functor)
{
    walkEdges(mesh, false, [&](TFace *f, int e) {
        Pos p(f, e, f->V(e));
        functor.apply(mesh, p);
    });
}

void TraverseUtil::traversal_edge(Mesh &mesh, const std::unordered_set<int> &faces, EFunctor &functor)
{
    std::map<int, unsigned char> marks;
    for (int i : faces)
        marks[i] = 0;
    const bool ff = mesh.face.IsFFAdjacencyEnabled();
    for (int i : faces) {
        TFace *f = mesh.getFace(i);
        if (!f)
            continue;
        for (int e = 0; e < 3; ++e) {
            if (marks[i] & (1 << e))
                continue;
            marks[i] |= (1 << e);
            Pos p(f, e, f->V(e));
            functor.apply(mesh, p);
            TFace *other = ff ? f->FFp(e) : nullptr;
            const int oe = ff ? f->FFi(e) : -1;
            // The neighbour may lie outside the given set. Its mark then adds a map entry that is
            // not read, because the outer loop runs over the set and not over the map.
            if (other && other != f && other->container() == &mesh.face && oe >= 0 && oe < 3)
                marks[int(other->Index())] |= (1 << oe);
        }
    }
}

void TraverseUtil::traverse_face_vertex(Mesh &mesh, TFace *face, VFunctor &functor)
{
    if (!face)
        return;
    for (int i = 0; i < 3; ++i)
        functor.apply(mesh, face->V(i));
}

void TraverseUtil::traverse_face_edge(Mesh &mesh, TFace *face, EFunctor &functor)
{
    if (!face)
        return;
    for (int i = 0; i < 3; ++i) {
        Pos p(face, i, face->V(i));
        functor.apply(mesh, p);
    }
}

void TraverseUtil::traverse_face_face(Mesh &mesh, TFace *face, FFunctor &functor)
{
    if (!face)
        return;
    for (int i = 0; i < 3; ++i) {
        Pos p(face, i, face->V(i));
        // A border edge links the face to itself, so without this test the face would be reported
        // as its own neighbour.
        if (!p.IsBorder())
            functor.apply(mesh, face->FFp(i));
    }
}

void TraverseUtil::traverse_vertex_vertex(Mesh &mesh, TVertex *vertex, VFunctor &functor)
{
    if (!vertex)
        return;
    if (!hasFirstFace(vertex)) {
        noFirstFace("TraverseUtil::traverse_vertex_vertex");
        return;
    }
    // The comma drops the visitor's result and returns true, so the ring is walked to its end.
    walkRing(Pos(vertex->VFp(), vertex, false), [&](Pos &p) { return functor.apply(mesh, p.VFlip()), true; });
}

void TraverseUtil::traverse_vertex_edge(Mesh &mesh, TVertex *vertex, EFunctor &functor)
{
    walkRing(create_pos(vertex), [&](Pos &p) {
        // The visitor may change the position it gets; a copy keeps that from moving the walk
        // itself.
        Pos copy = p;
        functor.apply(mesh, copy);
        return true;
    });
}

void TraverseUtil::traverse_vertex_oedge(Mesh &mesh, TVertex *vertex, EFunctor &functor)
{
    traverse_vertex_edge(mesh, vertex, functor);
}

void TraverseUtil::traverse_vertex_iedge(Mesh &mesh, TVertex *vertex, EFunctor &functor)
{
    walkRing(create_pos(vertex), [&](Pos &p) {
        // Turned to the opposite side, so the position sits at the neighbour and the edge runs
        // towards the vertex.
        Pos in = get_pos(p, 2, false);
        functor.apply(mesh, in);
        return true;
    });
}

void TraverseUtil::walkFan(TVertex *vertex, const char *caller, const std::function<void(TFace *)> &visit)
{
    if (!vertex)
        return;
    if (!hasFirstFace(vertex)) {
        noFirstFace(caller);
        return;
    }
    std::vector<TFace *> list;
    int borders = 0;
    core::face::VFIterator2 it(vertex);
    for (size_t guard = 0; !it.End() && guard < 100000; ++it, ++guard) {
        list.push_back(it.F());
        Pos p(it.F(), vertex, false);
        borders += p.IsBorder() ? 1 : 0;
        p.FlipE();
        borders += p.IsBorder() ? 1 : 0;
    }
    // Each face adds its two edges at the vertex. A closed fan has 0 borders and one open fan has
    // 2, while two open fans give 4. Face-face steps cannot cross from one fan to another, so the
    // collected list is used instead.
    if (borders > 2) {
        for (TFace *f : list)
            visit(f);
        return;
    }
    TFace *first = vertex->VFp();
    Pos p(first, vertex, false);
    // The bound ends the walk after list.size() + 2 visits if the links never lead back to the
    // first face.
    for (size_t guard = 0; guard <= list.size() + 1; ++guard) {
        visit(p.F());
        if (!p.IsBorder()) {
            p.FlipF();
            p.FlipE();
        } else {
            // At the end of an open fan, turn back to the opposite border and go on from there.
            // With faces A, B, C and a start at B towards C, it visits B and C, rewinds to A,
            // visits A and stops on reaching B. The last FlipE leaves the border edge so the next
            // step goes inwards.
            int turns = 0;
            do {
                p.FlipF();
                p.FlipE();
            } while (!p.IsBorder() && ++turns <= 5000);
            p.FlipE();
        }
        if (p.F() == first)
            return;
    }
}

void TraverseUtil::traverse_vertex_face(Mesh &mesh, TVertex *vertex, FFunctor &functor)
{
    walkFan(vertex, "TraverseUtil::traverse_vertex_face", [&](TFace *f) { functor.apply(mesh, f); });
}

void TraverseUtil::traverse_boundary(Mesh &mesh, TVertex *vertex, VFunctor &functor)
{
    if (!vertex)
        return;
    if (!hasFirstFace(vertex)) {
        noFirstFace("TraverseUtil::traverse_boundary");
        return;
    }
    Pos p(vertex->VFp(), vertex, true);
    if (p.IsNull() || !p.FindBorder())
        return;
    // Taken after FindBorder has moved p onto a border edge; the loop passes along border edges
    // only, so an earlier position might never come round again.
    const Pos start = p;
    do {
        functor.apply(mesh, p.V());
        if (!p.NextB())
            return;
    } while (p != start);
}
