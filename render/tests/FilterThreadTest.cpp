/*
 * Tests a filter job's path through FilterThread and FilterThreadGroup: pre- and post-processing
 * run in the thread that starts it, and apply() runs in a worker. Small jobs record their steps or
 * count their overlap, while the test polls isStrictRunning() and processes events until the
 * post-process step is done. Only then are the records compared. Objects that are freed through
 * deferred deletion go away when flushDeletes() is called, so checks for null pointers come after
 * it.
 */
#include "foundation/FilterThread.h"
#include "foundation/ThreadSignalStack.h"
#include "zytest/MessageCapture.h"
#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <csignal>
#include <mutex>
#include <thread>

using zytest::MessageCapture;

namespace {
// Records in which thread each step ran, and in what order.
struct Recorder
{
    std::mutex mutex;
    QStringList steps;
    void add(const QString &s)
    {
        // apply() adds its step from the worker thread while the test's thread may add or read, so
        // access goes through the lock.
        std::lock_guard<std::mutex> lock(mutex);
        steps << s;
    }
    QStringList all()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return steps;
    }
};

class StepJob : public FilterFunctor
{
public:
    StepJob(Recorder &r, const QString &name) : rec(r), name(name) {}
    void preProcess() override
    {
        preThread = QThread::currentThread();
        rec.add(name + ".pre");
    }
    void apply() override
    {
        applyThread = QThread::currentThread();
        rec.add(name + ".apply");
    }
    void postProcess() override
    {
        postThread = QThread::currentThread();
        rec.add(name + ".post");
    }
    // Held by reference, so the Recorder has to outlive the job; the tests declare it first.
    Recorder &rec;
    QString name;
    QThread *preThread = nullptr;
    QThread *applyThread = nullptr;
    QThread *postThread = nullptr;
};

// Counts how many jobs run at once; each waits (bounded) until the cap is reached or every job
// has started, so the overlap is certain without timing guesses.
struct Concurrency
{
    std::mutex mutex;
    std::condition_variable changed;
    int active = 0;
    int maxActive = 0;
    int started = 0;
    int finished = 0;
    int total = 0;
    int target = 0;
};

class GatedJob : public FilterFunctor
{
public:
    explicit GatedJob(Concurrency &c) : c(c) {}
    void apply() override
    {
        std::unique_lock<std::mutex> lock(c.mutex);
        ++c.active;
        ++c.started;
        c.maxActive = std::max(c.maxActive, c.active);
        c.changed.notify_all();
        // The wait releases the mutex, so other jobs can enter and raise active. With target 3 and
        // total 8 the third job sees active == 3 and leaves at once, and the two still waiting go
        // on at the latest when the eighth has started. After five seconds a job leaves anyway, so
        // a group that runs too few at once fails the test instead of hanging it.
        c.changed.wait_for(lock, std::chrono::seconds(5),
                           [this] { return c.active >= c.target || c.started == c.total; });
        --c.active;
        ++c.finished;
        c.changed.notify_all();
    }
    Concurrency &c;
};

void waitStrict(FilterThread *t)
{
    while (t->isStrictRunning()) {
        QThread::msleep(1);
        // Lets events queued for this thread be delivered while it waits, instead of blocking it
        // until the worker ends.
        QCoreApplication::processEvents();
    }
}

void runGroup(FilterThreadGroup *group)
{
    group->start();
    while (group->isStrictRunning()) {
        QThread::msleep(1);
        QCoreApplication::processEvents();
    }
}

void flushDeletes()
{
    // processEvents() does not reliably carry out deleteLater() requests made at the same loop
    // level, so these events are sent explicitly, for all objects.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
} // namespace

TEST(FilterThread, IdsCountUpAcrossRegisteredAndUnregistered)
{
    FilterThread a("MeshIO::OpenMesh", false);
    FilterThread b("MeshIO::OpenMesh", true);
    EXPECT_GE(a.getId(), 1);
    // One counter serves both kinds of thread, so the registered one gets the number right after
    // the unregistered one.
    EXPECT_EQ(b.getId(), a.getId() + 1);
    EXPECT_EQ(a.value("filtername").toString(), "MeshIO::OpenMesh");
}

TEST(FilterThread, StepsRunInTheirThreadsAndPollingEndsAfterPostProcess)
{
    Recorder rec;
    auto job = std::make_shared<StepJob>(rec, "job");
    auto *t = new FilterThread("MeshIO::OpenMesh", false);
    t->setFilterFunctor(job);
    t->start();
    waitStrict(t);
    EXPECT_EQ(rec.all(), QStringList({"job.pre", "job.apply", "job.post"}));
    EXPECT_EQ(job->preThread, QThread::currentThread());
    EXPECT_EQ(job->postThread, QThread::currentThread());
    EXPECT_NE(job->applyThread, QThread::currentThread());
    EXPECT_TRUE(t->isRunBegun());
    delete t;
}

// Where the calling thread's alternate signal stack is; null without one.
void *signalStack()
{
    stack_t current = {};
    // With a null first argument sigaltstack only reports the current state and changes nothing.
    // SS_DISABLE means that the thread has no such stack.
    return ::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE) ? current.ss_sp : nullptr;
}

// A new thread starts without an alternate signal stack; the helper gives it one once, and the
// stack goes with the thread.
TEST(ThreadSignalStack, EachThreadTakesItsOwnOnce)
{
    // Starts as a non-null value, so the later check for null proves that the new thread really
    // wrote it.
    void *before = &before;
    void *first = nullptr;
    void *second = nullptr;
    std::thread([&] {
        before = signalStack();
        core::useOwnSignalStack();
        first = signalStack();
        // A second call reports success again but must not install another stack: second has to
        // equal first.
        EXPECT_TRUE(core::useOwnSignalStack());
        second = signalStack();
    }).join();
    EXPECT_EQ(before, nullptr);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(second, first);
}

struct StackJob : StepJob
{
    using StepJob::StepJob;
    void apply() override
    {
        StepJob::apply();
        // Read inside apply(), because the alternate stack belongs to the calling thread and the
        // test's thread would only see its own.
        stack = signalStack();
    }
    void *stack = nullptr;
};

// The crash handler can run after a stack overflow in a filter's job.
TEST(FilterThread, TheJobRunsWithAnAlternateSignalStack)
{
    Recorder rec;
    auto job = std::make_shared<StackJob>(rec, "job");
    auto *t = new FilterThread("MeshIO::OpenMesh", false);
    t->setFilterFunctor(job);
    t->start();
    waitStrict(t);
    EXPECT_NE(job->stack, nullptr);
    delete t;
}

TEST(FilterThread, MessagesExceptForQuietNames)
{
    MessageCapture capture;
    {
        // The inner block ends before the messages are compared, so the destructor's output is
        // included in the check. For the loud thread below that is the FilterThread.Free line.
        FilterThread quiet("MeshIO::OpenMesh", false);
        quiet.start();
        waitStrict(&quiet);
    }
    EXPECT_TRUE(capture.lines().isEmpty());
    {
        FilterThread loud("Loud", true);
        loud.start();
        waitStrict(&loud);
    }
    EXPECT_EQ(capture.lines(), QStringList({"\nFilterThread.Start=Loud, Start.PreProcess",
                                            "\nFilterThread.Start=Loud, End.PreProcess",
                                            "FilterThread.Finish=Loud, Start.PostProcess\n",
                                            "FilterThread.Finish=Loud, End.PostProcess\n",
                                            "FilterThread.Free=Loud"}));
}

TEST(FilterThread, NeverStartedThreadIsNotRunningAndWaitFinishReturns)
{
    QPointer<FilterThread> t = new FilterThread("MeshIO::ReadMesh", true);
    EXPECT_FALSE(t->isStrictRunning());
    // A registered thread that was never started does not count as running, and WaitFinish() must
    // return instead of waiting for it.
    EXPECT_FALSE(FilterThread::CheckRunningThread());
    FilterThread::WaitFinish();
    flushDeletes();
    EXPECT_TRUE(t.isNull());  // freed by WaitFinish
}

TEST(FilterThread, RegisteredPostProcessStepsFollowTheJobAndEndWithTheName)
{
    Recorder rec;
    FilterThread::RegisterPostProcess("Named", std::make_shared<StepJob>(rec, "extra"));
    // Neither this registration nor the null one after it may add a step; "ignored" is in none of
    // the lists expected below.
    FilterThread::RegisterPostProcess("", std::make_shared<StepJob>(rec, "ignored"));
    FilterThread::RegisterPostProcess("Named", nullptr);
    {
        FilterThread unregistered("Named", false);
        unregistered.setFilterFunctor(std::make_shared<StepJob>(rec, "plain"));
        EXPECT_FALSE(FilterThread::CheckRunningThread());
        unregistered.start();
        EXPECT_FALSE(FilterThread::CheckRunningThread());  // invisible to the table
        waitStrict(&unregistered);
    }
    // The name has an extra step registered, but a thread created with false does not run it.
    EXPECT_EQ(rec.all(), QStringList({"plain.pre", "plain.apply", "plain.post"}));
    // Destroying a thread of the name removed the registration.
    FilterThread::RegisterPostProcess("Named", std::make_shared<StepJob>(rec, "extra"));
    // No job is running at this point, so steps is cleared without the lock.
    rec.steps.clear();
    // Created with new because WaitFinish() frees registered threads; an object on the stack would
    // be destroyed twice.
    auto *t = new FilterThread("Named", true);
    t->setFilterFunctor(std::make_shared<StepJob>(rec, "job"));
    t->start();
    EXPECT_TRUE(FilterThread::CheckRunningThread());
    FilterThread::WaitFinish();
    // Of the registered functor only postProcess() runs, after the job's own; its preProcess() and
    // apply() are not called.
    EXPECT_EQ(rec.all(), QStringList({"job.pre", "job.apply", "job.post", "extra.post"}));
    // The deletion is carried out here, and with it the registration under this name ends. The
    // next thread of the same name therefore records nothing.
    flushDeletes();
    rec.steps.clear();
    FilterThread again("Named", true);
    again.start();
    waitStrict(&again);
    EXPECT_TRUE(rec.all().isEmpty());
}

TEST(FilterThreadGroup, CoreCountIsNeverZero)
{
    EXPECT_GE(FilterThreadGroup::processorCoreCount(), 1);
    FilterThreadGroup g("g");
    // A maximum of 0 stands for the number of cores.
    g.setRunMethod(true, 0);
    EXPECT_EQ(g.maxParallel(), FilterThreadGroup::processorCoreCount());
    // Without parallel running the given 7 is ignored and maxParallel() still reports the core
    // count, so it does not tell how many members run at once: the serial case of GroupCap peaks
    // at 1.
    g.setRunMethod(false, 7);
    EXPECT_EQ(g.maxParallel(), FilterThreadGroup::processorCoreCount());
    g.setRunMethod(true, 3);
    EXPECT_EQ(g.maxParallel(), 3);
    EXPECT_FALSE(g.isStrictRunning());
}

struct CapCase
{
    bool parallel;
    int maximum;
    // The exact peak, not just an upper limit: a group that runs fewer jobs at once fails as well.
    int expectedMax;
};

class GroupCap : public ::testing::TestWithParam<CapCase>
{
};

TEST_P(GroupCap, RunsAtMostTheCapAtATime)
{
    const CapCase c = GetParam();
    Concurrency conc;
    conc.total = 8;
    // The jobs wait for just the overlap that the group should allow. With a peak of 1 each job
    // satisfies the condition itself and does not wait.
    conc.target = c.expectedMax;
    auto *group = new FilterThreadGroup("Cap");
    group->setRunMethod(c.parallel, c.maximum);
    for (int i = 0; i < conc.total; ++i) {
        auto *t = new FilterThread("MeshIO::OpenMesh", false);
        t->setFilterFunctor(std::make_shared<GatedJob>(conc));
        group->addFilterThread(t);
    }
    runGroup(group);
    EXPECT_EQ(conc.finished, conc.total);
    EXPECT_EQ(conc.maxActive, c.expectedMax);
    // The jobs refer to conc on this stack frame, so the group and its members are gone before the
    // test returns.
    delete group;
    flushDeletes();
}

// The second case shows that a serial group runs one job at a time even with a maximum of 3.
INSTANTIATE_TEST_SUITE_P(Modes, GroupCap,
                         ::testing::Values(CapCase{true, 3, 3}, CapCase{false, 3, 1},
                                           CapCase{true, 1, 1}));

TEST(FilterThreadGroup, MembersWithoutJobDoNotStallAParallelGroup)
{
    Recorder rec;
    auto *group = new FilterThreadGroup("Mixed");
    group->setRunMethod(true, 2);
    group->setFilterFunctor(std::make_shared<StepJob>(rec, "group"));
    QList<QPointer<FilterThread>> members;
    for (int i = 0; i < 5; ++i) {
        auto *t = new FilterThread("MeshIO::OpenMesh", false);
        // Members 0, 2 and 4 get a job, 1 and 3 do not. With a cap of 2, a member without a job
        // that kept its place would soon block the rest.
        if (i % 2 == 0)
            t->setFilterFunctor(std::make_shared<StepJob>(rec, QString("m%1").arg(i)));
        group->addFilterThread(t);
        members << t;
    }
    // Adding null must have no effect on the run.
    group->addFilterThread(nullptr);
    runGroup(group);
    // Index 3 for group.pre means that exactly the three members' pre steps came before it.
    const QStringList steps = rec.all();
    // The group's pre-process step comes before any member's work; its post-process last.
    EXPECT_EQ(steps.indexOf("group.pre"), 3);
    EXPECT_EQ(steps.last(), "group.post");
    for (const char *m : {"m0", "m2", "m4"}) {
        EXPECT_LT(steps.indexOf(QString(m) + ".pre"), steps.indexOf("group.pre"));
        EXPECT_GT(steps.indexOf(QString(m) + ".apply"), steps.indexOf("group.pre"));
        EXPECT_GT(steps.indexOf(QString(m) + ".post"), steps.indexOf(QString(m) + ".apply"));
    }
    flushDeletes();
    for (const auto &m : members)
        EXPECT_TRUE(m.isNull());  // the group's post-process step scheduled them for deletion
    // This group was polled, not finished through waitFinish(), so the test still has to delete
    // it.
    delete group;
}

TEST(FilterThreadGroup, PostProcessMessagesAndWaitFinishDeletesTheGroup)
{
    MessageCapture capture;
    QPointer<FilterThreadGroup> group = new FilterThreadGroup("G");
    group->addFilterThread(new FilterThread("MeshIO::OpenMesh", false));
    group->start();
    // Unlike polling, this call also schedules the group for deletion, so the test must not delete
    // it.
    group->waitFinish();
    flushDeletes();
    EXPECT_TRUE(group.isNull());
    // The member's name is one of the quiet ones, so only the group's own lines appear.
    EXPECT_EQ(capture.lines(), QStringList({"\nFilterThreadGroup.PreProcess = G, RunMethod=0, CPU.Core=1",
                                            "    FilterThreadGroup.PreProcess.Finish", "",
                                            "FilterThreadGroup.PostProcess = G",
                                            "FilterThreadGroup.PostProcess=FreeAllThread",
                                            "FilterThreadGroup.PostProcess=Finish"}));
}
