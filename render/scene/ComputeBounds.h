#pragma once
#include "foundation/RenderExport.h"
#include "mesh/Box3.h"
#include "mesh/Matrix44.h"
#include "scene/BoundingSphere.h"
#include "scene/NodeVisitor.h"
#include <vector>

namespace core {

class Drawable;
class Polytope;

// The matrix stack the bounds visitors share: drawables below transforms are measured where the
// transforms put them.
class ZY_RENDER_EXPORT BoundsMatrixStack
{
public:
    bool empty() const { return m_stack.empty(); }
    const Matrix44<float> &top() const { return m_stack.back(); }
    void push(const Matrix44<float> &m) { m_stack.push_back(m); }
    // Popping an empty stack is a caller error: ignored, and logged the first time.
    void pop();
    void clear() { m_stack.clear(); }

private:
    std::vector<Matrix44<float>> m_stack;
};

// Axis-aligned box of the drawables below the start node, in the start node's frame.
class ZY_RENDER_EXPORT ComputeBounds : public NodeVisitor
{
public:
    explicit ComputeBounds(bool includeHidden = false);

    void reset() override;
    Box3<float> &getBoundingBox() { return m_box; }
    void apply(Node &node) override;

    // Culling planes around the box grown by margin times its half diagonal.
    void getPolytope(Polytope &polytope, float margin) const;
    // The one plane at the box's bottom, lowered by the same amount.
    void getBase(Polytope &polytope, float margin) const;

protected:
    void applyDrawable(Drawable *drawable);
    void pushMatrix(const Matrix44<float> &m) { m_matrixStack.push(m); }
    void popMatrix() { m_matrixStack.pop(); }

    BoundsMatrixStack m_matrixStack;
    Box3<float> m_box;
    bool m_includeHidden;
};

// Bounding sphere of the visible drawables below the start node, in the start node's frame.
class ZY_RENDER_EXPORT ComputeBoundsSphere : public NodeVisitor
{
public:
    ComputeBoundsSphere();

    void reset() override;
    BoundingSphereImpl<Point3<float>> &getBoundingSphere() { return m_sphere; }
    void apply(Node &node) override;

protected:
    void applyDrawable(Drawable *drawable);
    void pushMatrix(const Matrix44<float> &m) { m_matrixStack.push(m); }
    void popMatrix() { m_matrixStack.pop(); }

    BoundsMatrixStack m_matrixStack;
    BoundingSphereImpl<Point3<float>> m_sphere;
};

} // namespace core
