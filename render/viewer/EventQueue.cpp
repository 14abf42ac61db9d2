/*
 * Copies incoming Qt events into a locked list and hands them out in arrival order. Qt owns an
 * event it delivers and may destroy it afterwards, so each entry point builds a new heap event
 * from the fields and passes it to addEvent. A reader either drains the list with takeEvents or
 * shares its content through copyEvents. User events take the same path with their parameters
 * copied over, and the matching overloads tell whom they address. The time arguments are not
 * stored with the events, so position in the list is what orders them.
 */
#include "viewer/EventQueue.h"
#include "foundation/Timer.h"
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTabletEvent>
#include <QWheelEvent>

namespace core {

QUserEvent::QUserEvent() : QUserEvent(-1, -1) {}

QUserEvent::QUserEvent(int handlerId, int eventCode)
    : QEvent(QEvent::Type(UserEventType)), m_eventCode(eventCode)
{
    setId(handlerId);
}

QUserEvent::QUserEvent(const QUserEvent &other) = default;
QUserEvent &QUserEvent::operator=(const QUserEvent &other) = default;
QUserEvent::~QUserEvent() = default;

bool QUserEvent::matching(const QString &sign) const
{
    return value("UserEventSign").toString().toLower() == sign.toLower();
}

// The -1 test is needed because an event without an addressee carries -1 itself: matching(-1)
// would otherwise be true for it. With handler id 7, only matching(7) succeeds.
bool QUserEvent::matching(int id) const
{
    return handlerId() != -1 && handlerId() == id;
}

// Null matches nothing. An event for id 7 matches an object with id 7 whatever its name; names
// count only when the handler id is -1.
bool QUserEvent::matching(const ICommon *object) const
{
    if (!object)
        return false;
    if (handlerId() == -1)
        return getName() == object->getName();
    return handlerId() == object->getId();
}

// Time runs from the shared timer's start tick, not from the queue's construction.
EventQueue::EventQueue(MouseYOrientation) : m_startTick(Timer::instance()->getStartTick()) {}

EventQueue::~EventQueue() = default;

void EventQueue::addEvent(const std::shared_ptr<QEvent> &event)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_events.push_back(event);
}

// The caller's list keeps its entries, and both lists then share the same event objects.
void EventQueue::appendEvents(Events &events)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_events.insert(m_events.end(), events.begin(), events.end());
}

bool EventQueue::copyEvents(Events &events) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_events.empty())
        return false;
    // Copies pointers, not events: accepting an event through the copy also shows on the queued
    // one.
    events.insert(events.end(), m_events.begin(), m_events.end());
    return true;
}

bool EventQueue::takeEvents(Events &events)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_events.empty())
        return false;
    // Relinks the list nodes in constant time, which keeps the lock short and leaves m_events
    // empty for the next batch. Events the caller already holds stay in front.
    events.splice(events.end(), m_events);
    return true;
}

// The time is no cut-off: the whole queue is taken.
bool EventQueue::takeEvents(Events &events, double)
{
    return takeEvents(events);
}

void EventQueue::setEvents(Events &events)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (&events != &m_events)
        m_events = events;
}

std::shared_ptr<QEvent> EventQueue::createEvent()
{
    return std::make_shared<QMouseEvent>(QEvent::MouseButtonPress, QPointF(0, 0), Qt::LeftButton,
                                         Qt::NoButton, Qt::NoModifier);
}

double EventQueue::getTime() const
{
    const Timer *timer = Timer::instance();
    // With start tick 1000, current tick 3000 and 0.001 seconds per tick, the result is 2.0
    // seconds.
    return double(timer->tick() - m_startTick) * timer->getSecondsPerTick();
}

namespace {

std::shared_ptr<QEvent> copyKey(const QKeyEvent *e)
{
    return std::make_shared<QKeyEvent>(e->type(), e->key(), e->modifiers(), e->text(), e->isAutoRepeat(),
                                       ushort(e->count()));
}

std::shared_ptr<QEvent> copyMouse(const QMouseEvent *e)
{
    return std::make_shared<QMouseEvent>(e->type(), e->localPos(), e->button(), e->buttons(), e->modifiers());
}

} // namespace

void EventQueue::keyPressEvent(QKeyEvent *event) { keyPressEvent(event, getTime()); }
void EventQueue::keyPressEvent(QKeyEvent *event, double) { addEvent(copyKey(event)); }
void EventQueue::keyReleaseEvent(QKeyEvent *event) { keyReleaseEvent(event, getTime()); }
void EventQueue::keyReleaseEvent(QKeyEvent *event, double) { addEvent(copyKey(event)); }
void EventQueue::mousePressEvent(QMouseEvent *event) { mousePressEvent(event, getTime()); }
void EventQueue::mousePressEvent(QMouseEvent *event, double) { addEvent(copyMouse(event)); }
void EventQueue::mouseReleaseEvent(QMouseEvent *event) { mouseReleaseEvent(event, getTime()); }
void EventQueue::mouseReleaseEvent(QMouseEvent *event, double) { addEvent(copyMouse(event)); }
void EventQueue::mouseDoubleClickEvent(QMouseEvent *event) { mouseDoubleClickEvent(event, getTime()); }
void EventQueue::mouseDoubleClickEvent(QMouseEvent *event, double) { addEvent(copyMouse(event)); }
void EventQueue::mouseMoveEvent(QMouseEvent *event) { mouseMoveEvent(event, getTime()); }
void EventQueue::mouseMoveEvent(QMouseEvent *event, double) { addEvent(copyMouse(event)); }

void EventQueue::wheelEvent(QWheelEvent *event) { wheelEvent(event, getTime()); }
void EventQueue::wheelEvent(QWheelEvent *e, double)
{
    addEvent(std::make_shared<QWheelEvent>(e->position(), e->globalPosition(), e->pixelDelta(), e->angleDelta(),
                                           e->buttons(), e->modifiers(), e->phase(), e->inverted(), e->source()));
}

void EventQueue::tabletEvent(QTabletEvent *event) { tabletEvent(event, getTime()); }
void EventQueue::tabletEvent(QTabletEvent *e, double)
{
    addEvent(std::make_shared<QTabletEvent>(e->type(), e->posF(), e->globalPosF(), e->deviceType(), e->pointerType(),
                                            e->pressure(), e->xTilt(), e->yTilt(), e->tangentialPressure(),
                                            e->rotation(), e->z(), e->modifiers(), e->uniqueId(), e->button(),
                                            e->buttons()));
}

void EventQueue::userEvent(QUserEvent *event) { userEvent(event, getTime()); }
void EventQueue::userEvent(QUserEvent *e, double)
{
    // Addressee and code go in through the constructor, so matching by id works on the copy as on
    // the source.
    auto copy = std::make_shared<QUserEvent>(e->handlerId(), e->eventCode());
    copy->copyPara(*e, true);
    addEvent(copy);
}

} // namespace core
