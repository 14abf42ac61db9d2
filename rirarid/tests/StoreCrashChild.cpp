// Saves one machine's configuration, history backup, last job and resume point without pause,
// each round carrying the next number, until it is killed. Prints "ready" once every file exists.
#include "foundation/ProgramFolder.h"
#include "machinestore/ZyMachineConfig.h"
#include "machinestore/ZyMachines.h"
#include "machinestore/ZySequelData.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>
#include <memory>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    core::setProgramFolder(QString::fromLocal8Bit(argv[1]));

    const QString file = QDir(ZyCNC::ZyMachines::machineFolder()).filePath("M1.config");
    auto record = std::make_shared<ZyCNC::ZyMachineData>();
    record->MID = "M1";
    record->JigX = 0.0f;
    ZyCNC::ZyMachineConfig(file).getMachines(record);
    int n = int(record->JigX);

    ZyCNC::ZySequelData sequel;
    sequel.setMachine(record->MID);
    for (bool announced = false;; announced = true) {
        ++n;
        record->JigX = float(n);
        record->Name = QString("N%1").arg(n);
        record->lastLine = n;
        ZyCNC::ZyMachines().saveMachine(record);
        bool overwrite = true;
        ZyCNC::ZyMachines().backupMachine(record, overwrite);
        ZyCNC::ZyMachineConfig(file).saveLastJob(record);
        sequel.saveCurrentLine(n);
        if (!announced) {
            std::fputs("ready\n", stdout);
            std::fflush(stdout);
        }
    }
}
