#pragma once
#include "foundation/RenderExport.h"
#include "geometry/AnnotationLabel.h"
#include "geometry/Geometry.h"
#include <array>

namespace core {

class Node;

// The twelve edges of an axis-aligned box and, optionally, its three extents as "%.2fmm"
// texts. The box is taken once at construction; the sources are kept only as pointers.
class ZY_RENDER_EXPORT BoundingBoxDrawable : public Geometry
{
    Q_OBJECT
public:
    explicit BoundingBoxDrawable(const Box3<float> &box);
    // The drawable's own box carried into world space by its world matrix.
    explicit BoundingBoxDrawable(Drawable *drawable);
    // The node's box without hidden drawables.
    explicit BoundingBoxDrawable(Node *node);
    ~BoundingBoxDrawable() override;

    // Showing the texts also puts the render object into the late pass.
    void setShowText(bool show);
    bool isShowText() const { return m_showText; }
    Drawable *paraDrawable() const { return m_paraDrawable; }
    Node *paraNode() const { return m_paraNode; }
    // A change shows on the next frame.
    Box3<float> &refBox() { return m_refBox; }
    const Box3<float> &refBox() const { return m_refBox; }

    // The box of the eight corners of box under the matrix (columns, homogeneous divide).
    static Box3<float> worldBox(const Box3<float> &box, const Matrix44<float> &matrix);

private:
    void initRender();

    Box3<float> m_refBox;
    bool m_showText = true;
    Drawable *m_paraDrawable = nullptr;
    Node *m_paraNode = nullptr;
};

class ZY_RENDER_EXPORT BoundingBoxRender : public DrawableRender
{
public:
    BoundingBoxRender();
    ~BoundingBoxRender() override;
    bool render(RenderInfo *info) override;

    const std::array<AnnotationLabel, 3> &labels() const { return m_labels; }
    // The three extent texts and their anchors for the box; the colour only when the drawable
    // gives "TextColor", else the labels keep theirs.
    void updateLabels(const BoundingBoxDrawable &box);

private:
    std::array<AnnotationLabel, 3> m_labels;
};

} // namespace core
