#pragma once
#include "foundation/RenderExport.h"
#include "mesh/Matrix44.h"
#include "scene/Node.h"
#include "scene/NodeVisitor.h"
#include <vector>

namespace core {

// The scene graph's transform: a node with a local matrix. Points are columns, so a relative
// transform below W places its subtree at W x matrix.
class ZY_RENDER_EXPORT MatrixTransform : public Node
{
    Q_OBJECT
public:
    enum ReferenceFrame { RELATIVE_FRAME = 0, ABSOLUTE_FRAME = 1 };

    MatrixTransform();
    explicit MatrixTransform(const Matrix44<float> &m);
    ~MatrixTransform() override;

    std::shared_ptr<MatrixTransform> asMatrixTransform() override;

    // Refuses a matrix with a NaN element; otherwise dirties the bounds of everything below.
    void setMatrix(const Matrix44<float> &m);
    const Matrix44<float> &matrix() const { return m_matrix; }
    const Matrix44<float> &inverseMatrix() const;
    void preMult(const Matrix44<float> &m);
    void postMult(const Matrix44<float> &m);
    void setReferenceFrame(ReferenceFrame frame)
    {
        if (frame != m_referenceFrame)
            m_referenceFrame = frame;
    }
    ReferenceFrame getReferenceFrame() const { return m_referenceFrame; }

    // Relative: matrix = matrix x this matrix; absolute: this matrix.
    virtual bool computeLocalToWorldMatrix(Matrix44<float> &matrix, NodeVisitor *visitor) const;
    // Relative: matrix = inverse x matrix; absolute: the inverse.
    virtual bool computeWorldToLocalMatrix(Matrix44<float> &matrix, NodeVisitor *visitor) const;

private:
    Matrix44<float> m_matrix;
    mutable Matrix44<float> m_inverse;
    mutable bool m_inverseDirty = false;
    ReferenceFrame m_referenceFrame = RELATIVE_FRAME;
};

// Accumulates the transforms of the nodes it is accepted by, towards world or local space.
class ZY_RENDER_EXPORT TransformVisitor : public NodeVisitor
{
public:
    enum CoordMode { TO_LOCAL = 0, TO_WORLD = 1 };

    TransformVisitor(Matrix44<float> &matrix, CoordMode mode);

    void apply(Node &node) override;
    // The transform step; runs once for each transform the visitor is accepted by.
    virtual void apply(MatrixTransform &transform);

    CoordMode coordMode() const { return m_coordMode; }

private:
    CoordMode m_coordMode;
    Matrix44<float> &m_matrix;
};

using NodePath = std::vector<Node *>;

// Combined transforms along a path of nodes, root-most first.
ZY_RENDER_EXPORT Matrix44<float> computeLocalToWorld(const NodePath &path);
ZY_RENDER_EXPORT Matrix44<float> computeWorldToLocal(const NodePath &path);
ZY_RENDER_EXPORT Matrix44<float> computeLocalToEye(const Matrix44<float> &modelView, const NodePath &path);
ZY_RENDER_EXPORT Matrix44<float> computeEyeToLocal(const Matrix44<float> &modelView, const NodePath &path);

} // namespace core
