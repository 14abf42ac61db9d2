// The inbox's upload framing, fed in pieces, storing into a real cache folder the way the inbox
// does (temporary suffix, final name before the reply, job folder removed when an upload fails
// or is cut off), with the sandbox check after every input: nothing outside the cache folder is
// created, removed or changed, and the cache folder stays.
// Input: one byte that picks the pieces, then the bytes of one connection.
#include "FuzzSupport.h"
#include "UploadParser.h"
#include "UploadStore.h"

#include <QLoggingCategory>

using Zy3d::net::UploadParser;
using Zy3d::net::UploadStore;

namespace {

struct Sandbox
{
    Sandbox()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("zy.inbox.debug=false"));
        root = zyfuzz::scratchFolder() + QStringLiteral("/upload");
        cache = root + QStringLiteral("/cache");
        QDir().mkpath(cache);
        // Something to hit outside: a neighbour folder, a file beside the cache and a link inside
        // that leads out.
        zyfuzz::writeFile(root + QStringLiteral("/victim/keep.NC"), "keep");
        zyfuzz::writeFile(root + QStringLiteral("/keep.NC"), "keep");
        QFile::link(root + QStringLiteral("/victim"), cache + QStringLiteral("/link"));
        outside = outsideSnapshot();
    }

    QStringList outsideSnapshot() const
    {
        QStringList all = zyfuzz::snapshot(root);
        QStringList out;
        for (const QString& entry : all) {
            if (!entry.startsWith(QStringLiteral("cache/")) || entry.startsWith(QStringLiteral("cache/link ")))
                out << entry;
        }
        return out;
    }

    // What completed uploads left goes, so every input starts from the same cache folder.
    void emptyCache() const
    {
        QDir dir(cache);
        for (const QFileInfo& entry : dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            if (entry.fileName() == QLatin1String("link"))
                continue;
            if (entry.isDir() && !entry.isSymLink())
                QDir(entry.absoluteFilePath()).removeRecursively();
            else
                QFile::remove(entry.absoluteFilePath());
        }
    }

    QString root, cache;
    QStringList outside;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const Sandbox sandbox;
    if (size < 1)
        return 0;
    const QString suffix = QStringLiteral(".rec");
    UploadStore store(sandbox.cache);
    store.setSuffix(suffix);
    store.setFinisher([&](const QString& name) { return UploadStore::giveFinalName(sandbox.cache, name, suffix); });
    UploadParser parser(store);
    parser.setMaxFileSize(1 << 16);

    zyfuzz::Chunker chunker(data[0]);
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const std::size_t total = size - 1;
    std::size_t at = 0;
    bool refused = false;
    while (at < total && !refused) {
        std::size_t piece = chunker.next(total - at);
        // A piece the parser has not used in full is fed again, as the server does.
        while (piece > 0) {
            const qint64 used = parser.feed(bytes + at, qint64(piece));
            if (used < 0) {
                refused = true;
                break;
            }
            zyfuzz::require(used <= qint64(piece), "the parser uses at most what it was given");
            at += std::size_t(used);
            piece -= std::size_t(used);
            store.takeCompleted();
        }
    }
    // The connection ends here: a refused or unfinished upload is a failed one.
    store.discard();

    zyfuzz::require(QFileInfo(sandbox.cache).isDir() && !QFileInfo(sandbox.cache).isSymLink(),
                    "the cache folder stays");
    zyfuzz::require(sandbox.outsideSnapshot() == sandbox.outside, "nothing outside the cache folder changes");
    sandbox.emptyCache();
    return 0;
}
