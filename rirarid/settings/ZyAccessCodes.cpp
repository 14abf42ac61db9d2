#include "settings/ZyAccessCodes.h"

#include "foundation/ProgramFolder.h"
#include "foundation/SecretHash.h"
#include "foundation/UApplication.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <algorithm>
#include <chrono>

namespace ZyCNC {
namespace access {

namespace {

const char kFileName[] = "settings-access.ini";
const char kFirstKey[] = "Access/FirstCodeHash";
const char kSecondKey[] = "Access/SecondCodeHash";

const QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

struct LockState
{
    Clock clock;
    int failures = 0;
    qint64 lastFailureMs = 0;
};

LockState &lockState()
{
    static LockState state;
    return state;
}

qint64 nowMs()
{
    const LockState &state = lockState();
    if (state.clock)
        return state.clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

qint64 delayAfter(int failures)
{
    if (failures <= 0)
        return 0;
    qint64 delay = kFirstDelayMs;
    for (int i = 1; i < failures && delay < kMaxDelayMs; ++i)
        delay *= 2;
    return std::min(delay, kMaxDelayMs);
}

QByteArray readRecord(QSettings &settings, const char *key)
{
    const QVariant v = settings.value(QLatin1String(key));
    if (v.type() != QVariant::String)
        return QByteArray();
    const QByteArray record = v.toString().toLatin1();
    return core::isSecretRecord(record) ? record : QByteArray();
}

// Both records of the file, or nothing when either is missing or malformed.
bool readRecords(const QString &file, QByteArray &first, QByteArray &second)
{
    const QFileInfo info(file);
    if (!info.isFile() || info.size() > 64 * 1024)
        return false;
    QSettings settings(file, QSettings::IniFormat);
    first = readRecord(settings, kFirstKey);
    second = readRecord(settings, kSecondKey);
    return !first.isEmpty() && !second.isEmpty();
}

bool writeRecords(const QString &file, const QByteArray &first, const QByteArray &second)
{
    if (!QDir().mkpath(QFileInfo(file).absolutePath()))
        return false;
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    out.setPermissions(kOwnerOnly);
    const QByteArray text = "[Access]\nFirstCodeHash=" + first + "\nSecondCodeHash=" + second + "\n";
    if (out.write(text) != text.size())
        return false;
    if (!out.commit())
        return false;
    return QFile::setPermissions(file, kOwnerOnly);
}

} // namespace

QString codesFile() { return QDir(RegFilter::storeFolder()).filePath(QLatin1String(kFileName)); }

QString defaultsFile() { return QDir(core::programFolder()).filePath(QStringLiteral("config/") + kFileName); }

bool isAcceptableCode(const QString &code)
{
    if (code.isEmpty() || code.size() > kMaxCodeLength)
        return false;
    return std::none_of(code.begin(), code.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

bool storeCodes(const QString &file, const QString &first, const QString &second, int iterations)
{
    if (!isAcceptableCode(first) || !isAcceptableCode(second))
        return false;
    return writeRecords(file, core::hashSecret(first.toCaseFolded(), iterations),
                        core::hashSecret(second.toCaseFolded(), iterations));
}

bool matchesCode(const QString &typed)
{
    const QString file = codesFile();
    QByteArray first, second;
    if (readRecords(file, first, second)) {
        if (QFileInfo(file).permissions() & ~(kOwnerOnly | QFileDevice::ReadUser | QFileDevice::WriteUser))
            QFile::setPermissions(file, kOwnerOnly);
    } else if (readRecords(defaultsFile(), first, second)) {
        if (!writeRecords(file, first, second))
            qWarning("settings access codes: could not write %s", qPrintable(QDir::toNativeSeparators(file)));
    } else {
        qWarning("settings access codes: none are set");
        return false;
    }
    const QString folded = typed.toCaseFolded();
    const bool isFirst = core::verifySecret(folded, first);
    const bool isSecond = core::verifySecret(folded, second);
    return isFirst || isSecond;
}

qint64 remainingDelayMs()
{
    const LockState &state = lockState();
    if (state.failures == 0)
        return 0;
    const qint64 left = state.lastFailureMs + delayAfter(state.failures) - nowMs();
    return std::max<qint64>(0, left);
}

int failuresInARow() { return lockState().failures; }

void noteFailure()
{
    LockState &state = lockState();
    ++state.failures;
    state.lastFailureMs = nowMs();
}

void noteSuccess() { lockState().failures = 0; }

void setClock(Clock clock)
{
    LockState &state = lockState();
    state.clock = std::move(clock);
    state.failures = 0;
    state.lastFailureMs = 0;
}

} // namespace access
} // namespace ZyCNC
