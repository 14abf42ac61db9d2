// The viewer's handler registry, event queue and posting, with a plain widget standing in for
// the GL widget.
#include "viewer/EventQueue.h"
#include "viewer/IViewer.h"
#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace core;

namespace {

// What a viewer widget would be handed by Qt's event posting.
struct PostedMouse
{
    int type;
    QPointF pos;
    Qt::MouseButton button;
    Qt::MouseButtons buttons;
    Qt::KeyboardModifiers modifiers;
};

// Tracks the mouse as the viewer widgets do; Qt drops button-less moves otherwise.
class PostSinkWidget : public QWidget
{
public:
    PostSinkWidget() { setMouseTracking(true); }
    std::vector<PostedMouse> mice;
    // Counts user events that arrive through Qt's posting. It has to stay 0, as the viewer puts
    // them into its own queue.
    int others = 0;

protected:
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseMove) {
            const auto *m = static_cast<QMouseEvent *>(e);
            // The values are copied out because Qt deletes a posted event once it has been
            // delivered.
            mice.push_back({int(e->type()), m->localPos(), m->button(), m->buttons(), m->modifiers()});
            return true;
        }
        // User events are counted and still passed on to QWidget, unlike the presses and moves
        // above, which end here.
        if (e->type() == QEvent::User)
            ++others;
        return QWidget::event(e);
    }
};

// Hands out a plain widget, or null, where a real viewer has its GL widget, and counts update()
// calls instead of painting. The using declarations let the tests call the two members directly.
class PostingViewer : public IViewer
{
public:
    explicit PostingViewer(QWidget *widget) : m_widget(widget) {}
    QWidget *asWidget() override { return m_widget; }
    void update() override { ++updates; }
    using IViewer::eventTraversal;
    using IViewer::setTrackballEventHandler;
    int updates = 0;

private:
    QWidget *m_widget;
};

// Writes "name:code" for each event it is given, so one shared log shows the order across
// handlers. The consume flag becomes the result of handle(), which decides whether later handlers
// see the event.
class CodeLogHandler : public IEventHandler
{
public:
    // The log is kept by reference and must outlive the handler.
    CodeLogHandler(std::vector<std::string> &log, const char *name, bool consume = false)
        : m_log(log), m_consume(consume)
    {
        setName(name);
    }
    bool handle(QEvent *event, IViewer *viewer) override
    {
        seenViewer = viewer;
        // The cast relies on events of type User being QUserEvent objects when they reach a
        // handler; other types are logged as -100.
        const int code = event->type() == QEvent::User ? static_cast<QUserEvent *>(event)->eventCode() : -100;
        m_log.push_back(getName().toStdString() + ":" + std::to_string(code));
        return m_consume;
    }
    IViewer *seenViewer = nullptr;

private:
    std::vector<std::string> &m_log;
    bool m_consume;
};

// Delivers what is waiting for this widget at once, without an event loop. The 0 stands for any
// event type.
void deliverPosted(QWidget *widget)
{
    QCoreApplication::sendPostedEvents(widget, 0);
}

} // namespace

TEST(ViewerEvents, FocusEventIsALeftPressAtTheOriginPostedToTheWidget)
{
    PostSinkWidget widget;
    PostingViewer viewer(&widget);
    viewer.setFocusUseEvent();
    EXPECT_TRUE(widget.mice.empty()) << "posted, not sent";
    deliverPosted(&widget);
    ASSERT_EQ(widget.mice.size(), 1u);
    EXPECT_EQ(widget.mice[0].type, int(QEvent::MouseButtonPress));
    EXPECT_EQ(widget.mice[0].pos, QPointF(0, 0));
    EXPECT_EQ(widget.mice[0].button, Qt::LeftButton);
    EXPECT_EQ(widget.mice[0].buttons, Qt::MouseButtons(Qt::LeftButton));
    EXPECT_EQ(widget.mice[0].modifiers, Qt::NoModifier);
}

TEST(ViewerEvents, WithoutAWidgetNothingIsPosted)
{
    PostingViewer viewer(nullptr);
    viewer.setFocusUseEvent();
    viewer.addEvent(new QEvent(QEvent::User));  // freed, not leaked (the sanitizer pass sees it)
    viewer.addEvent(nullptr);
    // Dropped events don't ask for a repaint either.
    EXPECT_EQ(viewer.updates, 0);
}

// The guard acts in its destructor, so the inner braces decide when the move is posted and the
// repaint requested. A guard made without a viewer has to end quietly.
TEST(ViewerEvents, ScopedRenderPostsAMoveAndRepaintsWhenItEnds)
{
    PostSinkWidget widget;
    PostingViewer viewer(&widget);
    {
        ScopedRender guard(&viewer);
        EXPECT_EQ(viewer.updates, 0);
    }
    EXPECT_EQ(viewer.updates, 1);
    deliverPosted(&widget);
    ASSERT_EQ(widget.mice.size(), 1u);
    EXPECT_EQ(widget.mice[0].type, int(QEvent::MouseMove));
    EXPECT_EQ(widget.mice[0].pos, QPointF(0, 0));
    EXPECT_EQ(widget.mice[0].button, Qt::NoButton);
    EXPECT_EQ(widget.mice[0].buttons, Qt::MouseButtons(Qt::NoButton));
    { ScopedRender empty; }
}

TEST(ViewerEvents, UserEventsGoStraightIntoTheQueueWithTheirPayload)
{
    PostSinkWidget widget;
    PostingViewer viewer(&widget);
    auto data = std::make_shared<UserData>();
    viewer.addUserEvent("Reload", 7, data);
    viewer.addUserEvent(42, 8, data);
    // Each added event asks for one update, which is what leads to a frame that works off the
    // queue.
    EXPECT_EQ(viewer.updates, 2);
    deliverPosted(&widget);
    EXPECT_EQ(widget.others, 0) << "queued, never posted";

    EventQueue::Events events;
    // Takes the events out in the order they were added, so the front one was addressed by name
    // and the back one by number.
    ASSERT_TRUE(viewer.getEventQueue()->takeEvents(events));
    ASSERT_EQ(events.size(), 2u);
    const auto *bySign = dynamic_cast<QUserEvent *>(events.front().get());
    const auto *byId = dynamic_cast<QUserEvent *>(events.back().get());
    // dynamic_cast gives null for another event type, so both are checked before they are used.
    ASSERT_TRUE(bySign && byId);
    // An event addressed by name carries -1 as its handler number.
    EXPECT_EQ(bySign->handlerId(), -1);
    EXPECT_EQ(bySign->eventCode(), 7);
    // Names match without regard to case: the event was added as "Reload".
    EXPECT_TRUE(bySign->matching(QString("reload")));
    EXPECT_EQ(bySign->valueData("UserEventData"), data) << "the caller's cell itself";
    EXPECT_EQ(byId->handlerId(), 42);
    EXPECT_EQ(byId->eventCode(), 8);
    EXPECT_TRUE(byId->matching(42));
    // An event addressed by number carries no name at all.
    EXPECT_FALSE(byId->exist("UserEventSign"));
    EXPECT_EQ(byId->valueData("UserEventData"), data);
}

TEST(ViewerEvents, TraversalGivesTheTrackballHandlerEveryEventFirst)
{
    PostingViewer viewer(nullptr);
    std::vector<std::string> log;
    // This handler reports its events as consumed, and the others still get them: its result
    // doesn't stop the traversal.
    auto trackball = std::make_shared<CodeLogHandler>(log, "_TrackballEH_", true);
    auto first = std::make_shared<CodeLogHandler>(log, "first", true);
    auto second = std::make_shared<CodeLogHandler>(log, "second");
    viewer.setTrackballEventHandler(trackball);
    // Registered before the other one on purpose, so that the order seen below comes from the
    // priority and not from the registration.
    EXPECT_TRUE(viewer.addEventHandler(second));
    EXPECT_TRUE(viewer.addEventHandler(first));
    // A handler that is already registered is refused.
    EXPECT_FALSE(viewer.addEventHandler(first));
    EXPECT_TRUE(viewer.setHandlerPriority(first, IEventHandler::PRIORITY_AHEAD));

    // With an empty queue no handler is called.
    viewer.eventTraversal();
    EXPECT_TRUE(log.empty());

    viewer.addUserEvent(1, 10, nullptr);
    // Two events are queued before the traversal to show that it goes through them in passes: the
    // trackball handler gets 10 and 11 before the next handler gets 10.
    viewer.addUserEvent(1, 11, nullptr);
    viewer.eventTraversal();
    // The handler named second is absent because the one ahead of it consumed both events.
    EXPECT_EQ(log, (std::vector<std::string>{"_TrackballEH_:10", "_TrackballEH_:11", "first:10", "first:11"}));
    EXPECT_EQ(first->seenViewer, &viewer);

    log.clear();
    // With the consuming handler gone, the next event reaches the second one, which shows that it
    // was registered all along.
    EXPECT_TRUE(viewer.removeEventHandler(QString("first")));
    viewer.addUserEvent(1, 12, nullptr);
    viewer.eventTraversal();
    EXPECT_EQ(log, (std::vector<std::string>{"_TrackballEH_:12", "second:12"}));
}

TEST(ViewerEvents, RegistryQueriesThroughTheViewer)
{
    PostingViewer viewer(nullptr);
    std::vector<std::string> log;
    auto trackball = std::make_shared<CodeLogHandler>(log, "_TrackballEH_");
    auto a = std::make_shared<CodeLogHandler>(log, "a");
    viewer.setTrackballEventHandler(trackball);
    EXPECT_TRUE(viewer.addEventHandler(a));
    EXPECT_TRUE(viewer.existEventHandler(a));
    EXPECT_EQ(viewer.getEventHandler("a"), a);
    EXPECT_EQ(viewer.getEventHandler("b"), nullptr);
    EXPECT_EQ(viewer.getEventHandler("_TrackballEH_"), trackball);
    EXPECT_EQ(viewer.getTrackballEventHandler(), trackball.get());
    // Two handlers are set, but the trackball handler is not part of the count.
    EXPECT_EQ(viewer.getEventHandlerCount(true), 1);
    {
        // The list is returned by reference, so it is read under its lock; the block releases the
        // lock before handlers are removed below.
        QReadLocker lock(&viewer.getEventHandlerListLock());
        EXPECT_EQ(viewer.getEventHandlerList().size(), 1u);
    }

    // Removing the trackball handler by name succeeds and marks it invalid, but the viewer keeps
    // it and still finds it by name.
    EXPECT_TRUE(viewer.removeEventHandler(QString("_TrackballEH_")));
    EXPECT_FALSE(trackball->valid());
    EXPECT_EQ(viewer.getEventHandler("_TrackballEH_"), trackball);
    EXPECT_EQ(viewer.getEventHandlerCount(), 1);

    EXPECT_TRUE(viewer.removeEventHandler(a));
    // A removed handler is marked invalid as well as taken out, so code that still holds a pointer
    // to it can tell. Removing it again or giving it a priority then fails.
    EXPECT_FALSE(a->valid());
    EXPECT_FALSE(viewer.removeEventHandler(a));
    EXPECT_FALSE(viewer.setHandlerPriority(a, IEventHandler::PRIORITY_AHEAD));
    EXPECT_EQ(viewer.getEventHandlerCount(), 0);

    // An empty name is ignored, not stored.
    viewer.addFilterScrollName("");
    EXPECT_FALSE(viewer.containFilterScrollName(""));
    viewer.addFilterScrollName("Gum");
    EXPECT_TRUE(viewer.containFilterScrollName("Gum"));
    // These names are case-sensitive, unlike the names of user events.
    EXPECT_FALSE(viewer.containFilterScrollName("gum"));
    viewer.clearFilterScrollName();
    EXPECT_FALSE(viewer.containFilterScrollName("Gum"));
}
