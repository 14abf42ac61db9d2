// The calibration's files as a damaged disk or a hostile copy leaves them: a jig-centre file and
// config/sequence.ini. Input: one byte that picks the file, then its content.
#include "FuzzSupport.h"
#include "calibration/ZyAdjustSequence.h"
#include "calibration/ZyCNCJigParser.h"
#include "foundation/ProgramFolder.h"

#include <cmath>
#include <set>

using namespace ZyCNC;

namespace {

QString prepareFolder()
{
    static const QString folder = [] {
        const QString path = zyfuzz::quietFolder(QStringLiteral("calibration"));
        QDir().mkpath(path + QStringLiteral("/config/JigCenter"));
        core::setProgramFolder(path);
        return path;
    }();
    return folder;
}

// A step list holds each kind 1 to 11 at most once.
void checkSequence(const std::vector<int>& steps)
{
    zyfuzz::require(steps.size() <= std::size_t(AdjustKind::Count), "sequence length");
    std::set<int> seen;
    for (int kind : steps) {
        zyfuzz::require(kind >= 1 && kind <= AdjustKind::Count, "step kind in range");
        zyfuzz::require(seen.insert(kind).second, "step kind once");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const QString folder = prepareFolder();
    const QByteArray content(reinterpret_cast<const char*>(data + 1), int(size - 1));
    if (data[0] % 2 == 0) {
        const QString path = folder + QStringLiteral("/config/JigCenter/MachineType4x.json");
        zyfuzz::writeFile(path, content);
        const auto jig = ZyCNCJigParser(path).getJigData();
        if (jig)
            jig->isInRange(0.0f, 0.0f, NAN);
    } else {
        zyfuzz::writeFile(folder + QStringLiteral("/config/sequence.ini"), content);
        std::vector<int> steps;
        for (int axis : {1, 4, 5}) {
            for (int type : {0, 41}) {
                loadAlignSequence(steps, axis, type);
                checkSequence(steps);
                loadFastDiscSequence(steps, axis, type);
                checkSequence(steps);
            }
        }
        loadFastRingSequence(steps);
        checkSequence(steps);
    }
    return 0;
}
