#pragma once
// The planner test: a G-code file run through a planner of its own, with no controller, leaving the
// planner's traces in five CSV files.

#include "BkNURBS.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace tester {

// The five trace files, in the order they are created.
QStringList plannerTraceFiles();

// The file's lines: each ends at a LF, CR characters are dropped.
QList<QByteArray> plannerLines(const QByteArray &text);

struct PlannerHooks {
    std::function<CBkNURBS *()> make = [] { return InstanceBkNURBS(); };
    std::function<void(CBkNURBS *)> destroy = [](CBkNURBS *p) { deleteBkNURBS(p); };
};

// Offers of one line that the planner may answer "queue full" in a row before the test gives up.
// The planner makes room within a pass and waits a poll (1 ms) with each such answer: this is
// many seconds without room.
constexpr int kPlannerMaxFullAnswers = 10000;

struct PlannerTestRun {
    enum Result { Ran, OpenFailed, ReadFailed, NoPlanner, TraceFailed, QueueStuck };
    Result result = Ran;
    QString failedFile;  // with TraceFailed
    int linesFed = 0;
};

// Runs the whole test on the calling thread; the trace files go into traceFolder.
PlannerTestRun runPlannerTest(const QString &ncPath, const QString &traceFolder, const PlannerHooks &hooks = {});

} // namespace tester
