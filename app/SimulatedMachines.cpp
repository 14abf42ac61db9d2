/*
 * Reads from the environment which simulated machines to run, plugs them into the simulator's bus
 * and serves a local socket that works their switches. plugSimulatedMachines() fills the list that
 * simulatorPanelAnswer() later indexes by machine number, makes the bus the process's USB backend
 * and starts the panel. The panel passes one request line per connection to simulatorPanelAnswer()
 * and sends its answer back. The machines, the firmware updaters and the panel server are kept in
 * function statics, so repeated calls add to them instead of starting afresh.
 */
#include "SimulatedMachines.h"

#include "PanelSocket.h"
#include "ZySim/SimBootLoader.h"
#include "ZySim/SimBus.h"
#include "ZySim/SimFirmwareUpdate.h"
#include "ZySim/SimProtocol.h"
#include "ZySim/SimUsbBackend.h"
#include "ZySimMotion/SimMachine.h"
#include "ZySimMotion/MachineTypes.h"
#include "firmware/ZyFirmwareImage.h"
#include "settings/ZyFirmwareWgt.h"

#include <QDir>
#include <QFile>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace ZyCNCApp {

// Stops the build when the two default speeds drift apart.
static_assert(kDefaultSimulatorSpeed == ZySim::kStandardMachineSpeed, "the suite's programs plug the same machines");

// ZYCNC_SIMULATOR decides first: when it is empty or "0", the speed and transcript variables
// aren't even read.
SimulatorSettings simulatorSettingsFromEnvironment()
{
    SimulatorSettings s;
    const QByteArray count = qgetenv("ZYCNC_SIMULATOR");
    if (count.isEmpty() || count == "0")
        return s;
    bool ok = false;
    const int n = count.toInt(&ok);
    // "3" gives three machines; "yes" or "20" gives one, so a value that can't be used still turns
    // the simulator on.
    s.machines = ok && n >= 1 && n <= 16 ? n : 1;  // the driver's own reading of the variable
    const QByteArray speed = qgetenv("ZYCNC_SIM_SPEED");
    const double factor = speed.toDouble(&ok);
    // A speed that isn't a positive number leaves the default in place.
    if (ok && factor > 0)
        s.speed = factor;
    // A plain name only: the variable never points outside Temp/.
    const QString name = QString::fromLocal8Bit(qgetenv("ZYCNC_SIM_TRANSCRIPT"));
    // Up to 64 characters, with no slash and no leading dot, so ".." and "a/b" are both ignored.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_.-]{0,63}$"));
    if (plain.match(name).hasMatch())
        s.transcript = name;
    return s;
}

QString testJobFromEnvironment(const SimulatorSettings &settings)
{
    const QString job = QString::fromLocal8Bit(qgetenv("ZYCNC_TEST_JOB"));
    // An unset job is returned empty without a warning; the warning is for a job that was asked
    // for and dropped.
    if (job.isEmpty() || settings.machines > 0)
        return job;
    qWarning("test job: ZYCNC_TEST_JOB is ignored without ZYCNC_SIMULATOR");
    return QString();
}

// The first machine keeps the plain name and later ones get their number before the suffix:
// run.log becomes run-2.log for machine 2, and a.b.txt becomes a.b-2.txt.
QString simulatorTranscriptPath(const QString &tempFolder, const QString &name, int machine)
{
    if (machine <= 1)
        return QDir(tempFolder).filePath(name);
    const QFileInfo info(name);
    const QString suffix = info.suffix().isEmpty() ? QString() : "." + info.suffix();
    return QDir(tempFolder).filePath(info.completeBaseName() + "-" + QString::number(machine) + suffix);
}

namespace {

// They stay plugged for the life of the process, as real controllers do.
std::vector<std::unique_ptr<ZySim::Machine>> &pluggedMachines()
{
    // Allocated and never deleted, so no destructor runs at exit while something may still use a
    // machine. Holding pointers keeps each machine's address fixed when the vector grows.
    static auto *machines = new std::vector<std::unique_ptr<ZySim::Machine>>;
    return *machines;
}

QByteArray panelState(int machine, const ZySim::Machine &m)
{
    // Needs the motion layer, which the caller has checked. Input 0 is the air, 1 the door and 4
    // the vacuum.
    const ZySim::MachineStatus st = m.protocol->motion()->status();
    return "ok machine " + QByteArray::number(machine) + ": door " + (st.inputs[1] ? "closed" : "open") + ", air " +
           (st.inputs[0] ? "ok" : "low") + ", vacuum " + (st.inputs[4] ? "on" : "off") +
           (m.controller->isAnswering() ? "" : ", silent");
}

// The socket is keyed by the program folder, the folder above Temp/.
ZySim::PanelSocket panelSocketOf(const QString &tempFolder)
{
    // absolutePath() drops the last part, so /x/Temp gives /x. The folder must come without a
    // trailing slash, or Temp itself would be the key.
    return ZySim::panelSocket(QFileInfo(tempFolder).absolutePath(), qEnvironmentVariable("XDG_RUNTIME_DIR"), true);
}

} // namespace

QString simulatorPanelPath(const QString &tempFolder)
{
    return panelSocketOf(tempFolder).path;
}

// Carries out one request and returns the answer without a newline. "1 door open" opens the door
// of machine 1 and answers with its whole state; a request that can't be carried out gets a text
// starting with "error:" and changes nothing.
QByteArray simulatorPanelAnswer(const QByteArray &request)
{
    // simplified() also strips the newline that the panel leaves on the line.
    const QList<QByteArray> words = request.simplified().split(' ');
    const auto &machines = pluggedMachines();
    bool ok = false;
    const int n = words.value(0).toInt(&ok);
    if (words.size() < 2 || !ok)
        return "error: say <machine> door open|closed, air ok|low, vacuum on|off, silent on|off or status";
    // Machines are numbered from 1, so the number is checked before it becomes an index.
    if (n < 1 || n > int(machines.size()))
        return "error: no simulated machine " + QByteArray::number(n) + " (" + QByteArray::number(int(machines.size())) +
               " plugged)";
    ZySim::Machine &machine = *machines[std::size_t(n - 1)];
    // Checked before any command, as the state report and three of the four switches go through
    // it.
    if (!machine.protocol->motion())
        return "error: machine " + QByteArray::number(n) + " has no motion layer";
    const QByteArray what = words[1].toLower();
    const QByteArray to = words.value(2).toLower();
    if (what == "status" && words.size() == 2)
        return panelState(n, machine);
    // One row per switch: the on word calls set with true, the off word with false. A new switch
    // also needs its word in the two help texts here, and in panelState() if it is to be reported.
    struct Switch {
        const char *what, *on, *off;
        void (*set)(ZySim::Machine &, bool);
    };
    // silent on: the controller stays plugged and sends nothing, as a hung one.
    static const Switch switches[] = {
        {"door", "closed", "open", [](ZySim::Machine &m, bool on) { m.protocol->motion()->setDoorClosed(on); }},
        {"air", "ok", "low", [](ZySim::Machine &m, bool on) { m.protocol->motion()->setAirPressure(on); }},
        {"vacuum", "on", "off", [](ZySim::Machine &m, bool on) { m.protocol->motion()->setVacuumRunning(on); }},
        {"silent", "on", "off", [](ZySim::Machine &m, bool on) { m.controller->setAnswering(!on); }}};
    for (const Switch &sw : switches) {
        if (what != sw.what)
            continue;
        // Exactly three words, so a missing or extra one is refused rather than guessed at.
        if (words.size() != 3 || (to != sw.on && to != sw.off))
            return QByteArray("error: say ") + sw.what + " " + sw.on + " or " + sw.what + " " + sw.off;
        sw.set(machine, to == sw.on);
        qInfo("simulator panel: machine %d %s %s", n, sw.what, to.constData());
        // The state is read back from the machine, so the answer shows what the switch did.
        return panelState(n, machine);
    }
    // The unknown word is cut to 32 bytes, which keeps the answer short.
    return "error: no switch " + what.left(32) + "; say door, air, vacuum, silent or status";
}

// Returns true when the panel is listening, also when an earlier call started it for the same
// folder.
bool startSimulatorPanel(const QString &tempFolder)
{
    static QLocalServer *server = nullptr;
    const ZySim::PanelSocket where = panelSocketOf(tempFolder);
    const QString &path = where.path;
    if (path.isEmpty()) {
        qWarning("simulator panel: no socket for the panel of %s: %s", qPrintable(where.folder),
                 qPrintable(where.problem));
        return false;
    }
    if (server && server->fullServerName() == path)
        return true;
    // The application object owns the server, and its event loop delivers the connections.
    if (!QCoreApplication::instance())
        return false;
    delete server;  // the machines of the process now serve another program folder
    // Stays null until the new server listens, so after a failure below the process has no panel.
    server = nullptr;
    {
        // A connection proves that a live process serves this path. The probe must come before
        // removeServer(), which would otherwise take the socket away from that process.
        QLocalSocket probe;
        probe.connectToServer(path);
        if (probe.waitForConnected(300)) {
            qWarning("simulator panel: another suite on this program folder serves %s", qPrintable(path));
            return false;
        }
    }
    QLocalServer::removeServer(path);  // left by a suite that was killed
    auto *s = new QLocalServer(QCoreApplication::instance());
    // Set before listen(), which creates the socket with these access rights: the same user only.
    s->setSocketOptions(QLocalServer::UserAccessOption);
    if (!s->listen(path)) {
        qWarning("simulator panel: cannot listen on %s: %s", qPrintable(path), qPrintable(s->errorString()));
        delete s;
        return false;
    }
    QObject::connect(s, &QLocalServer::newConnection, s, [s] {
        // One signal may stand for several waiting connections, so the queue is emptied.
        while (QLocalSocket *socket = s->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket] {
                // One line per connection; a longer one is refused, not gathered.
                const QByteArray seen = socket->peek(kSimulatorPanelLineMax + 1);
                // The bytes were only peeked, so an unfinished line stays in the socket and is
                // seen whole at the next readyRead. Peeking one byte beyond the limit tells a line
                // that may still end from one that is already too long.
                const int end = seen.indexOf('\n');
                if (end < 0 && seen.size() <= kSimulatorPanelLineMax)
                    return;
                const QByteArray answer = end < 0 ? QByteArray("error: the request line is too long")
                                                  : simulatorPanelAnswer(socket->read(end + 1));
                socket->readAll();
                // Bytes that arrive after the answer must not be taken for a second request.
                QObject::disconnect(socket, &QLocalSocket::readyRead, nullptr, nullptr);
                socket->write(answer + "\n");
                // Closes only after the pending answer has been written.
                socket->disconnectFromServer();
            });
        }
    });
    server = s;
    qInfo("simulator panel: listening on %s for %s", qPrintable(path), qPrintable(where.folder));
    return true;
}

// Returns how many machines this call added, not how many are plugged.
int plugSimulatedMachines(const SimulatorSettings &settings, const QString &tempFolder)
{
    ZySim::Bus &bus = ZySim::Bus::defaultBus();
    auto *machines = &pluggedMachines();
    static auto *updates = new std::vector<std::unique_ptr<ZySim::FirmwareUpdate>>;
    // With the packaging key set, "$boot=1" restarts a machine into a simulated boot loader on a
    // pty, which the firmware upload then finds as the boot loader's port.
    const QByteArray key = ZyCNC::readFirmwareKey(ZyCNC::ZyFlushFirmwareWgt::firmwareKeyFile());
    if (!key.isEmpty() && settings.machines > 0)
        ZySim::installSimulatedPorts();
    int plugged = 0;
    // Counts on from what the bus already holds: with two plugged and four wanted, machines 3 and
    // 4 are made. Asking for fewer unplugs none.
    for (int i = int(bus.devices().size()) + 1; i <= settings.machines; ++i) {
        auto m = ZySim::makeStandardMachine(ZySim::Controller::makeSerial(unsigned(i)), settings.speed);
        if (!settings.transcript.isEmpty()) {
            const QString path = simulatorTranscriptPath(tempFolder, settings.transcript, i);
            // Clears the transcript of an earlier run. If the new one can't be opened, the machine
            // is plugged all the same.
            QFile::remove(path);
            if (!m->controller->setTranscriptFile(QFile::encodeName(path).toStdString()))
                qWarning("simulator: cannot write the transcript %s", qPrintable(path));
        }
        // The updater is given the machine itself, which the move into the list below doesn't
        // relocate: only the pointer moves.
        if (!key.isEmpty())
            updates->push_back(std::make_unique<ZySim::FirmwareUpdate>(bus, *m, key.toStdString()));
        // Has to come before the move, after which m is empty.
        bus.plug(m->controller);
        machines->push_back(std::move(m));
        ++plugged;
    }
    // Also runs when nothing new was plugged, so a call with another folder moves the panel there.
    if (settings.machines > 0) {
        // Once: installing again would stop the hot-plug events of drivers already running.
        static const bool installed = [&bus] {
            ZyCNCLib::setProcessUsbBackend(ZyCNCLib::makeSimulatedBackend(bus));
            return true;
        }();
        (void)installed;
        // The result is ignored on purpose: the machines run without a panel too.
        startSimulatorPanel(tempFolder);
    }
    return plugged;
}

} // namespace ZyCNCApp
