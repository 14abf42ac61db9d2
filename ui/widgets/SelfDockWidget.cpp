/*
 * Gives a dock widget its own collapsing, floating and placing relative to an anchor, which is its
 * parent. Collapse and float requests from the title bar reach the dock as custom events, and the
 * dock reads its present state to choose the direction. Collapsing hides the content and shrinks
 * the dock, with the earlier geometry kept for expanding. A placement and two offsets give the
 * position, which is worked out again after collapsing, expanding and floating; while a floating
 * dock with a title moves, the offsets are rewritten from where it is.
 */
#include "SelfDockWidget.h"
#include "QFunction.h"
#include "WidgetSupport.h"
#include "appconfig/IconParser.h"
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QMainWindow>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtDebug>

SelfDockWidget::SelfDockWidget(const QString &title, QWidget *parent, bool frameless, Qt::WindowFlags flags,
                               bool hasTitle, bool hTitle)
    : QDockWidget(title, parent, flags)
    , m_frameless(frameless)
    , m_anchor(parent)
    , m_hasTitle(hasTitle)
    , m_hTitle(hTitle)
{
    // Has to precede InitWidget(), which reads this flag to lay out the title bar. setFeatures()
    // replaces the whole set, so a vertical dock loses Qt's default closing, moving and floating
    // features.
    if (!m_hTitle)
        setFeatures(QDockWidget::DockWidgetVerticalTitleBar);
    InitWidget(title);
}

SelfDockWidget::SelfDockWidget(QWidget *parent, bool frameless, Qt::WindowFlags flags, bool hasTitle, bool hTitle)
    : SelfDockWidget(QStringLiteral("Window Title"), parent, frameless, flags, hasTitle, hTitle)
{
}

SelfDockWidget::~SelfDockWidget()
{
    m_anchor = nullptr;
}

void SelfDockWidget::InitWidget(const QString &title)
{
    if (m_hasTitle) {
        const bool horizontal = !features().testFlag(QDockWidget::DockWidgetVerticalTitleBar);
        m_titleBar = new DockTitleBar(title, this, horizontal);
        m_titleBar->setObjectName(QStringLiteral("self_dock_title_bar"));
        if (!m_hTitle) {
            m_titleBar->setObjectName(QStringLiteral("self_dock_title_bar_vert"));
            m_titleBar->collapseButton()->setObjectName(QStringLiteral("dock_collapse_bt_prop"));
            IconParser::loadIcon(m_titleBar->collapseButton());
        }
        // Stays hidden while docked; doFloating() installs and shows it.
        m_titleBar->hide();
        setMouseTracking(true);
    }

    // With an empty widget in its place, QDockWidget draws no title bar of its own.
    m_blankTitle = new QWidget;
    setTitleBarWidget(m_blankTitle);

    setContentsMargins(0, 0, 0, 0);
    if (QLayout *dockLayout = layout()) {
        dockLayout->setContentsMargins(0, 0, 0, 0);
        dockLayout->setSpacing(0);
        qDebug("Current Margin value:[%i]", dockLayout->contentsMargins().left());
    }

    if (m_frameless) {
        // Replaces the flags passed to the constructor instead of adding to them.
        setWindowFlags(Qt::FramelessWindowHint);
        setAttribute(Qt::WA_TranslucentBackground);
    }
}

void SelfDockWidget::customEvent(QEvent *event)
{
    if (event->type() == QEvent::Type(CollapseEvent)) {
        // Not hidden by anyone: the content counts as shown even before the dock is.
        doCollapsed(widget() && !widget()->isHidden());
    } else if (event->type() == QEvent::Type(FloatEvent)) {
        doFloating(!isFloating());
    }
}

// Hidden content is what marks the dock as collapsed. The horizontal form keeps its width and
// shrinks in height; the vertical form becomes 22 pixels wide. With 300 by 400 saved and a title
// bar 25 high, the horizontal one collapses to 300 by 30 and expands to 300 by 400 again.
void SelfDockWidget::doCollapsed(bool collapse)
{
    QWidget *content = widget();
    if (!content)
        return;
    // Collapsing twice keeps the geometry from before the first time.
    const bool alreadyCollapsed = content->isHidden();
    if (m_hTitle) {
        if (collapse) {
            if (!alreadyCollapsed)
                m_saved = geometry();
            setFixedWidth(m_saved.width());
            setFixedHeight(m_titleBar ? m_titleBar->height() + 5 : 5);
            content->hide();
        } else {
            content->show();
            // Only the size comes from the saved geometry, so a dock moved while collapsed opens
            // where it now is.
            setGeometry(QRect(geometry().topLeft(), m_saved.size()));
            // The fixed height from collapsing still limits setGeometry(), so it is this call that
            // lifts the limit and brings the height back.
            setFixedHeight(m_saved.height());
        }
    } else {
        if (collapse) {
            if (!alreadyCollapsed)
                m_saved = geometry();
            setFixedWidth(22);
            content->hide();
        } else {
            content->show();
            if (QStackedWidget *stack = qobject_cast<QStackedWidget *>(content)) {
                if (QFunctionRegion *region = qobject_cast<QFunctionRegion *>(stack->currentWidget()))
                    region->adjustWidgetSize();
            }
            // The saved size wins over what the region's adjustment asked for.
            setGeometry(QRect(geometry().topLeft(), m_saved.size()));
            setFixedSize(m_saved.size());
        }
    }
    // Keeps the button in step when the change did not come from a click. setChecked() does not
    // emit clicked(), so this starts no further event.
    if (m_titleBar)
        m_titleBar->setCollapseChecked(collapse);
    if (m_anchor)
        updateWithRestrict();
}

void SelfDockWidget::doFloating(bool floating)
{
    // Taken before setFloating(), which can change the position, so the floating window can open
    // where the dock stood.
    const QPoint corner = mapToGlobal(QPoint(0, 0));
    setFloating(floating);
    if (floating) {
        if (m_hasTitle && m_titleBar) {
            setTitleBarWidget(m_titleBar);
            m_titleBar->show();
        }
        setGeometry(QRect(corner, size()));
        if (m_anchor && isFloating())
            updateWithRestrict();
    } else {
        // Coming back also expands the dock, whether or not it was collapsed while floating.
        doCollapsed(false);
        if (m_hasTitle && m_titleBar) {
            setTitleBarWidget(m_blankTitle);
            m_titleBar->hide();
        }
        // In a main window its dock layout gives the place back; elsewhere the parent's corner.
        QMainWindow *window = qobject_cast<QMainWindow *>(parentWidget());
        if (window && window->layout()) {
            // Makes the main window lay out its docks at once instead of at a later event.
            window->layout()->invalidate();
            window->layout()->activate();
        } else {
            setGeometry(QRect(QPoint(0, 0), size()));
        }
    }
    // Asks isFloating() rather than the argument, so dragging follows the state that setFloating()
    // really reached.
    if (m_hasTitle && m_titleBar)
        m_titleBar->setDragEnabled(isFloating());
}

void SelfDockWidget::updateFloatPosition()
{
    if (m_anchor && isFloating())
        updateWithRestrict();
}

void SelfDockWidget::resetPosition()
{
    if (m_anchor)
        updateWithRestrict();
}

void SelfDockWidget::setRestrict(DockType type, int restrictX, int restrictY)
{
    // Nothing moves yet; the values count at the next position update.
    m_placement = type;
    m_restrictX = restrictX;
    m_restrictY = restrictY;
}

void SelfDockWidget::setAppendPos(QWidget *, DockType) {}
void SelfDockWidget::setWindowsTitle(const QString &) {}

QPoint SelfDockWidget::anchorCorner() const
{
    // A window's own top-left corner (its position, for the frameless windows of the library).
    return m_anchor->isWindow() ? m_anchor->geometry().topLeft() : m_anchor->mapToGlobal(QPoint(0, 0));
}

// Works from its arguments alone. DockFree returns the current position, so the caller finds no
// difference and does not move the dock; a value outside the listed ones goes to the screen
// origin.
QPoint SelfDockWidget::restrictedPosition(int placement, const QPoint &a, const QSize &anchor, const QSize &dock,
                                          int rx, int ry, const QPoint &current)
{
    const ZyUI::InsetPlaces at = ZyUI::insetPlaces(a, anchor, dock, rx, ry);
    const int left = at.left, right = at.right, cx = at.centreX;
    const int top = at.top, bottom = at.bottom, cy = at.centreY;
    switch (placement) {
    case DockTopLeft:
        return {left, top};
    case DockTop:
        return {cx, top};
    case DockTopRight:
        return {right, top};
    case DockLeft:
        return {left, cy};
    case DockBottomLeft:
        return {left, bottom};
    case DockScreenOrigin:
        return {0, 0};
    case DockRight:
        return {right, cy};
    case DockBottomRight:
        return {right, bottom};
    case DockBottom:
        return {cx, bottom};
    case DockFree:
        return current;
    default:
        return {0, 0};
    }
}

void SelfDockWidget::updateWithRestrict()
{
    if (!m_anchor)
        return;
    const QPoint target = restrictedPosition(m_placement, anchorCorner(), m_anchor->size(), size(), m_restrictX,
                                             m_restrictY, pos());
    if (target != pos())
        move(target);
}

void SelfDockWidget::moveEvent(QMoveEvent *)
{
    // Runs for moves by code as well as by the mouse, and overwrites what setRestrict() stored.
    // With the anchor's corner at (100, 50) and the dock at (140, 80), the offsets become 40 and
    // 30.
    if (m_hasTitle && isFloating() && m_anchor) {
        const QPoint offset = pos() - anchorCorner();
        m_restrictX = offset.x();
        m_restrictY = offset.y();
    }
}

void SelfDockWidget::closeEvent(QCloseEvent *) {}

// ---------------------------------------------------------------------------------------------

DockTitleBar::DockTitleBar(const QString &title, SelfDockWidget *owner, bool horizontal)
    : QFrame(owner)
    , m_owner(owner)
    , m_horizontal(horizontal)
{
    m_collapse = new QToolButton;
    m_collapse->setObjectName(QStringLiteral("dock_collapse_bt"));
    m_collapse->setCheckable(true);
    m_title = new QLabel(title);
    if (horizontal) {
        QHBoxLayout *layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        m_title->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        layout->addWidget(m_title);
        layout->addWidget(m_collapse, 0, Qt::AlignRight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        m_title->setObjectName(QStringLiteral("vert_label"));
        QVBoxLayout *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(m_collapse);
        layout->addWidget(m_title);
        setFixedHeight(90);
    }
    m_normalPixmap = style()->standardPixmap(QStyle::SP_TitleBarNormalButton);
    connect(m_collapse, SIGNAL(clicked()), this, SLOT(showCollapsed()));
}

DockTitleBar::~DockTitleBar() = default;

void DockTitleBar::setCollapseChecked(bool checked)
{
    m_collapse->setChecked(checked);
}

void DockTitleBar::sendToOwner(int type)
{
    if (!m_owner)
        return;
    ZyUI::sendCustomEvent(m_owner, type);
}

void DockTitleBar::showfloat()
{
    sendToOwner(SelfDockWidget::FloatEvent);
}

void DockTitleBar::showCollapsed()
{
    sendToOwner(SelfDockWidget::CollapseEvent);
}

void DockTitleBar::mousePressEvent(QMouseEvent *event)
{
    // doFloating() allows dragging while the dock floats, when its position is in screen
    // coordinates like the cursor's.
    if (!m_dragEnabled || !m_owner)
        return;
    m_pressGlobal = event->globalPos();
    // The grabbed point in the dock's own coordinates. Moving subtracts it from the cursor:
    // grabbed at (30, 10) with the cursor at (500, 300), the dock goes to (470, 290), so the point
    // stays under the cursor.
    m_pressPoint = mapTo(m_owner, event->pos());
    m_pressed = true;
}

void DockTitleBar::mouseReleaseEvent(QMouseEvent *)
{
    m_pressed = false;
}

void DockTitleBar::mouseMoveEvent(QMouseEvent *event)
{
    if (isHidden())
        return;
    if (m_owner && m_pressed)
        m_owner->move(event->globalPos() - m_pressPoint);
}

void DockTitleBar::paintEvent(QPaintEvent *)
{
    ZyUI::paintPlainBackground(this);
}

void DockTitleBar::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
}
