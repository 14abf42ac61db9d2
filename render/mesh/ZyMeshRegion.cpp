/*
 * Walks the topology of an index mesh: border edges are chained into hole loops, and regions are
 * flooded from a seed until a border stops them. The search variants reduce their border to
 * blocked edges for growFaces or to marked vertices for growVertices, which do the flooding.
 * extractSubmesh copies a face region into a new mesh, and its variants per border kind find that
 * region first.
 */
#include "mesh/ZyMesh.h"
#include <algorithm>
#include <deque>

// Holes

bool ZyMesh::findHole(int v, std::vector<int> &loop) const
{
    if (!isBorderV(v))
        return false;
    std::vector<char> visited(edges.size(), 0);
    // The first unvisited border edge at a vertex, marked; -1 when none.
    auto takeBorderEdge = [this, &visited](int at) {
        for (int e : vertices[size_t(at)].nbE) {
            if (!visited[size_t(e)] && edges[size_t(e)].isBorder()) {
                visited[size_t(e)] = 1;
                return e;
            }
        }
        return -1;
    };
    // The loop begins at the first end of this edge, which need not be v, and is appended to what
    // the caller's list already holds. Walked from edge 0-1 over 1-2, 2-3 and 3-0 it becomes 0, 1,
    // 2, 3: the step back to 0 ends the walk without repeating it.
    const int first = takeBorderEdge(v);
    const int start = edges[size_t(first)].v[0];
    loop.push_back(start);
    loop.push_back(edges[size_t(first)].v[1]);
    for (;;) {
        const int e = takeBorderEdge(loop.back());
        if (e == -1)
            break;
        const int next = edges[size_t(e)].getOtherV(loop.back());
        if (next == start)
            break;
        loop.push_back(next);
    }
    return true;
}

bool ZyMesh::findHoles(std::vector<std::vector<int>> &holes) const
{
    // Shared by all chains, so a border edge is used once in the whole search and a hole is not
    // found again from each of its edges.
    std::vector<char> visited(edges.size(), 0);
    for (size_t id = 0; id < edges.size(); ++id) {
        if (visited[id] || !edges[id].isBorder())
            continue;
        visited[id] = 1;
        std::vector<int> chain{edges[id].v[0], edges[id].v[1]};
        const int start = chain.front();
        for (;;) {
            const int at = chain.back();
            int next = -1;
            for (int e : vertices[size_t(at)].nbE) {
                if (!visited[size_t(e)] && edges[size_t(e)].isBorder()) {
                    visited[size_t(e)] = 1;
                    next = edges[size_t(e)].getOtherV(at);
                    break;
                }
            }
            // A chain that runs out of unvisited border edges is reported like one that closes.
            if (next == -1 || next == start) {
                holes.push_back(chain);
                break;
            }
            // The border passes this vertex again: the loop since then is a hole of its own.
            auto seen = std::find(chain.begin(), chain.end(), next);
            // With the chain 0, 1, 2, 3, 4 and next 2, the hole 2, 3, 4 is split off and the chain
            // goes on as 0, 1, 2.
            if (seen != chain.end()) {
                holes.emplace_back(seen, chain.end());
                chain.erase(seen, chain.end());
            }
            chain.push_back(next);
        }
    }
    return !holes.empty();
}

// Regions. Ids in a border that name no element are ignored.

bool ZyMesh::growFaces(const std::set<int> &border, int seed, std::set<int> &region) const
{
    region.clear();
    std::set<int> crossed;
    std::deque<int> queue{seed};
    while (!queue.empty()) {
        const int g = queue.front();
        queue.pop_front();
        region.insert(g);
        for (int e : faces[size_t(g)].e) {
            // Each edge is crossed at most once, which ends the flood. A face reached over two
            // edges is queued twice, but the set holds it once.
            if (!isValidE(e) || border.count(e) || !crossed.insert(e).second)
                continue;
            const int other = edges[size_t(e)].getOtherF(g);
            if (isValidF(other))
                queue.push_back(other);
        }
    }
    return true;
}

bool ZyMesh::findFacesInBorderE(const std::set<int> &border, int seed, std::set<int> &region)
{
    if (border.empty() || !isValidF(seed))
        return false;
    return growFaces(border, seed, region);
}

bool ZyMesh::findFacesInBorderF(const std::set<int> &border, int seed, std::set<int> &region)
{
    if (border.empty() || !isValidF(seed))
        return false;
    // All edges of a border face are blocked, so the flood stops in front of the border faces. A
    // seed that is a border face itself gives a region of that one face.
    std::set<int> borderEdges;
    for (int f : border)
        if (isValidF(f))
            borderEdges.insert(std::begin(faces[size_t(f)].e), std::end(faces[size_t(f)].e));
    return growFaces(borderEdges, seed, region);
}

bool ZyMesh::findFacesInBorderV(const std::vector<int> &loop, int seed, std::set<int> &region)
{
    if (loop.empty() || !isValidF(seed))
        return false;
    std::set<int> borderEdges;
    const size_t n = loop.size();
    for (size_t i = 0; i < n; ++i) {
        // The modulo closes the loop: 4, 7, 9 gives the sides 4-7, 7-9 and 9-4.
        const int a = loop[i], b = loop[(i + 1) % n];
        int found = -1;
        if (isValidV(a) && isValidV(b)) {
            for (int e : vertices[size_t(a)].nbE) {
                if (edges[size_t(e)].getOtherV(a) == b) {
                    found = e;
                    break;
                }
            }
        }
        // Two loop neighbours without a common edge add -1, which blocks nothing, so the flood can
        // pass between them.
        borderEdges.insert(found);
    }
    return growFaces(borderEdges, seed, region);
}

bool ZyMesh::growVertices(const std::vector<char> &marks, int seed, std::set<int> &region) const
{
    // The copy serves as border and as visited list in one. Marked vertices are not queued, so
    // border vertices stay out of the region, except a seed that is marked itself.
    std::vector<char> marked = marks;
    region.clear();
    std::deque<int> queue{seed};
    std::vector<int> around;
    while (!queue.empty()) {
        const int t = queue.front();
        queue.pop_front();
        region.insert(t);
        getNbV(t, around, false);
        for (int w : around) {
            if (isValidV(w) && !marked[size_t(w)]) {
                marked[size_t(w)] = 1;
                queue.push_back(w);
            }
        }
    }
    return true;
}

bool ZyMesh::findVerticesInBorderE(const std::set<int> &border, int seed, std::set<int> &region)
{
    if (border.empty() || !isValidV(seed))
        return false;
    std::vector<char> marks(vertices.size(), 0);
    for (int e : border)
        if (isValidE(e))
            for (int v : edges[size_t(e)].v)
                marks[size_t(v)] = 1;
    return growVertices(marks, seed, region);
}

bool ZyMesh::findVerticesInBorderF(const std::set<int> &border, int seed, std::set<int> &region)
{
    if (border.empty() || !isValidV(seed))
        return false;
    std::vector<char> marks(vertices.size(), 0);
    for (int f : border)
        if (isValidF(f))
            for (int v : faces[size_t(f)].v)
                marks[size_t(v)] = 1;
    return growVertices(marks, seed, region);
}

bool ZyMesh::findVerticesInBorderV(const std::set<int> &border, int seed, std::set<int> &region)
{
    if (border.empty() || !isValidV(seed))
        return false;
    std::vector<char> marks(vertices.size(), 0);
    for (int v : border)
        if (isValidV(v))
            marks[size_t(v)] = 1;
    return growVertices(marks, seed, region);
}

// Sub-meshes

std::shared_ptr<ZyMesh> ZyMesh::extractSubmeshInBorderE(const std::set<int> &border, int seed)
{
    std::set<int> region;
    if (!findFacesInBorderE(border, seed, region))
        return nullptr;
    return extractSubmesh(region);
}

std::shared_ptr<ZyMesh> ZyMesh::extractSubmeshInBorderF(const std::set<int> &border, int seed)
{
    std::set<int> region;
    if (!findFacesInBorderF(border, seed, region))
        return nullptr;
    return extractSubmesh(region);
}

std::shared_ptr<ZyMesh> ZyMesh::extractSubmeshInBorderV(const std::vector<int> &loop, int seed)
{
    std::set<int> region;
    if (!findFacesInBorderV(loop, seed, region))
        return nullptr;
    return extractSubmesh(region);
}

std::shared_ptr<ZyMesh> ZyMesh::extractSubmesh(const std::set<int> &faceSet)
{
    if (faceSet.empty())
        return nullptr;
    // The ids are used as indices unchecked, so the set must name valid faces, as the regions from
    // growFaces do.
    std::set<int> used;
    for (int f : faceSet)
        used.insert(std::begin(faces[size_t(f)].v), std::end(faces[size_t(f)].v));
    auto sub = std::make_shared<ZyMesh>();
    sub->reserveMemory(int(used.size()), int(faceSet.size()), 0);
    // Maps old vertex ids to the ids addV returns. used covers every corner of the set's faces, so
    // the lookups below find an entry rather than insert a zero.
    std::map<int, int> newId;
    for (int v : used)
        newId[v] = sub->addV(vertices[size_t(v)].p);
    for (int f : faceSet) {
        const ZyFace &face = faces[size_t(f)];
        sub->addF(newId[face.v[0]], newId[face.v[1]], newId[face.v[2]]);
    }
    return sub;
}
