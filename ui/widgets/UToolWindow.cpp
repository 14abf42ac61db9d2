/*
 * Implements a floating tool window that is moved by its title and resized by a corner handle, and
 * a thin edge handle that opens such a window beside a reference widget. The title and corner
 * labels set hover flags in their owner; the owner records the drag offset on a press, the title
 * label then moves the window, and the owner itself does the resizing. The edge handle places
 * itself first and its tool window second, since the second position is computed from the first.
 * It also remembers whether the tool window was open while both are hidden.
 */
#include "UToolWindow.h"
#include "WidgetSupport.h"
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

UTitleLabel::UTitleLabel(UToolWindow *owner, const QString &text, QWidget *parent)
    : QLabel(text, parent)
    , m_owner(owner)
{
    setObjectName(QStringLiteral("utool_title"));
}

void UTitleLabel::enterEvent(QEvent *event)
{
    setCursor(Qt::SizeAllCursor);
    m_owner->m_titleHovered = true;
    QLabel::enterEvent(event);
}

void UTitleLabel::leaveEvent(QEvent *event)
{
    setCursor(Qt::ArrowCursor);
    m_owner->m_titleHovered = false;
    QLabel::leaveEvent(event);
}

void UTitleLabel::mouseMoveEvent(QMouseEvent *event)
{
    // The label has no mouse tracking, so moves arrive only while a button is held. The offset
    // comes from the window's mousePressEvent, which gets the press because a plain QLabel passes
    // it on to its parent.
    if (m_owner->m_dragEnabled && m_owner->m_titleHovered)
        m_owner->move(event->globalPos() - m_owner->m_dragOffset);
    QLabel::mouseMoveEvent(event);
}

UDragLabel::UDragLabel(UToolWindow *owner, QWidget *parent)
    : QLabel(parent)
    , m_owner(owner)
{
    setObjectName(QStringLiteral("utool_drag"));
}

void UDragLabel::enterEvent(QEvent *event)
{
    // Cursor and flag go to the window, not the label: the label passes mouse moves on, and the
    // window's mouseMoveEvent does the resizing.
    m_owner->setCursor(Qt::SizeBDiagCursor);
    m_owner->m_resizeHovered = true;
    QLabel::enterEvent(event);
}

void UDragLabel::leaveEvent(QEvent *event)
{
    m_owner->setCursor(Qt::ArrowCursor);
    m_owner->m_resizeHovered = false;
    QLabel::leaveEvent(event);
}

UToolWindow::UToolWindow(QWidget *parent, Qt::WindowFlags flags, bool withTitle)
    : QFrame(parent, flags)
{
    setFocusPolicy(Qt::NoFocus);
    setObjectName(QStringLiteral("utoolwindow"));
    setWindowOpacity(0.8);
    setMouseTracking(true);
    setMinimumSize(m_minWidth, m_minHeight);
    setFrameShape(QFrame::NoFrame);
    m_mainLayout = new QVBoxLayout(this);
    m_mainLayout->setSpacing(0);
    m_mainLayout->setContentsMargins(0, 0, 0, 0);
    // Without a title row the title, handle, close button, row and custom layout all stay null, so
    // code that uses them has to test first.
    if (!withTitle)
        return;

    m_title = new UTitleLabel(this, QString());
    m_title->setMargin(1);
    m_title->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_title->setFixedHeight(15);
    m_closeButton = new QToolButton;
    m_closeButton->setObjectName(QStringLiteral("utool_close"));
    m_closeButton->setFixedSize(20, 15);
    m_closeButton->setFocusPolicy(Qt::NoFocus);
    m_resizeHandle = new UDragLabel(this);
    m_resizeHandle->setFixedWidth(20);
    // Hidden until showDragSizeLabel(true), so resizing by the handle is opt-in.
    m_resizeHandle->hide();

    m_titleRow = new QHBoxLayout;
    m_customLayout = new QHBoxLayout;
    m_titleRow->addWidget(m_title);
    m_titleRow->addLayout(m_customLayout);
    m_titleRow->addWidget(m_resizeHandle);
    m_titleRow->addWidget(m_closeButton);
    // Joining the main layout gives the row's widgets this window as parent, including the close
    // button, which was created without one.
    m_mainLayout->addLayout(m_titleRow);
    connect(m_closeButton, SIGNAL(clicked()), this, SLOT(doClose()));
}

UToolWindow::~UToolWindow() = default;

void UToolWindow::setTitle(const QString &title)
{
    if (m_title)
        m_title->setText(title);
    setWindowTitle(title);
}

QToolButton *UToolWindow::addToolButton()
{
    QToolButton *button = new QToolButton;
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedSize(20, 15);
    // Index 1 is just after the title, so each new button lands to the left of those added before.
    // Without a title row the button is returned with no parent and belongs to the caller.
    if (m_titleRow)
        m_titleRow->insertWidget(1, button);
    return button;
}

void UToolWindow::showDragSizeLabel(bool show)
{
    if (m_resizeHandle)
        m_resizeHandle->setVisible(show);
}

int UToolWindow::getSideType(const QPoint &point) const
{
    const QRect r = rect();
    // The zone reaches 10 pixels in from the corner: in a 200 pixel wide window right() is 199, so
    // x from 189 and y up to 10 count.
    if (point.x() >= r.right() - 10 && point.y() <= r.top() + 10)
        return 6;
    return 8;
}

bool UToolWindow::setCursorShape(int side)
{
    // Sides are 0 left, 1 right, 2 top, 3 bottom, 4 top-left, 5 bottom-left, 6 top-right, 7
    // bottom-right and 8 none; changeRectSize uses the same numbers. The result tells whether the
    // number is known, so 8 gives true with a plain arrow.
    switch (side) {
    case 0:
    case 1:
        setCursor(Qt::SizeHorCursor);
        return true;
    case 2:
    case 3:
        setCursor(Qt::SizeVerCursor);
        return true;
    case 4:
    case 7:
        setCursor(Qt::SizeFDiagCursor);
        return true;
    case 5:
    case 6:
        setCursor(Qt::SizeBDiagCursor);
        return true;
    case 8:
        setCursor(Qt::ArrowCursor);
        return true;
    default:
        setCursor(Qt::ArrowCursor);
        return false;
    }
}

void UToolWindow::changeRectSize(int side, const QPoint &point)
{
    const QPoint p = mapToParent(point);
    const int px = x();
    const int py = y();
    const int w = width();
    const int h = height();
    // A moved left (top) edge that would leave the panel at its minimum stays put; the panel
    // then keeps the computed size, so the opposite edge moves.
    const int leftWidth = w + px - p.x();
    const int topHeight = h + py - p.y();
    const int left = leftWidth <= m_minWidth ? px : p.x();
    const int top = topHeight <= m_minHeight ? py : p.y();
    QRect g = geometry();
    switch (side) {
    case 0:
        g = QRect(left, py, leftWidth, h);
        break;
    case 1:
        g.setRight(p.x());
        break;
    case 2:
        g = QRect(px, top, w, topHeight);
        break;
    case 3:
        g.setBottom(p.y());
        break;
    case 4:
        g = QRect(left, top, leftWidth, topHeight);
        break;
    case 5:
        // The 1 is added because QRect's bottom and right are the last pixels inside, so the edge
        // lands exactly on the pointer.
        g = QRect(left, py, leftWidth, p.y() - py + 1);
        break;
    case 6:
        g = QRect(px, top, p.x() - px + 1, topHeight);
        break;
    case 7:
        g.setRight(p.x());
        g.setBottom(p.y());
        break;
    default:
        return;
    }
    // Raising the size keeps the top-left corner, which is why left and top had to be settled
    // before this step.
    g.setSize(g.size().expandedTo(minimumSize()));
    setGeometry(g);
}

void UToolWindow::doAdjustSize()
{
    adjustSize();
}

void UToolWindow::doClose()
{
    if (isVisible())
        hide();
}

void UToolWindow::mousePressEvent(QMouseEvent *event)
{
    // Distance from the window's corner to the pointer. For a window at (100, 100) pressed at
    // (130, 105) it is (30, 5), and a move to (150, 125) puts the window at (120, 120).
    m_dragOffset = event->globalPos() - pos();
}

void UToolWindow::mouseReleaseEvent(QMouseEvent *event)
{
    // Ends a resize; the flag is set again when the pointer next enters the handle.
    m_resizeHovered = false;
    QFrame::mouseReleaseEvent(event);
}

void UToolWindow::mouseMoveEvent(QMouseEvent *event)
{
    if (m_resizeHovered) {
        const QPoint p = mapToParent(event->pos());
        QRect g = geometry();
        // Height with the bottom edge held still. For a bottom of 179, a pointer at y 120 gives 60
        // and the top moves there; at y 140 it gives 40, so the top stays and the height becomes
        // 50.
        const int height = g.bottom() - p.y() + 1;
        g.setRight(p.x());
        if (height <= m_minHeight)
            g.setHeight(height); // top stays
        else
            g.setTop(p.y());
        g.setSize(g.size().expandedTo(minimumSize()));
        setGeometry(g);
    }
    QFrame::mouseMoveEvent(event);
}

void UToolWindow::closeEvent(QCloseEvent *event)
{
    // The close button and a window close both pass through the virtual doClose, so an override
    // sees either one.
    doClose();
    QFrame::closeEvent(event);
}

// ---------------------------------------------------------------------------------------------

int UAgentWindow::gFixedHSize = 4;
// setRestrict reads both sizes, so a change reaches an existing handle only when setRestrict is
// called on it again.
int UAgentWindow::gFixedVSize = 4;

UAgentWindow::UAgentWindow(QWidget *parent)
    : QFrame(parent, Qt::ToolTip)
{
    setObjectName(QStringLiteral("uagentwindow"));
    setFixedSize(10, 15);
    setMouseTracking(true);
}

UAgentWindow::~UAgentWindow() = default;

void UAgentWindow::setRestrict(Position position, int x, int y)
{
    m_position = position;
    m_restrictX = x;
    m_restrictY = y;
    // Handles on the top and bottom edges lie flat, 15 wide; the others stand upright, 15 high.
    // Call updatePosition afterwards, because the place depends on this size.
    const bool horizontal = (position >= TopLeft && position <= TopRight) || position == BottomCenter;
    if (horizontal)
        setFixedSize(15, gFixedVSize);
    else
        setFixedSize(gFixedHSize, 15);
}

QPoint UAgentWindow::handlePosition(int position, const QPoint &g, const QSize &reference, const QSize &handle,
                                    int rx, int ry)
{
    const ZyUI::InsetPlaces at = ZyUI::insetPlaces(g, reference, handle, rx, ry);
    const int left = at.left, right = at.right, centreX = at.centreX;
    const int top = at.top, bottom = at.bottom, centreY = at.centreY;
    switch (position) {
    // TopLeft and LeftTop share a point but differ in the handle's shape and in where the agent
    // opens: below the first, to the right of the second.
    case TopLeft:
    case LeftTop:
        return {left, top};
    case TopCenter:
        return {centreX, top};
    case TopRight:
    case RightTop:
        return {right, top};
    case LeftCenter:
        return {left, centreY};
    case LeftBottom:
        return {left, bottom};
    case RightCenter:
        return {right, centreY};
    case RightBottom:
        return {right, bottom};
    case BottomCenter:
        return {centreX, bottom};
    default:
        return {0, 0};
    }
}

bool UAgentWindow::agentPosition(int position, const QRect &h, const QSize &agent, QPoint &topLeft)
{
    switch (position) {
    case TopLeft:
    case TopCenter:
    case TopRight:
        topLeft = QPoint(h.left(), h.bottom() + 1);
        return true;
    case LeftTop:
        topLeft = QPoint(h.right() + 1, h.top());
        return true;
    case LeftCenter:
    case LeftBottom:
        // The bottoms line up and the agent extends upwards: a handle ending at y 214 and an agent
        // 60 high give a top of 155.
        topLeft = QPoint(h.right() + 1, h.bottom() - agent.height() + 1);
        return true;
    case RightTop:
    case RightCenter:
    case RightBottom:
        topLeft = QPoint(h.left() - agent.width(), h.top());
        return true;
    case BottomCenter:
        topLeft = QPoint(h.left(), h.top() - agent.height());
        return true;
    default:
        return false;
    }
}

void UAgentWindow::updatePosition()
{
    if (!m_valid || !m_reference)
        return;
    // Global coordinates are needed because the handle is a top-level window, not a child laid out
    // inside the reference.
    const QPoint corner = m_reference->mapToGlobal(QPoint(0, 0));
    move(handlePosition(m_position, corner, m_reference->size(), size(), m_restrictX, m_restrictY));
    updateAgentPosition();
}

void UAgentWindow::updateAgentPosition()
{
    if (!m_agent)
        return;
    // The size must be current first, since places to the left of or above the handle subtract the
    // agent's width or height.
    m_agent->adjustSize();
    QPoint topLeft;
    if (agentPosition(m_position, geometry(), m_agent->size(), topLeft))
        m_agent->move(topLeft);
}

void UAgentWindow::showAgent()
{
    // Requires an agent; toggleAgentVisible has tested for one. Placing it before show keeps it
    // from appearing at its old position.
    updateAgentPosition();
    m_agent->raise();
    m_agent->show();
}

void UAgentWindow::showSelf(bool show)
{
    if (!m_valid)
        return;
    // Recorded before the agent is hidden below, so that a later showSelf(true) reopens it only if
    // it was open.
    if (!show)
        m_storedVisible = isToolWindowVisible();
    setVisible(show);
    if (m_agent)
        m_agent->setVisible(show && m_storedVisible);
}

void UAgentWindow::toggleAgentVisible(bool raiseOnly)
{
    if (!m_agent)
        return;
    // Entering the handle passes true and so opens or raises the agent but never hides it; a press
    // passes false and hides an agent that is already open.
    if (m_agent->isVisible()) {
        if (raiseOnly)
            m_agent->raise();
        else
            m_agent->hide();
    } else {
        showAgent();
    }
}

bool UAgentWindow::isToolWindowVisible() const
{
    return m_agent && m_agent->isVisible();
}

void UAgentWindow::mousePressEvent(QMouseEvent *)
{
    toggleAgentVisible(false);
}

void UAgentWindow::enterEvent(QEvent *)
{
    toggleAgentVisible(true);
}
