#pragma once
// Job pages under test: a temporary program folder, English texts, short driver waits and a
// simulated bus as the process's USB, with machines plugged in as a test needs them.
#include "SettingsTestSupport.h"
#include "jobpage/ZyCncEvents.h"
#include "jobpage/ZyRIRArid.h"
#include "jobpage/ZyRIRAridImple.h"
#include "jobpage/ZyWorkInfo.h"
#include <Tarn/CTarn.h>
#include <Tarn/DriverEnvironment.h>
#include <Tarn/UsbBackend.h>
#include <ZySim/SimBus.h>
#include <ZySim/SimProtocol.h>
#include <ZySimMotion/MachineTypes.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <cstring>
#include <functional>
#include <memory>

class JobPageTest : public SettingsTest
{
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        makeFolder("Temp");
        makeFolder("config/machines");
        makeFolder("config/HistoryData");
        makeFolder("ZyCamNC");
        ZyCNCLib::setProgramFolder(tmp.path().toStdString());
        ZyCNCLib::setDriverTimeScale(0.01);
        backend = ZyCNCLib::makeSimulatedBackend(bus);
        ZyCNCLib::setProcessUsbBackend(backend);
        registerCncEventTypes();
        ZyCNC::ZyWorkInfo::registerMetaType();
    }
    void TearDown() override
    {
        pages.clear();
        machines.clear();
        ZyCNCLib::setProcessUsbBackend(nullptr);
        ZyCNCLib::setDriverTimeScale(1.0);
        ZyCNCLib::setProgramFolder(std::string());
        SettingsTest::TearDown();
    }

    // A controller with its protocol on the bus; with motion it runs programs (100 times as fast).
    ZySim::Machine &plug(unsigned n, bool motion = false, double firmware = 2000.0,
                         const std::function<void(ZySim::MachineConfig &)> &configure = nullptr)
    {
        auto m = std::make_unique<ZySim::Machine>();
        m->controller = ZySim::Controller::make(ZySim::Controller::makeSerial(n));
        m->protocol = std::make_unique<ZySim::Protocol>(m->controller);
        if (motion) {
            ZySim::MachineConfig config = ZySim::MachineConfig::standard();
            config.firmwareVersion = firmware;
            if (configure)
                configure(config);
            m->protocol->attachMotion(config, 100.0);
        }
        bus.plug(m->controller);
        machines.push_back(std::move(m));
        return *machines.back();
    }

    static std::shared_ptr<ZyCNC::ZyMachineData> record(unsigned n, int id = 1, int axis = 4)
    {
        auto r = std::make_shared<ZyCNC::ZyMachineData>();
        r->ID = id;
        r->MID = QString::fromStdString(ZySim::Controller::makeSerial(n));
        r->Name = QStringLiteral("Machine %1").arg(n);
        r->Axis = axis;
        return r;
    }

    ZyCNC::ZyRIRArid *makePage(std::shared_ptr<ZyCNC::ZyMachineData> r)
    {
        pages.push_back(std::make_unique<ZyCNC::ZyRIRArid>(std::move(r)));
        return pages.back().get();
    }

    static ZyCNC::ZyRIRArid::Imple *imple(ZyCNC::ZyRIRArid *page) { return page->implementation(); }

    // Runs the event loop until pred holds; false after a generous limit.
    static bool waitFor(const std::function<bool()> &pred, int limitMs = 20000)
    {
        QElapsedTimer clock;
        clock.start();
        while (!pred()) {
            if (clock.elapsed() > limitMs)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(1);
        }
        return true;
    }

    // The page has finished connecting: its workers are done and it is enabled again.
    static bool connected(ZyCNC::ZyRIRArid *page)
    {
        return waitFor([page] { return page->implementation()->busyCount == 0 && page->isEnabled(); });
    }

    // The hot-plug event the console forwards for a controller of the bus.
    static CNCDeviceBroadcast broadcast(unsigned n)
    {
        CNCDeviceBroadcast header;
        header.deviceType = CNC_DEVICE_TYPE_INTERFACE;
        const std::string path = "usb#VID_4670&PID_4359#" + ZySim::Controller::makeSerial(n) + "#1-" +
                                 std::to_string(n);
        std::strncpy(header.devicePath, path.c_str(), sizeof header.devicePath - 1);
        return header;
    }

    ZySim::Bus bus;
    std::shared_ptr<ZyCNCLib::UsbBackend> backend;
    std::vector<std::unique_ptr<ZySim::Machine>> machines;
    std::vector<std::unique_ptr<ZyCNC::ZyRIRArid>> pages;
};
