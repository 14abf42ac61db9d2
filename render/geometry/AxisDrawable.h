#pragma once
#include "foundation/RenderExport.h"
#include "geometry/AnnotationLabel.h"
#include "geometry/Geometry.h"
#include <array>
#include <map>

namespace core {

class Node;

// An axis cross of three coloured lines labelled "X", "Y" and "Z", sized from a reference box
// taken once at construction and starting at the box centre or at the origin.
class ZY_RENDER_EXPORT AxisDrawable : public Geometry
{
    Q_OBJECT
public:
    explicit AxisDrawable(const Box3<float> &box);
    // The drawable's own box, not transformed to world space.
    explicit AxisDrawable(Drawable *drawable);
    // The node's box without hidden drawables.
    explicit AxisDrawable(Node *node);
    ~AxisDrawable() override;

    // Rebuilds the vertices and the label map from the reference box.
    void setOriginCenter(bool originCenter);
    bool originCenter() const { return m_originCenter; }
    const Point3<float> &center() const { return m_center; }
    Box3<float> &refBox() { return m_refBox; }
    const std::map<Point3<float>, QString> &textList() const { return m_textList; }

    // Red, green and blue for X, Y and Z.
    static std::array<Color4<float>, 3> defaultAxisColors();

protected:
    void init();

private:
    bool m_originCenter = false;
    Point3<float> m_center{0.0f, 0.0f, 0.0f};
    Box3<float> m_refBox;
    std::map<Point3<float>, QString> m_textList;
};

class ZY_RENDER_EXPORT AxisDrawableRender : public DrawableRender
{
public:
    AxisDrawableRender();
    ~AxisDrawableRender() override;
    bool render(RenderInfo *info) override;

    // The line colours: the drawable's first three colours, or the default axis colours when
    // it holds fewer (a one-colour setColor leaves a single entry).
    static std::array<Color4<float>, 3> lineColors(const Geometry::ColorArray &colors);
    // The labels as the last frame set them up.
    const std::array<AnnotationLabel, 3> &labels() const { return m_labels; }
    // Texts, positions and colour of the labels from the drawable's current state.
    void updateLabels(const AxisDrawable &axis);

private:
    std::array<AnnotationLabel, 3> m_labels;
};

} // namespace core
