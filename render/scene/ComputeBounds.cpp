/*
 * Walks a scene graph and gathers the bounds of its drawables, as an axis-aligned box or as a
 * sphere. Both visitors go through boundsWalk, where a transform pushes its matrix on entry and
 * pops it on exit; the top of the stack therefore applies to the drawable being measured, and an
 * empty stack means no transform lies above it. Results add up over traversals until reset() is
 * called. The box can then be turned into bounding planes.
 */
#include "scene/ComputeBounds.h"
#include "scene/Drawable.h"
#include "scene/MatrixTransform.h"
#include "scene/Node.h"
#include "scene/Polytope.h"
#include <QtDebug>
#include <atomic>
#include <cmath>
#include <limits>

namespace core {

namespace {
// Inside out on purpose: the first point p is below min and above max on every axis, so it becomes
// both ends of the box.
Box3<float> emptyBox()
{
    const float big = std::numeric_limits<float>::max();
    return Box3<float>(Point3<float>(big, big, big), Point3<float>(-big, -big, -big));
}

void growAxes(Box3<float> &box, const Point3<float> &p)
{
    // Two separate tests, because the first point has to set min and max at once. A NaN coordinate
    // fails both and changes nothing.
    for (int i = 0; i < 3; ++i) {
        if (p[i] < box.min[i])
            box.min[i] = p[i];
        if (p[i] > box.max[i])
            box.max[i] = p[i];
    }
}

// Half the diagonal, with the 1/2 moved under the root as 1/4: a 2 x 4 x 4 box gives sqrt(36 *
// 0.25) = 3.
float halfDiagonal(const Box3<float> &b)
{
    const Point3<float> d = b.max - b.min;
    return std::sqrt((d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) * 0.25f);
}

// The walk both visitors share: a transform pushes its combined matrix for its drawables and
// subtree; drawables are measured before the children.
template <typename Visitor, typename Measure>
void boundsWalk(Visitor &visitor, BoundsMatrixStack &stack, Node &node, Measure measure)
{
    auto *transform = dynamic_cast<MatrixTransform *>(&node);
    if (transform) {
        // Works on a copy of the top, so the parent's matrix is still intact for the siblings
        // visited later.
        Matrix44<float> m = stack.empty() ? Matrix44<float>() : stack.top();
        transform->computeLocalToWorldMatrix(m, &visitor);
        stack.push(m);
    }
    for (int i = 0; i < node.drawableCount(); ++i)
        if (auto d = node.getDrawable(i))
            measure(d.get());
    visitor.traverse(node);
    // Popped only after the subtree, since the children are measured with this matrix.
    if (transform)
        stack.pop();
}
} // namespace

void BoundsMatrixStack::pop()
{
    if (m_stack.empty()) {
        static std::atomic<bool> logged{false};
        // exchange() returns the old value, so only one caller logs, even with several threads.
        if (!logged.exchange(true))
            qWarning("Bounds visitor: matrix stack popped while empty");
        return;
    }
    m_stack.pop_back();
}

ComputeBounds::ComputeBounds(bool includeHidden)
    : NodeVisitor(TRAVERSE_ALL_CHILDREN), m_box(emptyBox()), m_includeHidden(includeHidden)
{
}

void ComputeBounds::reset()
{
    m_matrixStack.clear();
    m_box = emptyBox();
}

void ComputeBounds::apply(Node &node)
{
    // Returning here also skips the children, so a hidden node takes its whole subtree out of the
    // bounds.
    if (!node.visible() && !m_includeHidden)
        return;
    boundsWalk(*this, m_matrixStack, node, [this](Drawable *d) { applyDrawable(d); });
}

void ComputeBounds::applyDrawable(Drawable *drawable)
{
    // This drawable is recognised by name alone and never counts towards the box.
    if (drawable->getName() == QLatin1String("__2D_dragLine__"))
        return;
    const Box3<float> b = drawable->getBoundingBox();
    if (b.isNull())
        return;
    if (m_matrixStack.empty()) {
        growAxes(m_box, b.min);
        growAxes(m_box, b.max);
        return;
    }
    const Matrix44<float> &m = m_matrixStack.top();
    // All eight corners are needed once a matrix applies. Turn the square (-1,-1) to (1,1) by 45
    // degrees: its min and max corners land on x = 0, and only the other two show the width of
    // 2.83.
    for (unsigned int k = 0; k < 8; ++k)
        growAxes(m_box, m * b.corner(k));
}

void ComputeBounds::getPolytope(Polytope &polytope, float margin) const
{
    const float r = halfDiagonal(m_box) * margin;
    const Box3<float> &b = m_box;
    // Read each plane as n·p + d >= 0. With min z 2, max z 10 and r 1, this pair keeps z - 1 >= 0
    // and -z + 11 >= 0, so z from 1 to 11; x and y follow the same pattern.
    polytope.add(Plane(0, 0, 1, r - b.min[2]));
    polytope.add(Plane(0, 0, -1, b.max[2] + r));
    polytope.add(Plane(1, 0, 0, r - b.min[0]));
    polytope.add(Plane(-1, 0, 0, b.max[0] + r));
    polytope.add(Plane(0, 1, 0, r - b.min[1]));
    polytope.add(Plane(0, -1, 0, b.max[1] + r));
}

void ComputeBounds::getBase(Polytope &polytope, float margin) const
{
    const float r = halfDiagonal(m_box) * margin;
    // Only the lower z plane, so the volume stays open upwards and sideways.
    polytope.add(Plane(0, 0, 1, r - m_box.min[2]));
}

ComputeBoundsSphere::ComputeBoundsSphere() : NodeVisitor(TRAVERSE_ALL_CHILDREN) {}

void ComputeBoundsSphere::reset()
{
    m_matrixStack.clear();
    m_sphere.init();
}

void ComputeBoundsSphere::apply(Node &node)
{
    if (!node.visible())
        return;
    boundsWalk(*this, m_matrixStack, node, [this](Drawable *d) { applyDrawable(d); });
}

void ComputeBoundsSphere::applyDrawable(Drawable *drawable)
{
    const Box3<float> &b = drawable->getBoundingBox();
    if (m_matrixStack.empty()) {
        m_sphere.growBy(b);
        return;
    }
    const float big = std::numeric_limits<float>::max();
    Box3<float> limited;
    for (int i = 0; i < 3; ++i) {
        // Infinite bounds become the largest finite float, so the centre of an endless box is
        // (-big + big) / 2 = 0 instead of NaN.
        limited.min[i] = std::max(-big, std::min(big, b.min[i]));
        limited.max[i] = std::max(-big, std::min(big, b.max[i]));
    }
    if (limited.isNull())
        return;
    BoundingSphereImpl<Point3<float>> local;
    local.growBy(limited);
    const Matrix44<float> &m = m_matrixStack.top();
    const Point3<float> c = local.center();
    const float r = local.radius();
    const Point3<float> mc = m * c;
    float radius = 0.0f;
    for (const Point3<float> &axis : {Point3<float>(r, 0, 0), Point3<float>(0, r, 0), Point3<float>(0, 0, r)}) {
        // Subtracting the mapped centre removes the translation. With r = 3 and a scale of (2, 1,
        // 1) the reaches are 6, 3 and 3, and the largest counts.
        const float reach = (m * (c + axis) - mc).norm();
        // Written as a negated test because every comparison with NaN is false, so `reach < 0`
        // would let it through.
        if (!(reach >= 0.0f))
            return;  // NaN: the transform gives no usable sphere
        radius = std::max(radius, reach);
    }
    // Along the axes only, a rotated non-uniform scale can stretch the box further than any
    // axis: the sphere must still reach every mapped corner.
    for (unsigned int k = 0; k < 8; ++k) {
        const float reach = (m * limited.corner(k) - mc).norm();
        if (!(reach >= 0.0f))
            return;
        radius = std::max(radius, reach);
    }
    // The sphere grows one drawable at a time, so its final size can depend on the visiting order.
    m_sphere.growBy(BoundingSphereImpl<Point3<float>>(mc, radius));
}

} // namespace core
