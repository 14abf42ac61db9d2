/*
 * Builds the console's strip of machines: a numbered port button for each, four lamps under it and
 * a stack of warning pages beside them. slotInsertPort makes a machine's widgets and ties the
 * button to the machine id through PortButtonData; a click finds the id again, emits sinkOpenPort
 * and looks up or creates the warning page. statusPanel hands out the lamp panel of an id, whose
 * slots pick a lamp by its key. Keys run from 0 to kToolLamp and serve as index into kLamps and as
 * key of the indicator map, so these must change together.
 */
#include "panels/ZySerialPanel.h"
#include "appconfig/LangId.h"
#include "panels/ZyWarningWidget.h"
#include "settings/ZySettingsText.h"
#include <QAbstractButton>
#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QtDebug>
#include <map>

using ZyCNC::settings::lang;

// ---- ZyLabel

class ZyLabel::Imple
{
public:
    // Untouched, a lamp blinks every 500 ms in green, since colour code 3 falls to the default
    // case of colorName.
    int mode = 1;
    int interval = 500;
    int color = 3;
    // True during the transparent half of a blink. stop() leaves it as it is, so the next run may
    // begin with either half.
    bool phase = false;
    QTimer *timer = nullptr;
};

namespace {
QString colored(int code)
{
    return QStringLiteral("QLabel{background-color:%1;}").arg(ZyLabel::colorName(code));
}
} // namespace

ZyLabel::ZyLabel(QWidget *parent)
    : QLabel(parent)
    , d(std::make_shared<Imple>())
{
    d->timer = new QTimer(this);
    connect(d->timer, &QTimer::timeout, this, &ZyLabel::timeoutSlot);
}

ZyLabel::~ZyLabel() = default;

QString ZyLabel::colorName(int code)
{
    switch (code) {
    case 0:
        return QStringLiteral("red");
    case 1:
        return QStringLiteral("yellow");
    case 2:
        return QStringLiteral("blue");
    default:
        return QStringLiteral("green");
    }
}

// The values are just stored: a running timer keeps its old interval until it is stopped and
// started again.
void ZyLabel::setBlink(int mode, int interval)
{
    d->mode = mode;
    d->interval = interval;
}

void ZyLabel::setColor(int code)
{
    d->color = code;
}

// A lamp already blinking is left alone. Restarting the timer on repeated reports would begin the
// interval anew, and reports arriving faster than the interval would keep the lamp from changing.
// A new colour still shows, because timeoutSlot reads it at the coloured half.
void ZyLabel::start()
{
    if (d->mode == 0)
        setStyleSheet(colored(d->color));
    else if (d->mode == 1 && !d->timer->isActive())
        d->timer->start(d->interval);
}

// The given colour is painted but not stored, so a later start() uses the one from setColor.
void ZyLabel::stop(int code)
{
    d->timer->stop();
    setStyleSheet(colored(code));
}

void ZyLabel::timeoutSlot()
{
    d->phase = !d->phase;
    setStyleSheet(d->phase ? QStringLiteral("QLabel{background-color:transparent;}") : colored(d->color));
}

void ZyLabel::mouseDoubleClickEvent(QMouseEvent *)
{
    // The operator acknowledges a blinking alarm: it stays on in its colour.
    if (!d->timer->isActive())
        return;
    // The next enabled report for this lamp calls start(), which finds the timer inactive and
    // blinks again.
    d->timer->stop();
    setStyleSheet(colored(d->color));
}

namespace ZyCNC {

namespace {
constexpr int kToolLamp = 3;

struct LampDef
{
    const char *tip;
    const char *objectName;
};

// The position is the status key: machineStatus 1 reaches the second entry. The tool entry must
// stay at kToolLamp, the last key slotInsertPort loops to.
const LampDef kLamps[] = {{ZY_LANG_ID("PressureState", "RIRArid"), "statusLabel"},
                          {ZY_LANG_ID("VocuumingState", "RIRArid"), "statusLabel"},
                          {ZY_LANG_ID("SerucityDoorState", "RIRArid"), "statusLabel"},
                          {ZY_LANG_ID("CurrentToolNumber", "RIRArid"), "toolLabel"}};
} // namespace

// ---- ZyMachineStatusPanel

class ZyMachineStatusPanel::Imple
{
public:
    QGridLayout *grid = nullptr;
    std::map<int, QWidget *> indicators;
    int nextColumn = 0;
};

ZyMachineStatusPanel::ZyMachineStatusPanel(QWidget *parent)
    : QWidget(parent)
    , d(std::make_shared<Imple>())
{
    d->grid = new QGridLayout(this);
    d->grid->setVerticalSpacing(0);
    d->grid->setHorizontalSpacing(3);
    d->grid->setContentsMargins(0, 0, 0, 0);
}

ZyMachineStatusPanel::~ZyMachineStatusPanel() = default;

void ZyMachineStatusPanel::setTitleWidget(QWidget *widget)
{
    // The span of four columns matches the four lamps addIndicator places in row 1; more lamps
    // need a wider span.
    d->grid->addWidget(widget, 0, 0, 1, 4);
}

void ZyMachineStatusPanel::addIndicator(int key, QWidget *widget)
{
    d->grid->addWidget(widget, 1, d->nextColumn++);
    d->indicators[key] = widget;
}

void ZyMachineStatusPanel::machineStatusChangeSlot(bool enable, int machineStatus, int alarmColor)
{
    auto found = d->indicators.find(machineStatus);
    if (found == d->indicators.end())
        return;
    auto lamp = qobject_cast<ZyLabel *>(found->second);
    if (!lamp)
        return;
    // The colour goes in before start(), which paints it at once in steady mode. Status 1 with
    // colour 0 makes the second lamp blink red when enabled and turns it steady red when not.
    lamp->setColor(alarmColor);
    if (enable)
        lamp->start();
    else
        lamp->stop(alarmColor);
}

void ZyMachineStatusPanel::toolNumChangeSlot(int number)
{
    auto found = d->indicators.find(kToolLamp);
    if (found == d->indicators.end())
        return;
    auto label = qobject_cast<QLabel *>(found->second);
    if (!label)
        return;
    label->setText(QString::number(number));
    label->setToolTip(lang(kLamps[kToolLamp].tip, "RIRArid") + QString::number(number));
}

// ---- ZySerialPanel

class ZySerialPanel::Imple
{
public:
    QHBoxLayout *portRow = nullptr;
    QStackedWidget *warnings = nullptr;
    std::map<int, ZyMachineStatusPanel *> panels;
    // Made with the first port. A QButtonGroup is exclusive by default, so checking one port
    // unchecks the former one.
    QButtonGroup *buttons = nullptr;
};

ZySerialPanel::ZySerialPanel(QWidget *parent)
    : QFrame(parent)
    , d(std::make_shared<Imple>())
{
    auto outer = new QHBoxLayout(this);
    outer->setContentsMargins(2, 0, 1, 0);
    auto group = new QGroupBox(this);
    group->setObjectName(QStringLiteral("serialGroup"));
    outer->addWidget(group);
    auto row = new QHBoxLayout(group);
    row->setContentsMargins(0, 0, 0, 0);
    auto refresh = new QPushButton(group);
    refresh->setObjectName(QStringLiteral("refreshBut"));
    refresh->setToolTip(lang("refreshBut", "RIRArid"));
    row->addWidget(refresh);
    d->portRow = new QHBoxLayout;
    d->portRow->setContentsMargins(0, 0, 0, 0);
    row->addLayout(d->portRow);
    row->addStretch();
    d->warnings = new QStackedWidget(group);
    d->warnings->setObjectName(QStringLiteral("warningStacked"));
    d->warnings->layout()->setContentsMargins(0, 0, 0, 0);
    row->addWidget(d->warnings);
    connect(refresh, &QPushButton::clicked, this, &ZySerialPanel::addNewButton);
}

ZySerialPanel::~ZySerialPanel() = default;

// The name is ignored; the button shows the id.
void ZySerialPanel::addPortButton(int id, QString)
{
    slotInsertPort(id);
}

void ZySerialPanel::slotInsertPort(int id)
{
    qDebug("add button id:[%i]", id);
    if (!d->buttons)
        d->buttons = new QButtonGroup(this);
    // A repeated report of a known id must not build a second button and panel.
    if (d->panels.count(id))
        return;
    qDebug("realize the machine:[%i]", id);

    auto port = new QPushButton;
    port->setObjectName(QStringLiteral("portBt"));
    // The machine's number names the button: the console has no other name for it.
    port->setText(QString::number(id));
    port->setToolTip(QString::number(id));
    PortButtonData::attach(port, id);
    port->setCheckable(true);
    d->buttons->addButton(port);

    // Panel, lamps and button start without a parent. Adding them to the layouts gives them one,
    // which then deletes them.
    auto panel = new ZyMachineStatusPanel;
    panel->setObjectName(QStringLiteral("machineStatusPanel"));
    d->panels[id] = panel;
    for (int key = 0; key <= kToolLamp; ++key) {
        auto lamp = new ZyLabel;
        lamp->setToolTip(lang(kLamps[key].tip, "RIRArid"));
        lamp->setObjectName(QString::fromLatin1(kLamps[key].objectName));
        if (key == kToolLamp) {
            lamp->setText(QStringLiteral("-"));
            lamp->setAlignment(Qt::AlignCenter);
        } else {
            lamp->setBlink(1, 100);
        }
        panel->addIndicator(key, lamp);
    }
    panel->setTitleWidget(port);
    d->portRow->addWidget(panel);
    connect(port, &QPushButton::clicked, this, &ZySerialPanel::slotPortClicked);
    // A lone port is opened without waiting for the operator. click() runs slotPortClicked
    // directly, so the attached id and the connection must already be in place: for id 5 it emits
    // sinkOpenPort(5) and creates that machine's warning page.
    if (d->buttons->buttons().size() == 1)
        port->click();
}

// The machine is known from sender() alone, so a direct call outside a signal finds no button and
// returns.
void ZySerialPanel::slotPortClicked()
{
    PortButtonData data;
    if (!qobject_cast<QAbstractButton *>(sender()) || !PortButtonData::find(sender(), &data))
        return;
    emit sinkOpenPort(data.id);
    warningWidget(data.id);
}

void ZySerialPanel::slotClosePort(int) {}

void ZySerialPanel::slotExtractPort(int id)
{
    if (d->panels.empty())
        return;
    auto found = d->panels.find(id);
    if (found == d->panels.end())
        return;
    d->portRow->removeWidget(found->second);
    // The panel is hidden, not deleted, so a pointer obtained earlier from statusPanel stays
    // valid. Once the map entry is gone, statusPanel returns null for this id.
    found->second->hide();
    d->panels.erase(found);
}

// Creates no button itself; new ones come in through slotInsertPort.
void ZySerialPanel::addNewButton()
{
    emit sinkRefreshPorts();
}

// The pages carry the machine id as attached data, so the stack itself is searched and no second
// map has to be kept in step. Finding an existing page also makes it the visible one, even when
// the caller just wants the pointer.
ZyWarningWidget *ZySerialPanel::warningWidget(int id)
{
    for (int i = 0; i < d->warnings->count(); ++i) {
        PortButtonData data;
        QWidget *page = d->warnings->widget(i);
        if (PortButtonData::find(page, &data) && data.id == id) {
            d->warnings->setCurrentIndex(i);
            return qobject_cast<ZyWarningWidget *>(page);
        }
    }
    auto indicator = new ZyWarningWidget;
    indicator->setEnabled(false);
    PortButtonData::attach(indicator, id);
    d->warnings->addWidget(indicator);
    indicator->setCheckable(false);
    return indicator;
}

// Null for an id that was not inserted or has been extracted, so callers must check before
// connecting to it.
ZyMachineStatusPanel *ZySerialPanel::statusPanel(int id)
{
    auto found = d->panels.find(id);
    const bool exists = found != d->panels.end();
    qDebug("machineStatusPanelMap_[%i]:%s;", id, exists ? "exist" : "no exist");
    return exists ? found->second : nullptr;
}

} // namespace ZyCNC
