/*
 * Guards Qt event delivery against exceptions, and keeps the install paths of programs in two INI
 * files laid out like registry keys. notify wraps each delivery, and event shows the application's
 * own events to the processEvent hook before Qt handles them. For RegFilter, programKeys maps a
 * program number to group names, storeFile picks the INI file, and readDefault and writeIfChanged
 * access it. The store folder is worked out anew on each access, so setStoreFolder acts on the
 * next read or write.
 */
#include "foundation/UApplication.h"
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSettings>
#include <QStandardPaths>
#include <exception>

namespace core {

UApplication::UApplication(int &argc, char **argv) : QApplication(argc, argv) {}

UApplication::~UApplication() = default;

bool UApplication::notify(QObject *receiver, QEvent *event)
{
    // Asked for each event; when the entry exists, exceptions pass on to the caller of notify.
    if (exist("IgnoreError"))
        return QApplication::notify(receiver, event);
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        qDebug("UApplication, Exception thrown:%s", e.what());
        return false;
    }
}

bool UApplication::event(QEvent *event)
{
    processEvent(event);
    return QApplication::event(event);
}

void UApplication::processEvent(QEvent *) {}

} // namespace core

// ---------------------------------------------------------------- RegFilter

namespace {
// A registry key becomes a group of an INI file: the hive chooses the file.
struct ProgramKeys
{
    QString user;     // below HKEY_CURRENT_USER
    QString machine;  // below HKEY_LOCAL_MACHINE; empty: none
};

bool programKeys(int id, ProgramKeys &keys)
{
    const auto make = [&keys](const QString &word, bool machineWide) {
        keys.user = "Software/Zy3D/" + word;
        keys.machine = machineWide ? "System/Software/Zy3D/" + word : QString();
        // Returns true so that each case below can return make directly.
        return true;
    };
    switch (id) {
    case 1:
        // The application name chooses between two groups here, so the same number can lead to
        // different paths in different programs.
        return make(QCoreApplication::applicationName() == "Quorvin-Share" ? "Tessly" : "CAD",
                    true);
    case 2:
        return make("CAM", true);
    case 3:
        return make("Scanner", true);
    case 4:
        return make("Service", false);
    case 5:
        return make("Viewer", true);
    case 8:
        return make("Framwick", false);
    default:
        return false;
    }
}

// Guards g_folder, which storeFolder copies under the lock.
QMutex g_folderMutex;
QString g_folder;

QString storeFile(bool machine)
{
    return QDir(RegFilter::storeFolder()).filePath(machine ? "machine.ini" : "user.ini");
}

// The key's default value, as the registry keeps it.
QString readDefault(bool machine, const QString &key)
{
    QSettings store(storeFile(machine), QSettings::IniFormat);
    return store.value(key + "/Default").toString();
}

void writeIfChanged(bool machine, const QString &key, const QString &path)
{
    QDir().mkpath(RegFilter::storeFolder());
    QSettings store(storeFile(machine), QSettings::IniFormat);
    // A missing entry reads as empty text, so an empty path does not create one.
    if (store.value(key + "/Default").toString().toLower() == path.toLower())
        return;
    store.setValue(key + "/Default", path);
    store.sync();  // a failed write stays silent
}
} // namespace

void RegFilter::setStoreFolder(const QString &folder)
{
    QMutexLocker lock(&g_folderMutex);
    g_folder = folder;
}

QString RegFilter::storeFolder()
{
    {
        QMutexLocker lock(&g_folderMutex);
        if (!g_folder.isEmpty())
            return g_folder;
    }
    const QString env = qEnvironmentVariable("ZY3D_REGISTRY_DIR");
    if (!env.isEmpty())
        return env;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath("Zy3D");
}

QString RegFilter::ReadAppPath(int programId)
{
    ProgramKeys keys;
    if (!programKeys(programId, keys))
        return QString("");
    // Reads use the user store only; the machine store is just written.
    QString value = readDefault(false, keys.user);
    if (programId == 5 && value.isEmpty()) {
        // The viewer is expected beside the CAD program's folder.
        const QString cad = readDefault(false, "Software/Zy3D/CAD");
        if (cad.isEmpty())
            return QString("");
        const QString cadFolder = QFileInfo(cad).absolutePath();
        // Goes up one level from the CAD folder: a stored "/opt/zy/CAD/cad" gives "/opt/zy/CAD"
        // and then "/opt/zy/Viewer/". Whether that folder exists is not checked.
        return QFileInfo(cadFolder).absolutePath() + "/Viewer/";
    }
    // An empty value must stay empty, because absolutePath would turn it into the current
    // directory.
    if (!value.isEmpty())
        value = QFileInfo(value).absolutePath() + "/";
    return value;
}

void RegFilter::WriteAppPath(int programId, const QString &executablePath)
{
    ProgramKeys keys;
    if (!programKeys(programId, keys))
        return;
    writeIfChanged(false, keys.user, executablePath);
    if (!keys.machine.isEmpty())
        writeIfChanged(true, keys.machine, executablePath);
}
