// Event handler registry and dispatch, without a viewer widget.
#include "viewer/EventQueue.h"
#include "viewer/IEventHandler.h"
#include <gtest/gtest.h>
#include <functional>
#include <string>
#include <vector>

using core::EventHandlerPtr;
using core::EventHandlerRegistry;
using core::IEventHandler;

namespace {

// Every handler of a test writes its name into one shared log.
class Recorder : public IEventHandler
{
public:
    // The log is kept by reference and has to outlive the handler. With consume set, handle
    // returns true and the event goes no further.
    Recorder(std::vector<std::string> &log, const char *name, bool consume = false)
        : m_log(log), m_consume(consume)
    {
        setName(name);
    }
    bool handle(QEvent *event, core::IViewer *) override
    {
        // The cast is unchecked, so a Recorder may only be given QUserEvent objects.
        m_log.push_back(getName().toStdString() + ":" +
                        std::to_string(static_cast<core::QUserEvent *>(event)->eventCode()));
        // Runs after the entry is written, so a handler that removes itself in the callback still
        // shows up for the current event.
        if (onHandle)
            onHandle();
        return m_consume;
    }
    void decorate(core::IViewer *) override { m_log.push_back("decorate " + getName().toStdString()); }
    // Empty unless a test sets it; it lets a test change the registry in the middle of a dispatch.
    std::function<void()> onHandle;

private:
    std::vector<std::string> &m_log;
    bool m_consume;
};

// Gives each test a fresh registry and one log that all its handlers share, so the order of
// entries is the order of calls.
class Dispatch : public ::testing::Test
{
protected:
    // Registers the handler and also returns it, so that a test can change its priority, validity
    // or callback later.
    std::shared_ptr<Recorder> add(const char *name, bool consume = false)
    {
        auto h = std::make_shared<Recorder>(log, name, consume);
        EXPECT_TRUE(registry.addEventHandler(h));
        return h;
    }
    // Hands one event straight to processEvent, without a queue. The swap empties the log, so the
    // result holds the calls of this event only.
    std::vector<std::string> offer(int code)
    {
        core::QUserEvent e(-1, code);
        registry.processEvent(&e, nullptr);
        std::vector<std::string> out;
        out.swap(log);
        return out;
    }
    // Declared before the registry and therefore destroyed after it.
    std::vector<std::string> log;
    EventHandlerRegistry registry;
};

using Log = std::vector<std::string>;

} // namespace

TEST(EventHandler, IdsCountUpAndCopiesKeepThem)
{
    IEventHandler a, b;
    EXPECT_GT(a.getId(), 0);
    EXPECT_EQ(b.getId(), a.getId() + 1);
    // Handlers draw their ids from the same counter as getNewId, so this call uses one up. The
    // exact steps hold only as long as nothing else draws an id in between.
    EXPECT_EQ(core::HandlerId::getNewId(), b.getId() + 1);
    IEventHandler copy(b);
    EXPECT_EQ(copy.getId(), b.getId());
    EXPECT_TRUE(a.valid());
    EXPECT_EQ(a.getPriority(), IEventHandler::PRIORITY_NORMAL);
    EXPECT_EQ(a.valueInt("PriorityIndex"), 0);
    EXPECT_TRUE(a.exist("PriorityIndex"));
    // The base class ignores the event and reports it as not consumed, even for null arguments.
    EXPECT_FALSE(a.handle(nullptr, nullptr));
}

TEST_F(Dispatch, OrdinaryHandlersInRegistrationOrderUntilOneConsumes)
{
    add("a");
    add("b", true);
    add("c");
    // b consumes the event, so c never sees it.
    EXPECT_EQ(offer(1), (Log{"a:1", "b:1"}));
}

TEST_F(Dispatch, AheadHandlersComeFirstMostRecentlyPrioritisedFirst)
{
    add("a");
    auto b = add("b");
    auto c = add("c");
    ASSERT_TRUE(registry.setHandlerPriority(b, IEventHandler::PRIORITY_AHEAD));
    // The indices grow with each handler put ahead, 2 for b and then 3 for c, and the higher index
    // is served first.
    EXPECT_EQ(b->valueInt("PriorityIndex"), 2);
    ASSERT_TRUE(registry.setHandlerPriority(c, IEventHandler::PRIORITY_AHEAD));
    EXPECT_EQ(c->valueInt("PriorityIndex"), 3);
    EXPECT_EQ(offer(1), (Log{"c:1", "b:1", "a:1"}));

    ASSERT_TRUE(registry.setHandlerPriority(c, IEventHandler::PRIORITY_NORMAL));
    EXPECT_EQ(c->valueInt("PriorityIndex"), 0);
    // Back at normal priority, c has index 0 and returns to its place by registration, behind a.
    EXPECT_EQ(offer(2), (Log{"b:2", "a:2", "c:2"}));
}

TEST_F(Dispatch, OtherPrioritiesAreRegisteredButNeverOffered)
{
    auto odd = std::make_shared<Recorder>(log, "odd");
    // A value outside the named priorities tested above, forced by a cast.
    odd->setPriority(IEventHandler::Priority(2));
    EXPECT_TRUE(registry.addEventHandler(odd));
    add("a");
    // The handler counts as registered although the dispatch below passes it by.
    EXPECT_EQ(registry.getEventHandlerCount(true), 2);
    EXPECT_EQ(offer(1), (Log{"a:1"}));
}

TEST_F(Dispatch, RegistrationFailuresChangeNothing)
{
    auto a = add("a");
    EXPECT_FALSE(registry.addEventHandler(a));
    auto stranger = std::make_shared<Recorder>(log, "stranger");
    EXPECT_FALSE(registry.removeEventHandler(stranger));
    EXPECT_FALSE(registry.removeEventHandler(QString("nobody")));
    EXPECT_FALSE(registry.setHandlerPriority(stranger, IEventHandler::PRIORITY_AHEAD));
    EXPECT_FALSE(registry.getEventHandler("nobody"));
    EXPECT_EQ(registry.getEventHandler("a"), a);
    EXPECT_EQ(registry.getEventHandlerCount(false), 1);
    // A refused removal must not switch the handler off, unlike the successful one by name in
    // TheTrackballHandlerIsOnlySwitchedOffByName.
    EXPECT_TRUE(stranger->valid());
    EXPECT_EQ(offer(1), (Log{"a:1"}));
}

// Changes made from inside handle count from the next event.
struct DuringDispatch
{
    // One case: the change that handler b makes during event 1, the log expected from that event,
    // and the log of event 2.
    const char *name;
    std::function<void(EventHandlerRegistry &, Dispatch *, std::vector<std::shared_ptr<Recorder>> &)> change;
    Log first, second;
};

// Dispatch is already a test class, so only the parameter interface is added; TestWithParam would
// bring in a second test base.
class ChangeDuringDispatch : public Dispatch, public ::testing::WithParamInterface<DuringDispatch>
{
public:
    // add is protected, and the case lambdas are outside the class, so they need this public way
    // in.
    std::shared_ptr<Recorder> addPublic(const char *name) { return add(name); }
};

TEST_P(ChangeDuringDispatch, CountsFromTheNextEvent)
{
    // A braced list is evaluated from left to right, so the handlers are registered as a, b, c.
    std::vector<std::shared_ptr<Recorder>> hs{add("a"), add("b"), add("c")};
    // Limits the change to the first event. Repeating a removal in the second would fail the
    // expectation inside the case.
    bool once = true;
    hs[1]->onHandle = [&] {
        if (once)
            GetParam().change(registry, this, hs);
        once = false;
    };
    EXPECT_EQ(offer(1), GetParam().first);
    EXPECT_EQ(offer(2), GetParam().second);
}

// Additions and priority changes leave event 1 as it was: d is first called for event 2, and c
// keeps its last place until then. Removal acts sooner on a handler still waiting: when b removes
// c, c already misses event 1.
INSTANTIATE_TEST_SUITE_P(
    Dispatch, ChangeDuringDispatch,
    ::testing::Values(
        DuringDispatch{"RemovesItself",
                       [](EventHandlerRegistry &r, Dispatch *, auto &hs) { EXPECT_TRUE(r.removeEventHandler(hs[1])); },
                       {"a:1", "b:1", "c:1"}, {"a:2", "c:2"}},
        DuringDispatch{"RemovesALaterOne",
                       [](EventHandlerRegistry &r, Dispatch *, auto &hs) { EXPECT_TRUE(r.removeEventHandler(hs[2])); },
                       {"a:1", "b:1"}, {"a:2", "b:2"}},
        DuringDispatch{"RemovesAnEarlierOneByName",
                       [](EventHandlerRegistry &r, Dispatch *, auto &) { EXPECT_TRUE(r.removeEventHandler(QString("a"))); },
                       {"a:1", "b:1", "c:1"}, {"b:2", "c:2"}},
        DuringDispatch{"AddsOne",
                       [](EventHandlerRegistry &, Dispatch *d, auto &) {
                           // The cast holds because the test passes its own fixture object, which
                           // is a ChangeDuringDispatch.
                           static_cast<ChangeDuringDispatch *>(d)->addPublic("d");
                       },
                       {"a:1", "b:1", "c:1"}, {"a:2", "b:2", "c:2", "d:2"}},
        DuringDispatch{"PrioritisesALaterOne",
                       [](EventHandlerRegistry &r, Dispatch *, auto &hs) {
                           EXPECT_TRUE(r.setHandlerPriority(hs[2], IEventHandler::PRIORITY_AHEAD));
                       },
                       {"a:1", "b:1", "c:1"}, {"c:2", "a:2", "b:2"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Dispatch, TraversalOffersEverythingToTheTrackballFirst)
{
    auto trackball = std::make_shared<Recorder>(log, "_TrackballEH_");
    registry.setTrackballHandler(trackball);
    add("a", true);
    add("b");
    core::EventQueue queue;
    // Traversing an empty queue calls nobody.
    registry.eventTraversal(queue, nullptr);
    EXPECT_TRUE(log.empty());

    queue.addEvent(std::make_shared<core::QUserEvent>(-1, 1));
    queue.addEvent(std::make_shared<core::QUserEvent>(-1, 2));
    registry.eventTraversal(queue, nullptr);
    // The trackball gets both events before a gets the first. a consumes each of them, so b gets
    // none; consuming event 1 does not stop event 2 from being offered.
    EXPECT_EQ(log, (Log{"_TrackballEH_:1", "_TrackballEH_:2", "a:1", "a:2"}));
    core::EventQueue::Events rest;
    // Traversal takes the events out of the queue, so nothing is left for a second pass.
    EXPECT_FALSE(queue.takeEvents(rest));
}

TEST_F(Dispatch, TheTrackballHandlerIsOnlySwitchedOffByName)
{
    auto trackball = std::make_shared<Recorder>(log, "_TrackballEH_");
    registry.setTrackballHandler(trackball);
    add("a");
    // Reports success, but the handler is only marked invalid: it can still be found by name and
    // no longer receives events.
    EXPECT_TRUE(registry.removeEventHandler(QString("_TrackballEH_")));
    EXPECT_FALSE(trackball->valid());
    EXPECT_EQ(registry.getEventHandler("_TrackballEH_"), trackball);
    // Only a is counted; the trackball handler is kept apart from the ordinary ones.
    EXPECT_EQ(registry.getEventHandlerCount(false), 1);
    core::EventQueue queue;
    queue.addEvent(std::make_shared<core::QUserEvent>(-1, 1));
    registry.eventTraversal(queue, nullptr);
    EXPECT_EQ(log, (Log{"a:1"}));
}

TEST_F(Dispatch, DecorationWalksValidHandlersInRegistrationOrder)
{
    auto a = add("a");
    add("b");
    // An invalid handler stays registered and is skipped, so only b decorates.
    a->setValid(false);
    registry.decorate(nullptr);
    EXPECT_EQ(log, (Log{"decorate b"}));
}

TEST(FilterScrollNames, EmptyAndRepeatedNamesAreIgnored)
{
    EventHandlerRegistry registry;
    registry.addFilterScrollName("");
    // An empty name is not stored, so asking for it gives false even right after adding it.
    EXPECT_FALSE(registry.containFilterScrollName(""));
    registry.addFilterScrollName("Tooth");
    registry.addFilterScrollName("Tooth");
    EXPECT_TRUE(registry.containFilterScrollName("Tooth"));
    // Names are compared with case.
    EXPECT_FALSE(registry.containFilterScrollName("tooth"));
    registry.clearFilterScrollName();
    // One clear is enough although the name was added twice.
    EXPECT_FALSE(registry.containFilterScrollName("Tooth"));
}
