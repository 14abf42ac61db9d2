/*
 * Stateless helpers for styling, events, placement, texts and skin pictures, shared by the
 * widgets.
 */
#include "WidgetSupport.h"
#include "MainWindow.h"
#include "XMLParser.h"
#include "appconfig/LanguageLoader.h"
#include "appconfig/ProgramFolder.h"
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QWidget>

namespace ZyUI {

void repolish(QWidget *widget)
{
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

void paintPlainBackground(QWidget *widget)
{
    QStyleOption option;
    option.initFrom(widget);
    QPainter painter(widget);
    widget->style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, widget);
}

// The event can live on the stack because sendEvent finishes before returning and does not take
// ownership.
void sendCustomEvent(QObject *receiver, int type)
{
    QEvent event{static_cast<QEvent::Type>(type)};
    QCoreApplication::sendEvent(receiver, &event);
}

// Anchor 100 x 50 at (10, 20), item 20 x 10, inset 5: dw is 80 and dh 40, giving x 15, 50, 85 and
// y 25, 40, 55.
InsetPlaces insetPlaces(const QPoint &a, const QSize &anchor, const QSize &item, int rx, int ry)
{
    const int dw = anchor.width() - item.width();
    const int dh = anchor.height() - item.height();
    return {a.x() + rx, a.x() + dw / 2, a.x() + dw - rx, a.y() + ry, a.y() + dh / 2, a.y() + dh - ry};
}

QString uiText(const QString &id)
{
    return LanguageLoader::instance()->lang(id, QStringLiteral("UI"), QStringLiteral("NullValue"));
}

// member must stay a reference: callers pass UIAttribute fields, and the first call may fill them
// here, before the path is put together. A copy would hold the value from before the load.
QIcon skinIcon(const QString &member)
{
    // The reader fills the record when it is made, so ask it first.
    const QString folder = design::XMLParser::instance()->skinFolder;
    const UIAttribute *ui = UIAttribute::instance();
    return QIcon(folder + ui->path + member);
}

bool debugMarkerPresent()
{
    return QFileInfo::exists(QDir(design::programFolder()).filePath(QStringLiteral("out.debug")));
}

} // namespace ZyUI
