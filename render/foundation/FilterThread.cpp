/*
 * Runs jobs on worker threads, with a step before and a step after on the owner's side. For a
 * single thread, start() prepares on the caller, run() applies the job on the worker, and the
 * finished signal, queued to the owning thread, triggers the post-process step. A group takes over
 * both outer steps for its members, and its own thread only starts them and waits. Registered
 * threads and extra post-process steps keyed by filter name share one table set under a mutex. Set
 * the job and the members before starting.
 */
#include "foundation/FilterThread.h"
#include "foundation/ThreadSignalStack.h"
#include <QCoreApplication>
#include <QDebug>
#include <QMutex>
#include <QMutexLocker>
#include <QSemaphore>
#include <QSet>
#include <algorithm>
#include <atomic>
#include <map>
#include <thread>
#include <vector>

FilterFunctor::~FilterFunctor() = default;

namespace {
struct ThreadRegistry
{
    // Atomic because ids are drawn without the mutex; the first thread gets 1.
    std::atomic<int> counter{0};
    QMutex mutex;  // guards both tables
    std::map<int, FilterThread *> threads;
    std::map<QString, QList<FilterFunctorPtr>> postProcess;
};

ThreadRegistry &registry()
{
    static ThreadRegistry r;
    return r;
}

// The sleep keeps the wait loops from spinning. Processing events lets queued finished signals
// reach slotPostProcess for threads the caller owns; without that isStrictRunning would stay true
// and the loops would not end.
void pumpEventsBriefly()
{
    QThread::msleep(10);
    QCoreApplication::processEvents();
}
} // namespace

// ---------------------------------------------------------------- FilterThread

struct FilterThread::Imple
{
    FilterFunctorPtr job;
    std::atomic<bool> inGroup{false};
    bool registered = false;
    std::atomic<bool> runBegun{false};
    std::atomic<bool> postProcessed{false};
    std::atomic<bool> startRequested{false};
};

FilterThread::FilterThread(const QString &filterName, bool registerThread)
    : QThread(nullptr), m_imple(std::make_shared<Imple>())
{
    ThreadRegistry &r = registry();
    m_id = ++r.counter;
    addPara("FilterName", filterName);
    m_imple->registered = registerThread;
    if (registerThread) {
        QMutexLocker lock(&r.mutex);
        r.threads[m_id] = this;
    }
    connectOwnPostProcess();
}

FilterThread::~FilterThread()
{
    const QString name = value("FilterName").toString();
    if (!isQuiet())
        qDebug("FilterThread.Free=%s", name.toUtf8().constData());
    wait();  // the worker uses the job: join it first
    ThreadRegistry &r = registry();
    {
        QMutexLocker lock(&r.mutex);
        if (m_imple->registered)
            r.threads.erase(m_id);
        r.postProcess.erase(name);
    }
    m_imple->job.reset();
}

bool FilterThread::isQuiet() const
{
    const QString name = value("FilterName").toString();
    return name == "MeshIO::ReadMesh" || name == "MeshIO::OpenMesh";
}

void FilterThread::connectOwnPostProcess()
{
    connect(this, &QThread::finished, this, &FilterThread::slotPostProcess);
}

void FilterThread::setFilterFunctor(const FilterFunctorPtr &functor)
{
    m_imple->job = functor;
}

void FilterThread::start()
{
    m_imple->startRequested = true;
    if (!m_imple->inGroup)
        slotPreProcess();
    QThread::start();
}

void FilterThread::run()
{
    core::useOwnSignalStack();
    // Set again because a group starts its members through QThread::start, which bypasses
    // FilterThread::start.
    m_imple->startRequested = true;
    if (!m_imple->job)
        return;
    // Stays false when there is no job, and a restart does not clear it.
    m_imple->runBegun = true;
    m_imple->job->apply();
}

bool FilterThread::isStrictRunning() const
{
    if (isRunning())
        return true;
    // Covers the pre-process step and the gap between the worker's end and the queued post-process
    // step. For a group member only the thread state counts, since the group does its
    // post-processing.
    return !m_imple->inGroup && m_imple->startRequested && !m_imple->postProcessed;
}

void FilterThread::setInThreadGroup(bool inGroup)
{
    m_imple->inGroup = inGroup;
    // Drops every connection to finished, including those made elsewhere, so a member does not
    // post-process itself. Removing first also keeps repeated calls with false from connecting the
    // slot twice and running the step twice.
    disconnect(this, &QThread::finished, nullptr, nullptr);
    if (!inGroup)
        connectOwnPostProcess();
}

bool FilterThread::isInThreadGroup() const
{
    return m_imple->inGroup;
}

bool FilterThread::isRunBegun() const
{
    return m_imple->runBegun;
}

void FilterThread::slotPreProcess()
{
    // A restarted thread still carries true from its last run, which would make isStrictRunning
    // report it as done too early.
    m_imple->postProcessed = false;
    const QByteArray name = value("FilterName").toString().toUtf8();
    const bool quiet = isQuiet();
    if (!quiet)
        qDebug("\nFilterThread.Start=%s, Start.PreProcess", name.constData());
    if (m_imple->job)
        m_imple->job->preProcess();
    if (!quiet)
        qDebug("\nFilterThread.Start=%s, End.PreProcess", name.constData());
}

void FilterThread::slotPostProcess()
{
    if (!m_imple->inGroup) {
        const QString filterName = value("FilterName").toString();
        const QByteArray name = filterName.toUtf8();
        const bool quiet = isQuiet();
        if (!quiet)
            qDebug("FilterThread.Finish=%s, Start.PostProcess\n", name.constData());
        if (m_imple->job)
            m_imple->job->postProcess();
        if (m_imple->registered) {
            // Steps run outside the lock: they may create or free threads themselves.
            QList<FilterFunctorPtr> steps;
            {
                // The copied list shares ownership of the steps, so they stay alive even if a
                // destructor erases the table entry while they run.
                ThreadRegistry &r = registry();
                QMutexLocker lock(&r.mutex);
                auto it = r.postProcess.find(filterName);
                if (it != r.postProcess.end())
                    steps = it->second;
            }
            for (const FilterFunctorPtr &step : steps)
                step->postProcess();
            if (!quiet)
                qDebug("FilterThread.Finish=%s, End.PostProcess\n", name.constData());
        }
    }
    m_imple->postProcessed = true;
}

void FilterThread::RegisterPostProcess(const QString &filterName, const FilterFunctorPtr &functor)
{
    if (filterName.isEmpty() || !functor)
        return;
    ThreadRegistry &r = registry();
    QMutexLocker lock(&r.mutex);
    // Steps accumulate and run in the order registered; a functor registered twice runs twice.
    r.postProcess[filterName].append(functor);
}

bool FilterThread::CheckRunningThread()
{
    ThreadRegistry &r = registry();
    // Destructors need this lock to take a thread out of the table, so the pointers stay valid
    // during the loop.
    QMutexLocker lock(&r.mutex);
    for (const auto &entry : r.threads)
        if (entry.second->isStrictRunning())
            return true;
    return false;
}

void FilterThread::FreeThread()
{
    ThreadRegistry &r = registry();
    QMutexLocker lock(&r.mutex);
    for (auto it = r.threads.begin(); it != r.threads.end();) {
        // A registered thread that was never started counts as not running and is freed too, so
        // its pointer must not be used afterwards.
        if (it->second->isStrictRunning()) {
            ++it;
        } else {
            // Deletion has to be deferred: the destructor locks the same non-recursive mutex and
            // would block forever if it ran here.
            it->second->deleteLater();
            it = r.threads.erase(it);
        }
    }
}

void FilterThread::WaitFinish()
{
    while (CheckRunningThread())
        pumpEventsBriefly();
    FreeThread();
}

// ---------------------------------------------------------------- FilterThreadGroup

struct FilterThreadGroup::Imple
{
    FilterFunctorPtr job;
    // Not deleted by the group's destructor; slotPostProcess is what hands the members to
    // deleteLater.
    QList<FilterThread *> members;
    bool parallel = false;
    int maxParallel = 1;
    std::atomic<bool> postProcessed{false};
    std::atomic<bool> startRequested{false};
    bool preProcessDone = false;  // owner thread only
};

FilterThreadGroup::FilterThreadGroup(const QString &groupName)
    : QThread(nullptr), m_imple(std::make_shared<Imple>())
{
    addPara("GroupName", groupName);
    // A group started through QThread::start still gets its pre-process step, from its owner.
    connect(this, &QThread::started, this, &FilterThreadGroup::slotPreProcess);
    connect(this, &QThread::finished, this, &FilterThreadGroup::slotPostProcess);
}

FilterThreadGroup::~FilterThreadGroup()
{
    wait();
    m_imple->job.reset();
    m_imple->members.clear();
}

void FilterThreadGroup::addFilterThread(FilterThread *thread)
{
    if (!thread)
        return;
    thread->setInThreadGroup(true);
    m_imple->members.append(thread);
}

void FilterThreadGroup::setFilterFunctor(const FilterFunctorPtr &functor)
{
    m_imple->job = functor;
}

int FilterThreadGroup::processorCoreCount()
{
    const unsigned int n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : static_cast<int>(n);
}

void FilterThreadGroup::setRunMethod(bool parallel, int maximum)
{
    m_imple->parallel = parallel;
    // A sequential call leaves the earlier cap in place. In parallel mode a maximum of 3 gives 3,
    // while 0 on a machine reporting eight cores gives 8.
    if (parallel)
        m_imple->maxParallel = maximum > 0 ? maximum : processorCoreCount();
}

bool FilterThreadGroup::isParallel() const
{
    return m_imple->parallel;
}

int FilterThreadGroup::maxParallel() const
{
    return m_imple->maxParallel;
}

void FilterThreadGroup::start()
{
    m_imple->startRequested = true;
    slotPreProcess();
    QThread::start();
}

bool FilterThreadGroup::isStrictRunning() const
{
    if (isRunning())
        return true;
    return m_imple->startRequested && !m_imple->postProcessed;
}

void FilterThreadGroup::waitFinish()
{
    while (isStrictRunning())
        pumpEventsBriefly();
    deleteLater();
}

void FilterThreadGroup::run()
{
    core::useOwnSignalStack();
    m_imple->startRequested = true;
    // Each member runs once per group run, even when it was added twice.
    QList<FilterThread *> members;
    for (FilterThread *m : m_imple->members)
        if (!members.contains(m))
            members.append(m);

    if (!m_imple->parallel) {
        for (FilterThread *m : members) {
            if (!m->isInThreadGroup())
                m->slotPreProcess();
            m->QThread::start();
            m->wait();
        }
        return;
    }

    // At most `cap` members at a time; a finishing member frees its slot.
    const int cap = std::max(1, m_imple->maxParallel);
    QSemaphore freeSlots(cap);
    std::vector<QMetaObject::Connection> connections;
    // With no receiver object the lambda runs directly on the finishing member's thread, so slots
    // come free although the group thread has no event loop.
    for (FilterThread *m : members)
        connections.push_back(
            connect(m, &QThread::finished, [&freeSlots] { freeSlots.release(); }));
    for (FilterThread *m : members) {
        // With a cap of 2 and five members, two start at once and the third waits here until one
        // has finished.
        freeSlots.acquire();
        if (!m->isInThreadGroup())
            m->slotPreProcess();
        m->QThread::start();
        if (!m->isRunning() && !m->isFinished())
            freeSlots.release();  // the thread could not be started
    }
    // Holding all slots again means the started members have emitted finished. The joins below
    // then ensure that no lambda is still inside release when freeSlots goes out of scope.
    freeSlots.acquire(cap);
    for (FilterThread *m : members)
        m->wait();
    for (const auto &c : connections)
        disconnect(c);
}

void FilterThreadGroup::slotPreProcess()
{
    // After start() the started signal calls this slot a second time; the flag makes that call do
    // nothing until slotPostProcess clears it for the next run.
    if (m_imple->preProcessDone)
        return;
    m_imple->preProcessDone = true;
    const QByteArray name = value("GroupName").toString().toUtf8();
    qDebug("\nFilterThreadGroup.PreProcess = %s, RunMethod=%d, CPU.Core=%d", name.constData(),
           m_imple->parallel ? 1 : 0, m_imple->maxParallel);
    m_imple->postProcessed = false;
    for (FilterThread *m : m_imple->members)
        m->slotPreProcess();
    if (m_imple->job)
        m_imple->job->preProcess();
    qDebug("    FilterThreadGroup.PreProcess.Finish");
}

void FilterThreadGroup::slotPostProcess()
{
    const QByteArray name = value("GroupName").toString().toUtf8();
    qDebug("%s", "");
    qDebug("FilterThreadGroup.PostProcess = %s", name.constData());
    QList<FilterThread *> done;
    for (FilterThread *m : m_imple->members) {
        // A member added twice must be post-processed only once.
        if (done.contains(m))
            continue;
        done.append(m);
        // Has to come before slotPostProcess, which skips the job's step while the member is in a
        // group. The member has already emitted finished, so the connection restored here does not
        // run the step again.
        m->setInThreadGroup(false);
        m->slotPostProcess();
        m->deleteLater();
    }
    qDebug("FilterThreadGroup.PostProcess=FreeAllThread");
    if (m_imple->job) {
        m_imple->job->postProcess();
        qDebug("    FilterThreadGroup.PostProcess.Finish");
    }
    // The members are now due for deletion, so another run needs new ones added.
    m_imple->members.clear();
    qDebug("FilterThreadGroup.PostProcess=Finish");
    m_imple->preProcessDone = false;
    // Set last so that isStrictRunning holds through the steps above, even if one of them
    // processes events.
    m_imple->postProcessed = true;
}
