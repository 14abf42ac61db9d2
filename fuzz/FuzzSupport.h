#pragma once
// What the fuzz targets share: a scratch folder for the whole run, piece sizes drawn from the
// input, folder snapshots for sandbox checks, and a check that aborts with its reason.
#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace zyfuzz {

// A check of the target itself: a failure is a finding, reported like a crash.
inline void require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz check failed: %s\n", what);
        std::abort();
    }
}

// A folder of this process for its whole run.
inline const QString& scratchFolder()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/zyfuzz-XXXXXX"));
    require(dir.isValid(), "scratch folder");
    static const QString path = dir.path();
    return path;
}

// A folder below the scratch folder, made once; the readers' messages are silenced from then on
// (thousands of inputs would fill the log with them).
inline QString quietFolder(const QString& name)
{
    const QString path = scratchFolder() + QLatin1Char('/') + name;
    require(QDir().mkpath(path), "make a scratch folder");
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    return path;
}

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    require(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "write a fuzz input file");
    require(file.write(bytes) == bytes.size(), "write a fuzz input file");
}

// Every entry below root with its kind and size, sorted: equal snapshots mean nothing was
// created, removed or changed in size there.
inline QStringList snapshot(const QString& root)
{
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        out << QDir(root).relativeFilePath(path) + (info.isSymLink() ? QStringLiteral(" link")
                                                    : info.isDir()   ? QStringLiteral(" dir")
                                                                     : QStringLiteral(" %1").arg(info.size()));
    }
    out.sort();
    return out;
}

// Piece sizes of a stream, from 1 to a maximum that the seed also picks: the same input always
// arrives in the same pieces.
class Chunker
{
public:
    explicit Chunker(std::uint8_t seed) : state_(0x9E3779B9u ^ (seed * 2654435761u)), max_(1u + (seed % 8) * (seed % 8) * 16u) {}

    std::size_t next(std::size_t left)
    {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        const std::size_t piece = 1 + state_ % max_;
        return piece < left ? piece : left;
    }

private:
    std::uint32_t state_;
    std::uint32_t max_;
};

}  // namespace zyfuzz
