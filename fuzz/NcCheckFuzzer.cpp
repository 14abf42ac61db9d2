// The NC file check on arbitrary program text: header lines, A words, segment titles and the
// end word in any shape. The check must finish with a clear answer and segments whose lines
// lie inside the file.
#include "FuzzSupport.h"
#include "jobpage/ZyNCCycleParser.h"

using namespace ZyCNC;

namespace {

// The check runs on the caller's thread here.
class Check : public ZyParseNcFileThread
{
public:
    Check() : ZyParseNcFileThread(nullptr) {}
    using ZyParseNcFileThread::run;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    static const QString file = zyfuzz::quietFolder(QStringLiteral("nccheck")) + QStringLiteral("/job.NC");
    const QByteArray content(reinterpret_cast<const char *>(data + 1), int(size - 1));
    zyfuzz::writeFile(file, content);
    Check check;
    check.setJob(data[0] & 1 ? 5 : 4, file, data[0] & 2 ? QStringLiteral("C") : QStringLiteral("Full"),
                 data[0] & 4 ? QStringLiteral("X") : QStringLiteral("Y"));
    check.run();
    NcCycleMap cycles;
    QString path, header, message;
    bool result = false;
    check.result(cycles, path, result, header, message);
    const int lines = content.count('\n') + 1;
    for (const auto &entry : cycles) {
        zyfuzz::require(entry.second.beginLine >= 1 && entry.second.beginLine <= lines, "segment begins in the file");
        zyfuzz::require(entry.second.endLine >= entry.second.beginLine - 1 && entry.second.endLine <= lines,
                        "segment ends in the file");
    }
    zyfuzz::require(result || !message.isEmpty(), "a failed check says why");
    return 0;
}
