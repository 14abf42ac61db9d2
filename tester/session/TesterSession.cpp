/*
 * Stands between the dialog and the driver. Commands go down as text lines or direct driver calls;
 * log lines and runtime reports come up on driver threads, are stored under a mutex and announced
 * by a signal, and are then fetched with takePendingLog or refreshStatus. Hot-plug events take a
 * detour through a queued signal, so that reopening the remembered controller happens on the
 * session's own thread. The driver pointer lasts from the constructor to shutdown, and commands
 * test it because null means the session has ended.
 */
#include "TesterSession.h"

#include <QDateTime>
#include <QDebug>
#include <QLoggingCategory>
#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

// Debugger traces of the service dialog: off unless QT_LOGGING_RULES="zy.tester.trace.debug=true",
// so the technician's terminal stays for the console output.
Q_LOGGING_CATEGORY(lcTesterTrace, "zy.tester.trace", QtInfoMsg)

namespace tester {

namespace {

// A calibration script larger than this is no script.
constexpr qint64 kMaxScriptSize = 16 * 1024 * 1024;

QString idOf(const char *buffer, int capacity)
{
    return QString::fromUtf8(buffer, int(strnlen(buffer, std::size_t(capacity))));
}

} // namespace

TesterSession::TesterSession(const QString &probeFile, QObject *parent)
    : QObject(parent)
    , m_probeFile(probeFile)
    , m_linkStatus(QString::fromUtf8(kNoLink))
{
    // The message pointer leads into this object's own buffer; runtime() clears it in the copies
    // it hands out, because the buffer may change once the lock is released.
    m_runtime.erMsg = m_runtimeMessage;
    // Connected before the sink is registered, so that no early event finds the signal without a
    // receiver. Being queued, it moves the work from the hot-plug thread to this object's thread.
    connect(this, &TesterSession::devicePosted, this, &TesterSession::handleDevice, Qt::QueuedConnection);
    ZyCNCLib::InitCNCIniterface();
    m_driver.reset(ZyCNCLib::InstansceCNC());
    m_driver->setCallBack(this);
    ZyCNCLib::ListenPortSet(this);
}

TesterSession::~TesterSession() { shutdown(); }

void TesterSession::shutdown()
{
    if (!m_driver)
        return;
    // Hot-plug events are turned off first, then the port and the library are closed while the
    // driver still exists. The null pointer left at the end makes a second call, such as the
    // destructor's, return at once and lets handleDevice drop events still queued.
    ZyCNCLib::ListenPortSet(nullptr);
    m_driver->closePort();
    ZyCNCLib::ExitCNCIniterface();
    m_driver.reset();
}

bool TesterSession::isPortOpen() const { return m_driver && m_driver->isPortOpen(); }

void TesterSession::setLinkStatus(const QString &text)
{
    QMutexLocker lock(&m_logMutex);
    m_linkStatus = text;
}

QString TesterSession::linkStatus() const
{
    QMutexLocker lock(&m_logMutex);
    return m_linkStatus;
}

void TesterSession::linkCnc()
{
    qCDebug(lcTesterTrace).noquote() << QStringLiteral("来了一个插拔事件");
    if (!m_driver || m_driver->isPortOpen())
        return;
    char id[100] = {};
    // errno is zeroed before the call and saved right after it: otherwise an old value, or one
    // from a later call, could end up in the failure text.
    errno = 0;
    const int result = m_driver->openPort(nullptr, id);
    const int lastError = errno;
    if (result <= 0) {
        setLinkStatus(linkFailedText(result, lastError));
        return;
    }
    // Cut at the same 33 characters as in handleDevice, since the two texts are compared there.
    const QString text = idOf(id, 33);
    setLinkStatus(linkedText(text));
    m_rememberedId = text;
    m_rememberedLink = rememberedLinkText(result, text);
}

void TesterSession::toggleConnection()
{
    if (!m_driver)
        return;
    if (m_driver->isPortOpen()) {
        // The remembered id stays, so plugging that controller in again reopens the link even
        // after a close by hand.
        m_driver->closePort();
        setLinkStatus(QString::fromUtf8(kLinkClosed));
    } else {
        linkCnc();
    }
}

// The remembered controller came back: open exactly that one, never whichever is found first.
void TesterSession::openRemembered(const QString &id)
{
    char opened[100] = {};
    const QByteArray wanted = id.toUtf8();
    errno = 0;
    const int result = m_driver->openPort(wanted.constData(), opened);
    const int lastError = errno;
    if (result <= 0) {
        setLinkStatus(linkFailedText(result, lastError));
        return;
    }
    const QString got = idOf(opened, 33);
    if (got != id) {
        m_driver->closePort();
        setLinkStatus(linkFailedText(-1, lastError));
        return;
    }
    setLinkStatus(linkedText(got));
    m_rememberedLink = rememberedLinkText(result, got);
}

void TesterSession::onDeviceChange(unsigned long long event, const CNCDeviceBroadcast *header)
{
    if (!header)
        return;
    // The struct is copied into the signal because the handler runs later, when the caller's
    // header may be gone.
    emit devicePosted(event, QByteArray(reinterpret_cast<const char *>(header), int(sizeof *header)));
}

void TesterSession::handleDevice(qulonglong event, const QByteArray &bytes)
{
    if (!m_driver || bytes.size() != int(sizeof(CNCDeviceBroadcast)))
        return;
    CNCDeviceBroadcast header;
    std::memcpy(&header, bytes.constData(), sizeof header);
    char id[33] = {};
    const int kind = ZyCNCLib::ListenPortEvent(event, reinterpret_cast<unsigned long long>(&header), id);
    const QString arrived = idOf(id, sizeof id);
    if (kind == -1) {
        m_driver->onPortEvent(event, &header);
        // Another controller going away leaves this link as it is.
        if (!m_driver->isPortOpen())
            setLinkStatus(QString::fromUtf8(kLinkClosed));
    } else if (kind == 1) {
        if (!m_driver->isPortOpen() && !m_rememberedId.isEmpty() && arrived == m_rememberedId)
            openRemembered(arrived);
    }
}

TesterSession::StatusTexts TesterSession::refreshStatus(qint64 nowMs)
{
    // One copy serves all the runtime texts, so they describe the same report even if another
    // arrives meanwhile.
    const _CNCRuntimeCoefs r = runtime();
    m_rates.update(nowMs, r.line, r.n);
    StatusTexts t;
    t.status = statusText(r, stateNames(r), m_rates.nRate(), m_rates.lineRate());
    t.firmware = firmwareText(r);
    t.position = positionText(r.pos, r.mpo);
    t.link = linkStatus();
    t.progress = m_lineCount - r.line;
    return t;
}

QString TesterSession::takePendingLog()
{
    QMutexLocker lock(&m_logMutex);
    QString out;
    // Leaving the log empty re-arms onMessage, which signals only when it adds to an empty log.
    out.swap(m_pendingLog);
    return out;
}

_CNCRuntimeCoefs TesterSession::runtime() const
{
    QMutexLocker lock(&m_runtimeMutex);
    _CNCRuntimeCoefs copy = m_runtime;
    copy.erMsg = nullptr;
    return copy;
}

bool TesterSession::send(const QByteArray &line)
{
    if (!m_driver || line.isEmpty())
        return false;
    return m_driver->sendCommand(line.constData());
}

bool TesterSession::startNc(const QString &path, const QString &startLine)
{
    if (!m_driver)
        return false;
    const std::wstring wide = path.toStdWString();
    if (!m_driver->startNcFile(wide.c_str(), startLineOf(startLine)))
        return false;
    // Fetched only after a successful start, so a refused one leaves the count of the earlier
    // program.
    m_lineCount = m_driver->getNcLineCount();
    return true;
}

void TesterSession::stopNc()
{
    if (m_driver)
        m_driver->stopNc();
}

void TesterSession::resetCnc()
{
    if (!m_driver)
        return;
    m_driver->resetCnc();
    qCDebug(lcTesterTrace).noquote() << QStringLiteral("复位操作已结束");
}

TesterSession::ScriptFile TesterSession::runScriptFile(const QString &path)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return ScriptFile::OpenFailed;
    if (file.size() > kMaxScriptSize)
        return ScriptFile::ReadFailed;
    const QByteArray text = file.read(kMaxScriptSize);
    // The driver gets a zero-terminated text, so a zero byte inside would cut the script short.
    if (text.isEmpty() || text.contains('\0'))
        return ScriptFile::ReadFailed;
    if (m_driver)
        m_driver->runGCodeScript(text.constData());
    return ScriptFile::Ran;
}

void TesterSession::homeAll()
{
    if (m_driver)
        m_driver->homeAll();
}

bool TesterSession::jog(char axis, int direction, const QString &feed, const QString &step)
{
    // Both numbers are kept even when no line comes out of them, so jogFeed and jogStep give the
    // last entry. The result tells only whether a line could be built, not whether the driver took
    // it.
    m_jogFeed = editNumber(feed);
    m_jogStep = editNumber(step);
    const QByteArray line = jogLine(axis, direction, m_jogFeed, m_jogStep);
    if (line.isEmpty())
        return false;
    send(line);
    return true;
}

void TesterSession::workZero()
{
    for (const char *line : kWorkZeroLines)
        send(line);
}

void TesterSession::machineZero()
{
    for (const char *line : kMachineZeroLines)
        send(line);
}

void TesterSession::changeTool(int tool)
{
    if (m_driver)
        m_driver->runGCodeScript(toolChangeScript(tool).constData());
}

void TesterSession::openToolClamp()
{
    if (m_driver)
        m_driver->openToolClamp();
}

void TesterSession::closeToolClamp()
{
    if (m_driver)
        m_driver->closeToolClamp();
}

void TesterSession::cancelHms() { send("{\"hms\":0}\n"); }
void TesterSession::motorAlarm() { send("$drv3\n"); }
void TesterSession::stopSpindle() { send("M5\n"); }

bool TesterSession::startSpindle(const QString &speed)
{
    const QByteArray line = spindleOnLine(editNumber(speed));
    if (line.isEmpty())
        return false;
    send(line);
    return true;
}

void TesterSession::setDoorIgnored(bool ignored) { send(ignored ? "{\"rev26\":1}\n" : "{\"rev26\":0}\n"); }
void TesterSession::restoreEj() { send("{\"ej\":1}\n"); }

void TesterSession::runScene(int button)
{
    if (m_driver && button >= 1 && button <= 5)
        m_driver->runScene(button - 1);
}

bool TesterSession::readMachineId(QString &hex)
{
    char id[32] = {};
    if (!m_driver || !m_driver->readMachineId(id))
        return false;
    hex = idHex(reinterpret_cast<const std::uint8_t *>(id));
    return true;
}

TesterSession::IdWrite TesterSession::writeMachineId(const QString &hex)
{
    std::uint8_t id[32];
    // Checked before the driver, so bad text is reported as such even without a link.
    if (!parseIdHex(hex, id))
        return IdWrite::BadText;
    if (!m_driver || !m_driver->writeMachineId(reinterpret_cast<const char *>(id)))
        return IdWrite::Failed;
    return IdWrite::Written;
}

bool TesterSession::refreshMachineData() { return m_driver && m_driver->readMachineData(&m_params); }

QString TesterSession::paramsFile() const
{
    // An empty folder gives an empty path; QDir would otherwise make it relative to the working
    // directory.
    return m_dataFolder.isEmpty() ? QString() : QDir(m_dataFolder).filePath(QString::fromLatin1(kParamsFileName));
}

TesterSession::ParamsSave TesterSession::machineToFile()
{
    // Read into a copy, so a failed read leaves m_params alone. If only the file write fails,
    // m_params already holds the controller's values.
    _CNCMachineParams read = m_params;
    if (!m_driver || !m_driver->readMachineData(&read))
        return ParamsSave::ReadFailed;
    m_params = read;
    return saveParamsToIni(paramsFile(), m_params) ? ParamsSave::Saved : ParamsSave::WriteFailed;
}

TesterSession::ParamsWrite TesterSession::fileToMachine()
{
    ParamsWrite w;
    // Starting from m_params keeps the values of fields the file does not name.
    _CNCMachineParams loaded = m_params;
    w.load = loadParamsFromIni(paramsFile(), loaded);
    if (w.load.result != ParamsLoad::Ok) {
        w.result = ParamsWrite::Refused;
        return w;
    }
    // From here m_params holds the file's values, even when the write to the controller fails.
    m_params = loaded;
    if (!m_driver || !m_driver->writeMachineData(&m_params))
        w.result = ParamsWrite::WriteFailed;
    return w;
}

bool TesterSession::requestBootLoader() { return send("$boot=1\n"); }

bool TesterSession::sendCommandLine(const QString &text)
{
    const QByteArray bytes = commandLineBytes(text);
    if (bytes.isEmpty())
        return false;
    send(bytes);
    m_history.add(text);
    return true;
}

void TesterSession::setFeedSlider(int position)
{
    if (m_driver)
        m_driver->setFeedOverride(feedOverrideOf(position));
}

void TesterSession::writeStallConfig(const StallConfig &config)
{
    for (const QByteArray &line : stallConfigLines(config))
        send(line);
}

StallStatus TesterSession::pollStallStatus()
{
    for (const QByteArray &line : stallPollLines())
        send(line);
    // The queries have only just gone out and their answers come later through onRuntime, so the
    // first poll decodes what was there before.
    const _CNCRuntimeCoefs r = runtime();
    return decodeStallStatus(stallWord(r.udd1, r.udd2));
}

void TesterSession::errorShown(int code)
{
    // Pairs with onError: until the code is removed here, further reports of it are dropped
    // without a signal.
    QMutexLocker lock(&m_alarmMutex);
    m_errorsOpen.remove(code);
}

void TesterSession::ioAlarmShown(int io)
{
    QMutexLocker lock(&m_alarmMutex);
    m_iosOpen.remove(io);
}

void TesterSession::onMessage(const char *line, int length)
{
    if (!line || length < 0)
        return;
    const QString text = QString::fromUtf8(line, length);
    bool first;
    {
        QMutexLocker lock(&m_logMutex);
        // Only the line that finds the log empty gives a signal: 100 lines before the next
        // takePendingLog give one. It goes out after the lock is released, since a directly
        // connected receiver calling takePendingLog would wait for that lock forever.
        first = m_pendingLog.isEmpty();
        m_pendingLog += text;
        m_pendingLog += QLatin1Char('\n');
    }
    if (first)
        emit logPending();
}

void TesterSession::onRuntime(_CNCRuntimeCoefs *snapshot)
{
    if (!snapshot)
        return;
    {
        QMutexLocker lock(&m_runtimeMutex);
        ZyCNCLib::CopyCNCRuntime(&m_runtime, snapshot);
    }
    ++m_runtimeReports;
    emit runtimeUpdated();
}

// A box is shown on the GUI thread; repeats of an alarm already queued or on screen are dropped,
// so the reporting thread never waits and a burst gives one box.
void TesterSession::onError(CNCError code)
{
    {
        QMutexLocker lock(&m_alarmMutex);
        if (m_errorsOpen.contains(int(code)))
            return;
        m_errorsOpen.insert(int(code));
    }
    emit errorReported(int(code));
}

void TesterSession::onIoChanged(int io, bool ok)
{
    // A state without an alarm text ends here; it does not take io out of m_iosOpen, which only
    // ioAlarmShown does.
    if (ioAlarmText(io, ok).isEmpty())
        return;
    {
        QMutexLocker lock(&m_alarmMutex);
        if (m_iosOpen.contains(io))
            return;
        m_iosOpen.insert(io);
    }
    emit ioAlarm(io);
}

void TesterSession::onProbeResult(const CNCPrbResult *result)
{
    if (!result)
        return;
    const QByteArray line = probeResultLine(*result, QDateTime::currentDateTime());
    {
        // Held over both reading and replacing the file, so that two results at once cannot lose
        // each other's line.
        QMutexLocker lock(&m_probeMutex);
        QByteArray content;
        QFile old(m_probeFile);
        if (old.exists()) {
            if (!old.open(QIODevice::ReadOnly))
                return;  // skipped for this result, the earlier lines stay
            // QSaveFile replaces the whole file, so the earlier lines are read and written again
            // ahead of the new one.
            content = old.readAll();
        }
        QSaveFile out(m_probeFile);
        if (!out.open(QIODevice::WriteOnly))
            return;
        out.write(content);
        out.write(line);
        if (!out.commit())
            return;
    }
    emit probeWritten(line);
}

void TesterSession::onConnectionChanged(bool connected) { emit connectionChanged(connected); }

} // namespace tester
