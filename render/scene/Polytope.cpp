/*
 * Tests spheres, boxes and points against a convex set of planes, with bit masks choosing which
 * planes take part. Methods that change which planes are listed also renew the mask on top of the
 * stack. The volume tests start from that top and leave the planes still undecided in the result
 * mask. A hierarchy walk can therefore test a parent, push the result mask, test its children
 * against fewer planes, then pop.
 */
#include "scene/Polytope.h"
#include "foundation/Notify.h"

namespace core {

Polytope::Polytope()
{
    setupMask();
}

Polytope::Polytope(const PlaneList &planes) : m_planeList(planes)
{
    setupMask();
}

Polytope::Polytope(const Polytope &other) = default;

Polytope &Polytope::operator=(const Polytope &other)
{
    if (this == &other)
        return *this;
    m_maskStack = other.m_maskStack;
    m_resultMask = other.m_resultMask;
    m_planeList = other.m_planeList;
    m_referenceVertexList = other.m_referenceVertexList;
    return *this;
}

// Builds one set bit per plane: three planes give binary 111, an empty list gives 0. Past 32
// planes the shift drops the top bit and the mask stays all ones. The mask is pushed as a new
// level, so earlier masks stay below it until popped.
void Polytope::setupMask()
{
    m_resultMask = 0;
    for (size_t i = 0; i < m_planeList.size(); ++i)
        m_resultMask = (m_resultMask << 1) | 1;
    m_maskStack.push_back(m_resultMask);
}

void Polytope::set(const PlaneList &planes)
{
    if (&planes != &m_planeList)
        m_planeList = planes;
    setupMask();
}

void Polytope::add(const Plane &plane)
{
    m_planeList.push_back(plane);
    setupMask();
}

void Polytope::clear()
{
    m_planeList.clear();
    setupMask();
}

// Masks stay valid because bit i still means plane i. The region becomes the points behind all the
// planes at once, which is not the complement of the old region.
void Polytope::flip()
{
    for (Plane &p : m_planeList)
        p.flip();
}

void Polytope::setToUnitFrustum(bool withNear, bool withFar)
{
    m_planeList.clear();
    // Each bound is written with its inner side positive: x + 1 >= 0 keeps x >= -1, and -x + 1 >=
    // 0 keeps x <= 1.
    m_planeList.emplace_back(1.0f, 0.0f, 0.0f, 1.0f);
    m_planeList.emplace_back(-1.0f, 0.0f, 0.0f, 1.0f);
    m_planeList.emplace_back(0.0f, 1.0f, 0.0f, 1.0f);
    m_planeList.emplace_back(0.0f, -1.0f, 0.0f, 1.0f);
    if (withNear)
        m_planeList.emplace_back(0.0f, 0.0f, 1.0f, 1.0f);
    // Bits follow list order, so without the near plane the far plane takes bit 4 instead of 5.
    if (withFar)
        m_planeList.emplace_back(0.0f, 0.0f, -1.0f, 1.0f);
    setupMask();
}

void Polytope::setToBoundingBox(const Box3<float> &b)
{
    m_planeList.clear();
    // With min x = 2 and max x = 5 the pair reads x - 2 and 5 - x: x = 3 gives 1 and 2, inside,
    // while x = 6 gives 4 and -1, outside.
    m_planeList.emplace_back(1.0f, 0.0f, 0.0f, -b.min[0]);
    m_planeList.emplace_back(-1.0f, 0.0f, 0.0f, b.max[0]);
    m_planeList.emplace_back(0.0f, 1.0f, 0.0f, -b.min[1]);
    m_planeList.emplace_back(0.0f, -1.0f, 0.0f, b.max[1]);
    m_planeList.emplace_back(0.0f, 0.0f, 1.0f, -b.min[2]);
    m_planeList.emplace_back(0.0f, 0.0f, -1.0f, b.max[2]);
    setupMask();
}

void Polytope::setReferenceVertexList(const VertexList &vertices)
{
    if (&vertices != &m_referenceVertexList)
        m_referenceVertexList = vertices;
}

// One plane with the volume wholly behind it settles the answer. A plane with the volume wholly in
// front loses its bit, since anything within that volume is in front too. From mask 63, clearing
// planes 0 and 2 leaves 58.
template <typename Volume>
bool Polytope::containsVolume(const Volume &volume)
{
    if (getCurrentMask() == 0)
        return true;
    m_resultMask = getCurrentMask();
    ClippingMask selector = 1;
    for (const Plane &plane : m_planeList) {
        if (m_resultMask & selector) {
            const int r = plane.intersect(volume);
            if (r < 0)
                return false;
            if (r > 0)
                m_resultMask ^= selector;
        }
        selector <<= 1;
    }
    return true;
}

bool Polytope::contains(const Sphere &sphere)
{
    return containsVolume(sphere);
}

bool Polytope::contains(const Box3<float> &box)
{
    return containsVolume(box);
}

bool Polytope::contains(const VertexList &points)
{
    if (getCurrentMask() == 0)
        return true;
    m_resultMask = getCurrentMask();
    if (points.empty())
        return false;
    // One point inside all active planes is enough; the result mask keeps every active bit, as no
    // plane is ruled out here.
    for (const Point3<float> &p : points)
        if (contains(p))
            return true;
    return false;
}

bool Polytope::contains(const Point3<float> &point) const
{
    const ClippingMask mask = getCurrentMask();
    if (mask == 0)
        return true;
    ClippingMask selector = 1;
    for (const Plane &plane : m_planeList) {
        // A distance of 0 passes, so points on a boundary plane count as inside.
        if ((mask & selector) && plane.distance(point) < 0.0f)
            return false;
        selector <<= 1;
    }
    return true;
}

namespace {
// Comparing with the radius needs a plane of unit length; a sphere touching the plane does not
// pass.
bool whollyInside(const Plane &plane, const BoundingSphereImpl<Point3<float>> &s)
{
    return plane.distance(s.center()) > s.radius();
}

// The lower corner lies furthest against the normal, so if it is in front, the other corners are
// too.
bool whollyInside(const Plane &plane, const Box3<float> &box)
{
    return plane.distance(box.corner(plane.lowerBBCorner())) > 0.0f;
}

// Points may lie on the plane as long as one is strictly in front; an empty list therefore fails.
bool whollyInside(const Plane &plane, const std::vector<Point3<float>> &points)
{
    bool strictlyInside = false;
    for (const Point3<float> &p : points) {
        const float d = plane.distance(p);
        if (d < 0.0f)
            return false;
        if (d > 0.0f)
            strictlyInside = true;
    }
    return strictlyInside;
}

// With no active plane the answer is false, the opposite of the partial tests. The bits of passed
// planes are cleared along the way, so a failure leaves the failing plane and those after it set.
template <typename Volume>
bool containsAll(const Polytope::PlaneList &planes, Polytope::ClippingMask current,
                 Polytope::ClippingMask &result, const Volume &volume)
{
    if (current == 0)
        return false;
    result = current;
    Polytope::ClippingMask selector = 1;
    for (const Plane &plane : planes) {
        if (result & selector) {
            if (!whollyInside(plane, volume))
                return false;
            result ^= selector;
        }
        selector <<= 1;
    }
    return true;
}
} // namespace

bool Polytope::containsAllOf(const Sphere &sphere)
{
    return containsAll(m_planeList, getCurrentMask(), m_resultMask, sphere);
}

bool Polytope::containsAllOf(const Box3<float> &box)
{
    return containsAll(m_planeList, getCurrentMask(), m_resultMask, box);
}

bool Polytope::containsAllOf(const VertexList &points)
{
    return containsAll(m_planeList, getCurrentMask(), m_resultMask, points);
}

// Moves the active planes only; the deselected ones keep their coefficients.
void Polytope::transformProvidingInverse(const Matrix44<float> &inverse)
{
    if (getCurrentMask() == 0)
        return;
    m_resultMask = getCurrentMask();
    ClippingMask selector = 1;
    for (Plane &plane : m_planeList) {
        if (m_resultMask & selector)
            plane.transformProvidingInverse(inverse);
        selector <<= 1;
    }
}

bool Polytope::transform(const Matrix44<float> &matrix)
{
    Matrix44<float> inverse;
    if (!matrix.invert(inverse)) {
        notify(WARN) << "Polytope::transform, singular matrix: polytope left unchanged" << std::endl;
        return false;
    }
    transformProvidingInverse(inverse);
    return true;
}

void Polytope::setAndTransformProvidingInverse(const Polytope &sourceIn, const Matrix44<float> &inverse)
{
    // The source may be this polytope: read from a copy.
    const Polytope source(sourceIn);
    m_referenceVertexList = source.m_referenceVertexList;
    const ClippingMask mask = source.getCurrentMask();
    if (mask == 0) {
        getCurrentMask() = 0;
        m_resultMask = 0;
        m_planeList.clear();
        return;
    }
    // Counting first sizes the list once. Mask binary 101 over planes A, B, C gives two slots, A
    // as plane 0 and C as plane 1, with the new mask binary 11.
    size_t count = 0;
    ClippingMask selector = 1;
    for (size_t i = 0; i < source.m_planeList.size(); ++i, selector <<= 1)
        if (mask & selector)
            ++count;
    m_planeList.resize(count);
    m_resultMask = 0;
    size_t slot = 0;
    selector = 1;
    for (size_t i = 0; i < source.m_planeList.size(); ++i, selector <<= 1) {
        if (!(mask & selector))
            continue;
        m_planeList[slot] = source.m_planeList[i];
        m_planeList[slot].transformProvidingInverse(inverse);
        ++slot;
        m_resultMask = (m_resultMask << 1) | 1;
    }
    // Overwrites the top level instead of pushing, so the stack depth is unchanged.
    getCurrentMask() = m_resultMask;
}

} // namespace core
