// The viewer's event queue and the toolkit's user events.
#include "viewer/EventQueue.h"
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTabletEvent>
#include <QWheelEvent>
#include <gtest/gtest.h>
#include <atomic>
#include <thread>
#include <vector>

using core::EventQueue;
using core::QUserEvent;

namespace {

// The fixed handler id 7 plays no part in the tests; events are told apart by their code.
std::shared_ptr<QEvent> user(int code)
{
    return std::make_shared<QUserEvent>(7, code);
}

// Reduces a list to its event codes for comparison. The cast is unchecked, so the list may hold
// only QUserEvent objects.
std::vector<int> codes(const EventQueue::Events &events)
{
    std::vector<int> out;
    for (const auto &e : events)
        out.push_back(static_cast<QUserEvent *>(e.get())->eventCode());
    return out;
}

} // namespace

TEST(EventQueue, TakeAppendsInArrivalOrderAndEmptiesTheQueue)
{
    EventQueue queue;
    // The list starts with an event of its own, which shows that takeEvents appends to the
    // caller's list, and leaves it alone when it returns false.
    EventQueue::Events list{user(0)};
    EXPECT_FALSE(queue.takeEvents(list));
    EXPECT_EQ(codes(list), std::vector<int>{0});

    queue.addEvent(user(1));
    queue.addEvent(user(2));
    ASSERT_TRUE(queue.takeEvents(list, -123.0)); // the time takes everything, whatever it is
    EXPECT_EQ(codes(list), (std::vector<int>{0, 1, 2}));
    EXPECT_FALSE(queue.takeEvents(list));
}

TEST(EventQueue, CopyLeavesTheEventsForTheNextTake)
{
    EventQueue queue;
    EventQueue::Events extra{user(1), user(2)};
    queue.appendEvents(extra);
    // appendEvents reads the caller's list without emptying it.
    EXPECT_EQ(extra.size(), 2u);
    EventQueue::Events a, b, taken;
    ASSERT_TRUE(queue.copyEvents(a));
    ASSERT_TRUE(queue.copyEvents(b));
    // The lists hold shared pointers, so equality means the same event objects, not just equal
    // codes.
    EXPECT_EQ(a, b);
    ASSERT_TRUE(queue.takeEvents(taken));
    EXPECT_EQ(taken, a);
    EXPECT_EQ(taken.front(), extra.front()); // shared, not copied
    // The take emptied the queue, so a copy now reports that there is nothing to give.
    EXPECT_FALSE(queue.copyEvents(a));
}

TEST(EventQueue, SetEventsReplacesAndItsOwnListChangesNothing)
{
    EventQueue queue;
    queue.addEvent(user(9));
    EventQueue::Events replacement{user(3), user(4)};
    // Event 9, queued before, is dropped.
    queue.setEvents(replacement);
    EventQueue::Events taken;
    queue.takeEvents(taken);
    EXPECT_EQ(codes(taken), (std::vector<int>{3, 4}));
}

TEST(EventQueue, CreateEventIsAnUnqueuedLeftPressAtTheOrigin)
{
    EventQueue queue;
    auto e = std::dynamic_pointer_cast<QMouseEvent>(queue.createEvent());
    ASSERT_TRUE(e);
    EXPECT_EQ(e->type(), QEvent::MouseButtonPress);
    EXPECT_EQ(e->localPos(), QPointF(0, 0));
    EXPECT_EQ(e->button(), Qt::LeftButton);
    // button names the left button while buttons is empty, so code that reads the held buttons
    // sees none pressed.
    EXPECT_EQ(e->buttons(), Qt::NoButton);
    EventQueue::Events taken;
    // createEvent only returns the event; the caller has to add it to the queue.
    EXPECT_FALSE(queue.takeEvents(taken));
}

class MouseCopy : public ::testing::TestWithParam<core::MouseYOrientation>
{
};

TEST_P(MouseCopy, KeepsTheSourceValuesAfterTheSourceIsGone)
{
    // The orientation is given to the queue on construction, and the expected position is the same
    // for both values.
    EventQueue queue(GetParam());
    using Copy = void (EventQueue::*)(QMouseEvent *);
    // Pairs each event type with the queue method that takes it. The four methods share one
    // signature, so a single member pointer type covers them.
    const std::vector<std::pair<QEvent::Type, Copy>> kinds{
        {QEvent::MouseButtonPress, &EventQueue::mousePressEvent},
        {QEvent::MouseButtonRelease, &EventQueue::mouseReleaseEvent},
        {QEvent::MouseButtonDblClick, &EventQueue::mouseDoubleClickEvent},
        {QEvent::MouseMove, &EventQueue::mouseMoveEvent}};
    for (const auto &kind : kinds) {
        // button and buttons differ on purpose, so a copy that mixed up the two would be noticed.
        auto *source = new QMouseEvent(kind.first, QPointF(12, 34), Qt::RightButton, Qt::RightButton | Qt::LeftButton,
                                       Qt::ShiftModifier);
        (queue.*kind.second)(source);
        // The source is destroyed before the queue is read, so the queue must hold its own copy
        // and not the pointer it was given.
        delete source;
    }
    EventQueue::Events taken;
    ASSERT_TRUE(queue.takeEvents(taken));
    ASSERT_EQ(taken.size(), kinds.size());
    // Advances together with the loop: events come out in arrival order, so the n-th event has the
    // n-th type.
    auto kind = kinds.begin();
    for (const auto &e : taken) {
        auto *m = static_cast<QMouseEvent *>(e.get());
        EXPECT_EQ(m->type(), (kind++)->first);
        EXPECT_EQ(m->localPos(), QPointF(12, 34)); // never flipped
        EXPECT_EQ(m->button(), Qt::RightButton);
        EXPECT_EQ(m->buttons(), Qt::RightButton | Qt::LeftButton);
        EXPECT_EQ(m->modifiers(), Qt::ShiftModifier);
    }
}

INSTANTIATE_TEST_SUITE_P(EventQueue, MouseCopy,
                         ::testing::Values(core::Y_INCREASING_UPWARDS, core::Y_INCREASING_DOWNWARDS),
                         [](const auto &info) { return info.param == core::Y_INCREASING_UPWARDS ? "Up" : "Down"; });

TEST(EventQueue, KeyWheelAndTabletCopies)
{
    EventQueue queue;
    // Auto-repeat and the count 3 are not the defaults, so losing them in the copy would show.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, "a", true, 3);
    queue.keyPressEvent(&key);
    // The vertical angle delta of -240 is two standard wheel steps of 120, and the local and
    // global positions differ so that swapping them would fail.
    QWheelEvent wheel(QPointF(5, 6), QPointF(50, 60), QPoint(), QPoint(0, -240), Qt::MiddleButton, Qt::AltModifier,
                      Qt::NoScrollPhase, false);
    queue.wheelEvent(&wheel);
    // Tilts of opposite sign and otherwise distinct numbers make an exchanged constructor argument
    // visible.
    QTabletEvent tablet(QEvent::TabletMove, QPointF(1, 2), QPointF(10, 20), QTabletEvent::Stylus, QTabletEvent::Pen,
                        0.5, 10, -10, 0.25, 30.0, 4, Qt::ShiftModifier, 77, Qt::LeftButton, Qt::LeftButton);
    queue.tabletEvent(&tablet);

    EventQueue::Events taken;
    ASSERT_TRUE(queue.takeEvents(taken));
    ASSERT_EQ(taken.size(), 3u);
    auto it = taken.begin();
    // The casts below depend on the order in which the events were queued: key, wheel, tablet.
    auto *k = static_cast<QKeyEvent *>((it++)->get());
    EXPECT_EQ(k->key(), Qt::Key_A);
    EXPECT_EQ(k->modifiers(), Qt::ControlModifier);
    EXPECT_EQ(k->text(), "a");
    EXPECT_TRUE(k->isAutoRepeat());
    EXPECT_EQ(k->count(), 3);
    auto *w = static_cast<QWheelEvent *>((it++)->get());
    EXPECT_EQ(w->position(), QPointF(5, 6));
    EXPECT_EQ(w->globalPosition(), QPointF(50, 60));
    EXPECT_EQ(w->angleDelta(), QPoint(0, -240));
    EXPECT_EQ(w->buttons(), Qt::MiddleButton);
    EXPECT_EQ(w->modifiers(), Qt::AltModifier);
    auto *t = static_cast<QTabletEvent *>((it++)->get());
    EXPECT_EQ(t->type(), QEvent::TabletMove);
    EXPECT_EQ(t->posF(), QPointF(1, 2));
    EXPECT_EQ(t->globalPosF(), QPointF(10, 20));
    EXPECT_DOUBLE_EQ(t->pressure(), 0.5);
    EXPECT_EQ(t->xTilt(), 10);
    EXPECT_EQ(t->yTilt(), -10);
    EXPECT_DOUBLE_EQ(t->rotation(), 30.0);
    EXPECT_EQ(t->z(), 4);
    EXPECT_EQ(t->uniqueId(), 77);
}

TEST(EventQueue, UserEventCopyHasAnIndependentPayloadAndNoName)
{
    EventQueue queue;
    QUserEvent source(5, 42);
    source.setName("sender");
    source.addPara("Value", 1);
    queue.userEvent(&source);
    // Changes the source after it was queued. The queued event must still hold 1, so userEvent
    // copies the values, whereas the copy constructor shares them (see CopySharesThePayloadCells).
    source.addPara("Value", 2);

    EventQueue::Events taken;
    ASSERT_TRUE(queue.takeEvents(taken));
    auto *copy = static_cast<QUserEvent *>(taken.front().get());
    // 1000 is the number of QEvent::User in Qt.
    EXPECT_EQ(copy->type(), QEvent::Type(1000));
    EXPECT_EQ(copy->handlerId(), 5);
    EXPECT_EQ(copy->eventCode(), 42);
    EXPECT_EQ(copy->valueInt("Value"), 1);
    // The sender's name is not carried over, so the queued event cannot be matched by it.
    EXPECT_TRUE(copy->getName().isEmpty());
}

TEST(EventQueue, WorkersAppendEverythingOnce)
{
    EventQueue queue;
    constexpr int kThreads = 4, kEach = 2000;
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([&queue, t] {
            // The thread number travels as the handler id and the running number as the code, so
            // each event tells where it came from and its place there.
            for (int i = 0; i < kEach; ++i)
                queue.addEvent(std::make_shared<QUserEvent>(t, i));
        });
    // The GUI side drains while the workers fill.
    std::vector<std::vector<int>> seen(kThreads);
    // Only the draining thread touches total and seen, so neither needs a lock.
    size_t total = 0;
    auto drain = [&] {
        EventQueue::Events taken;
        queue.takeEvents(taken, 0);
        for (const auto &e : taken) {
            auto *u = static_cast<QUserEvent *>(e.get());
            seen[size_t(u->handlerId())].push_back(u->eventCode());
        }
        total += taken.size();
    };
    // Drains until 4000 of the 8000 events have arrived, so that taking overlaps with adding.
    while (total < size_t(kThreads * kEach / 2))
        drain();
    for (auto &w : workers)
        w.join();
    // Once the workers have joined, nothing more is added, and a single take gets all that is
    // left.
    drain();
    for (const auto &codesOfThread : seen) {
        // 2000 codes counting up from 0 for each thread rule out lost, repeated or reordered
        // events. How the threads interleave is left open.
        ASSERT_EQ(codesOfThread.size(), size_t(kEach));
        for (int i = 0; i < kEach; ++i)
            EXPECT_EQ(codesOfThread[size_t(i)], i);
    }
}

TEST(UserEvent, Defaults)
{
    QUserEvent e;
    EXPECT_EQ(e.type(), QEvent::Type(1000));
    // -1 means that the event is addressed to no handler; MatchingById shows that such an event
    // matches no id.
    EXPECT_EQ(e.handlerId(), -1);
    EXPECT_EQ(e.eventCode(), -1);
    EXPECT_TRUE(e.getParaList().empty());
}

TEST(UserEvent, CopySharesThePayloadCells)
{
    QUserEvent source(3, 4);
    source.setName("n");
    source.addPara("k", 1);
    QUserEvent copy(source);
    EXPECT_EQ(copy.handlerId(), 3);
    EXPECT_EQ(copy.eventCode(), 4);
    EXPECT_EQ(copy.getName(), "n");
    // Both events give the same payload cell.
    EXPECT_EQ(copy.valueData("k"), source.valueData("k"));
}

TEST(UserEvent, MatchingBySign)
{
    QUserEvent e;
    EXPECT_TRUE(e.matching(QString())); // a missing sign reads as empty
    e.addPara("UserEventSign", QString("PickDone"));
    // The sign is compared without regard to case, but as a whole: the beginning "Pick" does not
    // match.
    EXPECT_TRUE(e.matching(QString("pICKdONE")));
    EXPECT_FALSE(e.matching(QString("Pick")));
}

TEST(UserEvent, MatchingById)
{
    const QUserEvent unaddressed;
    // Includes -1 itself: an event without an address must not match an object whose id happens to
    // be -1.
    for (int id : {-1, 0, 1})
        EXPECT_FALSE(unaddressed.matching(id)) << id;
    const QUserEvent addressed(8, 0);
    EXPECT_TRUE(addressed.matching(8));
    EXPECT_FALSE(addressed.matching(9));
}

TEST(UserEvent, MatchingByObject)
{
    ICommon object;
    object.setName("Target");
    object.setId(8);
    // A null object matches nothing and is not dereferenced.
    EXPECT_FALSE(QUserEvent().matching(static_cast<const ICommon *>(nullptr)));

    // Keeps the default id -1, so a match can only come from the name.
    QUserEvent byName;
    byName.setName("Target");
    EXPECT_TRUE(byName.matching(&object));
    byName.setName("target");
    EXPECT_FALSE(byName.matching(&object)); // exact name

    // This event has no name, so the id alone is enough for a match.
    EXPECT_TRUE(QUserEvent(8, 0).matching(&object));
    // Neither the id nor the empty name fits the object.
    EXPECT_FALSE(QUserEvent(9, 0).matching(&object));
}
