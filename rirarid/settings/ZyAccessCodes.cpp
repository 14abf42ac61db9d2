#include "settings/ZyAccessCodes.h"

#include "foundation/ProgramFolder.h"
#include "foundation/SecretHash.h"
#include "foundation/UApplication.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <algorithm>

#include <unistd.h>

namespace ZyCNC {
namespace access {

namespace {

const char kFileName[] = "settings-access.ini";
const char kFirstKey[] = "Access/FirstCodeHash";
const char kSecondKey[] = "Access/SecondCodeHash";
// The wait after wrong codes lives in the same file, so that a restart does not end it.
const char kFailuresKey[] = "Lock/Failures";
const char kLastFailureKey[] = "Lock/LastFailureMs";
constexpr qint64 kMaxFileSize = 64 * 1024;

const QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// A file readable by others is made readable by its owner only, where this user owns it: root may
// change any file's mode, and one it does not own (another operator's, the installed one) is not
// its to close.
void restrictToOwner(const QString &file)
{
    const QFileInfo info(file);
    if (info.isFile() && !info.isSymLink() && info.ownerId() == ::geteuid()
        && (info.permissions() & ~(kOwnerOnly | QFileDevice::ReadUser | QFileDevice::WriteUser)))
        QFile::setPermissions(file, kOwnerOnly);
}

Clock &lockClock()
{
    static Clock clock;
    return clock;
}

qint64 nowMs()
{
    const Clock &clock = lockClock();
    return clock ? clock() : QDateTime::currentMSecsSinceEpoch();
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

struct LockFile
{
    QByteArray first;
    QByteArray second;
    int failures = 0;
    qint64 lastFailureMs = 0;
};

QByteArray readRecord(QSettings &settings, const char *key)
{
    const QVariant v = settings.value(QLatin1String(key));
    if (v.type() != QVariant::String)
        return QByteArray();
    const QByteArray record = v.toString().toLatin1();
    return core::isSecretRecord(record) ? record : QByteArray();
}

// A missing entry is 0; anything but a plain non-negative number makes the file damaged.
bool readCount(QSettings &settings, const char *key, qint64 &out)
{
    const QVariant v = settings.value(QLatin1String(key));
    if (!v.isValid()) {
        out = 0;
        return true;
    }
    bool ok = false;
    out = v.type() == QVariant::String ? v.toString().toLongLong(&ok) : 0;
    return ok && out >= 0;
}

// Both records and the wait of the file; false when either record is missing or anything is malformed.
bool readLockFile(const QString &file, LockFile &lock)
{
    const QFileInfo info(file);
    if (!info.isFile() || info.size() > kMaxFileSize)
        return false;
    QSettings settings(file, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError)
        return false;
    lock.first = readRecord(settings, kFirstKey);
    lock.second = readRecord(settings, kSecondKey);
    qint64 failures = 0;
    if (!readCount(settings, kFailuresKey, failures) || failures > 1000000
        || !readCount(settings, kLastFailureKey, lock.lastFailureMs))
        return false;
    lock.failures = int(failures);
    return !lock.first.isEmpty() && !lock.second.isEmpty();
}

bool writeLockFile(const QString &file, const LockFile &lock)
{
    if (!QDir().mkpath(QFileInfo(file).absolutePath()))
        return false;
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || !out.setPermissions(kOwnerOnly))
        return false;
    QByteArray text = "[Access]\nFirstCodeHash=" + lock.first + "\nSecondCodeHash=" + lock.second + "\n";
    if (lock.failures > 0)
        text += "\n[Lock]\nFailures=" + QByteArray::number(lock.failures)
                + "\nLastFailureMs=" + QByteArray::number(lock.lastFailureMs) + "\n";
    if (out.write(text) != text.size())
        return false;
    return out.commit();
}

void saveWait(const QString &file, const LockFile &lock)
{
    if (!writeLockFile(file, lock))
        qWarning("settings access codes: could not write %s", qPrintable(QDir::toNativeSeparators(file)));
}

// The lock's file as it stands: the codes file when it is there, else made from the defaults.
// A codes file that is there but cannot be read is never replaced: the lock stays shut. False,
// with the reason, when there are no codes to compare.
bool takeLockFile(LockFile &lock, CodeCheck &refusal)
{
    const QString file = codesFile();
    if (QFileInfo::exists(file) || QFileInfo(file).isSymLink()) {
        if (!readLockFile(file, lock)) {
            qWarning("settings access codes: %s is damaged; the settings stay locked until the codes are set again",
                     qPrintable(QDir::toNativeSeparators(file)));
            refusal = CodeCheck::Damaged;
            return false;
        }
        restrictToOwner(file);
        return true;
    }
    LockFile defaults;
    restrictToOwner(defaultsFile());
    if (!readLockFile(defaultsFile(), defaults)) {
        qWarning("settings access codes: none are set");
        refusal = CodeCheck::NoMatch;
        return false;
    }
    lock.first = defaults.first;
    lock.second = defaults.second;
    saveWait(file, lock);
    return true;
}

} // namespace

QString codesFile() { return QDir(RegFilter::storeFolder()).filePath(QLatin1String(kFileName)); }

QString defaultsFile() { return QDir(core::programFolder()).filePath(QStringLiteral("config/") + kFileName); }

void protectDefaults() { restrictToOwner(defaultsFile()); }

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
    LockFile lock;
    lock.first = core::hashSecret(first.toCaseFolded(), iterations);
    lock.second = core::hashSecret(second.toCaseFolded(), iterations);
    return writeLockFile(file, lock);
}

CodeCheck checkCode(const QString &typed)
{
    LockFile lock;
    CodeCheck refusal = CodeCheck::NoMatch;
    if (!takeLockFile(lock, refusal))
        return refusal;
    const QString folded = typed.toCaseFolded();
    const bool isFirst = core::verifySecret(folded, lock.first);
    const bool isSecond = core::verifySecret(folded, lock.second);
    return isFirst || isSecond ? CodeCheck::Match : CodeCheck::NoMatch;
}

qint64 remainingDelayMs()
{
    LockFile lock;
    if (!readLockFile(codesFile(), lock) || lock.failures == 0)
        return 0;
    const qint64 now = nowMs();
    if (now < lock.lastFailureMs) {
        // The clock was set back: the wait runs from now.
        lock.lastFailureMs = now;
        saveWait(codesFile(), lock);
    }
    return std::max<qint64>(0, lock.lastFailureMs + delayAfter(lock.failures) - now);
}

int failuresInARow()
{
    LockFile lock;
    return readLockFile(codesFile(), lock) ? lock.failures : 0;
}

void noteFailure()
{
    LockFile lock;
    CodeCheck refusal;
    if (!takeLockFile(lock, refusal))
        return;
    ++lock.failures;
    lock.lastFailureMs = nowMs();
    saveWait(codesFile(), lock);
}

void noteSuccess()
{
    LockFile lock;
    if (readLockFile(codesFile(), lock) && lock.failures > 0) {
        lock.failures = 0;
        lock.lastFailureMs = 0;
        saveWait(codesFile(), lock);
    }
}

void setClock(Clock clock) { lockClock() = std::move(clock); }

} // namespace access
} // namespace ZyCNC
