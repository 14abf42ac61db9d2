#include "geometry/AnnotationLabel.h"
#include <QStringList>

namespace core {

bool readTextColor(const IPara &para, Color4<float> &color)
{
    if (!para.exist(QStringLiteral("TextColor")))
        return false;
    const QStringList parts = para.value(QStringLiteral("TextColor")).toString().split(QLatin1Char(','));
    for (int i = 0; i < parts.size() && i < 4; ++i)
        color[i] = parts[i].toFloat();
    return true;
}

AnnotationTexts makeAnnotationTexts()
{
    AnnotationTexts texts;
    for (auto &text : texts) {
        text = std::make_shared<TextDrawable>(TextDrawable::TDImage);
        text->setSize(12);
    }
    return texts;
}

void drawAnnotationTexts(const std::array<AnnotationLabel, 3> &labels, bool setColor, AnnotationTexts &texts,
                         RenderInfo *info)
{
    for (size_t i = 0; i < texts.size(); ++i) {
        TextDrawable &text = *texts[i];
        // The image is rasterised again only when the text changes.
        if (text.text() != labels[i].text)
            text.setText(labels[i].text);
        text.setPosition(labels[i].position);
        if (setColor)
            text.setColor(labels[i].color);
    }
    for (auto &text : texts)
        if (auto render = text->render())
            render->draw(info);
}

} // namespace core
