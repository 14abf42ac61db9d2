#pragma once
#include "foundation/ICommon.h"
#include "foundation/IPara.h"
#include "foundation/RenderExport.h"
#include <QEvent>
#include <mutex>
#include <QString>
#include <cstdint>
#include <list>
#include <memory>

class QKeyEvent;
class QMouseEvent;
class QWheelEvent;
class QTabletEvent;

namespace core {

// A notification that is not input: Qt event type 1000 carrying a parameter payload, an event
// code and its addressee (the ICommon id is the addressee's handler id, -1 for none).
class ZY_RENDER_EXPORT QUserEvent : public QEvent, public IPara, public ICommon
{
public:
    enum { UserEventType = QEvent::User };

    QUserEvent();
    QUserEvent(int handlerId, int eventCode);
    QUserEvent(const QUserEvent &other);
    QUserEvent &operator=(const QUserEvent &other);
    ~QUserEvent() override;

    const int &eventCode() const { return m_eventCode; }
    void setEventCode(int code) { m_eventCode = code; }
    int handlerId() const { return getId(); }

    // By "UserEventSign", letter case ignored on both sides.
    bool matching(const QString &sign) const;
    // Never for an event without an addressee (-1).
    bool matching(int id) const;
    // By id when the event has an addressee, else by exact name.
    bool matching(const ICommon *object) const;

private:
    int m_eventCode = -1;
};

// The queue never changes coordinates; the orientation is accepted for callers that name it.
enum MouseYOrientation { Y_INCREASING_UPWARDS, Y_INCREASING_DOWNWARDS };

// Hand-over point between Qt's event delivery and the frame loop: input is copied in where Qt
// delivers it and taken in one batch at the start of the next paint. Every list operation holds
// the lock for its whole duration and calls out to nothing, so the lock never nests.
class ZY_RENDER_EXPORT EventQueue
{
public:
    using Events = std::list<std::shared_ptr<QEvent>>;

    explicit EventQueue(MouseYOrientation orientation = Y_INCREASING_DOWNWARDS);
    virtual ~EventQueue();

    void addEvent(const std::shared_ptr<QEvent> &event);
    void appendEvents(Events &events);
    bool copyEvents(Events &events) const;
    bool takeEvents(Events &events);
    bool takeEvents(Events &events, double time);
    void setEvents(Events &events);

    std::shared_ptr<QEvent> createEvent();

    std::int64_t getStartTick() const { return m_startTick; }
    void setStartTick(std::int64_t tick) { m_startTick = tick; }
    double getTime() const;

    void frame(double) {}
    void closeWindow() { getTime(); }
    void closeWindow(double) {}
    void quitApplication() { getTime(); }
    void quitApplication(double) {}
    void windowResize(int, int, int, int) { getTime(); }
    void windowResize(int, int, int, int, double) {}

    void keyPressEvent(QKeyEvent *event);
    void keyPressEvent(QKeyEvent *event, double time);
    void keyReleaseEvent(QKeyEvent *event);
    void keyReleaseEvent(QKeyEvent *event, double time);
    void mousePressEvent(QMouseEvent *event);
    void mousePressEvent(QMouseEvent *event, double time);
    void mouseReleaseEvent(QMouseEvent *event);
    void mouseReleaseEvent(QMouseEvent *event, double time);
    void mouseDoubleClickEvent(QMouseEvent *event);
    void mouseDoubleClickEvent(QMouseEvent *event, double time);
    void mouseMoveEvent(QMouseEvent *event);
    void mouseMoveEvent(QMouseEvent *event, double time);
    void wheelEvent(QWheelEvent *event);
    void wheelEvent(QWheelEvent *event, double time);
    void tabletEvent(QTabletEvent *event);
    void tabletEvent(QTabletEvent *event, double time);
    void userEvent(QUserEvent *event);
    void userEvent(QUserEvent *event, double time);

protected:
    EventQueue &operator=(const EventQueue &) { return *this; }

private:
    std::int64_t m_startTick = 0;
    // std::mutex rather than QMutex: the thread checker sees its contended path too.
    mutable std::mutex m_lock;
    Events m_events;
};

} // namespace core
