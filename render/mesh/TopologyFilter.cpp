/*
 * Walks the region of faces linked to a start face and counts the edges in it where the surface is
 * not manifold. The walk hands the start face and then each face it reaches to a functor; the
 * counter is one such functor, and it answers false so that the whole region is covered. Its edge
 * marks are user bits on the faces themselves, so the bits are borrowed, cleared, used, cleared
 * again and returned.
 */
#include "mesh/TopologyFilter.h"
#include "mesh/Mesh.h"
#include <deque>

namespace core {

ConnectedFaceFunctor::~ConnectedFaceFunctor() = default;

void TopologyFilter::traverseConnectedFaces(Mesh *mesh, TFace *start, ConnectedFaceFunctor *functor)
{
    if (!mesh || !start || !functor)
        return;
    Mesh::UCharFaceHandle visit, select;
    mesh->createFaceAttribute("__TravFaceVisit__", visit);
    mesh->createFaceAttribute("__TravFaceSelect__", select);
    functor->apply(start);
    select[start] = 1;
    std::deque<TFace *> queue{start};
    const bool ff = mesh->face.IsFFAdjacencyEnabled();
    bool stop = false;
    while (!queue.empty() && !stop && ff) {
        TFace *f = queue.front();
        queue.pop_front();
        visit[f] = 1;
        for (int i = 0; i < 3 && !stop; ++i) {
            TFace *n = f->FFp(i);
            if (!n || n->container() != &mesh->face || select[n])
                continue;
            if (functor->apply(n)) {
                stop = true;
                break;
            }
            // Marked when queued, not when taken out, so a face reached from two neighbours is
            // applied and queued once.
            select[n] = 1;
            queue.push_back(n);
        }
    }
    mesh->deleteFaceAttribute("__TravFaceVisit__");
    mesh->deleteFaceAttribute("__TravFaceSelect__");
}

int TopologyFilter::CountNonManifoldEdge(Mesh *mesh, TFace *start)
{
    if (!mesh || !start)
        return 0;
    struct NonManifoldConnectedFaceFunctor : ConnectedFaceFunctor
    {
        int counter = 0;
        int bits[3] = {0, 0, 0};
        bool apply(TFace *f) override
        {
            for (int i = 0; i < 3; ++i) {
                if (face::Pos<TFace>(f, i).IsManifold() || f->IsUserBit(bits[i]))
                    continue;
                // Three faces on one edge would each report it. Marking the edge in the faces
                // around it makes the count 1, not 3; the bit follows the edge's index in each
                // face, which may differ from i.
                ++counter;
                face::Pos<TFace> p(f, i);
                int guard = 0;
                do {
                    p.F()->SetUserBit(bits[p.E()]);
                    p.NextF();
                } while (p.F() != f && p.F() && ++guard < 100000);
            }
            return false;
        }
    } counter;
    auto giveBack = [&] {
        // Bits go back in the reverse of the order they were obtained; a zero entry was never
        // obtained and is skipped.
        for (int k = 2; k >= 0; --k)
            if (counter.bits[k])
                TFace::DeleteBitFlag(counter.bits[k]);
    };
    for (int &b : counter.bits)
        b = TFace::NewBitFlag();
    if (!counter.bits[0] || !counter.bits[1] || !counter.bits[2]) {
        giveBack();
        return 0;
    }
    auto clearMarks = [&] {
        for (TFace &f : mesh->face)
            if (!f.IsD())
                for (int b : counter.bits)
                    f.ClearUserBit(b);
    };
    clearMarks();
    traverseConnectedFaces(mesh, start, &counter);
    clearMarks();
    giveBack();
    return counter.counter;
}

} // namespace core
