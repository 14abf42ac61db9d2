/*
 * Builds a row of checkable step buttons with joint pieces before, between and after them, and
 * keeps the joints' looks in line with their neighbours. Adding a step only creates widgets;
 * doConnect must then wire it to its two joints before the bar is shown, or the joints miss the
 * show signal and those after a step stay hidden. A click on a button or a press on a joint half
 * ends in the button's toggled signal, which slotToggled turns into press or leave signals for
 * both joints. A joint expresses its state as an object name.
 */
#include "NavBar.h"
#include "WidgetSupport.h"
#include <QButtonGroup>
#include <QCursor>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QtDebug>

// ---------------------------------------------------------------------------------------------
// NavBar

struct NavBar::Imple
{
    QHBoxLayout *layout = nullptr;
    // Joint i sits left of the step added at position i and joint i + 1 right of it, so n steps
    // give n + 1 joints.
    QVector<NavSpanButton *> spans;
    QButtonGroup *group = nullptr;
    NavBar *owner = nullptr;

    bool doConnect(int first, int second);
};

NavBar::NavBar(QWidget *parent, Qt::WindowFlags flags)
    : QWidget(parent, flags)
    , m_imple(std::make_shared<Imple>())
{
    m_imple->owner = this;
    m_imple->layout = new QHBoxLayout;
    m_imple->layout->setSpacing(0);
    m_imple->layout->setContentsMargins(0, 0, 0, 0);
    setLayout(m_imple->layout);
}

NavBar::~NavBar() = default;

NavButton *NavBar::addStep(const NavBarStep &step)
{
    Imple &d = *m_imple;
    if (d.spans.isEmpty()) {
        // The bar has to be the parent already here: setButtonPosition makes a SPAN_FIRST joint
        // visible, and a widget shown without a parent opens as a window of its own.
        NavSpanButton *leading = new NavSpanButton(this);
        d.spans.append(leading);
        leading->setButtonPosition(NavSpanButton::SPAN_FIRST);
        d.layout->addWidget(leading);
        leading->setMouseTracking(true);
        leading->setCheckable(true);
    }

    NavButton *button = new NavButton(step.id, this);
    button->setText(step.text);
    button->setName(step.name);
    button->setToolTip(step.text);
    button->setMouseTracking(true);
    button->setCheckable(true);
    if (!d.group)
        d.group = new QButtonGroup(this);
    // QButtonGroup takes -1 as a request to choose a negative id itself, so a step left at the
    // default id is not found in the group under -1, though getId still returns -1.
    d.group->addButton(button, step.id);

    NavSpanButton *following = new NavSpanButton;
    following->setMouseTracking(true);
    d.spans.append(following);
    following->setCheckable(true);
    // Hides the joint, since no left step has reported itself shown yet. This explicit hide
    // outlasts the showing of the bar; slotFirstShow undoes it.
    following->setButtonPosition(step.isLast ? NavSpanButton::SPAN_LAST : NavSpanButton::SPAN_MIDDLE);

    d.layout->addWidget(button);
    d.layout->addWidget(following);
    return button;
}

void NavBar::addSteps(const QVector<NavBarStep> &steps)
{
    for (const NavBarStep &step : steps)
        addStep(step);
}

void NavBar::addStretch()
{
    m_imple->layout->addStretch(0);
}

bool NavBar::doConnect(const int &first, const int &second)
{
    return m_imple->doConnect(first, second);
}

// first is both the button's group id and the index of the joint on its left, so ids have to count
// up from 0 in the order the steps are added. With ids 0, 1 and 2 there are joints 0 to 3, and
// doConnect(1, 2) links button 1 to joints 1 and 2. Call it once per step: the connections are not
// unique, so a repeat would deliver each signal twice.
bool NavBar::Imple::doConnect(int first, int second)
{
    if (first >= second) {
        qDebug() << "NavBar::Imple::doConnect" << "vaild index ";
        return false;
    }
    NavButton *b = group ? qobject_cast<NavButton *>(group->button(first)) : nullptr;
    if (!b) {
        qDebug() << "NavBar::Imple::doConnect" << "vaild index " << first;
        return false;
    }
    // The cast turns a negative second into a huge number, so one comparison rejects both ends. As
    // first is below second, this bounds first from above too.
    if (unsigned(second) >= unsigned(spans.size())) {
        qDebug() << "NavBar::Imple::doConnect" << "span size = " << spans.size() << " index = " << second;
        return false;
    }
    NavSpanButton *l = spans.at(first);
    NavSpanButton *r = spans.at(second);
    connect(b, SIGNAL(toggled(bool)), owner, SLOT(slotToggled(bool)));
    connect(b, SIGNAL(sinkMousePressEvent()), l, SLOT(slotSecondPress()));
    connect(b, SIGNAL(sinkMouseMoveEvent()), l, SLOT(slotSecondHover()));
    connect(b, SIGNAL(sinkLeaveEvent()), l, SLOT(slotLeave()));
    connect(b, SIGNAL(sinkEnterEvent()), l, SLOT(slotEnterSecond()));
    connect(b, SIGNAL(sinkMousePressEvent()), r, SLOT(slotFirstPress()));
    connect(b, SIGNAL(sinkMouseMoveEvent()), r, SLOT(slotFirstHover()));
    connect(b, SIGNAL(sinkLeaveEvent()), r, SLOT(slotLeave()));
    connect(b, SIGNAL(sinkEnterEvent()), r, SLOT(slotEnterFirst()));
    // The way back: a press on the joint half that belongs to this step clicks the button, whose
    // toggled signal then updates both joints.
    connect(l, SIGNAL(mouseMoveInSecond()), b, SLOT(slotMouseMoveEvent()));
    connect(l, SIGNAL(pressSecond()), b, SLOT(slotMousePressEvent()));
    connect(l, SIGNAL(leaveEvent()), b, SLOT(slotLeave()));
    connect(r, SIGNAL(mouseMoveInFirst()), b, SLOT(slotMouseMoveEvent()));
    connect(r, SIGNAL(pressFirst()), b, SLOT(slotMousePressEvent()));
    connect(r, SIGNAL(leaveEvent()), b, SLOT(slotLeave()));
    connect(b, SIGNAL(sinkHide()), r, SLOT(slotFirstHide()));
    connect(b, SIGNAL(sinkShow()), r, SLOT(slotFirstShow()));
    // The two joints of a step mirror each other's halves.
    connect(l, SIGNAL(mouseMoveInSecond()), r, SLOT(slotFirstHover()));
    // Needed when the step is already checked: the click then toggles nothing in an exclusive
    // group, so the button sends no press signal to the other joint.
    connect(l, SIGNAL(pressSecond()), r, SLOT(slotFirstPress()));
    connect(l, SIGNAL(leaveEvent()), r, SLOT(slotLeave()));
    connect(r, SIGNAL(mouseMoveInFirst()), l, SLOT(slotSecondHover()));
    connect(r, SIGNAL(pressFirst()), l, SLOT(slotSecondPress()));
    connect(r, SIGNAL(leaveEvent()), l, SLOT(slotLeave()));
    connect(b, SIGNAL(sinkHide()), l, SLOT(slotSecondHide()));
    connect(b, SIGNAL(sinkShow()), l, SLOT(slotSecondShow()));
    return true;
}

// Compares the id the button was built with, not the group's id. With duplicates the first match
// wins.
NavButton *NavBar::getNavButton(int id) const
{
    if (!m_imple->group)
        return nullptr;
    for (QAbstractButton *button : m_imple->group->buttons()) {
        NavButton *nav = qobject_cast<NavButton *>(button);
        if (nav && nav->getId() == id)
            return nav;
    }
    return nullptr;
}

NavButton *NavBar::getNavButton(const NavBarStep &step) const
{
    return getNavButton(step.id);
}

void NavBar::getNavButtonList(QVector<NavButton *> &list) const
{
    list.clear();
    if (!m_imple->group)
        return;
    for (QAbstractButton *button : m_imple->group->buttons()) {
        if (NavButton *nav = qobject_cast<NavButton *>(button))
            list.append(nav);
    }
}

QVector<NavSpanButton *> NavBar::spans() const
{
    return m_imple->spans;
}

void NavBar::slotToggled(bool)
{
    if (NavButton *button = qobject_cast<NavButton *>(sender()))
        button->invokeSinkEvent();
}

// ---------------------------------------------------------------------------------------------
// NavButton

struct NavButton::Imple
{
    int id = -1;
    QString name;
    NavButton *owner = nullptr;
};

NavButton::NavButton(const int &id, QWidget *parent)
    : QToolButton(parent)
    , m_imple(std::make_shared<Imple>())
{
    m_imple->id = id;
    m_imple->owner = this;
}

NavButton::~NavButton() = default;

int NavButton::getId() const
{
    return m_imple->id;
}

void NavButton::setName(const QString &name)
{
    m_imple->name = name;
    setObjectName(name);
}

// Runs after the check state has changed. When another step is checked, the exclusive group
// unchecks the old one, whose leave signal resets its joints to Normal.
void NavButton::invokeSinkEvent()
{
    if (isChecked())
        emit sinkMousePressEvent();
    else
        emit sinkLeaveEvent();
}

// slotLeave and slotMouseMoveEvent are named as strings in doConnect, so renaming or removing one
// breaks its connection at run time, not at compile time.
void NavButton::slotEnter() {}
void NavButton::slotLeave() {}
void NavButton::slotMouseMoveEvent() {}

void NavButton::slotMousePressEvent()
{
    click();
}

void NavButton::showEvent(QShowEvent *)
{
    qDebug("show event ---------------2");
    emit sinkShow();
}

void NavButton::hideEvent(QHideEvent *)
{
    qDebug("hide event -------is hide--------1");
    emit sinkHide();
}

// ---------------------------------------------------------------------------------------------
// NavSpanButton

struct NavSpanButton::Imple
{
    int state = Normal;
    SPAN_POSITION position = SPAN_MIDDLE;
    // Follows the left step's show and hide signals. Unless the joint is SPAN_FIRST, applyStyle
    // keeps it hidden while this is false.
    bool firstShown = false;
    bool secondShown = false;
    NavSpanButton *owner = nullptr;
};

NavSpanButton::NavSpanButton(QWidget *parent)
    : QToolButton(parent)
    , m_imple(std::make_shared<Imple>())
{
    m_imple->owner = this;
}

NavSpanButton::~NavSpanButton() = default;

void NavSpanButton::setButtonPosition(const SPAN_POSITION &position)
{
    m_imple->position = position;
    applyStyle();
}

int NavSpanButton::state() const { return m_imple->state; }
NavSpanButton::SPAN_POSITION NavSpanButton::buttonPosition() const { return m_imple->position; }
bool NavSpanButton::firstShown() const { return m_imple->firstShown; }
bool NavSpanButton::secondShown() const { return m_imple->secondShown; }

// The state picks the row, so the rows have to follow the State enumeration. The nulls are halves
// without a step: the first joint has none on its left, the last none on its right. FirstHover on
// a middle joint whose right step is hidden reads row 1, column 3 and gives
// navSpanFirstHoverSecondHide; on the first joint it gives an empty string.
QString NavSpanButton::objectNameFor(int state, SPAN_POSITION position, bool secondShown)
{
    // Columns: first joint, last joint, middle joint, middle joint with its right step hidden.
    static const char *const names[7][4] = {
        {"navSpanF", "navSpanL", "navSpan", "navSpanSecondHide"},
        {nullptr, "navSpanFirstHoverL", "navSpanFirstHover", "navSpanFirstHoverSecondHide"},
        {"navSpanSecondHoverF", nullptr, "navSpanSecondHover", "navSpanSecondHover"},
        {nullptr, "navSpanFirstClickL", "navSpanFirstClick", "navSpanFirstClickSecondHide"},
        {"navSpanSecondClickF", nullptr, "navSpanSecondClick", "navSpanSecondClick"},
        {nullptr, "navSpanFirstPressL", "navSpanFirstPress", "navSpanFirstPressSecondHide"},
        {"navSpanSecondPressF", nullptr, "navSpanSecondPress", "navSpanSecondPress"},
    };
    if (state < Normal || state > SecondPress)
        return QString();
    int column = 2;
    if (position == SPAN_FIRST)
        column = 0;
    else if (position == SPAN_LAST)
        column = 1;
    else if (!secondShown)
        column = 3;
    const char *name = names[state][column];
    return name ? QString::fromLatin1(name) : QString();
}

// Places the point against the diagonal h * x + w * y = w * h. In a 20 x 30 joint (5, 10) gives
// 150 + 200 = 350, below 600, so the first half; (15, 20) gives 450 + 400 = 850, the second half;
// (10, 15) gives exactly 600 and still counts as first.
bool NavSpanButton::isFirstHalf(int x, int y, int w, int h)
{
    // 64-bit products: a joint is small, but the formula must not overflow for any size.
    return y >= 0 && qint64(h) * x + qint64(w) * y <= qint64(w) * h;
}

void NavSpanButton::setState(int state)
{
    m_imple->state = state;
    applyStyle();
}

// Also enforces visibility, so a state change cannot bring back a joint whose left step is hidden.
// Qt does not match style sheet rules again when only an object name changes, hence the repolish.
void NavSpanButton::applyStyle()
{
    const Imple &d = *m_imple;
    setVisible(d.position == SPAN_FIRST || d.firstShown);
    const QString name = objectNameFor(d.state, d.position, d.secondShown);
    if (!name.isEmpty())
        setObjectName(name);
    ZyUI::repolish(this);
}

void NavSpanButton::slotFirstHover() { setState(FirstHover); }
void NavSpanButton::slotFirstPress() { setState(FirstPress); }
void NavSpanButton::slotSecondHover() { setState(SecondHover); }
void NavSpanButton::slotSecondPress() { setState(SecondPress); }
void NavSpanButton::slotLeave() { setState(Normal); }
void NavSpanButton::slotEnterFirst() { setState(FirstHover); }
void NavSpanButton::slotEnterSecond() { setState(SecondHover); }

void NavSpanButton::slotFirstHide()
{
    qDebug("slotFirstHide()---1 ");
    m_imple->firstShown = false;
    hide();
}

void NavSpanButton::slotFirstShow()
{
    m_imple->firstShown = true;
    qDebug("slotFirstHide()---:[%i],[%i] ", int(m_imple->firstShown), int(m_imple->secondShown));
    show();
    applyStyle();
}

// The joint stays visible for its left step; a middle one switches to the SecondHide names where
// the table has them.
void NavSpanButton::slotSecondHide()
{
    m_imple->secondShown = false;
    applyStyle();
}

void NavSpanButton::slotSecondShow()
{
    m_imple->secondShown = true;
    applyStyle();
}

void NavSpanButton::mousePressEvent(QMouseEvent *event)
{
    const int w = width();
    const int h = height();
    const int x = event->pos().x();
    const int y = event->pos().y();
    const QPoint cursor = QCursor::pos();
    qDebug("current pos:[x:%i,y:[%i]]", x, y);
    qDebug("Cursor pos:[x:%i,y:[%i]]", cursor.x(), cursor.y());
    qDebug("button width:[%i],height:[%i]", w, h);
    const bool first = isFirstHalf(x, y, w, h);
    qDebug("current ret:[%i]", first ? 1 : 0);
    if (first) {
        // Set without styling: the signal runs through the button's click and back into this
        // joint's slots before it returns, and the applyStyle below then draws the state that is
        // left.
        m_imple->state = FirstPress;
        emit pressFirst();
    } else {
        m_imple->state = SecondPress;
        emit pressSecond();
    }
    applyStyle();
    QToolButton::mousePressEvent(event);
}

void NavSpanButton::mouseMoveEvent(QMouseEvent *event)
{
    QToolButton::mouseMoveEvent(event);
}

void NavSpanButton::enterEvent(QEvent *) {}
void NavSpanButton::leaveEvent(QEvent *) {}

// ---------------------------------------------------------------------------------------------
// NavFrame

struct NavFrame::PImpl
{
    NavBar *bar = nullptr;
    QToolButton *config = nullptr;
};

// The layouts hand the parentless widgets to the frames they belong to, so the pointers in PImpl
// own nothing.
NavFrame::NavFrame(QWidget *parent, int spacing)
    : QFrame(parent)
    , m_pimpl(std::make_shared<PImpl>())
{
    setObjectName(QStringLiteral("NavFrame"));
    QHBoxLayout *layout = new QHBoxLayout(this);

    QFrame *control = new QFrame;
    control->setObjectName(QStringLiteral("NavFrameControl"));
    QHBoxLayout *controlLayout = new QHBoxLayout(control);
    controlLayout->setContentsMargins(0, 0, 0, 0);
    controlLayout->setSpacing(0);
    m_pimpl->config = new QToolButton;
    m_pimpl->config->setObjectName(QStringLiteral("NavConfigControl"));
    controlLayout->addWidget(m_pimpl->config);
    controlLayout->addStretch();

    m_pimpl->bar = new NavBar;
    layout->addWidget(control);
    layout->addSpacing(spacing);
    layout->addWidget(m_pimpl->bar);
    layout->addStretch();
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

NavFrame::~NavFrame() = default;

NavBar *NavFrame::getNavBar() const
{
    return m_pimpl->bar;
}

QToolButton *NavFrame::getAdvButton() const
{
    return m_pimpl->config;
}
