/*
 * Turns fault codes into a button's look and tooltip. slotMessage maps a code through styleFor to
 * an object name, which style sheet rules can select on, and adds the fault text to a short
 * history shown as the tooltip. PortButtonData works apart from the widget and ties an id to any
 * QObject through a dynamic property.
 */
#include "panels/ZyWarningWidget.h"
#include "jobpage/ZyErrorTexts.h"
#include "settings/ZySettingsText.h"
#include <QStringList>
#include <QStyle>
#include <QVariant>
#include <QtDebug>

namespace ZyCNC {

namespace {
const char kPortButtonData[] = "portButtonData";
constexpr int kHistorySize = 10;
} // namespace

void PortButtonData::attach(QObject *object, int id)
{
    PortButtonData data;
    data.id = id;
    object->setProperty(kPortButtonData, QVariant::fromValue(data));
}

bool PortButtonData::find(const QObject *object, PortButtonData *data)
{
    if (!object)
        return false;
    const QVariant value = object->property(kPortButtonData);
    // An object without the property returns an invalid QVariant, which does not convert.
    if (!value.canConvert<PortButtonData>())
        return false;
    // A null data only asks whether an id is attached.
    if (data)
        *data = value.value<PortButtonData>();
    return true;
}

class ZyWarningWidget::Imple
{
public:
    QStringList history; // oldest first
};

ZyWarningWidget::ZyWarningWidget(QWidget *parent)
    : QPushButton(parent)
    , d(std::make_shared<Imple>())
{
    setObjectName(QStringLiteral("normal"));
    // Until the first message the history is empty: the tooltip says what the indicator shows.
    setToolTip(settings::lang("warningNone", "RIRArid"));
}

ZyWarningWidget::~ZyWarningWidget() = default;

QString ZyWarningWidget::styleFor(int code)
{
    auto in = [code](int from, int to) { return code >= from && code <= to; };
    if (code == 0)
        return QStringLiteral("normal");
    // The ranges have gaps: 184 and 186 are errors, but 185 falls through to the empty name.
    if (in(1, 5) || code == 8 || in(180, 184) || in(186, 190) || code == 203 || code == 213 || in(221, 237))
        return QStringLiteral("error");
    if (in(6, 7))
        return QStringLiteral("warning");
    return QString();
}

void ZyWarningWidget::slotMessage(int msg)
{
    qDebug("current error message:[%i]", msg);
    const QString entry = cncWarningText(msg) + QString::number(msg);
    // A code without a style keeps the current look, yet its text still enters the history.
    const QString name = styleFor(msg);
    if (!name.isEmpty())
        setObjectName(name);
    // Trimmed before the append: with ten entries the oldest goes, and the new one makes ten
    // again.
    while (d->history.size() >= kHistorySize)
        d->history.removeFirst();
    d->history.append(entry);
    setToolTip(d->history.join(QStringLiteral("\r\n")));
    // The style sheet's rules for the new object name apply at once.
    style()->unpolish(this);
    style()->polish(this);
    update();
}

void ZyWarningWidget::slotActive(bool bActived, QString)
{
    setEnabled(bActived);
}

} // namespace ZyCNC
