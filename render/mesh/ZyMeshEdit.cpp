/*
 * Changes a triangle mesh in place by rewriting the ids that join its vertices, edges and faces,
 * and writes it out as binary STL. The collapse, split and flip edits first read the neighbourhood
 * and test whether the edit is possible, and only then relink records. Edits that shrink the lists
 * swap each dead record with the last one, let the two-argument swaps rewrite the references to
 * both positions, and cut the tail. Vertices list their edges but not their faces, so a vertex
 * reaches its faces through getNbF.
 */
#include "mesh/ZyMesh.h"
#include "scene/Plane.h"
#include <QDataStream>
#include <QSaveFile>
#include <algorithm>
#include <functional>

namespace {

// Every a becomes b and every b becomes a, in one pass.
template <typename It>
void exchangeIds(It begin, It end, int a, int b)
{
    // One pass matters: with a = 2 and b = 7, the list 7, 2, 5 becomes 2, 7, 5. Replacing all 2s
    // and then all 7s would merge the two ids into one.
    for (It it = begin; it != end; ++it) {
        if (*it == a)
            *it = b;
        else if (*it == b)
            *it = a;
    }
}

// Collects the records an exchange must touch. A record listed twice would be exchanged twice and
// end up unchanged, and -1 marks an empty slot that must not be used as an index.
void addDistinct(std::vector<int> &list, int id)
{
    if (id != -1 && std::find(list.begin(), list.end(), id) == list.end())
        list.push_back(id);
}

} // namespace

// Collapse

bool ZyMesh::collapseE(int e)
{
    if (!isValidE(e))
        return false;
    // The smaller id survives. The removed vertex's hole is filled from the end of the list, so
    // the survivor, lying below the hole, keeps its id.
    const int a = edges[size_t(e)].v[0], b = edges[size_t(e)].v[1];
    return collapseE(std::max(a, b), std::min(a, b));
}

// The link condition: the ends may share no neighbour but the far corners of the edge's faces,
// those corners must differ and not already close a pair of faces with both ends, and an inner
// edge may not join two border vertices. Anything else leaves duplicate edges or faces behind.
bool ZyMesh::collapseAllowed(int r, int k, int edge) const
{
    const ZyEdge &j = edges[size_t(edge)];
    // The corner opposite the edge in each of its faces; it stays -1 on a side without a face.
    int far[2] = {-1, -1};
    for (int s = 0; s < 2; ++s)
        if (isValidF(j.f[s]))
            far[s] = faces[size_t(j.f[s])].getOtherV(r, k);
    if (far[0] != -1 && far[0] == far[1])
        return false;
    // A further shared neighbour w has edges to both ends. After the merge both of them would join
    // k and w, so the collapse is refused.
    for (int e : vertices[size_t(k)].nbE) {
        const int w = edges[size_t(e)].getOtherV(k);
        if (w != r && w != far[0] && w != far[1] && getCommonE(r, w) != -1)
            return false;
    }
    // If the edge between the far corners has one face holding r and another holding k, as in a
    // tetrahedron, the merge would turn both into the same triangle of k and the two far corners.
    if (far[0] != -1 && far[1] != -1) {
        const int x = getCommonE(far[0], far[1]);
        if (x != -1) {
            const ZyEdge &cap = edges[size_t(x)];
            bool withR = false, withK = false;
            for (int f : cap.f) {
                if (!isValidF(f))
                    continue;
                withR = withR || faces[size_t(f)].containV(r);
                withK = withK || faces[size_t(f)].containV(k);
            }
            if (withR && withK)
                return false;
        }
    }
    // Merging two border vertices across an inner edge would pinch the surface together at a
    // single vertex.
    if (j.getValidFNum() == 2 && isBorderV(r) && isBorderV(k))
        return false;
    return true;
}

// Merges r into k. The edge between them disappears with its one or two faces, and on each side
// the edges from r and k to the far corner become one. The position of k is left as it is. If k is
// the last vertex, it moves into r's place and takes that id.
bool ZyMesh::collapseE(int r, int k)
{
    if (!isValidV(r) || !isValidV(k) || r == k)
        return false;
    const int j = getCommonE(r, k);
    if (j == -1 || !collapseAllowed(r, k, j))
        return false;

    struct Side
    {
        // What one side of the edge needs for relinking: the dying face, its far corner, the edge
        // from r that goes, the edge from k that stays, and the face beyond edgeR. -1 stands for
        // none.
        int face = -1, corner = -1, edgeR = -1, edgeK = -1, across = -1;
    };
    Side sides[2];
    // Both sides are recorded before any id changes, because these lookups find edges and corners
    // by r and k, and r is about to vanish from the records.
    for (int s = 0; s < 2; ++s) {
        Side &side = sides[s];
        side.face = edges[size_t(j)].f[s];
        if (!isValidF(side.face)) {
            side.face = -1;
            continue;
        }
        side.corner = faces[size_t(side.face)].getOtherV(r, k);
        side.edgeR = getCommonE(r, side.corner);
        side.edgeK = getCommonE(k, side.corner);
        if (side.edgeR != -1) {
            side.across = edges[size_t(side.edgeR)].getOtherF(side.face);
            if (!isValidF(side.across))
                side.across = -1;
        }
    }
    const std::vector<int> edgesOfR = vertices[size_t(r)].nbE;
    std::vector<int> facesOfR;
    getNbF(r, facesOfR, false);

    // This also rewrites the dying edges: j now joins k to itself, and each edgeR duplicates its
    // edgeK. They are unlinked and emptied further down.
    for (int e : edgesOfR)
        edges[size_t(e)].replaceV(r, k);
    for (int f : facesOfR)
        faces[size_t(f)].replaceV(r, k);
    vertices[size_t(r)].removeNbE(j);
    vertices[size_t(k)].removeNbE(j);
    for (const Side &side : sides) {
        if (side.face == -1)
            continue;
        // The face beyond edgeR is stitched to edgeK, which takes it in the slot of the dying
        // face. On a border across is -1, and edgeK becomes a border edge there.
        if (side.across != -1)
            faces[size_t(side.across)].replaceE(side.edgeR, side.edgeK);
        if (side.edgeR != -1) {
            vertices[size_t(side.corner)].removeNbE(side.edgeR);
            vertices[size_t(r)].removeNbE(side.edgeR);
        }
        if (side.edgeK != -1)
            edges[size_t(side.edgeK)].replaceF(side.face, side.across);
    }
    // With j and the edgeR entries already taken out, r's list holds only edges that live on, now
    // ending at k.
    vertices[size_t(k)].addNbE(vertices[size_t(r)].nbE);
    vertices[size_t(r)].clearNbE();

    std::vector<int> deadEdges{j};
    std::vector<int> deadFaces;
    for (const Side &side : sides) {
        if (side.face == -1)
            continue;
        deadFaces.push_back(side.face);
        if (isValidE(side.edgeR))
            deadEdges.push_back(side.edgeR);
    }
    // Dead records are emptied before the exchanges, which follow the ids they find. Edge j would
    // otherwise still name faces that are already popped when swapE looks them up.
    for (int e : deadEdges) {
        edges[size_t(e)].clearV();
        edges[size_t(e)].clearF();
    }
    for (int f : deadFaces) {
        faces[size_t(f)].clearV();
        faces[size_t(f)].clearE();
    }
    // Highest id first, so the last record moved into a hole is never one still waiting for
    // removal. With ten faces and 4 and 9 dead, 9 is popped in place, then 4 trades with 8.
    // Starting with 4 would move dead face 9 into position 4.
    std::sort(deadFaces.begin(), deadFaces.end(), std::greater<int>());
    for (int f : deadFaces) {
        swapF(f, getFNum() - 1);
        faces.pop_back();
    }
    std::sort(deadEdges.begin(), deadEdges.end(), std::greater<int>());
    for (int e : deadEdges) {
        swapE(e, getENum() - 1);
        edges.pop_back();
    }
    swapV(r, getVNum() - 1);
    vertices.pop_back();
    return true;
}

// Splits

bool ZyMesh::splitE(int e, int w)
{
    if (!isValidE(e) || !isValidV(w))
        return false;
    // Edge e runs from a to b, with faces c and d on its sides and far corners m and t. Afterwards
    // e joins a to w and the new edge n joins w to b. An inner edge gains three edges and two
    // faces in all, a border edge two edges and one face.
    const int a = edges[size_t(e)].v[0], b = edges[size_t(e)].v[1];
    const int c = isValidF(edges[size_t(e)].f[0]) ? edges[size_t(e)].f[0] : -1;
    const int d = isValidF(edges[size_t(e)].f[1]) ? edges[size_t(e)].f[1] : -1;
    const int m = c != -1 ? faces[size_t(c)].getOtherV(a, b) : -1;
    const int t = d != -1 ? faces[size_t(d)].getOtherV(a, b) : -1;
    // The split creates edges from w to these corners, so an existing one would end up duplicated.
    // Testing here, before anything is created, keeps a refusal free of side effects.
    for (int x : {a, b, m, t}) {
        if (x == -1)
            continue;
        if (x == w || getCommonE(w, x) != -1)
            return false;
    }
    // Whether face c runs from a to b. Neighbouring faces run along a shared edge in opposite
    // directions, so d is asked about b to a when it is the only face.
    bool ccw = false;
    if (c != -1)
        ccw = faces[size_t(c)].isCCW(a, b);
    else if (d != -1)
        ccw = faces[size_t(d)].isCCW(b, a);

    const int n = newEdge();
    int nc = -1, fc = -1, nd = -1, fd = -1;
    if (c != -1) {
        nc = newEdge();
        fc = newFace();
    }
    if (d != -1) {
        nd = newEdge();
        fd = newFace();
    }
    // The edges are added in the order they lie around w: towards a, t, b, m when ccw is set,
    // otherwise a, m, b, t. This gives the same turning direction in both cases.
    ZyVertex &vw = vertices[size_t(w)];
    vw.addNbE(e);
    if (ccw) {
        if (d != -1)
            vw.addNbE(nd);
        vw.addNbE(n);
        if (c != -1)
            vw.addNbE(nc);
    } else {
        if (c != -1)
            vw.addNbE(nc);
        vw.addNbE(n);
        if (d != -1)
            vw.addNbE(nd);
    }
    // Replaced rather than removed and appended, so n takes the place of e in b's list. Vertex a
    // needs no change, since e still ends there.
    vertices[size_t(b)].replaceNbE(e, n);
    if (c != -1)
        vertices[size_t(m)].addNbE(nc);
    if (d != -1)
        vertices[size_t(t)].addNbE(nd);
    edges[size_t(e)].replaceV(b, w);
    edges[size_t(n)].set2V(w, b);
    edges[size_t(n)].set2F(fc, fd);
    if (c != -1) {
        edges[size_t(nc)].set2V(m, w);
        edges[size_t(nc)].set2F(c, fc);
        // The old side from b to m now bounds the new face fc, while c keeps the half at a and
        // takes nc as its new side.
        const int g = getCommonE(b, m);
        edges[size_t(g)].replaceF(c, fc);
        faces[size_t(c)].replaceV(b, w);
        faces[size_t(c)].replaceE(g, nc);
        calcFNorm(faces[size_t(c)]);
        // Edges stored from each corner to the next, as addF does, so that splitF reads them right.
        if (ccw) {
            faces[size_t(fc)].set3V(w, b, m);
            faces[size_t(fc)].set3E(n, g, nc);
        } else {
            faces[size_t(fc)].set3V(b, w, m);
            faces[size_t(fc)].set3E(n, nc, g);
        }
        calcFNorm(faces[size_t(fc)]);
    }
    if (d != -1) {
        edges[size_t(nd)].set2V(t, w);
        edges[size_t(nd)].set2F(d, fd);
        const int h = getCommonE(b, t);
        edges[size_t(h)].replaceF(d, fd);
        faces[size_t(d)].replaceV(b, w);
        faces[size_t(d)].replaceE(h, nd);
        calcFNorm(faces[size_t(d)]);
        // Face d runs along the edge against c, so its new half has the opposite corner order to
        // fc in each branch.
        if (ccw) {
            faces[size_t(fd)].set3V(b, w, t);
            faces[size_t(fd)].set3E(n, nd, h);
        } else {
            faces[size_t(fd)].set3V(w, b, t);
            faces[size_t(fd)].set3E(n, h, nd);
        }
        calcFNorm(faces[size_t(fd)]);
    }
    return true;
}

int ZyMesh::splitE(int e, const core::Point3<float> &point)
{
    if (!isValidE(e))
        return -1;
    // The fresh vertex has no edges and is none of the corners, so the call below has no reason to
    // refuse it.
    const int w = addV(point);
    splitE(e, w);
    return w;
}

bool ZyMesh::splitF(int f, int w)
{
    if (!isValidF(f) || !isValidV(w))
        return false;
    // Face f keeps side AB, F1 takes BC and F2 takes CA, each with w as third corner. Keeping the
    // sides in their old direction preserves the winding. The edit adds three edges and two faces.
    const int A = faces[size_t(f)].v[0], B = faces[size_t(f)].v[1], C = faces[size_t(f)].v[2];
    for (int x : {A, B, C})
        if (x == w || getCommonE(w, x) != -1)
            return false;
    // Found by their ends, since a flipped face no longer stores its edges corner by corner.
    auto sideOf = [this, f](int p, int q) {
        for (int e : faces[size_t(f)].e)
            if (isValidE(e) && edges[size_t(e)].containV(p) && edges[size_t(e)].containV(q))
                return e;
        return -1;
    };
    // The sides are looked up before new records are made, so a face whose edges do not match its
    // corners is refused with the mesh unchanged.
    const int AB = sideOf(A, B), BC = sideOf(B, C), CA = sideOf(C, A);
    if (AB == -1 || BC == -1 || CA == -1)
        return false;
    const int Aw = newEdge(), Bw = newEdge(), Cw = newEdge();
    const int F1 = newFace(), F2 = newFace();
    vertices[size_t(w)].addNbE(Aw);
    vertices[size_t(w)].addNbE(Bw);
    vertices[size_t(w)].addNbE(Cw);
    edges[size_t(Aw)].set2V(A, w);
    edges[size_t(Aw)].set2F(F2, f);
    edges[size_t(Bw)].set2V(B, w);
    edges[size_t(Bw)].set2F(f, F1);
    edges[size_t(Cw)].set2V(C, w);
    edges[size_t(Cw)].set2F(F1, F2);
    faces[size_t(f)].set3V(A, B, w);
    faces[size_t(f)].set3E(AB, Bw, Aw);
    faces[size_t(F1)].set3V(B, C, w);
    faces[size_t(F1)].set3E(BC, Cw, Bw);
    faces[size_t(F2)].set3V(C, A, w);
    faces[size_t(F2)].set3E(CA, Aw, Cw);
    calcFNorm(faces[size_t(f)]);
    calcFNorm(faces[size_t(F1)]);
    calcFNorm(faces[size_t(F2)]);
    vertices[size_t(A)].addNbE(Aw);
    vertices[size_t(B)].addNbE(Bw);
    vertices[size_t(C)].addNbE(Cw);
    // AB still belongs to f; the other two old sides must now name the new faces.
    edges[size_t(BC)].replaceF(f, F1);
    edges[size_t(CA)].replaceF(f, F2);
    return true;
}

int ZyMesh::splitF(int f, const core::Point3<float> &point)
{
    if (!isValidF(f))
        return -1;
    const int w = addV(point);
    splitF(f, w);
    return w;
}

// Edge flip

bool ZyMesh::isOverlap(const core::Point3<float> &p1, const core::Point3<float> &p2,
                       const core::Point3<float> &p3, const core::Point3<float> &p4) const
{
    // Projects p4 onto the plane of the other three points and tells whether it falls strictly
    // inside their triangle, by checking that the cross products along all three sides point the
    // same way. For (0,0,0), (4,0,0), (0,4,0) and (1,1,5), the projection is (1,1,0) and the
    // products have z values 4, 8 and 4, so the result is true. A point on a side gives a zero
    // product and false.
    core::Plane plane;
    plane.set(p1, p2, p3);
    const core::Point3<float> n = plane.getNormal();
    const core::Point3<float> q = p4 - n * (n.dot(p4) + plane[3]);
    const core::Point3<float> k = (p1 - q).cross(p2 - p1);
    return ((p2 - q).cross(p3 - p2)).dot(k) > 0.0f && ((p3 - q).cross(p1 - p3)).dot(k) > 0.0f;
}

// Turns edge s from joining a and b to joining the far corners c and d. The ids of the edge and
// both faces stay in use and no record is added or removed, so ids held elsewhere remain valid.
bool ZyMesh::swapE(int s)
{
    if (!isValidE(s))
        return false;
    const int a = edges[size_t(s)].v[0], b = edges[size_t(s)].v[1];
    const int F0 = edges[size_t(s)].f[0], F1 = edges[size_t(s)].f[1];
    if (!isValidF(F0) || !isValidF(F1))
        return false;
    const int c = faces[size_t(F0)].getOtherV(a, b);
    const int d = faces[size_t(F1)].getOtherV(a, b);
    if (!isValidV(c) || !isValidV(d) || c == d || getCommonE(c, d) != -1)
        return false;
    const core::Point3<float> &pa = vertices[size_t(a)].p, &pb = vertices[size_t(b)].p;
    const core::Point3<float> &pc = vertices[size_t(c)].p, &pd = vertices[size_t(d)].p;
    const float newLength = (pc - pd).norm();
    const float oldLength = (pa - pb).norm();
    // Diagonals of equal length are left alone, and a flip that was made cannot be reversed by the
    // next call, so repeated passes do not alternate between the two.
    if (double(newLength) >= 0.999999 * double(oldLength))
        return false;
    // If a or b lies inside the triangle of the other three corners, the four-sided outline is not
    // convex and the new diagonal would fold one face over the other.
    if (isOverlap(pc, pd, pa, pb) || isOverlap(pc, pd, pb, pa))
        return false;
    const int ac = getCommonE(a, c), cb = getCommonE(c, b);
    const int bd = getCommonE(b, d), da = getCommonE(d, a);
    if (ac == -1 || cb == -1 || bd == -1 || da == -1)
        return false;
    // The direction must be read before the corners are overwritten; it picks the order that keeps
    // both faces turned as before.
    const bool o = faces[size_t(F0)].isCCW(b, a);

    vertices[size_t(a)].removeNbE(s);
    vertices[size_t(b)].removeNbE(s);
    vertices[size_t(c)].addNbE(s);
    vertices[size_t(d)].addNbE(s);
    edges[size_t(s)].set2V(c, d);
    // F0 ends up with the half at a and F1 with the half at b, so cb and da change faces while ac
    // and bd stay.
    edges[size_t(cb)].replaceF(F0, F1);
    edges[size_t(da)].replaceF(F1, F0);
    if (o) {
        faces[size_t(F0)].set3V(a, c, d);
        faces[size_t(F0)].set3E(ac, s, da);
        faces[size_t(F1)].set3V(b, d, c);
        faces[size_t(F1)].set3E(bd, s, cb);
    } else {
        faces[size_t(F0)].set3V(a, d, c);
        faces[size_t(F0)].set3E(da, s, ac);
        faces[size_t(F1)].set3V(b, c, d);
        faces[size_t(F1)].set3E(cb, s, bd);
    }
    calcFNorm(faces[size_t(F0)]);
    calcFNorm(faces[size_t(F1)]);
    return true;
}

// Position exchanges: each position keeps its id, every reference is rewritten once.

bool ZyMesh::swapE(int a, int b)
{
    if (a == b)
        return true;
    ZyEdge &ea = edges[size_t(a)];
    ZyEdge &eb = edges[size_t(b)];
    std::swap(ea.v, eb.v);
    std::swap(ea.f, eb.f);
    // References are collected from both records after the swap and rewritten once each. A face or
    // vertex that uses both edges would otherwise be exchanged twice and end up with its old ids.
    std::vector<int> touchedFaces, touchedVertices;
    for (const ZyEdge *e : {&ea, &eb}) {
        for (int f : e->f)
            addDistinct(touchedFaces, f);
        for (int v : e->v)
            addDistinct(touchedVertices, v);
    }
    for (int f : touchedFaces)
        exchangeIds(std::begin(faces[size_t(f)].e), std::end(faces[size_t(f)].e), a, b);
    for (int v : touchedVertices)
        exchangeIds(vertices[size_t(v)].nbE.begin(), vertices[size_t(v)].nbE.end(), a, b);
    return true;
}

bool ZyMesh::swapF(int a, int b)
{
    if (a == b)
        return true;
    // Only edges refer to faces by id, so no vertex needs rewriting.
    ZyFace &fa = faces[size_t(a)];
    ZyFace &fb = faces[size_t(b)];
    std::swap(fa.v, fb.v);
    std::swap(fa.e, fb.e);
    std::swap(fa.norm, fb.norm);
    std::vector<int> touched;
    for (const ZyFace *f : {&fa, &fb})
        for (int e : f->e)
            addDistinct(touched, e);
    for (int e : touched)
        exchangeIds(std::begin(edges[size_t(e)].f), std::end(edges[size_t(e)].f), a, b);
    return true;
}

bool ZyMesh::swapV(int a, int b)
{
    if (a == b)
        return true;
    ZyVertex &va = vertices[size_t(a)];
    ZyVertex &vb = vertices[size_t(b)];
    std::swap(va.p, vb.p);
    std::swap(va.nbE, vb.nbE);
    std::swap(va.outputFlag, vb.outputFlag);
    // An edge joining a and b appears in both vertex lists, so edges and faces are gathered
    // without repeats before any id is exchanged.
    std::vector<int> touchedEdges, touchedFaces, around;
    for (int v : {a, b}) {
        for (int e : vertices[size_t(v)].nbE)
            addDistinct(touchedEdges, e);
        getNbF(v, around, false);
        for (int f : around)
            addDistinct(touchedFaces, f);
    }
    for (int e : touchedEdges)
        exchangeIds(std::begin(edges[size_t(e)].v), std::end(edges[size_t(e)].v), a, b);
    for (int f : touchedFaces)
        exchangeIds(std::begin(faces[size_t(f)].v), std::end(faces[size_t(f)].v), a, b);
    return true;
}

// Removal

bool ZyMesh::removeF(int f, const std::set<int> &keepVertices)
{
    // Corners left without edges are removed too, except those in the set, whose ids are compared
    // before any vertex moves.
    return removeFace(f, &keepVertices, true);
}

bool ZyMesh::removeF(int f, bool removeIsolated)
{
    return removeFace(f, nullptr, removeIsolated);
}

bool ZyMesh::removeFace(int f, const std::set<int> *keepVertices, bool removeIsolated)
{
    if (!isValidF(f))
        return false;
    const int last = getFNum() - 1;
    // The doomed face goes to the end but stays in the list until the close. Its corners are still
    // read below, and its dead edges still name it when swapE follows their faces.
    swapF(f, last);
    std::vector<int> deadEdges;
    for (int e : faces[size_t(last)].e) {
        if (!isValidE(e))
            continue;
        ZyEdge &edge = edges[size_t(e)];
        const int other = edge.getOtherF(last);
        // An edge keeps its face in f[0]; one with no face left goes, whichever slot held it.
        if (!isValidF(other)) {
            addDistinct(deadEdges, e);
        } else {
            edge.f[0] = other;
            edge.f[1] = -1;
        }
    }
    std::sort(deadEdges.begin(), deadEdges.end(), std::greater<int>());
    int p = getENum() - 1;
    // Each dead edge is moved to the tail and then dropped from its end vertices under its new id
    // p. With 20 edges and 7 and 19 dead, 19 stays put and 7 trades with 18. The tail is cut once
    // at the end.
    for (int e : deadEdges) {
        swapE(e, p);
        for (int v : edges[size_t(p)].v)
            if (isValidV(v))
                vertices[size_t(v)].removeNbE(p);
        --p;
    }
    // Corners are tested only now, since their edge lists become empty only after the dead edges
    // are unlinked.
    std::vector<int> deadVertices;
    if (removeIsolated) {
        for (int v : faces[size_t(last)].v) {
            if (isValidV(v) && vertices[size_t(v)].nbE.empty() &&
                !(keepVertices && keepVertices->count(v)))
                addDistinct(deadVertices, v);
        }
    }
    std::sort(deadVertices.begin(), deadVertices.end(), std::greater<int>());
    int q = getVNum() - 1;
    for (int v : deadVertices)
        swapV(v, q--);
    faces.pop_back();
    edges.resize(edges.size() - deadEdges.size());
    vertices.resize(vertices.size() - deadVertices.size());
    return true;
}

bool ZyMesh::removeIsolatedV(int v)
{
    if (!isValidV(v) || !vertices[size_t(v)].nbE.empty())
        return false;
    swapV(v, getVNum() - 1);
    vertices.pop_back();
    return true;
}

bool ZyMesh::removeIsolatedV()
{
    if (vertices.empty())
        return false;
    const size_t before = vertices.size();
    // Counting down means the record moved into a hole has already been tested. With five vertices
    // and 1 and 3 isolated, 3 trades with 4 and is popped, then 1 trades with the vertex now at 3.
    for (int n = getVNum() - 1; n >= 0; --n) {
        if (vertices[size_t(n)].nbE.empty()) {
            swapV(n, getVNum() - 1);
            vertices.pop_back();
        }
    }
    return vertices.size() != before;
}

// STL export

bool ZyMesh::exportSTL(const QString &path) const
{
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // export leaves an existing file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QDataStream out(&file);
    // QDataStream defaults to big-endian and to double precision, which would write each float as
    // 8 bytes; STL needs little-endian 4-byte floats.
    out.setByteOrder(QDataStream::LittleEndian);
    out.setFloatingPointPrecision(QDataStream::SinglePrecision);
    QByteArray header(80, '\0');
    const QByteArray tag("ZyMesh binary STL");
    header.replace(0, tag.size(), tag);
    // Raw writing adds no length prefix, so the header takes exactly 80 bytes.
    out.writeRawData(header.constData(), header.size());
    out << quint32(faces.size());
    for (const ZyFace &f : faces) {
        for (int i = 0; i < 3; ++i)
            out << f.norm[i];
        for (int v : f.v)
            for (int i = 0; i < 3; ++i)
                out << vertices[size_t(v)].p[i];
        // The attribute count closes each 50-byte record: 12 for the normal, 36 for the corners
        // and 2 here. Twelve faces give 80 + 4 + 600 = 684 bytes.
        out << quint16(0);
    }
    return file.commit();
}
