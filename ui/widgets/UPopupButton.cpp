/*
 * A tool button that opens a panel below itself, the panel, a panel with a slider, and a row of
 * button and slider. A left press flips m_checkState and emits signalPopupFrame, which
 * setPopupFrame() has connected to slotPopupFrame(), where the panel is placed and shown. An open
 * panel is a Qt::Popup window and receives the mouse itself, so it can report a press over its
 * button through signalButtonClicked, and the button then flips its state. Button and panel each
 * hide the panel when the pointer leaves them, unless it moved onto the other.
 */
#include "UPopupButton.h"
#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QSlider>
#include <QToolTip>
#include <cctype>
#include <cstring>

UPopupButton::UPopupButton(QWidget *parent)
    : QToolButton(parent)
{
}

UPopupButton::~UPopupButton()
{
    // The panel is a separate window, owned by the button.
    delete m_frame;
}

void UPopupButton::setPopupFrame(UPopupFrame *frame, Qt::Orientation orientation)
{
    // A null frame changes nothing; a panel set earlier stays in place.
    if (!frame)
        return;
    frame->setPartner(this);
    m_frame = frame;
    frame->setOrientation(orientation);
    // Without this connection a press would change the state but show no panel. The unique flag
    // keeps repeated calls from running the slot several times per signal.
    connect(this, SIGNAL(signalPopupFrame()), this, SLOT(slotPopupFrame()), Qt::UniqueConnection);
}

void UPopupButton::setCheckable(bool checkable)
{
    // A copy of its own, which slotPopupFrame() tests. The base method is not virtual, so a call
    // through a QAbstractButton pointer does not update it.
    m_checkable = checkable;
    QToolButton::setCheckable(checkable);
}

void UPopupButton::setCheckState(bool on)
{
    // event() decides by m_checkState, while setChecked() only changes what the button shows, so
    // both are set here. The panel is not opened and signalClicked is not emitted.
    m_checkState = on;
    setChecked(on);
}

void UPopupButton::setChecked(bool checked)
{
    QToolButton::setChecked(checked);
}

void UPopupButton::showTip()
{
    const QRect children = childrenRect();
    const int frameHeight = m_frame ? m_frame->height() : 0;
    // The panel's height is added so the tip clears it. If the children end at y = 23 and the
    // panel is 30 high, the tip is requested at 23 + 30 - 1 + 11 = 63; without a panel at 33.
    QToolTip::showText(mapToGlobal(QPoint(children.left() - 2, children.bottom() + frameHeight - 1 + 11)), toolTip(),
                       this);
}

bool UPopupButton::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    // Qt delivers the second press of a quick pair as a double click. Handling it as a press makes
    // two fast clicks flip the state twice, back to where it began.
    case QEvent::MouseButtonDblClick:
        if (static_cast<QMouseEvent *>(event)->button() != Qt::LeftButton)
            break;
        m_checkState = !m_checkState;
        setChecked(m_checkState);
        if (m_checkState) {
            emit signalPopupFrame();
        } else if (m_frame) {
            m_frame->hide();
        }
        emit signalClicked();
        // QToolButton does not see the left press, so the mouse does not trigger its clicked();
        // listeners have to use signalClicked. Returning false lets Qt offer the event to the
        // parent widget.
        return false;
    case QEvent::MouseButtonRelease:
        return false;
    case QEvent::Enter:
        // Hovering over a button that is on reopens the panel after a Leave has hidden it.
        if (m_checkState)
            emit signalPopupFrame();
        break;
    case QEvent::Leave:
        // If the pointer went from the button onto the panel, the panel stays open and its own
        // Leave handling takes over.
        if (m_frame && !m_frame->rect().contains(m_frame->mapFromGlobal(QCursor::pos())))
            m_frame->hide();
        break;
    case QEvent::ToolTip:
        showTip();
        break;
    default:
        break;
    }
    return QToolButton::event(event);
}

void UPopupButton::slotPopupFrame()
{
    // The visibility test matters for Enter events, which would otherwise place an open panel
    // again.
    if (!m_popupEnabled || !m_checkable || !m_frame || m_frame->isVisible())
        return;
    // bottomLeft() is the last pixel row inside the button, y = 23 for a height of 24, so the
    // panel overlaps the button by one row.
    const QPoint corner = mapToGlobal(rect().bottomLeft());
    if (m_frame->orientation() == Qt::Horizontal) {
        m_frame->move(corner);
    } else if (m_frame->orientation() == Qt::Vertical) {
        // A vertical panel is made as wide as the button; a horizontal one keeps its own width.
        m_frame->setFixedWidth(width());
        m_frame->move(corner);
    }
    m_frame->show();
    showTip();
}

void UPopupButton::slotButtonClickedFromPopFrame()
{
    // Repeats the state change of a press on the button, but neither shows nor hides the panel.
    m_checkState = !m_checkState;
    setChecked(m_checkState);
    emit signalClicked();
}

// ---------------------------------------------------------------------------------------------

UPopupFrame::UPopupFrame(QWidget *parent)
    : QFrame(parent, Qt::Popup)
{
    hide();
    setObjectName(QStringLiteral("upopupbutton_frame"));
    m_mainLayout = new QHBoxLayout(this);
    m_mainLayout->setSpacing(5);
    m_mainLayout->setContentsMargins(2, 2, 2, 2);
    setFixedSize(200, 30);
}

UPopupFrame::~UPopupFrame() = default;

void UPopupFrame::setPartner(QWidget *partner)
{
    // The connection below is looked up by name at run time, so the partner must have the slot
    // slotButtonClickedFromPopFrame(); otherwise Qt only prints a warning and presses go
    // unreported.
    m_partner = partner;
    if (partner)
        connect(this, SIGNAL(signalButtonClicked()), partner, SLOT(slotButtonClickedFromPopFrame()),
                Qt::UniqueConnection);
}

bool UPopupFrame::pointerOnPartner() const
{
    // Needs a partner; the callers in event() test m_partner first.
    return m_partner->rect().contains(m_partner->mapFromGlobal(QCursor::pos()));
}

bool UPopupFrame::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // The ancestors are searched once, on the first press with a partner, and the result is
        // kept. Moving the button to another parent later does not change it.
        if (m_partner && !m_ancestryChecked) {
            for (QWidget *w = m_partner->parentWidget(); w; w = w->parentWidget()) {
                // The nearer name wins: with "qproptool" between the button and "qmodeltree" the
                // search stops and m_hasParentPopup is not set; with "qmodeltree" met first it
                // becomes true.
                if (w->objectName() == QLatin1String("qproptool"))
                    break;
                if (w->objectName() == QLatin1String("qmodeltree")) {
                    m_hasParentPopup = true;
                    break;
                }
            }
            m_ancestryChecked = true;
        }
        if (m_partner && m_hasParentPopup && pointerOnPartner())
            emit signalButtonClicked();
        break;
    case QEvent::Leave:
        if (m_partner && !pointerOnPartner())
            hide();
        break;
    default:
        break;
    }
    return QFrame::event(event);
}

// ---------------------------------------------------------------------------------------------

UPopupSlider::UPopupSlider(QWidget *parent)
    : UPopupFrame(parent)
{
    m_icon = new QLabel;
    m_icon->hide();
    m_slider = new QSlider(Qt::Orientation(orientation()));
    m_slider->setObjectName(QStringLiteral("designtypeitem_slider"));
    m_slider->setContentsMargins(0, 0, 0, 50);
    // Must precede setValue(): a new QSlider ranges from 0 to 99 and would cut 100 down to 99.
    m_slider->setRange(0, 100);
    m_slider->setValue(100);
    m_info = new QLabel;
    m_info->setObjectName(QStringLiteral("qmeshtypeitem_info"));
    m_info->hide();
    mainLayout()->addWidget(m_icon, 0, Qt::Alignment(5));
    mainLayout()->addWidget(m_slider);
    mainLayout()->addWidget(m_info);
    // Replaces the name given by the UPopupFrame constructor, so style rules for that name do not
    // apply to this class.
    setObjectName(QStringLiteral("UPopupSlider"));
}

UPopupSlider::~UPopupSlider() = default;

// ---------------------------------------------------------------------------------------------

UButtonSlider::UButtonSlider(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("UButtonSlider"));
    m_button = new QToolButton;
    m_slider = new QSlider(Qt::Horizontal);
    m_label = new QLabel;
    m_label->hide();
    QHBoxLayout *layout = new QHBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_button);
    layout->addSpacing(5);
    layout->addWidget(m_slider);
    layout->addStretch();
    layout->addWidget(m_label);
    setFixedHeight(32);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

UButtonSlider::~UButtonSlider() = default;

bool UButtonSlider::getCheckState() const { return m_button->isChecked(); }
void UButtonSlider::setCheckState(bool checked) { m_button->setChecked(checked); }
// Concerns the slider only; the button's signals are not affected by this pair.
bool UButtonSlider::isBlockSignals() const { return m_slider->signalsBlocked(); }
void UButtonSlider::setBlockSignals(bool block) { m_slider->blockSignals(block); }
int UButtonSlider::sliderValue() const { return m_slider->value(); }

// Tells whether a format may be passed to asprintf() with a single double, since any other
// conversion would read an argument of the wrong type or one that was not passed. "%.2f" and
// "%5.1lf%%" pass; "%d", "%*f" and "%f %f" do not.
bool UButtonSlider::isFloatFormat(const QString &format)
{
    const QByteArray f = format.toLocal8Bit();
    int conversions = 0;
    for (int i = 0; i < f.size(); ++i) {
        if (f[i] != '%')
            continue;
        ++i;
        // "%%" prints a percent sign and takes no argument, so it is not counted.
        if (i < f.size() && f[i] == '%')
            continue;
        // f[i] is tested first because strchr() also finds the terminating zero, so a zero byte in
        // the format would count as a flag.
        while (i < f.size() && f[i] && std::strchr("-+ #0'", f[i]))
            ++i;
        while (i < f.size() && std::isdigit(static_cast<unsigned char>(f[i])))
            ++i;
        if (i < f.size() && f[i] == '.') {
            ++i;
            while (i < f.size() && std::isdigit(static_cast<unsigned char>(f[i])))
                ++i;
        }
        if (i < f.size() && f[i] == 'l') // "%lf" is a double as well
            ++i;
        if (i >= f.size() || !f[i] || !std::strchr("fFeEgGaA", f[i]))
            return false; // '*', other lengths, other conversions, a lone '%'
        ++conversions;
    }
    // Text without a conversion is refused too, as it would never show the value.
    return conversions == 1;
}

void UButtonSlider::setText(float value)
{
    if (m_format.isEmpty())
        return;
    // A format that fails the check is not used at all; the plain number is shown instead. An
    // empty format has already left the label as it was.
    if (isFloatFormat(m_format))
        m_label->setText(QString::asprintf(m_format.toLocal8Bit().constData(), double(value)));
    else
        m_label->setText(QString::number(double(value)));
}

void UButtonSlider::setValue(int value, bool updateAlpha)
{
    // Signals are held back so that listeners do not take a value set by code for a movement of
    // the slider.
    m_slider->blockSignals(true);
    if (updateAlpha)
        m_alpha = float(value) / 100.0f;
    m_slider->setValue(value);
    m_slider->blockSignals(false);
    if (updateAlpha)
        setText(m_alpha);
}
