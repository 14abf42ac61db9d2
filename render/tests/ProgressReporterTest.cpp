// The process-wide progress reporter: what gets posted, from any thread, to whom.
#include "viewer/EventQueue.h"
#include "viewer/IDesign.h"
#include <QCoreApplication>
#include <QObject>
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <thread>
#include <vector>

using core::IDesign;

namespace {

// Sends progress through the one IDesign instance of the process and checks which events reach a
// registered QObject. The reporter posts events, so nothing arrives until the queue is flushed for
// the receiver, which take does before handing over the collected reports. Receiver turns an event
// into a position and a text; -3 marks a text alone and -2 the end. The reporter keeps its
// receiver, switch and last position between tests, so the fixture sets all three before a test.
struct Report
{
    int pos;
    QString text;
    bool operator==(const Report &o) const { return pos == o.pos && text == o.text; }
};

std::ostream &operator<<(std::ostream &os, const Report &r)
{
    return os << "(" << r.pos << ", \"" << r.text.toStdString() << "\")";
}

class Receiver : public QObject
{
public:
    bool event(QEvent *e) override
    {
        // The type has to be checked before the cast below, as a QObject also receives events that
        // are no QUserEvent.
        if (e->type() != QEvent::Type(1000))
            return QObject::event(e);
        auto *u = static_cast<core::QUserEvent *>(e);
        EXPECT_EQ(u->handlerId(), -1);
        EXPECT_EQ(u->eventCode(), -2);
        reports.push_back({u->valueInt("Pos"), u->value("Text").toString()});
        return true;
    }
    std::vector<Report> take()
    {
        // Delivers the events waiting for this receiver before it returns, so no event loop is
        // needed.
        QCoreApplication::sendPostedEvents(this);
        std::vector<Report> out;
        // The swap also empties reports, so the next take starts afresh.
        out.swap(reports);
        return out;
    }
    std::vector<Report> reports;
};

class ProgressReporter : public ::testing::Test
{
protected:
    void SetUp() override
    {
        design->registerObject(&receiver);
        design->clear(false); // the last position becomes -2, whatever ran before
        design->enable(true);
        // Throws away the end event that clear has just posted, so a test sees its own reports
        // only.
        receiver.take();
    }
    void TearDown() override
    {
        design->enable(true);
        // The reporter outlives the fixture, so it must let go of receiver before that member is
        // destroyed.
        design->registerObject(nullptr);
    }
    IDesign *design = IDesign::instance();
    Receiver receiver;
};

} // namespace

TEST_F(ProgressReporter, WithoutReceiverNothingIsPostedAndTheLastPositionStays)
{
    design->pos(50, "a");
    design->registerObject(nullptr);
    // Goes nowhere and must not be remembered: if it were, the 60 sent after registering again
    // would be dropped as a repeat.
    design->pos(60, "b");
    design->registerObject(&receiver);
    design->pos(60, "c");
    EXPECT_EQ(receiver.take(), (std::vector<Report>{{50, "a"}, {60, "c"}}));
}

struct Script
{
    const char *name;
    // Takes the reporter as an argument, because the scripts are created before any fixture
    // exists.
    std::function<void(IDesign *)> run;
    std::vector<Report> expected;
};

class ProgressScript : public ProgressReporter, public ::testing::WithParamInterface<Script>
{
};

TEST_P(ProgressScript, PostsExactly)
{
    GetParam().run(design);
    EXPECT_EQ(receiver.take(), GetParam().expected);
}

// A position equal to the last is dropped, so 10, 10, 20 arrives as 10, 20, but 0 is let through
// each time. A text in between makes the reporter forget the last position, so the second 40 is
// posted again. While switched off, positions are held back, but text and end still pass.
INSTANTIATE_TEST_SUITE_P(
    ProgressReporter, ProgressScript,
    ::testing::Values(
        Script{"EqualPercentagesOnce",
               [](IDesign *d) { d->pos(10, ""); d->pos(10, ""); d->pos(20, ""); },
               {{10, ""}, {20, ""}}},
        Script{"ZeroRepeats", [](IDesign *d) { d->pos(0, ""); d->pos(0, ""); }, {{0, ""}, {0, ""}}},
        Script{"TextBetweenEqualPercentages",
               [](IDesign *d) { d->pos(40, ""); d->setText("Saving"); d->pos(40, ""); },
               {{40, ""}, {-3, "Saving"}, {40, ""}}},
        Script{"SwitchedOffPassesOnlyTextAndEnd",
               [](IDesign *d) { d->enable(false); d->pos(30, ""); d->setText("t"); d->clear(false); },
               {{-3, "t"}, {-2, ""}}},
        Script{"ClearWithTextFirst", [](IDesign *d) { d->clear(true); }, {{-3, ""}, {-2, ""}}},
        Script{"ClearAlone", [](IDesign *d) { d->clear(false); }, {{-2, ""}}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ProgressReporter, SwitchIsReadBack)
{
    design->enable(false);
    EXPECT_FALSE(design->isEnable());
    design->enable(true);
    EXPECT_TRUE(design->isEnable());
}

TEST_F(ProgressReporter, SweepsFromSeveralThreadsStayInOrderPerThread)
{
    constexpr int kThreads = 4;
    std::vector<std::thread> workers;
    // t is captured by value, since the loop goes on changing it while the threads run.
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([this, t] {
            for (int p = 0; p <= 100; ++p)
                design->pos(p, QString::number(t));
        });
    // After the joins all posts are in the queue, so one take collects everything.
    for (auto &w : workers)
        w.join();
    std::map<QString, std::vector<int>> perThread;
    for (const Report &r : receiver.take())
        perThread[r.text].push_back(r.pos);
    for (const auto &entry : perThread) {
        // An upper bound and not an exact count: a position may be dropped when another thread has
        // just reported the same one. Order within a thread must hold all the same.
        EXPECT_LE(entry.second.size(), 101u);
        EXPECT_TRUE(std::is_sorted(entry.second.begin(), entry.second.end())) << entry.first.toStdString();
    }
}

// A receiver ends on the GUI thread while workers keep reporting: its end unregisters it under
// the reporter's lock, so no post reaches it afterwards (the sanitizer passes watch this one).
TEST_F(ProgressReporter, ReceiverEndsWhileWorkersReport)
{
    design->registerObject(nullptr);
    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < 3; ++t)
        workers.emplace_back([this, &stop] {
            // Runs through 0 to 100 again and again, so a thread's next position differs from its
            // last and is not held back as its own repeat.
            for (int p = 0; !stop.load(); p = (p + 1) % 101)
                design->pos(p, "w");
        });
    for (int round = 0; round < 50; ++round) {
        auto doomed = std::make_unique<Receiver>();
        design->registerObject(doomed.get());
        // The limit turns a report that never comes into a failure instead of an endless loop.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (doomed->reports.empty() && std::chrono::steady_clock::now() < deadline)
            QCoreApplication::sendPostedEvents(doomed.get());
        ASSERT_FALSE(doomed->reports.empty()) << "round " << round;
        doomed.reset();
    }
    stop.store(true);
    // The workers hold a reference to stop, so they have to end before it goes out of scope.
    for (auto &w : workers)
        w.join();
    design->registerObject(&receiver);
}
