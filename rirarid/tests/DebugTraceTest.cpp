// Debugger traces of the driver go to the program's message handler (the run log of ZyCNC),
// never to the terminal.
#include "JobPageTestSupport.h"
#include <Tarn/CTarn.h>
#include <zytest/MessageCapture.h>
#include <QFile>
#include <QTemporaryFile>
#include <cstdio>
#include <unistd.h>

namespace {

// What the process writes to its standard error while fn runs.
QByteArray standardErrorOf(const std::function<void()> &fn)
{
    QTemporaryFile sink;
    if (!sink.open())
        return "<no temporary file>";
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(sink.handle(), STDERR_FILENO);
    fn();
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    QFile written(sink.fileName());
    return written.open(QIODevice::ReadOnly) ? written.readAll() : QByteArray("<unreadable>");
}

class DebugTraceTest : public JobPageTest
{
};

TEST_F(DebugTraceTest, TheEnumerationTraceGoesToTheRunLogNotTheTerminal)
{
    plug(1);
    zytest::MessageCapture log;
    char id[33] = {};
    bool found = false;
    const QByteArray terminal = standardErrorOf([&] { found = ZyCNCLib::EnumConnectedCNCIndex(0, id); });
    ASSERT_TRUE(found);
    EXPECT_EQ(terminal, QByteArray());
    const QString serial = QString::fromStdString(ZySim::Controller::makeSerial(1));
    const QStringList traces = log.lines(QtDebugMsg).filter(QStringLiteral("enum index = 0,"));
    ASSERT_EQ(traces.size(), 1) << log.lines().join('\n').toStdString();
    EXPECT_TRUE(traces[0].endsWith(QStringLiteral(",id=") + serial)) << traces[0].toStdString();
}

} // namespace
