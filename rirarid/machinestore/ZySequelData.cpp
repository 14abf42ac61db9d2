/*
 * Keeps the current line number of a machine in a small binary file used as a ring of slots. Each
 * slot begins with three little-endian 32-bit words: a sequence number, the line and a mark that
 * is 1 when the slot is in use. Saving writes the slot after the newest one with the next sequence
 * number, and reading returns the line with the highest sequence. setMachine must choose the file
 * first; without a path the other operations do nothing and return false, 0 or an empty string.
 */
#include "machinestore/ZySequelData.h"

#include "foundation/ProgramFolder.h"
#include "machinestore/ZyMachineId.h"

#include <QByteArray>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>

#include <limits>

namespace ZyCNC {

namespace {

// A sequence of 0 means that no used slot was found; offset then has no meaning.
struct Newest
{
    int offset = 0;
    qint32 sequence = 0;
    qint32 line = 0;
};

// Does no bounds check: the caller must make sure that four bytes exist at offset. The offset need
// not be aligned.
qint32 wordAt(const QByteArray &bytes, int offset)
{
    return qFromLittleEndian<qint32>(bytes.constData() + offset);
}

void putWord(QByteArray &bytes, int offset, qint32 value)
{
    qToLittleEndian<qint32>(value, bytes.data() + offset);
}

// A file of the wrong size is treated as empty. Slots with sequences 5, 6 and 3 give the second
// one. As best starts at 0 and the comparison is strict, zero or negative sequences are never
// chosen, and the first of two equal ones wins.
Newest findNewest(const QByteArray &bytes)
{
    Newest best;
    if (bytes.size() != ZySequelData::kFileSize)
        return best;
    for (int k = 0; k < ZySequelData::kSlotCount; ++k) {
        const int offset = k * ZySequelData::kSlotSize;
        if (wordAt(bytes, offset + 8) != 1)
            continue;
        const qint32 sequence = wordAt(bytes, offset);
        if (sequence > best.sequence) {
            best.sequence = sequence;
            best.offset = offset;
            best.line = wordAt(bytes, offset + 4);
        }
    }
    return best;
}

// QSaveFile writes to a temporary file and replaces the target on commit, so a failure part way
// leaves the former file in place.
bool writeWhole(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(bytes) != bytes.size())
        return false; // dropping the QSaveFile discards what was written
    return file.commit();
}

// Reads at most one byte more than a well-formed file so a damaged size shows.
bool readBytes(const QString &path, QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bytes = file.read(ZySequelData::kFileSize + 1);
    return true;
}

} // namespace

class ZySequelData::Imple
{
public:
    QString path;
};

ZySequelData::ZySequelData() : QObject(nullptr), d(std::make_shared<Imple>()) {}

ZySequelData::~ZySequelData() = default;

QString ZySequelData::filePath() const { return d->path; }

void ZySequelData::setMachine(const QString &mid)
{
    if (!isValidMachineId(mid)) {
        qDebug("machine id [%s] refused as a file name", qPrintable(loggableMachineId(mid)));
        // Clearing the path keeps later calls from working on the previously chosen machine's
        // file.
        d->path.clear();
        return;
    }
    d->path = QDir::toNativeSeparators(
        QDir(core::programFolder()).filePath(QStringLiteral("config/machines/") + mid + QStringLiteral(".bin")));
    // Creates the file up front, so that a first currentLine finds an empty ring instead of
    // failing to open it.
    if (!QFileInfo(d->path).isFile())
        reset();
}

bool ZySequelData::reset()
{
    if (d->path.isEmpty())
        return false;
    return writeWhole(d->path, QByteArray(kFileSize, '\0'));
}

int ZySequelData::currentLine()
{
    if (d->path.isEmpty())
        return 0;
    QByteArray bytes;
    if (!readBytes(d->path, bytes)) {
        qDebug("get Machine Current Line fail!!!");
        return 0;
    }
    return findNewest(bytes).line;
}

bool ZySequelData::saveCurrentLine(int line)
{
    if (d->path.isEmpty())
        return false;
    QByteArray bytes;
    if (!readBytes(d->path, bytes) || bytes.size() != kFileSize)
        bytes = QByteArray(kFileSize, '\0'); // missing or damaged: start the ring afresh
    Newest newest = findNewest(bytes);
    if (newest.sequence == std::numeric_limits<qint32>::max()) {
        // The next sequence would wrap negative and never count as newest: restart the ring.
        bytes = QByteArray(kFileSize, '\0');
        newest = Newest();
    }
    // An empty ring starts at slot 0; otherwise the slot after the newest is overwritten. When the
    // newest slot ends at kFileSize, the sum is kFileSize and the remainder leads back to 0.
    const int target = newest.sequence == 0 ? 0 : (newest.offset + kSlotSize) % kFileSize;
    // The changes are made in memory and the file is replaced as a whole, so the order of these
    // three words does not matter.
    putWord(bytes, target, newest.sequence + 1);
    putWord(bytes, target + 4, line);
    putWord(bytes, target + 8, 1);
    if (!writeWhole(d->path, bytes)) {
        qDebug("save Machine Current Row fail!!!");
        return false;
    }
    return true;
}

// Despite the name, this does not pick the newest line: it logs and returns every word as signed
// decimal text.
QString ZySequelData::parseLastLineFile()
{
    if (d->path.isEmpty())
        return QString();
    if (!QFileInfo(d->path).isFile()) {
        qDebug("%s, not exist", qPrintable(d->path));
        return QString();
    }
    QFile file(d->path);
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug("get Machine Current Line fail!!!");
        return QString();
    }
    // Damaged files can be anything; the dump shows what a slot file could hold and more.
    const QByteArray bytes = file.read(4096);
    QString text;
    // Uses the size on disk, because the bytes read are capped.
    if (file.size() != kFileSize)
        text += QStringLiteral("File error\r\n");
    // One to three left-over bytes at the end do not make a word and are dropped.
    const int words = int(bytes.size() / 4);
    for (int i = 0; i < words; ++i) {
        // Starts a row every three words, so each row shows sequence, line and mark when slots
        // hold just those.
        if (i % 3 == 0)
            text += QStringLiteral("\r\n");
        text += QString::number(wordAt(bytes, i * 4)) + QLatin1Char('\t');
    }
    qDebug("%s", qPrintable(text));
    return text;
}

} // namespace ZyCNC
