#pragma once
#include "foundation/RenderExport.h"
#include "geometry/gl_label.h"
#include "mesh/Point3.h"
#include "renderers/DrawableRender.h"
#include "scene/Color4.h"
#include "scene/Drawable.h"
#include <QString>
#include <memory>

class UText;

namespace core {

class TextRender;
class UText2;

// A text at a 3D point of the scene, drawn upright, unscaled and over everything else at the
// window projection of the point. The type picks the rasteriser: a painter label, an FTGL pixmap
// face or a QFont text image. The parameters "TEXT_X_OFFSET" and "TEXT_Y_OFFSET" (window pixels)
// shift image texts from the next update on.
class ZY_RENDER_EXPORT TextDrawable : public Drawable
{
    Q_OBJECT
public:
    enum TextDrawableType { TDLabel = 0, TDPixmapFont = 1, TDImage = 2 };

    explicit TextDrawable(TextDrawableType type = TDImage);
    ~TextDrawable() override;

    void setText(const QString &text);
    void setFontName(const QString &name);
    void setSize(int size);
    // Moves the text without repainting it.
    void setPosition(const Point3<float> &position);
    void setColor(const Color4<float> &color) override;
    void setDrawBorder(bool drawBorder);
    void setBorderInfo(const Color4<float> &color, float width);
    void setFillInfo(const Color4<float> &color);

    const QString &text() const { return m_text; }
    const QString &fontName() const { return m_fontName; }
    int size() const { return m_size; }
    const Point3<float> &position() const { return m_position; }
    bool drawBorder() const { return m_drawBorder; }
    const Color4<float> &borderColor() const { return m_borderColor; }
    const Color4<float> &fillColor() const { return m_fillColor; }
    float borderWidth() const { return m_borderWidth; }
    TextDrawableType textType() const { return m_textType; }
    TextRender *textRender() const { return m_textRender; }

protected:
    // Empty: texts stay out of the scene's bounds.
    Box3<float> computeBoundingBox() override;

private:
    void update();

    Point3<float> m_position{0, 0, 0};
    int m_size = 12;
    QString m_text;
    QString m_fontName;
    bool m_drawBorder = false;
    Color4<float> m_fillColor{0.5f, 0.5f, 0.5f, 0.5f};
    Color4<float> m_borderColor{1, 1, 1, 1};
    float m_borderWidth = 0;
    TextDrawableType m_textType;
    TextRender *m_textRender = nullptr;
};

// Draws its text drawable in the late pass, depth test always passing and lighting off.
class ZY_RENDER_EXPORT TextRender : public DrawableRender
{
public:
    TextRender();
    ~TextRender() override;

    bool render(RenderInfo *info) override;
    // Carries the drawable's settings to the label style and the rasteriser of its type.
    void updateText();

    const GlLabel::Style &labelStyle() const { return m_labelStyle; }
    std::shared_ptr<UText> pixmapText() const { return m_pixmapText; }
    std::shared_ptr<UText2> imageText() const { return m_imageText; }

private:
    GlLabel::Style m_labelStyle;
    std::shared_ptr<UText> m_pixmapText;
    std::shared_ptr<UText2> m_imageText;
    bool m_emptyLabelLogged = false;
};

} // namespace core
