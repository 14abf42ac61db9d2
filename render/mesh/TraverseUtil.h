#pragma once
#include "foundation/RenderExport.h"
#include "mesh/Mesh.h"
#include <unordered_set>
#include <utility>

// Walks over a core::Mesh that hand each element to a visitor. The walks read the adjacency
// and never change the mesh; every visitor result is ignored.
class ZY_RENDER_EXPORT TraverseUtil
{
public:
    using Pos = core::face::Pos<core::TFace>;
    using EdgeHandle = std::pair<unsigned int, unsigned char>;

    class EFunctor
    {
    public:
        virtual bool apply(core::Mesh &mesh, Pos &pos) = 0;
    };
    class FFunctor
    {
    public:
        virtual bool apply(core::Mesh &mesh, core::TFace *face) = 0;
    };
    class VFunctor
    {
    public:
        virtual bool apply(core::Mesh &mesh, core::TVertex *vertex) = 0;
    };

    static EdgeHandle create_edgehandle(const Pos &pos);
    static Pos create_pos(core::Mesh &mesh, const EdgeHandle &handle, bool startEdge);
    static Pos create_pos(core::Mesh *mesh, const EdgeHandle &handle, bool startEdge);
    static Pos create_halfedge(core::Mesh &mesh, const EdgeHandle &handle);
    static Pos create_opphalfedge(core::Mesh &mesh, const EdgeHandle &handle);
    static Pos create_pos(core::TFace *face);
    static Pos create_pos(core::TVertex *vertex);
    static Pos get_pos(const Pos &pos, int kind, bool nullOnBorder);
    static core::TVertex *get_vertex(const Pos &pos, int kind);
    static bool exists_edge(core::Mesh &mesh, core::TVertex *a, core::TVertex *b);
    static Pos find_halfedge(core::Mesh &mesh, core::TVertex *a, core::TVertex *b);
    static core::Mesh::FaceIterator facebegin(core::Mesh &mesh);
    static core::Mesh::FaceIterator faceend(core::Mesh &mesh);
    static core::Mesh::VertexIterator vertbegin(core::Mesh &mesh);
    static core::Mesh::VertexIterator vertend(core::Mesh &mesh);
    static void print_pos(const Pos &pos);
    static void print_all_pos(const Pos &pos);

    static void traversal_vertex(core::Mesh &mesh, VFunctor &functor);
    static void traversal_face(core::Mesh &mesh, FFunctor &functor);
    static void traversal_halfedge(core::Mesh &mesh, EFunctor &functor);
    static void traversal_edge(core::Mesh &mesh, EFunctor &functor);
    static void traversal_edge(core::Mesh &mesh, const std::unordered_set<int> &faces, EFunctor &functor);
    static void traverse_face_vertex(core::Mesh &mesh, core::TFace *face, VFunctor &functor);
    static void traverse_face_edge(core::Mesh &mesh, core::TFace *face, EFunctor &functor);
    static void traverse_face_face(core::Mesh &mesh, core::TFace *face, FFunctor &functor);
    static void traverse_vertex_vertex(core::Mesh &mesh, core::TVertex *vertex, VFunctor &functor);
    static void traverse_vertex_edge(core::Mesh &mesh, core::TVertex *vertex, EFunctor &functor);
    static void traverse_vertex_oedge(core::Mesh &mesh, core::TVertex *vertex, EFunctor &functor);
    static void traverse_vertex_iedge(core::Mesh &mesh, core::TVertex *vertex, EFunctor &functor);
    static void traverse_vertex_face(core::Mesh &mesh, core::TVertex *vertex, FFunctor &functor);
    static void traverse_boundary(core::Mesh &mesh, core::TVertex *vertex, VFunctor &functor);

    // The shared walks behind both families.
    // Every undirected edge of the live faces once; selectedOnly visits only from selected faces.
    static void walkEdges(core::Mesh &mesh, bool selectedOnly, const std::function<void(core::TFace *, int)> &visit);
    // The fan of faces around a vertex, or its VF list where several fans meet.
    static void walkFan(core::TVertex *vertex, const char *caller, const std::function<void(core::TFace *)> &visit);
    // The ring neighbours; the visit returns false to stop.
    static void walkRing(Pos start, const std::function<bool(Pos &)> &visit);
    // The same walk for a visitor known at compile time, for the hot per-vertex loops.
    template <class Visit>
    static void walkRingWith(Pos start, Visit &&visit)
    {
        if (start.IsNull())
            return;
        start.setRingStart();
        do {
            if (!visit(start))
                return;
            start.nextRing();
        } while (start.hasRingNext());
    }
};
