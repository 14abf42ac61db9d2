/*
 * Turns printf-style messages into stored text, either appended to an ordered list with a debug
 * echo or kept under an id where a new text replaces the old. The variadic entry points only open
 * and close their argument list; formatText does the formatting for both the stream and the
 * plug-in base, which first checks that a log is attached. The ordered entries can later be cut
 * back to a bookmark or written to a file.
 */
#include "meshproc/LogStream.h"
#include "foundation/FileUtil.h"
#include <QtDebug>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace core {

namespace {

void appendLogEntry(LogStream &stream, int level, const char *format, va_list args)
{
    const QByteArray raw = LogStream::formatText(format, args);
    stream.entries.append(LogStream::Entry(level, QString::fromUtf8(raw)));
    // The message goes through %s, so a percent sign in it is not read as a format again.
    qDebug("LOG: %i %s", level, raw.constData());
}

} // namespace

QByteArray LogStream::formatText(const char *format, va_list args)
{
    if (!format)
        return QByteArray();
    // Most messages fit the stack buffer; a longer one is formatted again at its full size.
    char small[4096];
    va_list again;
    // The first vsnprintf uses up args, so a second pass needs its own copy, taken beforehand.
    va_copy(again, args);
    const int length = std::vsnprintf(small, sizeof small, format, args);
    QByteArray text;
    if (length < 0) {
        // A formatting error yields an empty text, which log still appends as an entry.
        text = QByteArray();
    } else if (std::size_t(length) < sizeof small) {
        // vsnprintf returns the length without the terminator: 4095 characters still fit, 4096
        // take the second pass.
        text = QByteArray(small, length);
    } else {
        std::vector<char> big(std::size_t(length) + 1);
        std::vsnprintf(big.data(), big.size(), format, again);
        text = QByteArray(big.data(), length);
    }
    va_end(again);
    return text;
}

void LogStream::log(int level, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    appendLogEntry(*this, level, format, args);
    va_end(args);
}

void LogStream::setRealTimeLog(const QString &id, const QString &text)
{
    realTimeEntries.insert(id, text);
}

void LogStream::realTimeLog(const QString &id, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const QByteArray raw = formatText(format, args);
    va_end(args);
    setRealTimeLog(id, QString::fromUtf8(raw));
}

void LogStream::removeRealTimeLog(const QString &id)
{
    realTimeEntries.remove(id);
}

void LogStream::backToBookmark()
{
    if (bookmark < 0)
        return;
    // The bookmark is the number of entries kept: with 5 entries and bookmark 3, the last two go.
    // One beyond the end removes nothing.
    while (entries.size() > bookmark)
        entries.removeLast();
}

bool LogStream::save(int /*level*/, const char *fileName) const
{
    if (!fileName || !*fileName)
        return false;
    // Written beside the target and renamed over it: a failed write leaves the old file whole.
    const QByteArray partName = QByteArray(fileName) + ".part";
    FILE *file = FileUtil::openFile(partName.constData(), "wb");
    if (!file) {
        qDebug("LogStream::save, cannot write %s", partName.constData());
        return false;
    }
    bool written = true;
    for (const Entry &entry : entries) {
        const QByteArray bytes = entry.second.toUtf8();
        if (std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), file) != std::size_t(bytes.size())) {
            written = false;
            break;
        }
    }
    // Closed even after a failed write, and before the rename; buffered bytes may fail to reach
    // the file only here.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed || std::rename(partName.constData(), fileName) != 0) {
        std::remove(partName.constData());
        qDebug("LogStream::save, writing %s failed", fileName);
        return false;
    }
    return true;
}

Interface::~Interface() = default;

void Interface::Log(int level, const char *format, ...)
{
    if (!log)
        return;
    va_list args;
    va_start(args, format);
    appendLogEntry(*log, level, format, args);
    va_end(args);
}

void Interface::Log(const char *format, ...)
{
    if (!log)
        return;
    va_list args;
    va_start(args, format);
    appendLogEntry(*log, 2, format, args);
    va_end(args);
}

void Interface::RealTimeLog(const QString &id, const char *format, ...)
{
    if (!log)
        return;
    va_list args;
    va_start(args, format);
    const QByteArray raw = LogStream::formatText(format, args);
    va_end(args);
    log->setRealTimeLog(id, QString::fromUtf8(raw));
}

} // namespace core
