#include "OperatorFolder.h"

#include "Tarn/DriverEnvironment.h"
#include "foundation/ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

#include <sys/stat.h>
#include <unistd.h>

namespace ZyCNCApp {

namespace {

bool writable(const QString &path)
{
    return ::access(QFile::encodeName(path).constData(), W_OK) == 0;
}

// The folder holds the operator's machine records, received jobs and logs: made for them alone.
// One that is there already keeps the mode its owner gave it.
bool makePrivateFolder(const QString &path)
{
    if (QFileInfo(path).isDir())
        return true;
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    return ::mkdir(QFile::encodeName(path).constData(), 0700) == 0 || QFileInfo(path).isDir();
}

// What the suite writes as it runs: never taken over from the installed folder; nor is the mark of
// an installed folder, which the operator's own folder is not.
bool runTimeEntry(const QString &name)
{
    static const QStringList names = {QStringLiteral("Temp"), QStringLiteral("dmp"), QStringLiteral("ZyCamNC"),
                                      QLatin1String(kInstalledMark)};
    return names.contains(name);
}

// Settings: everything below config/, and the *.ini and *.config files at the top and one folder
// down (app.config, Resource/Velmora.ini); the files deeper down (a skin's UI.config) are shipped
// data the suite only reads.
bool settingsFile(const QFileInfo &file, bool belowConfig, int depth)
{
    return belowConfig || (depth <= 1 && (file.suffix() == QLatin1String("ini") || file.suffix() == QLatin1String("config")));
}

// Whether a shipped folder holds a settings file: then it is a folder of the operator's own, else
// a link.
bool holdsSettings(const QString &folder, bool belowConfig, int depth)
{
    if (belowConfig)
        return true;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden);
    for (const QFileInfo &entry : entries)
        if (!entry.isSymLink() && settingsFile(entry, false, depth))
            return true;
    return false;
}

bool mirror(const QString &from, const QString &to, bool belowConfig, int depth)
{
    bool ok = true;
    const QFileInfoList entries = QDir(from).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo &entry : entries) {
        if (depth == 0 && runTimeEntry(entry.fileName()))
            continue;
        const bool config = belowConfig || (depth == 0 && entry.fileName() == QLatin1String("config"));
        const QString target = QDir(to).filePath(entry.fileName());
        const QFileInfo present(target);
        if (entry.isDir() && !entry.isSymLink() && holdsSettings(entry.filePath(), config, depth + 1)) {
            if (present.isSymLink() || (!present.isDir() && present.exists())) {
                qWarning("%s is in the way of a folder: left as it is", qPrintable(target));
                continue;
            }
            ok = (QDir().mkpath(target) && mirror(entry.filePath(), target, config, depth + 1)) && ok;
        } else if (present.exists() || present.isSymLink()) {
            continue;  // the operator's copy, or a link made before
        } else if (!entry.isDir() && settingsFile(entry, config, depth)) {
            if (!QFile::copy(entry.filePath(), target) ||
                !QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner)) {
                qWarning("cannot copy %s to %s", qPrintable(entry.filePath()), qPrintable(target));
                ok = false;
            }
        } else if (!QFile::link(entry.absoluteFilePath(), target)) {
            qWarning("cannot link %s to %s", qPrintable(target), qPrintable(entry.absoluteFilePath()));
            ok = false;
        }
    }
    return ok;
}

} // namespace

QString operatorProgramFolder(const QString &installed, const QString &dataHome)
{
    // An installed folder is shared by every user: one who may write it (root) would leave their
    // run-time files and settings there for the next operator to copy.
    const QString config = QDir(installed).filePath(QStringLiteral("config"));
    const bool shared = QFileInfo::exists(QDir(installed).filePath(QLatin1String(kInstalledMark)));
    if (!shared && writable(installed) && (!QFileInfo(config).isDir() || writable(config)))
        return installed;
    const QString own = QDir(dataHome).filePath(QStringLiteral("ZyCNC"));
    if (dataHome.isEmpty() || !makePrivateFolder(own) || !writable(own)) {
        qWarning("the program folder %s is installed or not writable and the data folder %s cannot be made",
                 qPrintable(installed), qPrintable(own));
        return installed;
    }
    if (!mirrorInstalledFolder(installed, own))
        qWarning("the data folder %s is not complete", qPrintable(own));
    return own;
}

bool mirrorInstalledFolder(const QString &installed, const QString &own)
{
    return mirror(installed, own, false, 0);
}

QString chooseOperatorProgramFolder()
{
    const QString installed = QCoreApplication::applicationDirPath();
    const QString folder =
        operatorProgramFolder(installed, QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    if (folder != installed) {
        core::setProgramFolder(folder);
        ZyCNCLib::setProgramFolder(QFile::encodeName(folder).toStdString());  // the driver's logs
    }
    return folder;
}

} // namespace ZyCNCApp
