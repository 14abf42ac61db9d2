// The tester's refresh pass at its worst: a log of 5,000,000 characters and 10,000 controller
// lines a second (500 per 50 ms pass) arriving; once with the log cut to its last 100,000
// characters in the pass, once without the cut. Reported as the ratio of the pass to its 50 ms.

#include "TesterDialog.h"

#include "Tarn/UsbBackend.h"
#include "ZySim/SimBus.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTextCursor>

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace {

constexpr int kLinesPerPass = 10000 * tester::TesterDialog::kPassMs / 1000;

const std::string kLine = "{\"sr\":{\"line\":1234,\"n\":1240,\"vel\":1500.000,\"feed\":1800.000,\"stat\":5,\"mpox\":12.345}}";

QApplication &application()
{
    static int argc = 1;
    static char name[] = "tester_bench";
    static char *argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
    return app;
}

struct Fixture {
    ZySim::Bus bus;
    tester::TesterSession *session = nullptr;
    tester::TesterDialog *dialog = nullptr;

    Fixture()
    {
        application();
        ZyCNCLib::setProcessUsbBackend(ZyCNCLib::makeSimulatedBackend(bus));
        session = new tester::TesterSession(QString());
        dialog = new tester::TesterDialog(session);
    }
    ~Fixture()
    {
        delete dialog;
        delete session;
        ZyCNCLib::setProcessUsbBackend(nullptr);
    }
    // Fills the log to `characters` and queues one pass worth of lines.
    void prepare(int characters)
    {
        QPlainTextEdit *log = dialog->findChild<QPlainTextEdit *>(QStringLiteral("logEdit"));
        log->clear();
        const QString line = QString::fromStdString(kLine) + QLatin1Char('\n');
        QString text;
        text.reserve(characters + line.size());
        while (text.size() < characters)
            text += line;
        text.truncate(characters);
        QTextCursor(log->document()).insertText(text);
        session->takePendingLog();
        for (int i = 0; i < kLinesPerPass; ++i)
            session->onMessage(kLine.data(), int(kLine.size()));
    }
};

void pass(benchmark::State &state, int logCharacters)
{
    Fixture f;
    using clock = std::chrono::steady_clock;
    double worst = 0.0;
    for (auto _ : state) {
        f.prepare(logCharacters);
        const auto t0 = clock::now();
        f.dialog->refreshPass();
        const double seconds = std::chrono::duration<double>(clock::now() - t0).count();
        state.SetIterationTime(seconds);
        worst = std::max(worst, seconds);
    }
    state.counters["worst_pass_over_period"] = worst / (tester::TesterDialog::kPassMs / 1000.0);
}

void RefreshPassWithCut(benchmark::State &state) { pass(state, tester::TesterDialog::kLogLimit + 1); }
void RefreshPassWithoutCut(benchmark::State &state) { pass(state, tester::TesterDialog::kLogLimit - 50000); }

BENCHMARK(RefreshPassWithCut)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(RefreshPassWithoutCut)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace
