#pragma once
#include "foundation/ICommon.h"
#include "foundation/IPara.h"
#include "foundation/RenderExport.h"
#include "scene/IRenderCore.h"
#include <QList>
#include <QThread>
#include <memory>

// A job in three steps: preProcess in the starting thread, apply on the worker,
// postProcess back in the thread that owns the FilterThread.
class ZY_RENDER_EXPORT FilterFunctor : public IPara, public core::IRenderCore
{
public:
    ~FilterFunctor() override;
    virtual void preProcess() {}
    virtual void apply() {}
    virtual void postProcess() {}
};

using FilterFunctorPtr = std::shared_ptr<FilterFunctor>;

// A Qt thread running one FilterFunctor. Callers keep their UI alive while waiting by polling
// isStrictRunning and processing events; the post-process step runs from the owner's event loop.
class ZY_RENDER_EXPORT FilterThread : public QThread, public IPara, public ICommon
{
    Q_OBJECT
    friend class FilterThreadGroup;

public:
    FilterThread(const QString &filterName, bool registerThread);
    ~FilterThread() override;

    void setFilterFunctor(const FilterFunctorPtr &functor);
    // Pre-process here (unless in a group), then the worker.
    void start();
    // Running, or started outside a group and not yet post-processed. A thread that was never
    // started is not running.
    bool isStrictRunning() const;
    void setInThreadGroup(bool inGroup);
    bool isInThreadGroup() const;
    bool isRunBegun() const;

    static void RegisterPostProcess(const QString &filterName, const FilterFunctorPtr &functor);
    static bool CheckRunningThread();
    static void FreeThread();
    static void WaitFinish();

protected:
    void run() override;

protected slots:
    void slotPreProcess();
    void slotPostProcess();

private:
    bool isQuiet() const;
    void connectOwnPostProcess();

    struct Imple;
    std::shared_ptr<Imple> m_imple;
};

// Runs FilterThreads one after the other, or several at a time capped by the core count.
class ZY_RENDER_EXPORT FilterThreadGroup : public QThread, public IPara, public ICommon
{
    Q_OBJECT

public:
    explicit FilterThreadGroup(const QString &groupName);
    ~FilterThreadGroup() override;

    void addFilterThread(FilterThread *thread);
    void setFilterFunctor(const FilterFunctorPtr &functor);
    // Parallel: at most `maximum` members at a time; 0 or less means one per core.
    void setRunMethod(bool parallel, int maximum);
    bool isParallel() const;
    int maxParallel() const;
    // Runs the group's pre-process step here, then the group thread.
    void start();
    bool isStrictRunning() const;
    // Waits processing events, then deletes the group later.
    void waitFinish();

    // Cores to size parallel groups by; never 0.
    static int processorCoreCount();

protected:
    void run() override;

protected slots:
    void slotPreProcess();
    void slotPostProcess();

private:
    struct Imple;
    std::shared_ptr<Imple> m_imple;
};
