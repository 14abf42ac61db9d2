/*
 * Carries a picking query through the scene graph, testing drawables with the intersector on top
 * of a stack. The bottom entry is the caller's intersector; viewers, views and transform nodes
 * push a clone of it for what lies below them and pop it on the way out. A transform node pushes
 * its matrix before the clone, because the clone is made from the visitor's current state. The eye
 * point is computed on demand and cached until a push or pop marks it dirty.
 */
#include "spatial/IntersectionVisitor.h"
#include "scene/Document.h"
#include "scene/Drawable.h"
#include "scene/MatrixTransform.h"
#include "scene/Node.h"
#include "spatial/Intersector.h"
#include "spatial/LineSegmentIntersector.h"
#include "viewer/IViewer.h"
#include "viewer/SubView.h"
#include <limits>

namespace core {

// A singular matrix, such as one scaling z by 0, gives sixteen NaNs. Points multiplied by it come
// out NaN, and ordered comparisons with NaN are false, so no plausible but wrong position results.
Matrix44<float> pickingInverse(const Matrix44<float> &m)
{
    Matrix44<float> inv;
    if (!m.invert(inv))
        for (int i = 0; i < 16; ++i)
            inv.V()[i] = std::numeric_limits<float>::quiet_NaN();
    return inv;
}

IntersectionVisitor::IntersectionVisitor(std::shared_ptr<Intersector> intersector)
    : NodeVisitor(TRAVERSE_NONE)
{
    setTraversalMode(TRAVERSE_ACTIVE_CHILDREN);
    // Read before the move below empties the parameter. Other kinds of intersector leave the eye
    // reference at its member defaults.
    if (auto *segment = dynamic_cast<LineSegmentIntersector *>(intersector.get())) {
        m_referenceEyePoint = Point3<float>(segment->getStart());
        m_referenceEyeFrame = segment->coordinateFrame();
    }
    setIntersector(std::move(intersector));
}

IntersectionVisitor::~IntersectionVisitor() = default;

void IntersectionVisitor::setIntersector(std::shared_ptr<Intersector> intersector)
{
    m_intersectorStack.clear();
    if (intersector)
        m_intersectorStack.push_back(std::move(intersector));
}

void IntersectionVisitor::reset()
{
    if (m_intersectorStack.empty())
        return;
    // This copy keeps the intersector alive while the stack is cleared. The model matrices are
    // left alone.
    std::shared_ptr<Intersector> first = m_intersectorStack.front();
    first->reset();
    m_intersectorStack.clear();
    m_intersectorStack.push_back(first);
}

void IntersectionVisitor::pushClone()
{
    if (m_intersectorStack.empty())
        return;
    // Always from the first intersector, with the whole current model matrix.
    std::shared_ptr<Intersector> first = m_intersectorStack.front();
    m_intersectorStack.push_back(first->clone(*this));
    m_eyePointDirty = true;
}

void IntersectionVisitor::popClone()
{
    // The bottom entry is never popped, so a pop after a pushClone that found the stack empty does
    // nothing.
    if (m_intersectorStack.size() >= 2) {
        m_intersectorStack.pop_back();
        m_eyePointDirty = true;
    }
}

void IntersectionVisitor::pushModelMatrix(MatrixPtr matrix)
{
    m_modelStack.push_back(std::move(matrix));
    m_eyePointDirty = true;
}

void IntersectionVisitor::popModelMatrix()
{
    if (!m_modelStack.empty())
        m_modelStack.pop_back();
    m_eyePointDirty = true;
}

void IntersectionVisitor::intersectDrawable(const std::shared_ptr<Drawable> &drawable)
{
    if (!drawable || !drawable->visible() || drawable->exist(QStringLiteral("__IgnoreIntersect__")))
        return;
    std::shared_ptr<Intersector> current = getIntersector();
    if (!current)
        return;
    if (drawable->hasWrapper()) {
        // The wrappers stand in for the drawable; they are tested as they are.
        for (const auto &w : drawable->wrapperDrawableList())
            current->intersect(this, w);
    } else {
        current->intersect(this, drawable);
    }
}

void IntersectionVisitor::intersectNodeDrawables(Node &node)
{
    for (int i = 0; i < node.drawableCount(); ++i)
        intersectDrawable(node.getDrawable(i));
}

void IntersectionVisitor::apply(IViewer &viewer)
{
    pushClone();
    Document *document = viewer.getDocument();
    if (document) {
        // The root is handed to traverse rather than to apply, so its own drawables are tested
        // here, without asking its visibility or any transform it may hold.
        for (int i = 0;; ++i) {
            std::shared_ptr<Node> root = document->rootNode();
            if (!root || i >= root->drawableCount())
                break;
            intersectDrawable(root->getDrawable(i));
        }
        if (std::shared_ptr<Node> root = document->rootNode())
            traverse(*root);
    }
    popClone();
    m_eyePointDirty = true;
}

void IntersectionVisitor::apply(SubView &view)
{
    pushClone();
    const std::vector<std::shared_ptr<Node>> roots = view.getRootNode();
    // With roots A and B the order is A's drawables, B's drawables, then the traversal of A and
    // that of B. Null roots are skipped in both loops.
    for (const std::shared_ptr<Node> &root : roots)
        for (int i = 0; root && i < root->drawableCount(); ++i)
            intersectDrawable(root->getDrawable(i));
    for (const std::shared_ptr<Node> &root : roots)
        if (root)
            traverse(*root);
    popClone();
    m_eyePointDirty = true;
}

void IntersectionVisitor::apply(Node &node)
{
    if (m_intersectorStack.empty())
        return;
    if (!m_intersectorStack.back()->enter(node) || !node.visible())
        return;
    std::shared_ptr<MatrixTransform> transform = node.asMatrixTransform();
    if (!transform) {
        intersectNodeDrawables(node);
        traverse(node);
    } else {
        MatrixPtr current = currentModelMatrix();
        // The transform works on its argument in place, so it gets a copy; the parent's matrix
        // must stay unchanged on the stack for the siblings.
        auto m = std::make_shared<Matrix44<float>>(current ? *current : Matrix44<float>());
        transform->computeLocalToWorldMatrix(*m, this);
        pushModelMatrix(m);
        pushClone();
        intersectNodeDrawables(node);
        traverse(node);
        popClone();
        popModelMatrix();
    }
    if (!m_intersectorStack.empty())
        m_intersectorStack.back()->leave();
}

Point3<float> IntersectionVisitor::getEyePoint() const
{
    if (!m_eyePointDirty)
        return m_eyePoint;
    Matrix44<float> m;
    auto preMult = [&m](const MatrixPtr &x) {
        if (x)
            m = *x * m;
    };
    // Each frame gathers its own matrix and those nearer the model: PROJECTION takes projection,
    // view and model, while MODEL takes the model matrix alone. Null ones are skipped, and any
    // other frame leaves the default matrix.
    switch (m_referenceEyeFrame) {
    case Intersector::WINDOW:
        preMult(currentWindowMatrix());
        [[fallthrough]];
    case Intersector::PROJECTION:
        preMult(currentProjectionMatrix());
        [[fallthrough]];
    case Intersector::VIEW:
        preMult(currentViewMatrix());
        preMult(currentModelMatrix());
        break;
    case Intersector::MODEL:
        if (MatrixPtr model = currentModelMatrix())
            m = *model;
        break;
    default:
        break;
    }
    // Carried like the segment ends: the matrices here take points as columns.
    m_eyePoint = pickingInverse(m) * m_referenceEyePoint;
    m_eyePointDirty = false;
    return m_eyePoint;
}

} // namespace core
