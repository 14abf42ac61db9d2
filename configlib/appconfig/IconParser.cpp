/*
 * Gives buttons their icon, sizes and text style from the XML entry whose id is the button's
 * object name. Each loadIcon overload goes through applyCommon, which gets the entry with getInfo
 * and sets the icon, and ends in applySizes; the tool button sets its style in between. A null
 * button, or one without an object name or a well-formed entry, is left untouched.
 */
#include "appconfig/IconParser.h"
#include <QCommandLinkButton>
#include <QIcon>
#include <QMap>
#include <QPixmap>
#include <QPushButton>
#include <QStringList>
#include <QToolButton>

struct IconParser::Impl
{
    // The lookup is case-sensitive, so "IconOnly" counts as unknown. The numbers are
    // Qt::ToolButtonStyle values and are cast back when a tool button is set up.
    QMap<QString, int> styles{{QStringLiteral("icononly"), Qt::ToolButtonIconOnly},
                              {QStringLiteral("textonly"), Qt::ToolButtonTextOnly},
                              {QStringLiteral("besideicon"), Qt::ToolButtonTextBesideIcon},
                              {QStringLiteral("undericon"), Qt::ToolButtonTextUnderIcon}};

    // The entry of an object name in the parser's file; false when there is none or it is not
    // well formed.
    bool getInfo(IconParser &parser, const QString &objectName, ButtonInfo &info) const;
    // The steps every button kind shares; returns false when the button has no entry.
    static bool applyCommon(QAbstractButton *button, ButtonInfo &info);
};

namespace {

bool parseSize(const QString &text, QSize &size)
{
    const QStringList parts = text.split(QLatin1Char(','), Qt::KeepEmptyParts);
    if (parts.size() != 2) {
        qDebug("Wrong xmlc info!!!");
        return false;
    }
    // Text that is no number becomes 0 and is still accepted: "24,x" gives 24 by 0.
    size = QSize(parts[0].toInt(nullptr, 10), parts[1].toInt(nullptr, 10));
    return true;
}

void applySizes(QAbstractButton *button, const IconParser::ButtonInfo &info)
{
    // A dimension of -1 is not fixed and stretches with the layout under this policy: bsize
    // "-1,32" fixes only the height, at 32.
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    if (info.buttonSize.width() != -1)
        button->setFixedWidth(info.buttonSize.width());
    if (info.buttonSize.height() != -1)
        button->setFixedHeight(info.buttonSize.height());
}

} // namespace

IconParser::IconParser() : m_impl(std::make_shared<Impl>()) {}

IconParser &IconParser::instance()
{
    static IconParser parser;
    parser.readPendingFile("IconParser::instance");
    return parser;
}

void IconParser::setQssFileName(const QString &qssPath)
{
    bindQss(qssPath, QStringLiteral("_icon.config"));
}

bool IconParser::Impl::applyCommon(QAbstractButton *button, ButtonInfo &info)
{
    if (!button || button->objectName().isEmpty())
        return false;
    // The entry comes from the shared instance, whichever object loadIcon was called on.
    IconParser &parser = IconParser::instance();
    if (!parser.m_impl->getInfo(parser, button->objectName(), info))
        return false;
    // An empty or unreadable url gives a null pixmap, so the button's earlier icon is replaced by
    // an empty one.
    button->setIcon(QIcon(QPixmap(info.iconFile)));
    button->setIconSize(info.iconSize);
    return true;
}

bool IconParser::Impl::getInfo(IconParser &parser, const QString &objectName, ButtonInfo &info) const
{
    QDomElement button;
    if (!parser.getElement(QStringLiteral("button"), QStringLiteral("id"), objectName, button))
        return false;
    QDomElement icon;
    parser.getChildElement(button, QStringLiteral("icon"), icon);
    info.iconFile = icon.attribute(QStringLiteral("url"));
    const QString isize = icon.attribute(QStringLiteral("isize"));
    const QString bsize = icon.attribute(QStringLiteral("bsize"));
    QString style = icon.attribute(QStringLiteral("style"));
    // An unknown or absent style falls back to icononly, whereas a bad size below rejects the
    // whole entry.
    if (!styles.contains(style)) {
        qDebug("%s, ButtonSytle (%s) error.", "IconParser::Impl::getInfo",
               style.toLocal8Bit().constData());
        style = QStringLiteral("icononly");
    }
    // An entry with no icon attributes ends here too, as an empty string splits into one part, not
    // two. After a false return info may be partly filled and must not be used.
    if (!parseSize(isize, info.iconSize) || !parseSize(bsize, info.buttonSize))
        return false;
    info.style = styles.value(style);
    return true;
}

// Push buttons and command link buttons ignore info.style; only the tool button overload applies
// it.
void IconParser::loadIcon(QPushButton *button)
{
    ButtonInfo info;
    if (Impl::applyCommon(button, info))
        applySizes(button, info);
}

void IconParser::loadIcon(QCommandLinkButton *button)
{
    ButtonInfo info;
    if (Impl::applyCommon(button, info))
        applySizes(button, info);
}

void IconParser::loadIcon(QToolButton *button)
{
    ButtonInfo info;
    if (!Impl::applyCommon(button, info))
        return;
    button->setToolButtonStyle(static_cast<Qt::ToolButtonStyle>(info.style));
    // The text is dropped only when an icon file is named; with an empty url it stays, so the
    // button still has something to show.
    if (!info.iconFile.isEmpty() && info.style == Qt::ToolButtonIconOnly)
        button->setText(QString());
    applySizes(button, info);
}
