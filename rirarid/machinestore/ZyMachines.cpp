/*
 * Finds the files that belong to a machine record and passes the reading and writing to the
 * configuration and backup classes. Paths are built from the record's MID, which is checked first,
 * so operations on a single record stop when it is refused. Saving writes the machine file and
 * then makes a backup if there is none; recovering reads that backup into the record. Loading
 * scans the folder instead and takes each MID from the file's content.
 */
#include "machinestore/ZyMachines.h"

#include "foundation/ProgramFolder.h"
#include "machinestore/ZyMachineId.h"
#include "machinestore/ZyBackConfig.h"
#include "machinestore/ZyMachineConfig.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

namespace ZyCNC {

class ZyMachines::Imple
{
public:
    explicit Imple(ZyMachines &o) : owner(o) {}

    // The last level only: without a config folder nothing is made.
    static void ensureFolder(const QString &folder)
    {
        if (!QFileInfo(folder).isDir())
            QDir().mkdir(folder);
    }

    // Empty when the record's MID may not become a file name.
    QString filePath(const QString &folder, const ZyMachineData &record) const
    {
        // Callers must test for the empty result before using the path. A MID of M-01 gives
        // M-01.config in the folder.
        if (!isValidMachineId(record.MID)) {
            qDebug("machine id [%s] refused as a file name", qPrintable(loggableMachineId(record.MID)));
            return QString();
        }
        return QDir(folder).filePath(record.MID + QLatin1Char('.') + configName);
    }

    const QString configName = QStringLiteral("config");
    const QString machinesName = QStringLiteral("machines");
    ZyMachines &owner;
};

ZyMachines::ZyMachines() : d(std::make_shared<Imple>(*this)) {}

ZyMachines::~ZyMachines() = default;

QString ZyMachines::machineFolder()
{
    return QDir::toNativeSeparators(QDir(core::programFolder()).filePath(QStringLiteral("config/machines")));
}

QString ZyMachines::historyFolder()
{
    return QDir::toNativeSeparators(
        QDir(core::programFolder()).filePath(QStringLiteral("config/HistoryData")));
}

bool ZyMachines::loadMachines(std::vector<std::shared_ptr<ZyMachineData>> &machines)
{
    const QString folder = machineFolder();
    Imple::ensureFolder(folder);
    // Sorting by name without regard to case fixes the order in which records are appended.
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &entry : entries) {
        // completeSuffix starts after the first dot, so "A.config" gives "config" and
        // "A.old.config" gives "old.config"; both pass the test below. The .bin files that
        // ZySequelData keeps in this folder do not.
        const QString suffix = entry.completeSuffix();
        qDebug("current suffix:[%s]", qPrintable(suffix));
        if (!suffix.endsWith(d->configName, Qt::CaseInsensitive))
            continue;
        // Every entry gets its own new record, so fields absent from its file hold the defaults
        // and not values from the file before.
        auto record = std::make_shared<ZyMachineData>();
        ZyMachineConfig(entry.absoluteFilePath()).getMachines(record);
        machines.push_back(record);
        qDebug("mapped machine id:[%s]", qPrintable(record->MID));
    }
    return true;
}

bool ZyMachines::importMachine(std::shared_ptr<ZyMachineData> record)
{
    if (!record || record->MID.isEmpty())
        return false;
    const QString path = d->filePath(machineFolder(), *record);
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return false;
    // The path is fixed by now, which matters because reading may replace the record's MID with
    // the one in the file.
    ZyMachineConfig(path).getMachines(record);
    return true;
}

bool ZyMachines::saveMachine(std::shared_ptr<ZyMachineData> record)
{
    if (!record)
        return false;
    const QString folder = machineFolder();
    const QString path = d->filePath(folder, *record);
    if (path.isEmpty())
        return false;
    // Done after the identifier check, so a refused MID creates no folder.
    Imple::ensureFolder(folder);
    const bool saved = ZyMachineConfig(path).saveMachine(record);
    // With false, an existing backup is kept, so repeated saves do not replace the earlier state
    // it holds. The return value reports on the machine file alone.
    bool overwrite = false;
    backupMachine(record, overwrite);
    return saved;
}

// overwrite is only read here; the reference is not used to report anything back.
bool ZyMachines::backupMachine(std::shared_ptr<ZyMachineData> record, bool &overwrite)
{
    if (!record)
        return false;
    const QString folder = historyFolder();
    const QString path = d->filePath(folder, *record);
    if (path.isEmpty())
        return false;
    Imple::ensureFolder(folder);
    // A kept backup counts as success. Pass true in overwrite to replace it with the record's
    // present values.
    if (QFileInfo::exists(path) && !overwrite)
        return true;
    return ZyBackConfig(path).saveMachine(record);
}

// The record's MID must be set beforehand, since it selects the backup file.
bool ZyMachines::recoverMachine(std::shared_ptr<ZyMachineData> record)
{
    if (!record)
        return false;
    const QString path = d->filePath(historyFolder(), *record);
    if (path.isEmpty() || !QFileInfo::exists(path))
        return false;
    return ZyBackConfig(path).getMachines(record);
}

} // namespace ZyCNC
