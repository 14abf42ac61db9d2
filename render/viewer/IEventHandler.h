#pragma once
#include "foundation/ICommon.h"
#include "foundation/IPara.h"
#include "foundation/RenderExport.h"
#include <QReadWriteLock>
#include <QString>
#include <memory>
#include <vector>

class QEvent;

namespace core {

class EventQueue;
class IViewer;

// Process-wide handler ids: the first handler gets 1, ids never repeat.
class ZY_RENDER_EXPORT HandlerId
{
public:
    static int getNewId();
};

// Base of everything that answers viewer input or draws over the finished scene.
class ZY_RENDER_EXPORT IEventHandler : public ICommon, public IPara
{
public:
    // Ordinary handlers come after the ahead ones; other values are never dispatched.
    enum Priority : int { PRIORITY_NORMAL = 0, PRIORITY_AHEAD = 1 };

    IEventHandler();
    IEventHandler(const IEventHandler &other) = default;
    IEventHandler &operator=(const IEventHandler &other) = default;
    ~IEventHandler() override;

    virtual void start(IViewer *viewer);
    // True consumes the event: no later handler sees it.
    virtual bool handle(QEvent *event, IViewer *viewer);
    virtual void decorate(IViewer *viewer);
    virtual void end(IViewer *viewer);
    virtual void setValid(bool valid);

    bool valid() const { return m_valid; }
    Priority getPriority() const { return m_priority; }
    // Stores the value only; the order changes through the registry.
    void setPriority(Priority priority) { m_priority = priority; }
    void setActionMask(int mask) { m_actionMask = mask; }
    int actionMask() const { return m_actionMask; }

private:
    bool m_valid = true;
    int m_actionMask = 0;
    Priority m_priority = PRIORITY_NORMAL;
};

using EventHandlerPtr = std::shared_ptr<IEventHandler>;

// A viewer's handlers: registration order, the priority index and the lazily rebuilt dispatch
// order, and the per-frame drain of the event queue. Dispatch walks a snapshot that holds its
// own references, so a handler may add or remove handlers (itself too) from handle; a change
// counts from the next event.
class ZY_RENDER_EXPORT EventHandlerRegistry
{
public:
    using HandlerList = std::vector<EventHandlerPtr>;
    static const char *const TrackballHandlerName; // "_TrackballEH_"

    EventHandlerRegistry();
    ~EventHandlerRegistry();

    bool addEventHandler(const EventHandlerPtr &handler);
    bool removeEventHandler(const EventHandlerPtr &handler);
    // The trackball handler's name only switches it off.
    bool removeEventHandler(const QString &name);
    bool existEventHandler(const EventHandlerPtr &handler) const;
    EventHandlerPtr getEventHandler(const QString &name) const;
    int getEventHandlerCount(bool print) const;
    // No copy and no lock: iterate under handlerListLock() for reading.
    const HandlerList &getEventHandlerList() const { return m_handlers; }
    QReadWriteLock &handlerListLock() const { return m_lock; }
    bool setHandlerPriority(const EventHandlerPtr &handler, IEventHandler::Priority priority);

    // Held apart from the list: it sees every event of a frame before the registered handlers.
    void setTrackballHandler(const EventHandlerPtr &handler) { m_trackball = handler; }
    const EventHandlerPtr &trackballHandler() const { return m_trackball; }

    // Offers one event in dispatch order until a handler consumes it.
    void processEvent(QEvent *event, IViewer *viewer);
    // Takes everything queued, offers it all to the trackball handler, then each to processEvent.
    void eventTraversal(EventQueue &queue, IViewer *viewer);
    // Every valid registered handler's decorate, under the read lock.
    void decorate(IViewer *viewer) const;

    void addFilterScrollName(const QString &name);
    bool containFilterScrollName(const QString &name) const;
    void clearFilterScrollName() { m_filterScrollNames.clear(); }

private:
    void rebuildDispatch();

    HandlerList m_handlers;
    mutable QReadWriteLock m_lock;
    std::shared_ptr<const HandlerList> m_dispatch;
    bool m_dispatchDirty = false;
    EventHandlerPtr m_trackball;
    std::vector<QString> m_filterScrollNames;
};

} // namespace core
