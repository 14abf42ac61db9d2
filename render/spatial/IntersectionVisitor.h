#pragma once
#include "foundation/RenderExport.h"
#include "mesh/Matrix44.h"
#include "mesh/Point3.h"
#include "scene/NodeVisitor.h"
#include <memory>
#include <vector>

namespace core {

class Drawable;
class Intersector;
class SubView;

// Walks a scene with an intersector. Below every matrix transform the current intersector is a
// clone of the first one carried by the whole model matrix, so hits come out in the frame of
// the drawable that was hit; every clone reports into the first intersector.
class ZY_RENDER_EXPORT IntersectionVisitor : public NodeVisitor
{
public:
    using MatrixPtr = std::shared_ptr<Matrix44<float>>;
    using MatrixStack = std::vector<MatrixPtr>;

    explicit IntersectionVisitor(std::shared_ptr<Intersector> intersector = nullptr);
    ~IntersectionVisitor() override;

    void reset() override;
    Point3<float> getEyePoint() const override;
    float getDistanceToEyePoint(const Point3<float> &, bool) const override { return 0.0f; }
    void apply(IViewer &viewer) override;
    void apply(Node &node) override;
    // As for the viewer, over the sub-view's root nodes: their drawables, then their children;
    // the roots themselves are neither entered nor tested for visibility.
    virtual void apply(SubView &view);

    void setIntersector(std::shared_ptr<Intersector> intersector);
    std::shared_ptr<Intersector> getIntersector() const
    {
        return m_intersectorStack.empty() ? nullptr : m_intersectorStack.back();
    }
    const std::vector<std::shared_ptr<Intersector>> &intersectorStack() const { return m_intersectorStack; }

    void pushClone();
    void popClone();
    void intersectDrawable(const std::shared_ptr<Drawable> &drawable);

    MatrixPtr currentModelMatrix() const { return top(m_modelStack); }
    void pushModelMatrix(MatrixPtr matrix);
    void popModelMatrix();
    const MatrixStack &modelStack() const { return m_modelStack; }
    MatrixPtr currentWindowMatrix() const { return top(m_windowStack); }
    MatrixPtr currentProjectionMatrix() const { return top(m_projectionStack); }
    MatrixPtr currentViewMatrix() const { return top(m_viewStack); }

private:
    static MatrixPtr top(const MatrixStack &stack) { return stack.empty() ? nullptr : stack.back(); }
    void intersectNodeDrawables(Node &node);

    std::vector<std::shared_ptr<Intersector>> m_intersectorStack;
    MatrixStack m_windowStack;
    MatrixStack m_projectionStack;
    MatrixStack m_viewStack;
    MatrixStack m_modelStack;
    Point3<float> m_referenceEyePoint;
    int m_referenceEyeFrame = 2;
    mutable bool m_eyePointDirty = true;
    mutable Point3<float> m_eyePoint;
};

// The inverse of m; a singular m gives a matrix of non-finite elements, so whatever it carries
// stays out of every comparison.
ZY_RENDER_EXPORT Matrix44<float> pickingInverse(const Matrix44<float> &m);

} // namespace core
