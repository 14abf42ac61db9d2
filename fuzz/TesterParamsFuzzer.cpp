// The tester's parameter file as a technician or a damaged disk leaves it: read, the parameters
// saved into it, read again. A save that succeeds must read back (every key, a number each), and
// saving what it read must leave the file byte for byte.
#include "FuzzSupport.h"
#include "MachineParamsFile.h"
#include "TesterIni.h"

namespace {

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    zyfuzz::require(file.open(QIODevice::ReadOnly), "the saved parameter file is there");
    return file.readAll();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const QString path = zyfuzz::quietFolder(QStringLiteral("tester")) + QStringLiteral("/ZyCNC_Config.ini");
    zyfuzz::writeFile(path, QByteArray(reinterpret_cast<const char *>(data), int(size)));
    // What the file holds, or the defaults where it holds none: the tester saves either.
    _CNCMachineParams params;
    tester::loadParamsFromIni(path, params);
    if (!tester::saveParamsToIni(path, params))
        return 0;
    const QByteArray saved = contentOf(path);
    _CNCMachineParams back;
    zyfuzz::require(tester::loadParamsFromIni(path, back).result == tester::ParamsLoad::Ok,
                    "a saved parameter file reads back");
    zyfuzz::require(tester::saveParamsToIni(path, back), "a file that read saves again");
    zyfuzz::require(contentOf(path) == saved, "a saved parameter file reads back to the same data");
    return 0;
}
