#pragma once
// Buttons the skin dresses carry no text: an object name for the style sheet and a tooltip.
#include <QPushButton>
#include <QString>

namespace ZyCNC {
namespace settings {

inline QPushButton *skinButton(QWidget *parent, const char *objectName, const QString &tip = QString())
{
    auto button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(objectName));
    if (!tip.isEmpty())
        button->setToolTip(tip);
    return button;
}

} // namespace settings
} // namespace ZyCNC
