/*
 * Keeps a node's local matrix with an inverse computed on demand, and folds the transforms along a
 * node path into one matrix. The path functions pick a start matrix and send a TransformVisitor
 * through each node's accept; the visitor hands its matrix to the transform's compute methods,
 * which multiply it in place. A change of the matrix marks the inverse stale and dirties the
 * node's bound.
 */
#include "scene/MatrixTransform.h"
#include "scene/Drawable.h"
#include <QtDebug>
#include <cmath>

namespace core {

namespace {
// Forces the cached box of every drawable below the start node to be recomputed.
class DrawableVisitor : public NodeVisitor
{
public:
    DrawableVisitor() : NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
    void apply(Node &node) override
    {
        for (int i = 0; i < node.drawableCount(); ++i)
            if (auto d = node.getDrawable(i))
                d->dirtyBound(true);
        traverse(node);
    }
};

bool hasNaN(const Matrix44<float> &m)
{
    for (int i = 0; i < 16; ++i)
        if (std::isnan(m.V()[i]))
            return true;
    return false;
}

// The start matrix is taken by value and the visitor writes into this copy through a reference. A
// node whose mask the visitor rejects adds nothing, since accept returns before apply.
Matrix44<float> accumulate(Matrix44<float> start, TransformVisitor::CoordMode mode, const NodePath &path)
{
    TransformVisitor visitor(start, mode);
    for (Node *n : path)
        if (n)
            n->accept(visitor);
    return start;
}
} // namespace

MatrixTransform::MatrixTransform() = default;

MatrixTransform::MatrixTransform(const Matrix44<float> &m) : m_matrix(m), m_inverseDirty(true) {}

MatrixTransform::~MatrixTransform() = default;

std::shared_ptr<MatrixTransform> MatrixTransform::asMatrixTransform()
{
    return std::static_pointer_cast<MatrixTransform>(shared_from_this());
}

void MatrixTransform::setMatrix(const Matrix44<float> &m)
{
    // A refused matrix leaves the old one, its inverse and the bounds as they were.
    if (hasNaN(m)) {
        qDebug("Error: MatrixTransform=%s, Matrix-->nan", getName().toUtf8().constData());
        return;
    }
    m_matrix = m;
    m_inverseDirty = true;
    // This goes up through the parents; the visitor below goes down to the drawables, starting
    // with this node's own.
    dirtyBound(false);
    DrawableVisitor visitor;
    accept(visitor);
}

const Matrix44<float> &MatrixTransform::inverseMatrix() const
{
    if (m_inverseDirty) {
        m_inverse = m_matrix.inverse();  // a singular matrix gives the identity
        m_inverseDirty = false;
    }
    return m_inverse;
}

// On a column point m acts after the present matrix; with postMult it acts before it.
void MatrixTransform::preMult(const Matrix44<float> &m)
{
    m_matrix = m * m_matrix;
    m_inverseDirty = true;
    dirtyBound(false);
}

void MatrixTransform::postMult(const Matrix44<float> &m)
{
    m_matrix = m_matrix * m;
    m_inverseDirty = true;
    dirtyBound(false);
}

bool MatrixTransform::computeLocalToWorldMatrix(Matrix44<float> &matrix, NodeVisitor *) const
{
    if (m_referenceFrame == RELATIVE_FRAME)
        matrix = matrix * m_matrix;
    else
        matrix = m_matrix;
    return true;
}

// For a path A, B the matrix goes from inv(A) to inv(B) x inv(A), which is the inverse of A x B.
bool MatrixTransform::computeWorldToLocalMatrix(Matrix44<float> &matrix, NodeVisitor *) const
{
    const Matrix44<float> &inverse = inverseMatrix();
    if (m_referenceFrame == RELATIVE_FRAME)
        matrix = inverse * matrix;
    else
        matrix = inverse;
    return true;
}

TransformVisitor::TransformVisitor(Matrix44<float> &matrix, CoordMode mode)
    : NodeVisitor(TRAVERSE_NONE), m_coordMode(mode), m_matrix(matrix)
{
}

void TransformVisitor::apply(Node &node)
{
    // Dispatched here only, never again from the transform's own accept.
    if (auto *transform = dynamic_cast<MatrixTransform *>(&node))
        apply(*transform);
    traverse(node);
}

void TransformVisitor::apply(MatrixTransform &transform)
{
    if (m_coordMode == TO_WORLD)
        transform.computeLocalToWorldMatrix(m_matrix, this);
    else
        transform.computeWorldToLocalMatrix(m_matrix, this);
}

Matrix44<float> computeLocalToWorld(const NodePath &path)
{
    return accumulate(Matrix44<float>(), TransformVisitor::TO_WORLD, path);
}

Matrix44<float> computeWorldToLocal(const NodePath &path)
{
    return accumulate(Matrix44<float>(), TransformVisitor::TO_LOCAL, path);
}

Matrix44<float> computeLocalToEye(const Matrix44<float> &modelView, const NodePath &path)
{
    return accumulate(modelView, TransformVisitor::TO_WORLD, path);
}

// The start is the inverse model view because inv(A) x inv(MV) equals the inverse of MV x A.
Matrix44<float> computeEyeToLocal(const Matrix44<float> &modelView, const NodePath &path)
{
    return accumulate(modelView.inverse(), TransformVisitor::TO_LOCAL, path);
}

} // namespace core
