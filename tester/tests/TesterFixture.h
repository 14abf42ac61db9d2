#pragma once
// A tester session on simulated controllers: the process's USB is a simulated bus, the driver's
// waits are short, the program folder is temporary, and machines are plugged in as a test needs.

#include "TesterSession.h"

#include "Tarn/DriverEnvironment.h"
#include "Tarn/UsbBackend.h"
#include "ZySim/SimBus.h"
#include "ZySim/SimProtocol.h"
#include "ZySimMotion/SimMachine.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace testerTest {

// Runs the event loop until pred holds; false after a generous limit.
inline bool spinUntil(const std::function<bool()> &pred, int limitMs = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

inline void spinFor(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

class SimulatedTester : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        ZyCNCLib::setProgramFolder(folder.path().toStdString());
        ZyCNCLib::setDriverTimeScale(0.01);
        backend = ZyCNCLib::makeSimulatedBackend(bus);
        ZyCNCLib::setProcessUsbBackend(backend);
    }
    void TearDown() override
    {
        session.reset();
        machines.clear();
        ZyCNCLib::setProcessUsbBackend(nullptr);
        ZyCNCLib::setDriverTimeScale(1.0);
        ZyCNCLib::setProgramFolder(std::string());
    }

    // A controller; with motion, G-code runs on a simulated machine 100 times as fast as real time.
    ZySim::Machine &machine(unsigned n, bool motion = true, bool plugged = true)
    {
        machines.push_back(ZySim::makeMachine(ZySim::Controller::makeSerial(n)));
        ZySim::Machine &m = *machines.back();
        if (motion)
            m.protocol->attachMotion(ZySim::MachineConfig::standard(), 100.0);
        else
            m.protocol->setReportInterval(std::chrono::milliseconds(5));
        if (plugged)
            bus.plug(m.controller);
        return m;
    }
    tester::TesterSession &makeSession()
    {
        session = std::make_unique<tester::TesterSession>(probeFile());
        return *session;
    }
    QString probeFile() const { return QDir(folder.path()).filePath(QStringLiteral("ProbeResult.txt")); }
    static QString serial(const ZySim::Machine &m) { return QString::fromStdString(m.controller->identity().serial); }
    // Connected and ready for commands, with an empty transcript.
    void connectTo(ZySim::Machine &m)
    {
        session->linkCnc();
        ASSERT_TRUE(session->isPortOpen());
        ASSERT_TRUE(spinUntil([&] { return session->runtimeReports() > 0 && session->runtime().workingStatus == 0; }));
        m.controller->clearTranscript();
    }
    static std::vector<std::string> program(const ZySim::Machine &m) { return m.controller->lines(ZySim::kEpProgram); }

    QTemporaryDir folder;
    ZySim::Bus bus;
    std::shared_ptr<ZyCNCLib::UsbBackend> backend;
    std::vector<std::unique_ptr<ZySim::Machine>> machines;
    std::unique_ptr<tester::TesterSession> session;
};

} // namespace testerTest
