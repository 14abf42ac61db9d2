// The session on simulated controllers: connecting, the remembered controller coming back, a
// burst of controller errors, probe results, the command line and the machine id.

#include "TesterFixture.h"

#include <QFile>
#include <QLoggingCategory>
#include <zytest/MessageCapture.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

using namespace testerTest;
using tester::TesterSession;

namespace {

// Gives these tests a suite name of their own on top of the shared fixture, which supplies the
// simulated bus, controllers and session.
class Session : public SimulatedTester {};

TEST_F(Session, ConnectWithoutControllerShowsTheFailureAndALaterPressConnects)
{
    TesterSession &s = makeSession();
    EXPECT_EQ(s.linkStatus(), QStringLiteral("无连接"));
    s.linkCnc();
    EXPECT_FALSE(s.isPortOpen());
    EXPECT_TRUE(s.linkStatus().startsWith(QStringLiteral("LINK CNC FAILED ERR = -1\n last err = "))) << s.linkStatus().toStdString();

    // The controller is supplied only after the first attempt has failed, so the same session must
    // search again on the next press and not hold on to the earlier result.
    ZySim::Machine &m = machine(1);
    s.linkCnc();
    ASSERT_TRUE(s.isPortOpen());
    EXPECT_EQ(s.linkStatus(), QStringLiteral("LINK CNCID = \"") + serial(m) + QStringLiteral("\""));
    EXPECT_EQ(s.rememberedLink(), QStringLiteral("COM1  ") + serial(m));

    s.toggleConnection();
    EXPECT_FALSE(s.isPortOpen());
    // A link closed on purpose has a text of its own, different from the one shown before the
    // first connection.
    EXPECT_EQ(s.linkStatus(), QStringLiteral("无连接（已关闭）"));
    s.toggleConnection();
    EXPECT_TRUE(s.isPortOpen());
}

// The plug-in and reset traces stay off the technician's terminal unless their category is on.
TEST_F(Session, ItsTracesAreOffUnlessTheirCategoryIsOn)
{
    TesterSession &s = makeSession();
    zytest::MessageCapture log;
    s.linkCnc();
    EXPECT_EQ(log.count(QStringLiteral("来了一个插拔事件")), 0) << log.lines().join('\n').toStdString();
    // The capture keeps collecting over both calls, so the single line counted at the end can come
    // only from this second linkCnc. Filter rules apply to the whole process and are cleared
    // straight after it, before they can affect other tests.
    QLoggingCategory::setFilterRules(QStringLiteral("zy.tester.trace.debug=true"));
    s.linkCnc();
    QLoggingCategory::setFilterRules(QString());
    EXPECT_EQ(log.count(QStringLiteral("来了一个插拔事件")), 1);
}

// Two controllers: the remembered one is plugged in again after the other, so that it is no longer
// the first one found; it is the one reconnected, and another controller arriving is left alone.
TEST_F(Session, TheRememberedControllerIsTheOneReconnected)
{
    ZySim::Machine &a = machine(1);
    ZySim::Machine &b = machine(2);
    TesterSession &s = makeSession();
    connectTo(a);
    ASSERT_EQ(s.rememberedId(), serial(a));
    // Clears whatever the second controller received so far, so the check at the end covers only
    // the time after the unplugging.
    b.controller->clearTranscript();

    bus.unplug(a.controller);
    ASSERT_TRUE(spinUntil([&] { return !s.isPortOpen(); }));
    // The status text is waited for separately, because the port may already read as closed before
    // the text has changed.
    ASSERT_TRUE(spinUntil([&] { return s.linkStatus() == QStringLiteral("无连接（已关闭）"); }));

    ZySim::Machine &c = machine(3);  // another controller arrives: nothing happens
    // That something does not happen can only be checked by letting the event loop run for a while
    // first.
    spinFor(100);
    EXPECT_FALSE(s.isPortOpen());
    EXPECT_TRUE(program(c).empty());

    // The bus now holds the second, the third and then the first controller, so taking the first
    // one found would link the wrong machine.
    bus.plug(a.controller);
    ASSERT_TRUE(spinUntil([&] { return s.isPortOpen(); }));
    EXPECT_EQ(s.linkStatus(), QStringLiteral("LINK CNCID = \"") + serial(a) + QStringLiteral("\""));
    // Exactly one handle shows that the one from before the unplugging was released and that the
    // reconnect opened the port only once.
    EXPECT_EQ(a.controller->openHandles(), 1);
    EXPECT_EQ(b.controller->openHandles(), 0);
    EXPECT_EQ(c.controller->openHandles(), 0);
    EXPECT_FALSE(program(a).empty());  // the parameter read of the new connection
    EXPECT_TRUE(program(b).empty());
    EXPECT_TRUE(program(c).empty());
}

TEST_F(Session, RemovingAnotherControllerLeavesTheLinkAlone)
{
    ZySim::Machine &a = machine(1);
    ZySim::Machine &b = machine(2);
    TesterSession &s = makeSession();
    connectTo(a);
    const QString linked = s.linkStatus();
    bus.unplug(b.controller);
    // Gives the removal notice time to be handled; without the wait the checks would pass before
    // the session had seen it.
    spinFor(100);
    EXPECT_TRUE(s.isPortOpen());
    EXPECT_EQ(s.linkStatus(), linked);
}

// Errors arrive from the receive thread: none of them waits for a box, repeats of one already
// queued give no second box, and the reports and lines keep coming meanwhile.
TEST_F(Session, ABurstOfErrorsNeitherBlocksTheDriverNorPilesUpBoxes)
{
    ZySim::Machine &m = machine(1, false);
    TesterSession &s = makeSession();
    connectTo(m);
    std::atomic<int> boxes{0};
    // A direct connection runs the lambda in whichever thread emits the signal, hence the atomic
    // counter. A queued one would count nothing here, as no event loop is running.
    QObject::connect(&s, &TesterSession::errorReported, &s, [&](int) { ++boxes; }, Qt::DirectConnection);
    // Throws away the lines logged while connecting, so that only the burst is counted.
    s.takePendingLog();
    const int reportsBefore = s.runtimeReports();
    // No event loop runs meanwhile, as while a box is open on the GUI thread.
    constexpr int kErrors = 200;
    for (int i = 0; i < kErrors; ++i) {
        // The codes alternate, 100 errors of each, so a repeat is never next to its twin and the
        // check for repeats has to remember more than the last code.
        m.protocol->raiseError(i % 2 ? 181 : 180, "limit");
        QThread::usleep(200);
    }
    const auto errorLines = [&](const QString &log) { return log.count(QStringLiteral("{\"er\":")); };
    QString log;
    QElapsedTimer t;
    t.start();
    // Each call hands over only what has gathered since the one before, so the pieces are joined.
    // Sleeping instead of spinning keeps the event loop idle, and the 10 second limit stops a lost
    // line from hanging the test.
    while (errorLines(log) < kErrors && t.elapsed() < 10000) {
        log += s.takePendingLog();
        QThread::msleep(1);
    }
    EXPECT_EQ(errorLines(log), kErrors);
    EXPECT_GT(s.runtimeReports() - reportsBefore, 10);
    EXPECT_EQ(boxes.load(), 2);  // one per code until the dialog has shown it
    // Marks only 180 as shown, so the next 180 may raise a box again and the count goes from 2 to
    // 3.
    s.errorShown(180);
    m.protocol->raiseError(0, "");
    m.protocol->raiseError(180, "limit");
    EXPECT_TRUE(spinUntil([&] { return boxes.load() == 3; }));
}

TEST_F(Session, ProbeResultsAreAppendedBesideTheProgram)
{
    TesterSession &s = makeSession();
    {
        // The inner block closes the file, and so flushes it, before the session appends to it.
        QFile f(probeFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("earlier line\n");
    }
    CNCPrbResult r;
    r.axis = 'X';
    r.flag = 1;
    r.feed = 300.0;
    r.result = 1.25;
    s.onProbeResult(&r);
    r.axis = 'Y';
    r.flag = 0;
    s.onProbeResult(&r);
    QFile f(probeFile());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    // Three lines, each ended by a line feed, split into four parts, the last one empty.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], QByteArray("earlier line"));
    EXPECT_TRUE(lines[1].endsWith(" :  axis = X, state = 1, feed = 300.0,result = 1.2500")) << lines[1].constData();
    EXPECT_TRUE(lines[2].endsWith(" :  axis = Y, state = 0, feed = 300.0,result = 1.2500")) << lines[2].constData();
    // The time at the front changes from run to run, so only its width is checked: 19 characters,
    // which requires zero-padded parts.
    EXPECT_EQ(lines[1].size(), QByteArray("2026_03_04_05_06_07 :  axis = X, state = 1, feed = 300.0,result = 1.2500").size());
    EXPECT_TRUE(lines[3].isEmpty());
}

TEST_F(Session, ACommandLineIsSentWithOneLineFeedAndRecalledWithout)
{
    ZySim::Machine &m = machine(1);
    TesterSession &s = makeSession();
    connectTo(m);
    ASSERT_TRUE(s.sendCommandLine(QStringLiteral("G0 X1")));
    const QString recalled = s.browseHistory(-1);
    EXPECT_EQ(recalled, QStringLiteral("G0 X1"));
    ASSERT_TRUE(s.sendCommandLine(recalled));
    ASSERT_TRUE(m.controller->waitForLines(ZySim::kEpProgram, 2, std::chrono::seconds(5)));
    // Both lines have arrived by now; the extra wait lets a stray line feed show up before the
    // exact comparison.
    spinFor(50);
    EXPECT_EQ(program(m), (std::vector<std::string>{"G0 X1", "G0 X1"}));
    // The raw transcript is compared as well as the lines: had the history kept the line feed, the
    // second command would have ended in two.
    EXPECT_EQ(m.controller->transcript(ZySim::kEpProgram), "G0 X1\nG0 X1\n");
}

TEST_F(Session, ATooLongCommandLineIsRefusedWhole)
{
    ZySim::Machine &m = machine(1);
    TesterSession &s = makeSession();
    connectTo(m);
    EXPECT_FALSE(s.sendCommandLine(QString(254, QLatin1Char('X'))));
    EXPECT_TRUE(s.history().entry(0).isEmpty());
    // With its line feed this makes 254 bytes, the longest line accepted; the 254 characters above
    // would have made 255. The different letter makes any part of the refused line stand out in
    // what the controller received.
    ASSERT_TRUE(s.sendCommandLine(QString(253, QLatin1Char('G'))));
    ASSERT_TRUE(m.controller->waitForLines(ZySim::kEpProgram, 1, std::chrono::seconds(5)));
    spinFor(50);
    EXPECT_EQ(program(m), std::vector<std::string>{std::string(253, 'G')});
}

TEST_F(Session, AnIdReadAndWrittenBackLeavesTheControllerUnchanged)
{
    ZySim::Machine &m = machine(1);
    std::uint8_t id[32];
    for (int i = 0; i < 32; ++i)
        id[i] = std::uint8_t(0xF0 - i * 7);
    m.protocol->setMachineId(id);
    TesterSession &s = makeSession();
    connectTo(m);
    QString hex;
    ASSERT_TRUE(s.readMachineId(hex));
    EXPECT_EQ(hex, tester::idHex(id));
    // The text puts the last byte of each four-byte word first: F0 E9 E2 DB reads as dbe2e9f0.
    // Writing must undo this order, or the values mid1 to mid8 would change.
    EXPECT_EQ(hex.left(8), QStringLiteral("dbe2e9f0"));
    std::vector<std::string> before;
    for (int w = 1; w <= 8; ++w)
        before.push_back(*m.protocol->value("mid" + std::to_string(w)));
    m.controller->clearTranscript();
    EXPECT_EQ(s.writeMachineId(hex), TesterSession::IdWrite::Written);
    for (int w = 1; w <= 8; ++w)
        EXPECT_EQ(*m.protocol->value("mid" + std::to_string(w)), before[std::size_t(w - 1)]);

    // Cleared again after the successful write, so an empty program proves that a refused text
    // sends nothing at all. 63 digits is one short of the 64 that 32 bytes need.
    m.controller->clearTranscript();
    EXPECT_EQ(s.writeMachineId(hex.left(63)), TesterSession::IdWrite::BadText);
    EXPECT_EQ(s.writeMachineId(QString()), TesterSession::IdWrite::BadText);
    spinFor(50);
    EXPECT_TRUE(program(m).empty());
}

TEST_F(Session, RefreshReadsTheParametersAndTheStatusTexts)
{
    ZySim::Machine &m = machine(1);
    // Set before connecting and different from the default of 11, so 12.5 can only have come from
    // the controller.
    m.protocol->setValue("rev1", "12.500");
    TesterSession &s = makeSession();
    EXPECT_DOUBLE_EQ(s.machineParams().SpindleDiameter, 11.0);  // the driver's defaults before
    connectTo(m);
    ASSERT_TRUE(s.refreshMachineData());
    EXPECT_DOUBLE_EQ(s.machineParams().SpindleDiameter, 12.5);
    const TesterSession::StatusTexts t = s.refreshStatus(1000);
    EXPECT_TRUE(t.status.startsWith(QStringLiteral("速率："))) << t.status.toStdString();
    EXPECT_TRUE(t.firmware.startsWith(QStringLiteral("固件版本：2000.00"))) << t.firmware.toStdString();
    EXPECT_EQ(t.link, s.linkStatus());
}

TEST_F(Session, ShutDownClosesThePortOnce)
{
    ZySim::Machine &m = machine(1);
    TesterSession &s = makeSession();
    connectTo(m);
    s.shutdown();
    EXPECT_TRUE(s.isShutDown());
    EXPECT_FALSE(s.isPortOpen());
    EXPECT_EQ(m.controller->openHandles(), 0);
    // A second shutdown must do no harm, and a later linkCnc must stay without effect although the
    // controller is still plugged in.
    s.shutdown();
    s.linkCnc();  // nothing left to drive
    EXPECT_FALSE(s.isPortOpen());
}

} // namespace

namespace {

// The tester run without a machine gets the machines ZyCNC plugs: Bk_TESTER installs the simulated
// backend from the environment before its session. The firmware reads as in ZyCNC, and a jog
// moves the machine.
TEST(TesterOwnSimulatedMachine, ReadsTheFirmwareOfZyCncsAndMovesOnAJog)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ZyCNCLib::setProgramFolder(folder.path().toStdString());
    ZyCNCLib::setDriverTimeScale(0.01);
    ::setenv(ZyCNCLib::CNC_SIMULATOR_ENV, "1", 1);
    ::setenv(ZyCNCLib::CNC_SIMULATOR_SPEED_ENV, "100", 1);
    // Reads the environment, so both variables have to be set before this call.
    ASSERT_TRUE(ZySim::installSimulatedBackendFromEnvironment()); // as Bk_TESTER's main does
    {
        TesterSession s(QDir(folder.path()).filePath(QStringLiteral("ProbeResult.txt")));
        s.linkCnc();
        ASSERT_TRUE(s.isPortOpen());
        // The firmware text arrives some time after the port opens, so the status is asked for
        // repeatedly until it shows.
        ASSERT_TRUE(spinUntil([&] { return s.refreshStatus(0).firmware.startsWith(QStringLiteral("固件版本：2000.00")); }))
            << s.refreshStatus(0).firmware.toStdString();
        ASSERT_TRUE(s.jog('X', 1, QStringLiteral("1000"), QStringLiteral("5")));
        EXPECT_TRUE(spinUntil([&] { return s.refreshStatus(0).position.contains(QStringLiteral("机器   5.000")); }))
            << s.refreshStatus(0).position.toStdString();
        // The session is shut down and destroyed inside this block, before the environment, time
        // scale and program folder it ran with are put back for later tests.
        s.shutdown();
    }
    ::unsetenv(ZyCNCLib::CNC_SIMULATOR_SPEED_ENV);
    ::unsetenv(ZyCNCLib::CNC_SIMULATOR_ENV);
    ZyCNCLib::setDriverTimeScale(1.0);
    ZyCNCLib::setProgramFolder(std::string());
}

} // namespace
