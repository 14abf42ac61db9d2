// The driver callback: one posted event per report, carrying its own copy of the data.
#include "jobpage/ZyCncEvents.h"
#include "zytest/MessageCapture.h"
#include <QCoreApplication>
#include <QObject>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

namespace {

// What a page would see of each event, recorded at delivery.
struct Seen
{
    int type = 0;
    QString text;
    _CNCRuntimeCoefs runtime;
    // True when the message pointer leads to the event's own buffer rather than to the sender's.
    bool msgInsideEvent = false;
    QByteArray msgText;
    int code = 0;
    CNCPrbResult probe;
    bool state = false;
    const char *className = "";
};

// Stands in for a page. Qt deletes a posted event after delivery, so everything a test wants to
// check is copied out here. The class is found by dynamic_cast and recorded apart from the type
// number, so the two can be checked separately.
class Sink : public QObject
{
public:
    std::vector<Seen> seen;

protected:
    void customEvent(QEvent *event) override
    {
        Seen s;
        s.type = int(event->type());
        if (auto *e = dynamic_cast<CncStrEvent *>(event)) {
            s.className = "CncStrEvent";
            s.text = e->text;
        } else if (auto *e = dynamic_cast<CncRuntimeEvent *>(event)) {
            s.className = "CncRuntimeEvent";
            s.runtime = e->runtime;
            s.msgInsideEvent = e->runtime.erMsg == e->message;
            s.msgText = e->runtime.erMsg ? QByteArray(e->runtime.erMsg) : QByteArray();
            // The pointer leads into the event, which is gone after delivery; the text has been
            // saved in msgText just before.
            s.runtime.erMsg = nullptr;
        } else if (auto *e = dynamic_cast<CncErrorEvent *>(event)) {
            s.className = "CncErrorEvent";
            s.code = e->code;
        } else if (auto *e = dynamic_cast<CncJobEndEvent *>(event)) {
            s.className = "CncJobEndEvent";
            s.code = e->reason;
        } else if (auto *e = dynamic_cast<CncProbeEvent *>(event)) {
            s.className = "CncProbeEvent";
            s.probe = e->result;
        } else if (auto *e = dynamic_cast<CncInputEvent *>(event)) {
            // The input events share this base, so the state is read once and only the name
            // depends on the derived class. A class outside the four would show as a question
            // mark.
            s.state = e->state;
            s.className = dynamic_cast<CncDoorEvent *>(event)          ? "CncDoorEvent"
                          : dynamic_cast<CncAirPressureEvent *>(event) ? "CncAirPressureEvent"
                          : dynamic_cast<CncVacuumEvent *>(event)      ? "CncVacuumEvent"
                          : dynamic_cast<CncMaxEvent *>(event)         ? "CncMaxEvent"
                                                                       : "?";
        }
        seen.push_back(s);
    }
};

// Registers the event types before each test. The callback takes the sink's address, so the sink
// is declared first.
class CncEvents : public ::testing::Test
{
protected:
    void SetUp() override { registerCncEventTypes(); }
    std::vector<Seen> &deliver()
    {
        // Events wait in the queue until this call, which delivers those for this sink in the
        // test's own thread. The returned list is the sink's own, not a copy.
        QCoreApplication::sendPostedEvents(&sink);
        return sink.seen;
    }
    Sink sink;
    ZyCncCallBack callback{&sink};
};

} // namespace

TEST(CncEventTypes, RegistrationGivesTheHintFirstThenCountsDownFromMaxUser)
{
    registerCncEventTypes();
    registerCncEventTypes(); // a second call changes nothing
    EXPECT_EQ(CncStrEventType, 2000);
    // Qt hands out free event numbers from 65535 downwards, so these values also depend on the
    // order of registration and on nothing else in the process having taken one before.
    EXPECT_EQ(CncRuntimeEventType, 65535);
    EXPECT_EQ(CncErrorEventType, 65534);
    EXPECT_EQ(CncProbeEventType, 65533);
    EXPECT_EQ(CncUnusedEventType, 65532);
    EXPECT_EQ(CncDoorEventType, 65531);
    EXPECT_EQ(CncAirPressureEventType, 65530);
    EXPECT_EQ(CncVacuumEventType, 65529);
    EXPECT_EQ(CncMaxEventType, 65528);
    EXPECT_EQ(CncJobEndEventType, 65527);
    // The fifth number reaches no class.
    for (int type : {CncStrEvent().type(), CncRuntimeEvent().type(), CncErrorEvent().type(), CncProbeEvent().type(),
                     CncDoorEvent().type(), CncAirPressureEvent().type(), CncVacuumEvent().type(),
                     CncMaxEvent().type(), CncJobEndEvent().type()})
        EXPECT_NE(type, CncUnusedEventType);
}

TEST(CncEventTypes, DefaultPayloads)
{
    registerCncEventTypes();
    CncRuntimeEvent runtime;
    EXPECT_EQ(runtime.runtime.line, 0);
    // Even a default event points at its own buffer, so its message pointer is not null.
    EXPECT_EQ(runtime.runtime.erMsg, runtime.message);
    CncProbeEvent probe;
    EXPECT_EQ(probe.result.flag, 1);
    EXPECT_EQ(probe.result.result, 0.0);
    EXPECT_EQ(probe.result.feed, 0.0);
    // CloseEvent uses the plain user type, so a receiver has to tell it apart by its code.
    EXPECT_EQ(ZyCNC::CloseEvent(2001).type(), QEvent::User);
    EXPECT_EQ(ZyCNC::CloseEvent(2001).code(), 2001);
}

TEST_F(CncEvents, MessageBecomesAStrEventWithTheTextUpToItsEnd)
{
    // The second argument is not the length of the text: 4 is passed here, yet all 17 characters
    // arrive.
    callback.onMessage("{\"sr\":{\"line\":3}}", 4);
    auto &seen = deliver();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_STREQ(seen[0].className, "CncStrEvent");
    EXPECT_EQ(seen[0].type, 2000);
    EXPECT_EQ(seen[0].text, QStringLiteral("{\"sr\":{\"line\":3}}"));
}

// The driver's text buffer is reused as soon as the callback returns: the event keeps its own.
TEST_F(CncEvents, RuntimeEventKeepsItsOwnCopyOfTheMessageText)
{
    char driverBuffer[CNC_RUNTIME_MSG_SIZE] = "spindle stalled";
    _CNCRuntimeCoefs snapshot;
    snapshot.line = 42;
    snapshot.erSt = 213;
    snapshot.workingStatus = 2;
    snapshot.erMsg = driverBuffer;
    callback.onRuntime(&snapshot);
    // Overwritten after posting but before delivery; an event that kept only the pointer would
    // show this text.
    std::strcpy(driverBuffer, "overwritten");

    auto &seen = deliver();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_STREQ(seen[0].className, "CncRuntimeEvent");
    EXPECT_EQ(seen[0].runtime.line, 42);
    EXPECT_EQ(seen[0].runtime.erSt, 213);
    EXPECT_TRUE(seen[0].msgInsideEvent);
    EXPECT_EQ(seen[0].msgText, QByteArray("spindle stalled"));
}

TEST_F(CncEvents, RuntimeInPausingStateWarnsAndStillPosts)
{
    zytest::MessageCapture capture;
    _CNCRuntimeCoefs snapshot;
    // State 3 draws a warning, but the report is not dropped: the event still arrives.
    snapshot.workingStatus = 3;
    callback.onRuntime(&snapshot);
    EXPECT_EQ(capture.lines(QtWarningMsg), QStringList{QStringLiteral("CNC_STATE_PAUSING should NOT occur!")});
    EXPECT_EQ(deliver().size(), 1u);
}

TEST_F(CncEvents, ErrorAndJobEndCarryTheirCode)
{
    callback.onError(CNC_SYS_ERR_SPINDLE);
    callback.onJobEnd(CNC_JOB_END_VACUUM);
    auto &seen = deliver();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_STREQ(seen[0].className, "CncErrorEvent");
    // The codes travel as plain numbers: the spindle error is 213 and the vacuum job end 14. They
    // arrive in the order they were posted.
    EXPECT_EQ(seen[0].code, 213);
    EXPECT_STREQ(seen[1].className, "CncJobEndEvent");
    EXPECT_EQ(seen[1].code, 14);
}

TEST_F(CncEvents, ProbeResultIsLoggedAndCopiedWhole)
{
    zytest::MessageCapture capture;
    CNCPrbResult result;
    result.axis = 'Z';
    result.flag = 0;
    result.result = -12.5;
    result.feed = 50.0;
    // Only the first and last axis are set, which is enough to show that the position is copied
    // from end to end.
    result.pos.x = 1;
    result.pos.b = 5;
    callback.onProbeResult(&result);
    // The log line gives the axis as its character code, 90 for Z, then the value with six
    // decimals, then the flag.
    EXPECT_TRUE(capture.contains(QStringLiteral("CNCBackProbeResult -- success:[90],value:[-12.500000],result:[0]")));
    auto &seen = deliver();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].probe.axis, 'Z');
    EXPECT_EQ(seen[0].probe.flag, 0);
    EXPECT_EQ(seen[0].probe.result, -12.5);
    EXPECT_EQ(seen[0].probe.feed, 50.0);
    EXPECT_EQ(seen[0].probe.pos.x, 1.0);
    EXPECT_EQ(seen[0].probe.pos.b, 5.0);
}

TEST_F(CncEvents, ConnectionChangesPostNothing)
{
    callback.onConnectionChanged(true);
    callback.onConnectionChanged(false);
    EXPECT_TRUE(deliver().empty());
}

// One input change and what should follow from it. The name becomes part of the test's name, so it
// must be unique and hold no blanks.
struct IoCase
{
    const char *name;
    int io;
    bool state;
    const char *className; // empty: nothing posted
    const char *log;       // empty: nothing logged
};

// Adds the parameter to the shared fixture, so each case gets a fresh sink and callback.
class CncIoEvents : public CncEvents, public ::testing::WithParamInterface<IoCase>
{
};

TEST_P(CncIoEvents, EachInputHasItsEvent)
{
    const IoCase c = GetParam();
    zytest::MessageCapture capture;
    callback.onIoChanged(c.io, c.state);
    // The complete list of captured lines is compared, so an extra log line fails the case too.
    if (*c.log)
        EXPECT_EQ(capture.lines(), QStringList{QString::fromLatin1(c.log)});
    else
        EXPECT_TRUE(capture.lines().isEmpty());
    auto &seen = deliver();
    if (!*c.className) {
        EXPECT_TRUE(seen.empty());
        return;
    }
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_STREQ(seen[0].className, c.className);
    EXPECT_EQ(seen[0].state, c.state);
}

// Inputs 0 to 3 each have an event, but only 0 and 1 are logged. The values 4 and -1 lie just
// outside that range and must leave no trace.
INSTANTIATE_TEST_SUITE_P(
    Inputs, CncIoEvents,
    ::testing::Values(IoCase{"DoorOpen", 0, false, "CncDoorEvent", "CNCIO_SAFTY_DOOR changed :[0]"},
                      IoCase{"DoorClosed", 0, true, "CncDoorEvent", "CNCIO_SAFTY_DOOR changed :[1]"},
                      IoCase{"AirLow", 1, false, "CncAirPressureEvent", "CNCIO_AIR_PRESURE changed :[0]"},
                      IoCase{"VacuumOff", 2, false, "CncVacuumEvent", ""},
                      IoCase{"InputThree", 3, true, "CncMaxEvent", ""},
                      IoCase{"InputFour", 4, true, "", ""},
                      IoCase{"MinusOne", -1, false, "", ""}),
    [](const ::testing::TestParamInfo<IoCase> &info) { return std::string(info.param.name); });

TEST_F(CncEvents, TwoCallbacksPostToTheirOwnPages)
{
    Sink other;
    ZyCncCallBack second(&other);
    callback.onError(CNC_SYS_ERR_PORT);
    second.onError(CNC_SYS_ERR_EMG);
    second.onError(CNC_SYS_ERR_COEF);
    // deliver serves only the fixture's sink, so the second receiver's queue has to be emptied
    // separately.
    QCoreApplication::sendPostedEvents(&other);
    ASSERT_EQ(deliver().size(), 1u);
    EXPECT_EQ(sink.seen[0].code, 3);
    ASSERT_EQ(other.seen.size(), 2u);
    // 5 before 4 is the order of posting, not of the codes.
    EXPECT_EQ(other.seen[0].code, 5);
    EXPECT_EQ(other.seen[1].code, 4);
}

// Posting from many driver threads at once loses nothing and mixes nothing.
TEST_F(CncEvents, PostsFromManyThreadsAllArrive)
{
    constexpr int kThreads = 8;
    constexpr int kEach = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([this, t] {
            // One buffer per thread, rewritten on each round just as the driver reuses its own, so
            // an event that shared it would show a later text.
            char text[CNC_RUNTIME_MSG_SIZE];
            for (int i = 0; i < kEach; ++i) {
                std::snprintf(text, sizeof text, "t%d-%d", t, i);
                _CNCRuntimeCoefs snapshot;
                // Packs thread and round into one number: thread 3, round 7 gives 1507, which the
                // check below splits into 1507 / 500 = 3 and 1507 % 500 = 7.
                snapshot.line = t * kEach + i;
                snapshot.erMsg = text;
                callback.onRuntime(&snapshot);
            }
        });
    // All threads are joined before delivery, so the full 8 * 500 = 4000 events are queued when
    // they are counted.
    for (auto &thread : threads)
        thread.join();
    auto &seen = deliver();
    ASSERT_EQ(seen.size(), size_t(kThreads * kEach));
    // Starts at -1 so that round 0 passes the greater-than check.
    std::vector<int> lastOf(kThreads, -1);
    for (const Seen &s : seen) {
        const int t = s.runtime.line / kEach;
        const int i = s.runtime.line % kEach;
        // The text must name the same thread and round as the line number, which shows that both
        // come from one report.
        EXPECT_EQ(s.msgText, QStringLiteral("t%1-%2").arg(t).arg(i).toLatin1());
        EXPECT_GT(i, lastOf[t]); // each thread's events in the order it posted them
        lastOf[t] = i;
    }
}
