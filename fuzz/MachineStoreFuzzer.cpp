// The machine store's files as a damaged disk or a hostile copy leaves them: the machine file,
// the history backup, the resume ring and a G-code macro file, read and then written back.
// Input: one byte that picks the file, then its content.
#include "FuzzSupport.h"
#include "foundation/ProgramFolder.h"
#include "machinestore/ZyBackConfig.h"
#include "machinestore/ZyCNCParser.h"
#include "machinestore/ZyMachineConfig.h"
#include "machinestore/ZyMachineData.h"
#include "machinestore/ZyMachines.h"
#include "machinestore/ZySequelData.h"

using namespace ZyCNC;

namespace {

// The program folder of the store, with its two configuration folders.
QString prepareFolder()
{
    static const QString folder = [] {
        const QString path = zyfuzz::quietFolder(QStringLiteral("store"));
        QDir().mkpath(path + QStringLiteral("/config/machines"));
        QDir().mkpath(path + QStringLiteral("/config/HistoryData"));
        core::setProgramFolder(path);
        return path;
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const QString folder = prepareFolder();
    const QByteArray content(reinterpret_cast<const char*>(data + 1), int(size - 1));
    auto record = std::make_shared<ZyMachineData>();
    record->MID = QStringLiteral("M1");
    switch (data[0] % 4) {
    case 0: {
        const QString path = folder + QStringLiteral("/config/machines/M1.config");
        zyfuzz::writeFile(path, content);
        ZyMachineConfig(path).getMachines(record);
        std::vector<std::shared_ptr<ZyMachineData>> list;
        ZyMachines().loadMachines(list);
        record->lastFile = QStringLiteral("x.NC");
        ZyMachineConfig(path).saveLastFile(record);
        break;
    }
    case 1: {
        const QString path = folder + QStringLiteral("/config/HistoryData/M1.config");
        zyfuzz::writeFile(path, content);
        ZyBackConfig(path).getMachines(record);
        ZyMachines().recoverMachine(record);
        break;
    }
    case 2: {
        zyfuzz::writeFile(folder + QStringLiteral("/config/machines/M1.bin"), content);
        ZySequelData ring;
        ring.setMachine(QStringLiteral("M1"));
        const int before = ring.currentLine();
        Q_UNUSED(before);
        ring.parseLastLineFile();
        zyfuzz::require(ring.saveCurrentLine(4711), "a save of the resume point succeeds");
        zyfuzz::require(ring.currentLine() == 4711, "the saved line is the newest");
        break;
    }
    default: {
        const QString path = folder + QStringLiteral("/macro.json");
        zyfuzz::writeFile(path, content);
        ZyCNCParser parser(path);
        parser.getAlignMacros();
        parser.getFastRingMacros();
        parser.getFastDiscMacros();
        parser.getMaterialGcode();
        parser.getCleanGCode();
        parser.getCleanChiefAxis();
        break;
    }
    }
    return 0;
}
