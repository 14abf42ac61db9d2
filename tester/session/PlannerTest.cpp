/*
 * Runs a G-code file through a planner made for this one run and collects its output in five CSV
 * streams. The program is read and split before the planner exists; then come limits, streams, the
 * lines one by one, the final flush and the teardown. Feeding and draining alternate: a full queue
 * is emptied into the streams before the same line is offered again. Once the planner exists,
 * every outcome passes through the same stop, close and destroy sequence.
 */
#include "PlannerTest.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>

namespace tester {

namespace {

// Far above any milling program; keeps the buffer within what one allocation can hold.
constexpr qint64 kMaxProgramBytes = qint64(1) << 30;

constexpr int kAxes = 5;

// All axes get the same fixed limits and a zero start, so no setting of a controller enters the
// run.
void configure(CBkNURBS &planner)
{
    const double zero[6] = {};
    planner.setMachinePosition(zero);
    planner.setWorkOffset(zero);
    planner.setToolLength(0.0);
    for (int axis = 0; axis < kAxes; ++axis) {
        // The planner fills the per-minute acceleration and the derived field itself.
        BkAxisLimit limit{3000.0, 3000.0, 0.0, 1500.0, 205000.0, 0.0};
        planner.setAxisLimit(&limit, axis);
    }
    planner.setJerkAccel(205000.0, 1500.0);
    planner.setJunction(0.03, 100000.0);
}

// A flush hands its blocks over in batches: take each one and flush again until none is left.
void flushAll(CBkNURBS *planner, FILE *(&files)[5])
{
    while (planner->flush() == 1)
        planner->dumpBlocks(&files[3], &files[4]);
    // The flush that ended the loop did not answer 1, so blocks it may have left have not been
    // taken yet.
    planner->dumpBlocks(&files[3], &files[4]);
}

} // namespace

QStringList plannerTraceFiles()
{
    // The order is an index contract with runPlannerTest: 0 and 1 go to setTraceFiles, 2 to
    // setSegmentTrace, 3 and 4 to dumpBlocks.
    return {QStringLiteral("LineArcsScurveSourceFile.csv"), QStringLiteral("LineArcsScurvePreFile.csv"),
            QStringLiteral("LineArcsIndexDiscribeFile.csv"), QStringLiteral("LineArcsScurveG97File.csv"),
            QStringLiteral("LineArcsScurveG97FileRun.csv")};
}

QList<QByteArray> plannerLines(const QByteArray &text)
{
    QList<QByteArray> lines;
    QByteArray current;
    for (const char c : text) {
        if (c == '\n') {
            lines.append(current);
            current.clear();
        } else if (c != '\r') {
            current.append(c);
        }
    }
    // A last line without LF still counts, while a closing LF adds no empty line: "G1\r\nM5" and
    // "G1\r\nM5\n" both give two lines.
    if (!current.isEmpty())
        lines.append(current);
    return lines;
}

PlannerTestRun runPlannerTest(const QString &ncPath, const QString &traceFolder, const PlannerHooks &hooks)
{
    PlannerTestRun run;
    QFile file(ncPath);
    if (ncPath.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        run.result = PlannerTestRun::OpenFailed;
        return run;
    }
    if (file.size() > kMaxProgramBytes) {
        run.result = PlannerTestRun::ReadFailed;
        return run;
    }
    const QByteArray text = file.readAll();
    file.close();
    // readAll gives an empty array on failure too, so an empty file and a failed read share one
    // result.
    if (text.isEmpty()) {
        run.result = PlannerTestRun::ReadFailed;
        return run;
    }
    // Empty lines are dropped here so that the end mark falls on the last line with content.
    QList<QByteArray> lines;
    for (const QByteArray &l : plannerLines(text))
        if (!l.isEmpty())
            lines.append(l);

    CBkNURBS *planner = hooks.make();
    if (!planner) {
        run.result = PlannerTestRun::NoPlanner;
        return run;
    }
    configure(*planner);

    const QStringList names = plannerTraceFiles();
    FILE *files[5] = {};
    auto closeFiles = [&files] {
        for (FILE *&f : files)
            if (f) {
                std::fclose(f);
                f = nullptr;
            }
    };
    // Only the first failure is recorded; the nested conditions below then leave the remaining
    // files uncreated.
    auto create = [&](int i) {
        const std::wstring wide = QDir(traceFolder).filePath(names[i]).toStdWString();
        files[i] = CreateCSVFile(wide.c_str());
        if (!files[i] && run.result == PlannerTestRun::Ran) {
            run.result = PlannerTestRun::TraceFailed;
            run.failedFile = QDir(traceFolder).filePath(names[i]);
        }
        return files[i] != nullptr;
    };
    QElapsedTimer ticks;
    ticks.start();
    if (create(0) && create(1)) {
        planner->setTraceFiles(&files[0], &files[1]);
        const qint64 before = ticks.elapsed();
        if (create(2)) {
            planner->setSegmentTrace(&files[2]);
            const qint64 after = ticks.elapsed();
            std::printf("end LineArcsMotion at %d ms, spend %d ms\n", int(after), int(after - before));
            std::fflush(stdout);
            if (create(3))
                create(4);
        }
    }
    if (run.result == PlannerTestRun::Ran) {
        for (int i = 0; i < lines.size() && run.result == PlannerTestRun::Ran; ++i) {
            const bool last = i == lines.size() - 1;
            // The count starts anew for each line: after 9999 full answers in a row the line is
            // offered once more, and the 10000th gives QueueStuck.
            for (int full = 0;;) {
                const int answer = planner->addLine(lines[i].constData(), last, 1.0);
                if (answer == 1 && ++full >= kPlannerMaxFullAnswers) {
                    run.result = PlannerTestRun::QueueStuck;
                    break;
                }
                if (answer == 1) {
                    // The output queue is full: take the finished blocks and offer the line again.
                    planner->dumpBlocks(&files[3], &files[4]);
                    continue;
                }
                // After -1 the planner is flushed and the line counts as fed; it is not offered
                // again.
                if (answer == -1)
                    flushAll(planner, files);
                ++run.linesFed;
                break;
            }
        }
        // A stuck planner would not finish a flush either: it is only stopped.
        if (run.result == PlannerTestRun::Ran)
            flushAll(planner, files);
    }
    // The interpolation thread writes the trace streams: it ends before they are closed.
    planner->stop();
    closeFiles();
    hooks.destroy(planner);
    return run;
}

} // namespace tester
