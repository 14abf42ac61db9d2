/*
 * Builds the standard buttons, separators and page header by fixing sizes, icon sides and object
 * names in their constructors. The buttons with a text or icon parameter go through one helper, so
 * the rule for empty icon paths lives in one place. Behaviour beyond construction is small: the
 * auto button turns pointer events into a hover signal, the page header adds tabs, and the
 * vertical separator replaces the label's painting.
 */
#include "Buttons.h"
#include "WidgetSupport.h"
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QStyleOption>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {
// The icon size is set even without a picture, so an icon assigned later is shown at the same
// size.
void setTextAndIcon(QAbstractButton *button, const QString &text, const QString &iconPath, int iconSide)
{
    button->setText(text);
    if (!iconPath.isEmpty())
        button->setIcon(QIcon(QPixmap(iconPath)));
    button->setIconSize(QSize(iconSide, iconSide));
}
} // namespace

QBigButton::QBigButton(const QString &text, const QString &iconPath)
{
    setWindowTitle(text);
    setTextAndIcon(this, text, iconPath, 32);
    setFixedHeight(81);
    setFlat(true);
}

QBigToolButton::QBigToolButton(const QString &text, const QString &iconPath)
{
    setTextAndIcon(this, text, iconPath, 32);
    setFixedHeight(81);
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
}

QMediumButton::QMediumButton(const QString &text, const QString &iconPath)
{
    setTextAndIcon(this, text, iconPath, 24);
    setFixedSize(81, 41);
    setStyleSheet(QStringLiteral("font: 9pt \"Courier New\";"));
    // Being the default matters only inside a dialog, where Enter can then press this button.
    setDefault(true);
}

QMediumToolButton::QMediumToolButton(const QString &text, const QString &iconPath)
{
    setTextAndIcon(this, text, iconPath, 24);
    setFixedHeight(40);
}

QSmallButton::QSmallButton(const QString &text, const QString &iconPath)
{
    setWindowTitle(text);
    setTextAndIcon(this, text, iconPath, 16);
    setFixedHeight(21);
    setFlat(true);
}

// A single string is taken as the icon path, not as a text. With no text to make room for, the
// width is fixed too, giving a square.
QSmallButton::QSmallButton(const QString &iconPath)
{
    setTextAndIcon(this, QString(), iconPath, 16);
    setFixedSize(21, 21);
    setFlat(true);
}

QSmallToolButton::QSmallToolButton(const QString &text, const QString &iconPath)
{
    setTextAndIcon(this, text, iconPath, 16);
    setFixedHeight(20);
}

QSmallToolButton::QSmallToolButton(const QString &iconPath)
{
    setTextAndIcon(this, QString(), iconPath, 16);
    setFixedSize(20, 20);
}

QAutoToolButton::QAutoToolButton(const QString &text, const QString &iconPath)
{
    setTextAndIcon(this, text, iconPath, 24);
    setToolTip(text);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// Text, tip, icon and icon size are left to the caller; only the stretching matches the other
// constructor.
QAutoToolButton::QAutoToolButton()
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// Qt delivers moves with no button held only while mouse tracking is on for the widget, so the
// true signal depends on that. It is repeated for each such move, so receivers must accept it many
// times.
void QAutoToolButton::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() == Qt::NoButton)
        emit signalHoverButton(true);
    QToolButton::mouseMoveEvent(event);
}

// Sent on each leave, even if no true came before, for example when the pointer crossed with a
// button held.
void QAutoToolButton::leaveEvent(QEvent *event)
{
    emit signalHoverButton(false);
    QToolButton::leaveEvent(event);
}

QSheetButton::QSheetButton(QWidget *parent)
    : QToolButton(parent)
{
    setFixedSize(48, 48);
    setObjectName(QStringLiteral("QSheetButton"));
    setIcon(QIcon());
}

QPageHeader::QPageHeader()
{
    QVBoxLayout *layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    m_tabs = new QTabWidget(this);
    m_tabs->setDocumentMode(true);
    // The close buttons only emit tabCloseRequested; a tab disappears when a receiver removes it
    // from the container.
    m_tabs->setTabsClosable(true);
    m_tabs->setUsesScrollButtons(true);
    layout->addWidget(m_tabs);
}

// Each tab gets an empty page, which the tab widget takes over. The result is the tab's index,
// which shifts when an earlier tab is removed.
int QPageHeader::addHeader(const QString &text, const QString &iconPath)
{
    QWidget *page = new QWidget;
    if (iconPath.isEmpty())
        return m_tabs->addTab(page, text);
    return m_tabs->addTab(page, QIcon(iconPath), text);
}

QSeparatorLine::QSeparatorLine(int frameStyle)
{
    setFrameStyle(frameStyle);
}

QVLine::QVLine(int width)
{
    setFixedWidth(width);
    setText(QString());
    setObjectName(QStringLiteral("separator_line"));
}

// QLabel's own painting is not called, so a text set on this widget is not drawn by it.
void QVLine::paintEvent(QPaintEvent *)
{
    ZyUI::paintPlainBackground(this);
}

ULine::ULine(LineType type, QWidget *parent, Qt::WindowFlags flags)
    : QFrame(parent, flags)
{
    if (type == HorizontalLine) {
        setObjectName(QStringLiteral("hline"));
        setFixedHeight(1);
        setFrameShape(QFrame::HLine);
    } else {
        setObjectName(QStringLiteral("vline"));
        setFixedWidth(1);
        setFrameShape(QFrame::VLine);
    }
    // A plain line is as thick as the line width, so it just fits the fixed side of 1 pixel. A
    // raised or sunken one would need 2.
    setFrameShadow(QFrame::Plain);
    setLineWidth(1);
}
