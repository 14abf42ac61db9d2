#include "SimulatedMachines.h"

#include "ZySim/SimBootLoader.h"
#include "ZySim/SimBus.h"
#include "ZySim/SimFirmwareUpdate.h"
#include "ZySim/SimProtocol.h"
#include "ZySimMotion/MachineTypes.h"
#include "firmware/ZyFirmwareImage.h"
#include "settings/ZyFirmwareWgt.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace ZyCNCApp {

static_assert(kDefaultSimulatorSpeed == ZySim::kStandardMachineSpeed, "the suite's programs plug the same machines");

SimulatorSettings simulatorSettingsFromEnvironment()
{
    SimulatorSettings s;
    const QByteArray count = qgetenv("ZYCNC_SIMULATOR");
    if (count.isEmpty() || count == "0")
        return s;
    bool ok = false;
    const int n = count.toInt(&ok);
    s.machines = ok && n >= 1 && n <= 16 ? n : 1;  // the driver's own reading of the variable
    const QByteArray speed = qgetenv("ZYCNC_SIM_SPEED");
    const double factor = speed.toDouble(&ok);
    if (ok && factor > 0)
        s.speed = factor;
    // A plain name only: the variable never points outside Temp/.
    const QString name = QString::fromLocal8Bit(qgetenv("ZYCNC_SIM_TRANSCRIPT"));
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_.-]{0,63}$"));
    if (plain.match(name).hasMatch())
        s.transcript = name;
    return s;
}

QString testJobFromEnvironment(const SimulatorSettings &settings)
{
    const QString job = QString::fromLocal8Bit(qgetenv("ZYCNC_TEST_JOB"));
    if (job.isEmpty() || settings.machines > 0)
        return job;
    qWarning("test job: ZYCNC_TEST_JOB is ignored without ZYCNC_SIMULATOR");
    return QString();
}

QString simulatorTranscriptPath(const QString &tempFolder, const QString &name, int machine)
{
    if (machine <= 1)
        return QDir(tempFolder).filePath(name);
    const QFileInfo info(name);
    const QString suffix = info.suffix().isEmpty() ? QString() : "." + info.suffix();
    return QDir(tempFolder).filePath(info.completeBaseName() + "-" + QString::number(machine) + suffix);
}

int plugSimulatedMachines(const SimulatorSettings &settings, const QString &tempFolder)
{
    ZySim::Bus &bus = ZySim::Bus::defaultBus();
    // They stay plugged for the life of the process, as real controllers do.
    static auto *machines = new std::vector<std::unique_ptr<ZySim::Machine>>;
    static auto *updates = new std::vector<std::unique_ptr<ZySim::FirmwareUpdate>>;
    // With the packaging key set, "$boot=1" restarts a machine into a simulated boot loader on a
    // pty, which the firmware upload then finds as the boot loader's port.
    const QByteArray key = ZyCNC::readFirmwareKey(ZyCNC::ZyFlushFirmwareWgt::firmwareKeyFile());
    if (!key.isEmpty() && settings.machines > 0)
        ZySim::installSimulatedPorts();
    int plugged = 0;
    for (int i = int(bus.devices().size()) + 1; i <= settings.machines; ++i) {
        auto m = ZySim::makeStandardMachine(ZySim::Controller::makeSerial(unsigned(i)), settings.speed);
        if (!settings.transcript.isEmpty()) {
            const QString path = simulatorTranscriptPath(tempFolder, settings.transcript, i);
            QFile::remove(path);
            if (!m->controller->setTranscriptFile(QFile::encodeName(path).toStdString()))
                qWarning("simulator: cannot write the transcript %s", qPrintable(path));
        }
        if (!key.isEmpty())
            updates->push_back(std::make_unique<ZySim::FirmwareUpdate>(bus, *m, key.toStdString()));
        bus.plug(m->controller);
        machines->push_back(std::move(m));
        ++plugged;
    }
    return plugged;
}

} // namespace ZyCNCApp
