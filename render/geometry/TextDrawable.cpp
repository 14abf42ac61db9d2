/*
 * Draws a text at a scene point through one of three rasterisers, chosen at construction. Most
 * setters store a value in TextDrawable and call update(), which makes TextRender copy the
 * settings into the label style and, for the two types other than labels, into a rasteriser
 * object. Text and position are not part of that copy: labels read them from the drawable when
 * drawn, the others have them pushed. The constructor's update creates the rasteriser, so later
 * calls use it without a check.
 */
#include "geometry/TextDrawable.h"
#include "geometry/UText.h"
#include "geometry/UText2.h"
#include <GL/gl.h>
#include <QDebug>

namespace core {

namespace {

unsigned char textByte(float component)
{
    // Components are expected in 0 to 1: 1 gives 255 and 0.5 gives 127, the fraction being cut. A
    // value outside that range keeps just its low eight bits and is not clamped.
    return static_cast<unsigned char>(int(component * 255.0f) & 0xFF);
}

void textBytes(const Color4<float> &color, unsigned char out[4])
{
    for (int i = 0; i < 4; ++i)
        out[i] = textByte(color[i]);
}

} // namespace

TextDrawable::TextDrawable(TextDrawableType type) : m_fontName(QObject::tr("Microsoft Yahei")), m_textType(type)
{
    auto render = std::make_shared<TextRender>();
    m_textRender = render.get();
    setRender(render);
    // update() below finds its text through drawable(), so this link has to be set first; without
    // it no rasteriser would be made and setText() would use a null pointer.
    render->setDrawable(this);
    render->setRenderMethod(RM_GENERIC);
    render->setColor(Color4<float>(1, 1, 1, 1));
    render->mode().partiallyTransparent = false;
    render->mode().latePass = true;
    update();
    addPara("ClassName", QString("TextDrawable"));
}

TextDrawable::~TextDrawable() = default;

void TextDrawable::update()
{
    m_textRender->updateText();
}

void TextDrawable::setText(const QString &text)
{
    m_text = text;
    update();
    if (m_textType == TDPixmapFont)
        m_textRender->pixmapText()->setText(text.toStdWString());
    else if (m_textType != TDLabel)
        m_textRender->imageText()->setText(text);
}

void TextDrawable::setFontName(const QString &name)
{
    m_fontName = name;
    update();
}

void TextDrawable::setSize(int size)
{
    m_size = size;
    update();
}

void TextDrawable::setPosition(const Point3<float> &position)
{
    m_position = position;
    if (m_textType == TDPixmapFont)
        m_textRender->pixmapText()->setPosition(position);
    else if (m_textType != TDLabel)
        m_textRender->imageText()->setPosition(position);
}

void TextDrawable::setColor(const Color4<float> &color)
{
    // updateText() reads the text colour from the render's material, so the base class call comes
    // before the update.
    Drawable::setColor(color);
    update();
}

void TextDrawable::setDrawBorder(bool drawBorder)
{
    m_drawBorder = drawBorder;
    update();
}

void TextDrawable::setBorderInfo(const Color4<float> &color, float width)
{
    m_borderColor = color;
    m_borderWidth = width;
    update();
}

void TextDrawable::setFillInfo(const Color4<float> &color)
{
    m_fillColor = color;
    update();
}

Box3<float> TextDrawable::computeBoundingBox()
{
    return Box3<float>();
}

TextRender::TextRender() = default;
TextRender::~TextRender() = default;

void TextRender::updateText()
{
    auto *text = dynamic_cast<TextDrawable *>(drawable());
    if (!text)
        return;
    m_labelStyle.font.setFamily(text->fontName());
    // The label font needs a positive point size, so 0 or less becomes 1.
    m_labelStyle.font.setPointSize(text->size() > 0 ? text->size() : 1);
    const Color4<float> &color = material().getColor();
    textBytes(color, m_labelStyle.color);
    m_labelStyle.showBackground = text->drawBorder();
    textBytes(text->borderColor(), m_labelStyle.borderColor);
    textBytes(text->fillColor(), m_labelStyle.backgroundColor);
    switch (text->textType()) {
    case TextDrawable::TDLabel:
        return;
    case TextDrawable::TDPixmapFont:
        // Made on the first update and reused afterwards; a new object here would lack the text
        // that setText() gave the old one.
        if (!m_pixmapText) {
            m_pixmapText = std::make_shared<UText>();
            m_pixmapText->setFontFile(QStringLiteral("msyh.ttf"));
        }
        m_pixmapText->setFontSize(text->size());
        m_pixmapText->setColor(color);
        return;
    default:
        break;
    }
    if (!m_imageText) {
        m_imageText = std::make_shared<UText2>();
        m_imageText->setAlignment(1);
    }
    // Without the parameter the offset set last stays in force.
    if (text->exist(QStringLiteral("TEXT_X_OFFSET")))
        m_imageText->setOffsetX(text->valueFloat(QStringLiteral("TEXT_X_OFFSET")));
    if (text->exist(QStringLiteral("TEXT_Y_OFFSET")))
        m_imageText->setOffsetY(text->valueFloat(QStringLiteral("TEXT_Y_OFFSET")));
    m_imageText->setFont(m_labelStyle.font);
    m_imageText->setColor(color);
    m_imageText->setFillColor(text->fillColor());
    m_imageText->setBorder(text->drawBorder(), text->borderColor(), text->borderWidth());
}

bool TextRender::render(RenderInfo *info)
{
    auto *text = dynamic_cast<TextDrawable *>(drawable());
    if (!text)
        return true;
    // These groups hold the current colour, the lighting switch and the depth function, so the
    // changes below end with this text.
    glPushAttrib(GL_CURRENT_BIT | GL_LIGHTING_BIT | GL_DEPTH_BUFFER_BIT);
    glDepthFunc(GL_ALWAYS);
    glDisable(GL_LIGHTING);
    switch (text->textType()) {
    case TextDrawable::TDLabel:
        // Logged once per renderer, as the flag is not reset; otherwise the message would repeat
        // at each draw.
        if (text->text().isEmpty() && !m_emptyLabelLogged) {
            qDebug() << "TextRender: empty label, nothing drawn";
            m_emptyLabelLogged = true;
        }
        if (mode().labelTarget == 2)
            GlLabel::drawAtSubViewPoint(info ? info->painter() : nullptr, info ? info->subView() : nullptr,
                                        text->position(), text->text(), m_labelStyle);
        else
            GlLabel::drawAtPoint(info ? info->painter() : nullptr, text->position(), text->text(), m_labelStyle);
        break;
    case TextDrawable::TDPixmapFont:
        // The position is pushed again at draw time, so the drawable's value wins over whatever
        // the rasteriser held.
        m_pixmapText->setPosition(text->position());
        m_pixmapText->draw();
        break;
    default:
        m_imageText->setPosition(text->position());
        m_imageText->draw();
        break;
    }
    glPopAttrib();
    return true;
}

} // namespace core
