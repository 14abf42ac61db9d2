#pragma once
// Small helpers the library's widgets share; not part of the exported interface.
#include <QIcon>
#include <QPoint>
#include <QSize>
#include <QString>

class QObject;
class QWidget;

namespace ZyUI {

// Un-polishes and re-polishes a widget so that style-sheet rules keyed on its new object name apply.
void repolish(QWidget *widget);

// Draws the style's plain-widget primitive on the widget, so that a style-sheet background shows.
void paintPlainBackground(QWidget *widget);

// Sends a custom event of the type synchronously: the receiver has reacted when it returns.
void sendCustomEvent(QObject *receiver, int type);

// The places an item of size item can take inside an anchor of size anchor whose top-left corner is
// corner, inset by (rx, ry) from the edges it keeps to; centres truncate toward zero.
struct InsetPlaces
{
    int left, centreX, right, top, centreY, bottom;
};
InsetPlaces insetPlaces(const QPoint &corner, const QSize &anchor, const QSize &item, int rx, int ry);

// The "UI" text of an id, "NullValue" when it is missing.
QString uiText(const QString &id);

// A picture of the frame skin: skin folder, UIAttribute path and the given UIAttribute member.
QIcon skinIcon(const QString &member);

// Whether the marker file "out.debug" lies in the program folder.
bool debugMarkerPresent();

} // namespace ZyUI
