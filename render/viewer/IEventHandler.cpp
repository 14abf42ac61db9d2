/*
 * Keeps the registered event handlers and passes each batch of queued events through them.
 * eventTraversal drains the queue, shows the batch to the trackball, then sends each event to
 * processEvent, which stops at the first handler that returns true. The calling order lives in
 * m_dispatch, a separate list rebuilt on the next event after a change sets m_dispatchDirty.
 * Handlers may therefore be added or removed while an event is being handled, and the change
 * counts from the next event on.
 */
#include "viewer/IEventHandler.h"
#include "viewer/EventQueue.h"
#include "viewer/IViewer.h"
#include <QDebug>
#include <algorithm>
#include <atomic>
#include <map>

namespace core {

namespace {
std::atomic<int> gHandlerId{0};
const QString kPriorityIndex = "PriorityIndex";
} // namespace

int HandlerId::getNewId()
{
    // The atomic increment gives each caller its own id even across threads. The first is 1, so
    // ids counted up from there stay apart from the -1 that marks an event without an addressee.
    return ++gHandlerId;
}

IEventHandler::IEventHandler()
{
    setId(HandlerId::getNewId());
    addPara(kPriorityIndex, QVariant(0));
}

IEventHandler::~IEventHandler() = default;

void IEventHandler::start(IViewer *) {}
// False lets processEvent go on to the next handler.
bool IEventHandler::handle(QEvent *, IViewer *) { return false; }
void IEventHandler::decorate(IViewer *) {}
void IEventHandler::end(IViewer *) {}
void IEventHandler::setValid(bool valid) { m_valid = valid; }

const char *const EventHandlerRegistry::TrackballHandlerName = "_TrackballEH_";

// The empty list gives processEvent something to walk before the first rebuild.
EventHandlerRegistry::EventHandlerRegistry() : m_dispatch(std::make_shared<HandlerList>()) {}

EventHandlerRegistry::~EventHandlerRegistry() = default;

bool EventHandlerRegistry::addEventHandler(const EventHandlerPtr &handler)
{
    if (!handler)
        return false;
    QWriteLocker lock(&m_lock);
    if (existEventHandler(handler))
        return false;
    m_handlers.push_back(handler);
    // Applying the handler's own priority again assigns its index and marks the dispatch order
    // dirty. The write lock is already held here, so existEventHandler and setHandlerPriority take
    // none themselves.
    setHandlerPriority(handler, handler->getPriority());
    return true;
}

bool EventHandlerRegistry::removeEventHandler(const EventHandlerPtr &handler)
{
    QWriteLocker lock(&m_lock);
    const auto it = std::find(m_handlers.begin(), m_handlers.end(), handler);
    if (!handler || it == m_handlers.end())
        return false;
    // Still in the dispatch snapshot until the next rebuild: switched off, it is skipped there.
    handler->setValid(false);
    m_handlers.erase(it);
    m_dispatchDirty = true;
    return true;
}

// The trackball is only switched off and stays in m_trackball, so getEventHandler still finds it;
// the answer is true even when none is set. For other names the first match goes, and the read
// lock of the lookup is released before the write lock is taken.
bool EventHandlerRegistry::removeEventHandler(const QString &name)
{
    if (name == TrackballHandlerName) {
        qDebug("Remove TrackballHandler");
        if (m_trackball)
            m_trackball->setValid(false);
        return true;
    }
    const EventHandlerPtr handler = getEventHandler(name);
    return handler && removeEventHandler(handler);
}

bool EventHandlerRegistry::existEventHandler(const EventHandlerPtr &handler) const
{
    return std::find(m_handlers.begin(), m_handlers.end(), handler) != m_handlers.end();
}

EventHandlerPtr EventHandlerRegistry::getEventHandler(const QString &name) const
{
    if (name == TrackballHandlerName)
        return m_trackball;
    QReadLocker lock(&m_lock);
    for (const EventHandlerPtr &h : m_handlers)
        if (h->getName() == name)
            return h;
    return {};
}

int EventHandlerRegistry::getEventHandlerCount(bool print) const
{
    if (print) {
        qDebug("EventHandler.Count=%d", int(m_handlers.size()));
        for (const EventHandlerPtr &h : m_handlers)
            qDebug("EventHandler id=%d, Name=%s, Active=%d", h->getId(), h->getName().toUtf8().constData(),
                   h->valid() ? 1 : 0);
    }
    return int(m_handlers.size());
}

bool EventHandlerRegistry::setHandlerPriority(const EventHandlerPtr &handler, IEventHandler::Priority priority)
{
    if (!handler || !existEventHandler(handler))
        return false;
    handler->setPriority(priority);
    if (priority == IEventHandler::PRIORITY_AHEAD) {
        // Starting at 1 gives the first handler put ahead index 2, the next 3, and so on. The
        // handler itself is left out of the search, so raising the one at 2 while another holds 3
        // gives it 4 and puts it in front.
        int highest = 1;
        for (const EventHandlerPtr &h : m_handlers)
            if (h != handler && h->getPriority() == IEventHandler::PRIORITY_AHEAD)
                highest = std::max(highest, h->valueInt(kPriorityIndex));
        handler->addPara(kPriorityIndex, highest + 1);
    } else {
        handler->addPara(kPriorityIndex, QVariant(0));
    }
    m_dispatchDirty = true;
    return true;
}

void EventHandlerRegistry::rebuildDispatch()
{
    // Sorted by falling index, so the handler put ahead last is called first. The index is the
    // key, so two handlers sharing one would leave just one in the order; setHandlerPriority hands
    // out a new highest index to prevent that.
    std::map<int, EventHandlerPtr, std::greater<int>> ahead;
    for (const EventHandlerPtr &h : m_handlers)
        if (h->getPriority() == IEventHandler::PRIORITY_AHEAD)
            ahead[h->valueInt(kPriorityIndex)] = h;
    auto order = std::make_shared<HandlerList>();
    for (const auto &entry : ahead)
        order->push_back(entry.second);
    // Normal handlers follow in the order they were added.
    for (const EventHandlerPtr &h : m_handlers)
        if (h->getPriority() == IEventHandler::PRIORITY_NORMAL)
            order->push_back(h);
    m_dispatch = std::move(order);
    m_dispatchDirty = false;
}

void EventHandlerRegistry::processEvent(QEvent *event, IViewer *viewer)
{
    if (viewer && viewer->subViewBlocksEvent(event))
        return;
    if (m_dispatchDirty)
        rebuildDispatch();
    // A handler's changes replace m_dispatch, never this snapshot.
    const std::shared_ptr<const HandlerList> order = m_dispatch;
    for (const EventHandlerPtr &h : *order)
        if (h && h->valid() && h->handle(event, viewer))
            return;
}

void EventHandlerRegistry::eventTraversal(EventQueue &queue, IViewer *viewer)
{
    EventQueue::Events events;
    if (!queue.takeEvents(events, 0))
        return;
    // The trackball sees the whole batch before the other handlers see its first event. Its result
    // is ignored, so it cannot hold an event back, and subViewBlocksEvent is not asked for it. The
    // local pointer keeps it alive throughout, and valid is checked per event because handling one
    // may switch it off.
    if (const EventHandlerPtr trackball = m_trackball) {
        for (const auto &e : events)
            if (trackball->valid())
                trackball->handle(e.get(), viewer);
    }
    for (const auto &e : events)
        processEvent(e.get(), viewer);
}

void EventHandlerRegistry::decorate(IViewer *viewer) const
{
    // The read lock is held across the callbacks, so a decorate must not add or remove handlers:
    // that would wait for a write lock this thread itself blocks.
    QReadLocker lock(&m_lock);
    for (const EventHandlerPtr &h : m_handlers)
        if (h->valid())
            h->decorate(viewer);
}

// Empty names and duplicates are ignored, so each name is stored once.
void EventHandlerRegistry::addFilterScrollName(const QString &name)
{
    if (name.isEmpty() || containFilterScrollName(name))
        return;
    m_filterScrollNames.push_back(name);
}

bool EventHandlerRegistry::containFilterScrollName(const QString &name) const
{
    return !name.isEmpty()
           && std::find(m_filterScrollNames.begin(), m_filterScrollNames.end(), name) != m_filterScrollNames.end();
}

} // namespace core
