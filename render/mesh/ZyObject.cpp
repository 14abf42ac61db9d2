/*
 * Implements the run-time kinds of the mesh records and the searches over their ids. A vertex
 * keeps an open-ended edge list in order, while edges and faces hold fixed slots that the helpers
 * below scan from slot 0, so a repeated id is met at its first occurrence.
 */
#include "mesh/ZyObject.h"
#include <algorithm>

namespace {

template <typename T, size_t N>
bool replaceFirst(T (&slots)[N], T oldValue, T newValue)
{
    for (T &slot : slots) {
        if (slot == oldValue) {
            slot = newValue;
            return true;
        }
    }
    return false;
}

// Ids absent from the triple go unnoticed: in 4, 7, 9, excluding 4 and 9 gives 7, but excluding 1
// and 2 gives 4.
int firstOther(const int (&slots)[3], int a, int b)
{
    for (int s : slots)
        if (s != a && s != b)
            return s;
    return -1;
}

// With 4, 7, 9 and x 9, the slots after it wrap round to 4 and 7. When x is absent, o1 and o2 keep
// their values.
bool nextTwo(const int (&slots)[3], int x, int &o1, int &o2)
{
    for (int i = 0; i < 3; ++i) {
        if (slots[i] == x) {
            o1 = slots[(i + 1) % 3];
            o2 = slots[(i + 2) % 3];
            return true;
        }
    }
    return false;
}

} // namespace

ZyObject::~ZyObject() = default;

ObjectType_e ZyObject::GetObjectType() const
{
    return OT_OBJECT;
}

bool ZyObject::IsKindOf(ObjectType_e type) const
{
    return type == OT_OBJECT;
}

ZyVertex::~ZyVertex() = default;

void ZyVertex::addNbE(int e)
{
    if (!containedE(e))
        nbE.push_back(e);
}

void ZyVertex::addNbE(const std::vector<int> &list)
{
    nbE.insert(nbE.end(), list.begin(), list.end());
}

bool ZyVertex::containedE(int e) const
{
    return std::find(nbE.begin(), nbE.end(), e) != nbE.end();
}

void ZyVertex::removeNbE(int e)
{
    auto it = std::find(nbE.begin(), nbE.end(), e);
    if (it != nbE.end())
        nbE.erase(it);
}

bool ZyVertex::replaceNbE(int oldE, int newE)
{
    auto it = std::find(nbE.begin(), nbE.end(), oldE);
    if (it == nbE.end())
        return false;
    *it = newE;
    return true;
}

ZyEdge::~ZyEdge() = default;

bool ZyEdge::replaceV(int oldV, int newV)
{
    return replaceFirst(v, oldV, newV);
}

bool ZyEdge::replaceF(int oldF, int newF)
{
    return replaceFirst(f, oldF, newF);
}

ZyFace::~ZyFace() = default;

bool ZyFace::replaceV(int oldV, int newV)
{
    return replaceFirst(v, oldV, newV);
}

bool ZyFace::replaceE(int oldE, int newE)
{
    return replaceFirst(e, oldE, newE);
}

int ZyFace::getOtherV(int a, int b) const
{
    return firstOther(v, a, b);
}

int ZyFace::getOtherE(int a, int b) const
{
    return firstOther(e, a, b);
}

bool ZyFace::getOther2V(int x, int &o1, int &o2) const
{
    return nextTwo(v, x, o1, o2);
}

bool ZyFace::getOther2E(int x, int &o1, int &o2) const
{
    return nextTwo(e, x, o1, o2);
}

// Corners 4, 7, 9 give true for 9 then 4, as the winding wraps, and false for 4 then 9.
bool ZyFace::isCCW(int a, int b) const
{
    for (int i = 0; i < 3; ++i)
        if (v[i] == a)
            return v[(i + 1) % 3] == b;
    return false;
}

void ZyFace::flip()
{
    std::swap(v[0], v[2]);
    // Negated along with the winding, so the two still agree without a new cross product.
    norm = -norm;
}
