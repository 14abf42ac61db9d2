/*
 * Looks up colours by name in the skin's XML colour file and parses their comma-separated text.
 * setQssFileName binds the file, instance() calls readPendingFile before handing out the shared
 * parser, and findColor tries its cache first and the document second.
 */
#include "appconfig/ColorParser.h"
#include <QMap>
#include <QStringList>

struct ColorParser::Impl
{
    QMap<QString, core::Color4<float>> cache;  // by lower-case name
};

ColorParser::ColorParser() : m_impl(std::make_shared<Impl>()) {}

ColorParser &ColorParser::instance()
{
    static ColorParser parser;
    parser.readPendingFile("ColorParser::instance");
    return parser;
}

void ColorParser::setQssFileName(const QString &qssPath)
{
    bindQss(qssPath, QStringLiteral("_color.config"));
}

core::Color4<float> ColorParser::findColor(const QString &name)
{
    const core::Color4<float> white(1, 1, 1, 1);
    if (!isLoaded())
        return white;
    const QString key = name.toLower();
    const auto cached = m_impl->cache.constFind(key);
    if (cached != m_impl->cache.constEnd())
        return *cached;

    QDomElement item;
    if (!getElement(QStringLiteral("item"), QStringLiteral("id"), name, item))
        return white;
    // A value attribute is divided by 255 and a valuef by 1, so value "255,0,51" gives the
    // quotients 1, 0 and 0.2; value wins when both are present.
    float scale = 255.0f;
    QString text;
    if (item.hasAttribute(QStringLiteral("value"))) {
        text = item.attribute(QStringLiteral("value"));
    } else if (item.hasAttribute(QStringLiteral("valuef"))) {
        text = item.attribute(QStringLiteral("valuef"));
        scale = 1.0f;
    } else {
        return white;
    }
    // Empty parts are kept, so "10,,20" counts as three channels and the middle one reads as 0.
    const QStringList parts = text.split(QLatin1Char(','), Qt::KeepEmptyParts);
    if (parts.size() != 3 && parts.size() != 4) {
        qDebug("findColor Error. Code=%s", name.toLocal8Bit().constData());
        return white;
    }
    core::Color4<float> color(1, 1, 1, 1);
    for (int i = 0; i < parts.size(); ++i)
        color[i] = colorFraction(parts[i].toFloat() / scale);
    // Only a well-formed entry gets this far; a missing or malformed name is looked up again on
    // each call.
    m_impl->cache.insert(key, color);
    return color;
}
