/*
 * Tests the life of a driver connection against simulated controllers: opening, parameter
 * exchange, callbacks, closing, hot-plug and reset. A typical test plugs a machine into the
 * fixture's bus, opens a driver on it, then compares the lines the controller received and the
 * calls a recorder collected. Callbacks arrive on the driver's own threads, so tests wait for a
 * condition with waitUntil and copy recorder members under the recorder's mutex. Machines and
 * recorders must outlive the open ports that use them, which fixes the order of the teardown.
 */
#include "Brannok.h"
#include "TestSupport.h"
#include "UsbLink.h"
#include "UsbSystem.h"
#include "ZySim/SimProtocol.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>

using namespace ZyCNCLib;
using namespace std::chrono_literals;
using TarnTest::waitUntil;

namespace {

// Stores what each callback delivers, under one mutex, for the test thread to look at later.
// Setting forbidden turns every further callback into a test failure, which is how tests prove
// that the calls have stopped.
class Recorder : public Tarn_IF {
public:
    void onMessage(const char* line, int length) override
    {
        check();
        std::lock_guard<std::mutex> lock(mutex);
        messages.emplace_back(line, std::size_t(length));
    }
    void onRuntime(_CNCRuntimeCoefs* r) override
    {
        check();
        std::lock_guard<std::mutex> lock(mutex);
        ++runtimes;
        last = *r;
        // Only the pointer was copied, not the text behind it, so it is cleared to keep tests from
        // reading it after the callback has returned.
        last.erMsg = nullptr;
    }
    void onError(CNCError code) override
    {
        check();
        std::lock_guard<std::mutex> lock(mutex);
        errors.push_back(code);
    }
    void onProbeResult(const CNCPrbResult*) override { check(); }
    void onConnectionChanged(bool connected) override
    {
        check();
        std::lock_guard<std::mutex> lock(mutex);
        connections.push_back(connected);
    }
    void onIoChanged(int io, bool state) override
    {
        check();
        std::lock_guard<std::mutex> lock(mutex);
        ios.emplace_back(io, state);
    }

    void check()
    {
        if (forbidden.load())
            ADD_FAILURE() << "callback after the port was closed";
    }
    // The member is passed by reference and copied only once the lock is held, so callers get a
    // consistent snapshot even while callbacks go on.
    template <class T>
    T get(const T& member)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return member;
    }

    std::atomic<bool> forbidden{false};
    std::mutex mutex;
    std::vector<std::string> messages;
    std::vector<int> errors;
    std::vector<bool> connections;
    std::vector<std::pair<int, bool>> ios;
    int runtimes = 0;
    _CNCRuntimeCoefs last;
};

}  // namespace

// Owns the machines, recorders and drivers of one test. The helpers return references to objects
// held by unique_ptr, so they stay valid when a vector grows.
class Connection : public TarnTest::DriverTest {
protected:
    void SetUp() override
    {
        DriverTest::SetUp();
        // Driver waits run at a tenth of their length, so 6 s takes about 600 ms. Tests that
        // depend on real or even shorter times set their own scale after this.
        ZyCNCLib::setDriverTimeScale(0.1);
    }
    void TearDown() override
    {
        // The sink goes first, so that no hot-plug event can reopen a port while the ports are
        // being closed.
        ListenPortSet(nullptr);
        for (auto& c : drivers)
            c->closePort();
        drivers.clear();
        machines.clear();
        recorders.clear();
        DriverTest::TearDown();
    }

    ZySim::Machine& machine(unsigned n)
    {
        machines.push_back(ZySim::makeMachine(ZySim::Controller::makeSerial(n)));
        // A report every 10 ms lets tests wait for several reports without becoming slow.
        machines.back()->protocol->setReportInterval(10ms);
        bus.plug(machines.back()->controller);
        return *machines.back();
    }

    Brannok& driver(Tarn_IF* callback = nullptr)
    {
        drivers.push_back(std::make_unique<Brannok>());
        if (callback)
            drivers.back()->setCallBack(callback);
        return *drivers.back();
    }

    static std::vector<std::string> program(const ZySim::Machine& m) { return m.controller->lines(ZySim::kEpProgram); }

    std::vector<std::unique_ptr<ZySim::Machine>> machines;
    // Callbacks outlive the drivers: the fixture closes the ports first.
    Recorder& recorder()
    {
        recorders.push_back(std::make_unique<Recorder>());
        return *recorders.back();
    }

    std::vector<std::unique_ptr<Recorder>> recorders;
    std::vector<std::unique_ptr<Brannok>> drivers;
};

TEST_F(Connection, OpenResults)
{
    Brannok& cnc = driver();
    // Nothing is plugged in yet, so opening the first controller and opening by serial both give
    // -1.
    EXPECT_EQ(cnc.openPort(nullptr, nullptr), -1);
    EXPECT_EQ(cnc.openPort(ZySim::Controller::makeSerial(1).c_str(), nullptr), -1);
    auto& m = machine(1);
    char id[33];
    // The buffer holds no zero beforehand, so the comparison below only succeeds if openPort wrote
    // the serial and its terminator.
    std::memset(id, 'x', sizeof id);
    EXPECT_EQ(cnc.openPort(nullptr, id), 1);
    EXPECT_EQ(std::string(id), m.controller->identity().serial);
    EXPECT_TRUE(cnc.isPortOpen());

    const std::string logPath = folder.path() + "/Temp/Operation_" + m.controller->identity().serial + ".log";
    const auto before = TarnTest::logTexts(logPath);
    // A second open of an open port is refused with -4. It adds exactly one log line, the call
    // itself, and leaves the working state alone.
    EXPECT_EQ(cnc.openPort(nullptr, nullptr), -4);
    auto after = TarnTest::logTexts(logPath);
    ASSERT_EQ(after.size(), before.size() + 1);
    EXPECT_EQ(after.back(), "调用连接CNC端口操作");
    EXPECT_EQ(cnc.workingState(), CNC_FREE_RUN);
}

// Starts with an operation log of 25,000,000 bytes and expects the open to cut it to 20,000,000.
// The lines logged during the open follow the kept part, so the size ends slightly above that
// limit.
TEST_F(Connection, OpeningTrimsTheLogsAndWritesThemBesideTheProgram)
{
    auto& m = machine(1);
    const std::string serial = m.controller->identity().serial;
    std::filesystem::create_directories(folder.path() + "/Temp");
    const std::string opLog = folder.path() + "/Temp/Operation_" + serial + ".log";
    {
        std::ofstream out(opLog, std::ios::binary);
        out << std::string(25000000, 'o');
    }
    Brannok& cnc = driver();
    ASSERT_EQ(cnc.openPort(serial.c_str(), nullptr), 1);
    const auto size = std::filesystem::file_size(opLog);
    EXPECT_GT(size, 20000000u);
    EXPECT_LT(size, 20100000u);
    // All the kept bytes must still be the old filler, which shows that new entries were added
    // behind them and not written over them.
    EXPECT_EQ(TarnTest::readFile(opLog).substr(0, 20000000), std::string(20000000, 'o'));
    cnc.closePort();
    const auto texts = TarnTest::logTexts(opLog);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "CNC端口连接成功"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "刷新数据完成"), texts.end());
    EXPECT_EQ(texts.back(), "CNC端口关闭");
    const std::string received = TarnTest::readFile(folder.path() + "/Temp/Receive_" + serial + ".log");
    EXPECT_NE(received.find(":  {\"r\":{\"rev1\":11.000},\"f\":[1,0,8]}\n"), std::string::npos);
}

// Gives the controller values that differ from the defaults, opens the port, and compares the
// complete list of requests with one built from the driver's own table. Afterwards it checks that
// the answers ended up in both the machine parameters and the runtime data.
TEST_F(Connection, TheParameterReadAsksEveryRowInTableOrder)
{
    setDriverTimeScale(1.0);  // no resend can interfere with the exact order
    auto& m = machine(1);
    m.protocol->setValue("rev1", "12.500");
    m.protocol->setValue("tlcaz", "-50.000");
    m.protocol->setValue("xjd", "0.050");
    m.protocol->setValue("fv", "2000.000");
    m.protocol->setValue("tllst", "3");
    m.protocol->setValue("g54z", "-2.000");
    Brannok& cnc = driver();
    ASSERT_EQ(cnc.openPort(nullptr, nullptr), 1);

    // The last character of the set-up constant is left off, because the transcript holds the line
    // without it.
    std::vector<std::string> expected = {std::string(Brannok::kStatusSetup, std::strlen(Brannok::kStatusSetup) - 1),
                                         "{\"rx\":n}", "{\"qr\":n}"};
    // Adds one request for each table row of a group, in row order, so the expected order within a
    // group follows the table and only the order of the groups is written out here.
    auto groupGets = [&](const char* g) {
        for (std::size_t i = 0; i < cnc.table().size(); ++i)
            if (cnc.table().row(i).group == g)
                expected.push_back("{\"" + cnc.table().row(i).fullKey + "\":n}");
    };
    for (const char* g : {"rev", "tl", "g54", "spd", "ss"})
        groupGets(g);
    expected.push_back("{\"fv\":n}");
    for (const char* g : {"ut", "upd", "x", "y", "z", "a", "b"})
        groupGets(g);
    expected.push_back("{\"ja\":n}");
    // Three lines come before the parameter read. The other 98 are 96 rows from the groups plus
    // the single requests for fv and ja.
    ASSERT_EQ(expected.size(), 3u + 98u);
    EXPECT_EQ(expected[3], "{\"rev1\":n}");
    EXPECT_EQ(program(m), expected);
    EXPECT_EQ(m.controller->lines(ZySim::kEpImmediate), std::vector<std::string>{"!%"});

    _CNCMachineParams out;
    ASSERT_TRUE(cnc.readMachineData(&out));
    EXPECT_EQ(out.SpindleDiameter, 12.5);
    EXPECT_EQ(out.CutterAlignerAbsZ, -50.0);
    EXPECT_EQ(out.JunctionDec, 0.05);
    EXPECT_EQ(out.g54.z, -2.0);
    _CNCRuntimeCoefs r;
    cnc.getRuntimeCoefs(&r);
    EXPECT_EQ(r.fv, 2000.0);
    EXPECT_EQ(r.currentTool, 3);
    EXPECT_EQ(r.g54.z, -2.0);
    EXPECT_EQ(r.workingStatus, CNC_FREE_RUN);
}

// Writes a parameter set in which a few fields differ from their defaults, then checks the number
// format and order of the lines: 10.25 goes out as 10.250, while the whole number 7 goes out
// without decimals.
TEST_F(Connection, TheParameterWriteSetsEveryRowInTableOrder)
{
    setDriverTimeScale(1.0);
    auto& m = machine(1);
    Brannok& cnc = driver();
    ASSERT_EQ(cnc.openPort(nullptr, nullptr), 1);
    // Drops the lines of the open, so that the transcript holds only what the write sends.
    m.controller->clearTranscript();
    _CNCMachineParams p;
    p.SpindleDiameter = 10.25;
    p.FastToolChangeFeed = 2.5;
    p.JunctionDec = 0.04;
    p.JunctionAccel = 5.0;  // read, never written
    p.ReservedCutterNo = 7;
    ASSERT_TRUE(cnc.writeMachineData(&p));
    const auto lines = program(m);
    ASSERT_EQ(lines.size(), 89u);
    EXPECT_EQ(lines.front(), "{\"rev1\":10.250}");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "{\"tlcv1\":2.500}"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "{\"rev16\":7}"), lines.end());
    // The three x values must follow one another directly. The first two keep their defaults and
    // the third is the changed JunctionDec, so unchanged fields are written as well.
    auto xvm = std::find(lines.begin(), lines.end(), "{\"xvm\":3000.000}");
    ASSERT_NE(xvm, lines.end());
    EXPECT_EQ(*(xvm + 1), "{\"xacc\":1000.000}");
    EXPECT_EQ(*(xvm + 2), "{\"xjd\":0.040}");
    EXPECT_EQ(lines.back(), "{\"bacc\":1000.000}");
    // The changed JunctionAccel must not produce a line with the key ja.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("\"ja\"") != std::string::npos; }), 0);
    EXPECT_EQ(m.protocol->value("rev1"), std::string("10.250"));
    EXPECT_EQ(m.controller->lines(ZySim::kEpImmediate), std::vector<std::string>{"!%"});
}

// Loses the first four replies. The fourth belongs to rev1, so rev1 has to be asked twice; rev2
// asked just once shows that the read then went on normally, and the late value 13 still arrives.
TEST_F(Connection, ADroppedReplyIsAskedForAgain)
{
    setDriverTimeScale(1.0);
    auto& m = machine(1);
    m.protocol->dropReplies(4);  // the answers to the set-up line, rx, qr and the first request (rev1)
    m.protocol->setValue("rev1", "13.000");
    Brannok& cnc = driver();
    ASSERT_EQ(cnc.openPort(nullptr, nullptr), 1);
    const auto lines = program(m);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "{\"rev1\":n}"), 2);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "{\"rev2\":n}"), 1);
    _CNCMachineParams out;
    ASSERT_TRUE(cnc.readMachineData(&out));
    EXPECT_EQ(out.SpindleDiameter, 13.0);
}

// The controller takes every line but answers none. The open still succeeds, while the parameter
// read gives up, reports a read error and leaves the driver in its initialising state.
TEST_F(Connection, ASilentControllerFailsTheReadAfterTheLastResend)
{
    setDriverTimeScale(0.05);
    auto& m = machine(1);
    m.protocol->setSilent(true);
    Recorder& rec = recorder();
    Brannok& cnc = driver(&rec);
    ASSERT_EQ(cnc.openPort(nullptr, nullptr), 1);  // a failed read does not fail the open
    const auto lines = program(m);
    // Four requests are the first one and three resends.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "{\"rev1\":n}"), 4);
    EXPECT_EQ(lines.back(), "{\"rev1\":n}");  // nothing asked after it
    EXPECT_EQ(rec.get(rec.errors), std::vector<int>{CNC_SYS_ERR_READ_COEF});
    EXPECT_EQ(cnc.workingState(), CNC_Initializing);
    EXPECT_EQ(cnc.exchangeState(), -1);
    EXPECT_FALSE(cnc.readMachineData(nullptr));
}

// A handler that keeps the receive thread in its first message until it is let go.
class HoldingRecorder : public Recorder {
public:
    void onMessage(const char* line, int length) override
    {
        std::unique_lock<std::mutex> lock(holdMutex);
        // held becomes true only after the first wait has ended, so the first message stays here
        // until letGo is set; later messages pass at once.
        released.wait(lock, [&] { return held || letGo; });
        held = true;
        // Released before the base class takes its own mutex, so the two are never held together.
        lock.unlock();
        Recorder::onMessage(line, length);
    }
    void letGoNow()
    {
        std::lock_guard<std::mutex> lock(holdMutex);
        letGo = true;
        released.notify_all();
    }
    std::mutex holdMutex;
    std::condition_variable released;
    bool held = false;
    bool letGo = false;
};

// A reply that reached the link while the request was still waiting is an answer, however late
// the receive thread gets to it: the handler keeps that thread past the last resend. Also with
// more than the link's reads bring at once still ahead of the reply at the controller (reports
// it made while the receive thread was behind).
class LateReply : public Connection, public ::testing::WithParamInterface<std::size_t>
{
};

TEST_P(LateReply, ArrivedInTimeAnswersAfterTheLastResend)
{
    auto& m = machine(1);
    std::string backlog;
    // A backlog line is 18 bytes long. For a parameter of 8192 the loop stops after 456 lines, at
    // 8208 bytes; for 0 it adds nothing and the reply has no queue ahead of it.
    while (backlog.size() < GetParam())
        backlog += "{\"sr\":{\"stat\":1}}\n";
    if (!backlog.empty())
        m.controller->sendToHost(backlog);
    // Made here because recorder() creates the plain type. Keeping it in the fixture's list lets
    // it outlive the driver that calls it.
    recorders.push_back(std::make_unique<HoldingRecorder>());
    auto& rec = static_cast<HoldingRecorder&>(*recorders.back());
    Brannok& cnc = driver(&rec);
    const auto requests = [&] {
        const auto lines = program(m);
        return std::count(lines.begin(), lines.end(), "{\"rev1\":n}");
    };
    // openPort blocks this thread while it reads the parameters, so the handler has to be let go
    // from another one.
    std::thread lettingGo([&] {
        // Four requests for rev1 mean that the last resend has gone out while the receive thread
        // is still held in its first message.
        waitUntil([&] { return requests() == 4; });
        // Without the catch-up the read gives up at once; with it, it waits for the thread.
        waitUntil([&] { return !rec.get(rec.errors).empty(); }, 1s);
        rec.letGoNow();
    });
    const int opened = cnc.openPort(nullptr, nullptr);
    // Joined before the assertion, since ASSERT_EQ returns on failure and destroying a joinable
    // thread would end the process.
    lettingGo.join();
    ASSERT_EQ(opened, 1);
    EXPECT_EQ(requests(), 4);
    EXPECT_EQ(rec.get(rec.errors), std::vector<int>{});
    EXPECT_EQ(cnc.workingState(), CNC_FREE_RUN);
    EXPECT_EQ(cnc.exchangeState(), 0);
}

INSTANTIATE_TEST_SUITE_P(Backlog, LateReply, ::testing::Values(std::size_t(0), 8 * UsbLink::kRingSize),
                         [](const auto& info) { return info.param == 0 ? std::string("none") : std::string("eight_rings"); });

// In the working state both the read and the write must return false without sending a single
// program line, which the empty transcript proves.
TEST_F(Connection, ReadIsRefusedWhileAJobRuns)
{
    auto& m = machine(1);
    Brannok& cnc = driver();
    ASSERT_EQ(cnc.openPort(nullptr, nullptr), 1);
    m.controller->clearTranscript();
    cnc.setWorkingState(CNC_WORKING);
    _CNCMachineParams out;
    EXPECT_FALSE(cnc.readMachineData(&out));
    EXPECT_FALSE(cnc.writeMachineData(&out));
    EXPECT_TRUE(program(m).empty());
    cnc.setWorkingState(CNC_FREE_RUN);
}

// Writes a 32-byte id, checks how two of its parts are stored at the controller, then reads it
// back and compares all bytes.
TEST_F(Connection, MachineIdRoundTrip)
{
    auto& m = machine(1);
    Brannok& cnc = driver();
    ASSERT_EQ(cnc.openPort(nullptr, nullptr), 1);
    char id[32];
    // Fills the id with 0xA0 to 0xBF. Each part is four bytes, lowest first: bytes 0 to 3 are a0
    // a1 a2 a3 and become 0xa3a2a1a0 in mid1.
    for (int i = 0; i < 32; ++i)
        id[i] = char(0xA0 + i);
    // Bytes 8 to 11 become 2b 1a 00 00, which gives 0x1a2b in mid3. The leading zeros are not
    // sent, and the read has to restore them.
    id[8] = 0x2b;
    id[9] = 0x1a;
    id[10] = 0;
    id[11] = 0;
    ASSERT_TRUE(cnc.writeMachineId(id));
    EXPECT_EQ(m.protocol->value("mid3"), std::string("0x1a2b"));
    EXPECT_EQ(m.protocol->value("mid1"), std::string("0xa3a2a1a0"));
    char back[32] = {};
    ASSERT_TRUE(cnc.readMachineId(back));
    EXPECT_EQ(std::memcmp(back, id, 32), 0);
}

// A tlcaz of -0.5 is enough to have other values replaced too: rev1 falls back from 99 to 11 and
// g54x from 5 to 0, though neither belongs to the tool change.
TEST_F(Connection, ImplausibleToolChangeValuesBringBackTheDefaults)
{
    auto& m = machine(1);
    m.protocol->setValue("tlcaz", "-0.500");
    m.protocol->setValue("g54x", "5.000");
    m.protocol->setValue("rev1", "99.000");
    Brannok& cnc = driver();
    ASSERT_EQ(cnc.openPort(nullptr, nullptr), 1);
    _CNCMachineParams out;
    ASSERT_TRUE(cnc.readMachineData(&out));
    EXPECT_EQ(out.CutterAlignerAbsZ, -53.965);
    EXPECT_EQ(out.SpindleDiameter, 11.0);
    EXPECT_EQ(out.g54.x, 0.0);
}

// Sends repeated, unbalanced and plain lines and follows each to its destination: the message
// callback, the error callback, the runtime data or the log.
TEST_F(Connection, MessagesAndControllerErrorsReachTheCallback)
{
    auto& m = machine(1);
    Recorder& rec = recorder();
    Brannok& cnc = driver(&rec);
    ASSERT_EQ(cnc.openPort(nullptr, nullptr), 1);
    m.protocol->raiseError(213, "spindle");
    m.protocol->raiseError(213, "spindle");
    m.controller->sendLine("{\"er\":{\"st\":201}");  // unbalanced: passed on, not stored
    m.protocol->raiseError(201, "limit");
    m.controller->sendLine("plain text");
    // This line was sent last, so once it has arrived the earlier ones have been through the
    // receive thread too.
    ASSERT_TRUE(waitUntil([&] {
        auto msgs = rec.get(rec.messages);  // status reports keep coming behind it
        return std::find(msgs.begin(), msgs.end(), "plain text") != msgs.end();
    }));
    // The repeated 213 gives one error call although both of its messages are passed on. Error 201
    // makes no error call here, but it is kept in the runtime data and logged.
    EXPECT_EQ(rec.get(rec.errors), std::vector<int>{213});
    auto msgs = rec.get(rec.messages);
    EXPECT_EQ(std::count(msgs.begin(), msgs.end(), "{\"er\":{\"st\":213,\"msg\":\"spindle\"}}"), 2);
    _CNCRuntimeCoefs r;
    char text[CNC_RUNTIME_MSG_SIZE];
    // The caller provides the buffer for the error text, and getRuntimeCoefs fills it.
    r.erMsg = text;
    cnc.getRuntimeCoefs(&r);
    EXPECT_EQ(r.erSt, 201);
    EXPECT_STREQ(text, "limit");
    const auto log = TarnTest::logTexts(folder.path() + "/Temp/Operation_" + m.controller->identity().serial + ".log");
    EXPECT_NE(std::find(log.begin(), log.end(), "发生错误号:201"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "错误号报告成功"), log.end());
}

// Raises every reportable code below 300 twice in a row. Comparing the whole list proves that each
// came once and in the order raised.
TEST_F(Connection, EveryControllerCodeOfTheTableIsReportedOnce)
{
    auto& m = machine(1);
    Recorder& rec = recorder();
    Brannok& cnc = driver(&rec);
    ASSERT_EQ(cnc.openPort(nullptr, nullptr), 1);
    std::vector<int> codes;
    for (int code = 1; code < 300; ++code)
        if (isReportedCNCError(code)) {
            codes.push_back(code);
            m.protocol->raiseError(code, "e");
            m.protocol->raiseError(code, "e");  // the same code again is no new error
        }
    ASSERT_EQ(codes.size(), 42u);
    ASSERT_TRUE(waitUntil([&] { return rec.get(rec.errors).size() >= codes.size(); }));
    EXPECT_EQ(rec.get(rec.errors), codes);
}

// With machine z at -5 and a g54 z offset of -2, the work position is -5 - (-2) = -3. Taking off
// the tool length of 10 as well gives the -13 in the runtime data.
TEST_F(Connection, PositionsFollowTheStatusReports)
{
    auto& m = machine(1);
    m.protocol->setValue("rev18", "10.000");  // the tool length
    m.protocol->setValue("g54z", "-2.000");
    m.protocol->setMachinePosition(1, 2, -5, 0, 90);
    Brannok& cnc = driver();
    ASSERT_EQ(cnc.openPort(nullptr, nullptr), 1);
    ASSERT_TRUE(waitUntil([&] {
        _CNCPOS p;
        cnc.getMachinePosition(&p);
        return p.z == -5.0;
    }));
    _CNCPOS work;
    cnc.getWorkPosition(&work);
    EXPECT_EQ(work.z, -3.0);
    EXPECT_EQ(work.b, 90.0);
    _CNCRuntimeCoefs r;
    cnc.getRuntimeCoefs(&r);
    EXPECT_EQ(r.pos.z, -13.0);
}

TEST_F(Connection, TwoMachinesEachGetTheirOwnRuntimeReports)
{
    auto& a = machine(1);
    auto& b = machine(2);
    a.protocol->setMachinePosition(1, 0, 0, 0, 0);
    b.protocol->setMachinePosition(2, 0, 0, 0, 0);
    Recorder& ra = recorder();
    Recorder& rb = recorder();
    Brannok& ca = driver(&ra);
    Brannok& cb = driver(&rb);
    ASSERT_EQ(ca.openPort(a.controller->identity().serial.c_str(), nullptr), 1);
    ASSERT_EQ(cb.openPort(b.controller->identity().serial.c_str(), nullptr), 1);
    // A report taken just before the parameter read ended may still arrive after openPort returned.
    ASSERT_TRUE(waitUntil([&] {
        // Both recorders are locked together, so the two last reports are judged at the same
        // moment. A callback takes only its own recorder's mutex.
        std::lock_guard<std::mutex> la(ra.mutex), lb(rb.mutex);
        return ra.runtimes > 2 && rb.runtimes > 2 && ra.last.mpo.x == 1.0 && rb.last.mpo.x == 2.0 &&
               ra.last.workingStatus == CNC_FREE_RUN && rb.last.workingStatus == CNC_FREE_RUN;
    }));
    // Inputs are reported per machine too.
    EXPECT_FALSE(ra.get(ra.ios).empty());
    EXPECT_FALSE(rb.get(rb.ios).empty());
}

TEST_F(Connection, DuringAJobTheReportedLineNeverGoesBack)
{
    auto& m = machine(1);
    Recorder& rec = recorder();
    Brannok& cnc = driver(&rec);
    ASSERT_EQ(cnc.openPort(nullptr, nullptr), 1);
    cnc.setWorkingState(CNC_WORKING);
    m.protocol->setProgramLine(20, 22);
    // Both reported before they are asserted to stay.
    ASSERT_TRUE(waitUntil([&] {
        const _CNCRuntimeCoefs last = rec.get(rec.last);
        return last.line == 20 && last.n == 22;
    }));
    m.protocol->setProgramLine(10, 12);
    ASSERT_TRUE(waitUntil([&] {
        _CNCRuntimeCoefs r;
        cnc.getRuntimeCoefs(&r);
        return r.line == 10;
    }));
    // Waiting for more than two further reports makes sure that the values checked next were
    // delivered after the controller had gone back.
    const int seen = rec.get(rec.runtimes);
    ASSERT_TRUE(waitUntil([&] { return rec.get(rec.runtimes) > seen + 2; }));
    EXPECT_EQ(rec.get(rec.last).line, 20);
    EXPECT_EQ(rec.get(rec.last).n, 22);
    cnc.setWorkingState(CNC_FREE_RUN);
    ASSERT_TRUE(waitUntil([&] { return rec.get(rec.last).line == 10; }));
}

// A second thread keeps sending lines while the port closes, so that callbacks are likely to be
// under way at that moment. None may begin once closePort has returned.
TEST_F(Connection, AfterClosePortTheCallbackIsNeverCalled)
{
    auto& m = machine(1);
    Recorder& rec = recorder();
    Brannok& cnc = driver(&rec);
    ASSERT_EQ(cnc.openPort(nullptr, nullptr), 1);
    ASSERT_TRUE(waitUntil([&] { return rec.get(rec.runtimes) > 3; }));
    std::atomic<bool> stop{false};
    std::thread chatter([&] {
        while (!stop) {
            m.controller->sendLine("{\"sr\":{\"line\":1}}");
            std::this_thread::yield();
        }
    });
    EXPECT_GE(cnc.closePort(), 0);
    // Set only after closePort has returned: calls made during the close are allowed, later ones
    // fail the test. The sleep below gives a late call time to show up while lines are still being
    // sent.
    rec.forbidden = true;
    EXPECT_EQ(rec.get(rec.connections), std::vector<bool>{false});
    std::this_thread::sleep_for(30ms);
    stop = true;
    chatter.join();
    EXPECT_FALSE(cnc.isPortOpen());
    EXPECT_EQ(m.controller->openHandles(), 0);
    EXPECT_EQ(m.controller->misuseCount(), 0);
    EXPECT_EQ(cnc.closePort(), 0);  // nothing left to close
}

// The port stays open and reports continue, but no call may start after setCallBack has returned.
// At one report every 10 ms, the sleep covers about three of them.
TEST_F(Connection, ANullCallbackStopsTheCallsAtOnce)
{
    machine(1);
    Recorder& rec = recorder();
    Brannok& cnc = driver(&rec);
    ASSERT_EQ(cnc.openPort(nullptr, nullptr), 1);
    ASSERT_TRUE(waitUntil([&] { return rec.get(rec.runtimes) > 1; }));
    cnc.setCallBack(nullptr);
    rec.forbidden = true;
    std::this_thread::sleep_for(30ms);
    cnc.closePort();
}

// Closes two ports from two threads at once, which would hang if the closes waited for each other.
TEST_F(Connection, TwoObjectsClosingAtOnceBothClose)
{
    machine(1);
    machine(2);
    Brannok& a = driver();
    Brannok& b = driver();
    ASSERT_EQ(a.openPort(ZySim::Controller::makeSerial(1).c_str(), nullptr), 1);
    ASSERT_EQ(b.openPort(ZySim::Controller::makeSerial(2).c_str(), nullptr), 1);
    std::thread t([&] { a.closePort(); });
    b.closePort();
    t.join();
    EXPECT_FALSE(a.isPortOpen());
    EXPECT_FALSE(b.isPortOpen());
}

TEST_F(Connection, DoorAndAirAreReportedThroughTheStatusThread)
{
    setDriverTimeScale(0.01);  // the 6 s air protect time passes in about 60 ms
    auto& m = machine(1);
    Recorder& rec = recorder();
    Brannok& cnc = driver(&rec);
    ASSERT_EQ(cnc.openPort(nullptr, nullptr), 1);
    using IO = std::pair<int, bool>;
    auto has = [&](IO io) {
        auto ios = rec.get(rec.ios);
        return std::find(ios.begin(), ios.end(), io) != ios.end();
    };
    // All three inputs must first be reported as true, so that the changes to false below are real
    // changes.
    ASSERT_TRUE(waitUntil([&] { return has({0, true}) && has({1, true}) && has({2, true}); }));
    m.protocol->setInput(2, 0);
    m.protocol->setInput(1, 0);
    ASSERT_TRUE(waitUntil([&] { return has({0, false}) && has({1, false}); }));
    auto ios = rec.get(rec.ios);
    // Both inputs drop almost together, but air is reported only after its protect time, so entry
    // 0 has to come before entry 1.
    EXPECT_LT(std::find(ios.begin(), ios.end(), IO{0, false}), std::find(ios.begin(), ios.end(), IO{1, false}));
    cnc.setAirPressureCheck(0);  // with the check off the air counts as sufficient
    ASSERT_TRUE(waitUntil([&] {
        auto now = rec.get(rec.ios);
        return now.back() == IO{1, true};
    }));
}

// Calls onPortEvent directly, without a listener, and checks its results: 2 for an arrival while
// open, -1 for a removal that closes the port, 1 for a reconnection, and 0 when the event changes
// nothing.
TEST_F(Connection, RemovalClosesAndArrivalReconnects)
{
    auto& m = machine(1);
    Recorder& rec = recorder();
    Brannok& cnc = driver(&rec);
    ASSERT_EQ(cnc.openPort(nullptr, nullptr), 1);
    CNCDeviceBroadcast h;
    makeDeviceBroadcast(h, CNC_USB_VENDOR, CNC_USB_PRODUCT, m.controller->identity().serial, "sim");
    EXPECT_EQ(cnc.onPortEvent(CNC_DEVICE_ARRIVAL, &h), 2);

    bus.unplug(m.controller);
    EXPECT_EQ(cnc.onPortEvent(CNC_DEVICE_REMOVE_COMPLETE, &h), -1);
    EXPECT_FALSE(cnc.isPortOpen());
    EXPECT_EQ(rec.get(rec.connections), std::vector<bool>{false});
    EXPECT_EQ(cnc.onPortEvent(CNC_DEVICE_REMOVE_COMPLETE, &h), 0);

    CNCDeviceBroadcast other;
    makeDeviceBroadcast(other, CNC_USB_VENDOR, CNC_USB_PRODUCT, ZySim::Controller::makeSerial(7), "sim");
    // The driver waits for the serial it had open, so the arrival of another controller must not
    // open the port.
    EXPECT_EQ(cnc.onPortEvent(CNC_DEVICE_ARRIVAL, &other), 0);
    bus.plug(m.controller);
    EXPECT_EQ(cnc.onPortEvent(CNC_DEVICE_ARRIVAL, &h), 1);
    EXPECT_TRUE(cnc.isPortOpen());
    EXPECT_EQ(cnc.onPortEvent(0x8001, &h), 0);
}

TEST_F(Connection, HotPlugDrivesTheReconnection)
{
    // Passes the monitor's events to the driver and keeps the results. The list has no lock,
    // because the test reads it only after ListenPortSet(nullptr) has ended the monitor thread
    // that writes it.
    class Forward : public PortEventSink {
    public:
        explicit Forward(Brannok& c) : cnc(c) {}
        void onDeviceChange(unsigned long long event, const CNCDeviceBroadcast* header) override
        {
            results.push_back(cnc.onPortEvent(event, header));
        }
        Brannok& cnc;
        std::vector<int> results;
    };
    auto& m = machine(1);
    Brannok& cnc = driver();
    ASSERT_EQ(cnc.openPort(nullptr, nullptr), 1);
    Forward sink(cnc);
    ASSERT_TRUE(ListenPortSet(&sink));
    bus.unplug(m.controller);
    ASSERT_TRUE(waitUntil([&] { return !cnc.isPortOpen(); }));
    bus.plug(m.controller);
    // The port is open before its parameters have been read, so the test also waits for the free
    // state.
    ASSERT_TRUE(waitUntil([&] { return cnc.isPortOpen() && cnc.workingState() == CNC_FREE_RUN; }));
    ListenPortSet(nullptr);
    EXPECT_EQ(sink.results, (std::vector<int>{-1, 1}));
}

// The reset must first stop the program with M30 on the program endpoint, then send the single
// byte 0x18 on the immediate one, and leave the port closed.
TEST_F(Connection, ResetSendsTheResetCharacterAndCloses)
{
    auto& m = machine(1);
    Brannok& cnc = driver();
    ASSERT_EQ(cnc.openPort(nullptr, nullptr), 1);
    EXPECT_TRUE(cnc.resetCnc());
    EXPECT_FALSE(cnc.isPortOpen());
    const auto imm = m.controller->lines(ZySim::kEpImmediate);
    ASSERT_GE(imm.size(), 2u);
    EXPECT_EQ(imm.back(), "\x18");
    EXPECT_EQ(m.protocol->resetsReceived(), 1);
    const auto prog = program(m);
    EXPECT_EQ(prog.back(), "M30");  // the stop before the reset
}

// Asks for two refreshes in quick succession. Both calls return true, but depending on timing rev2
// may be requested once or twice.
TEST_F(Connection, RefreshRunsOneReadAtATime)
{
    auto& m = machine(1);
    Brannok& cnc = driver();
    ASSERT_EQ(cnc.openPort(nullptr, nullptr), 1);
    m.controller->clearTranscript();
    m.protocol->setValue("rev2", "23.000");
    EXPECT_TRUE(cnc.refreshMachineData());
    EXPECT_TRUE(cnc.refreshMachineData());
    ASSERT_TRUE(waitUntil([&] { return cnc.exchangeState() == 0; }));
    // Closed before the lines are counted, so that no further request can be added to the
    // transcript.
    cnc.closePort();
    const auto lines = program(m);
    EXPECT_LE(std::count(lines.begin(), lines.end(), "{\"rev2\":n}"), 2);
    EXPECT_GE(std::count(lines.begin(), lines.end(), "{\"rev2\":n}"), 1);
}
