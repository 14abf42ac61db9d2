#pragma once
#include "foundation/RenderExport.h"
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <cstdarg>

#if defined(__GNUC__)
#define ZY_LOG_PRINTF(fmt, first) __attribute__((format(printf, fmt, first)))
#else
#define ZY_LOG_PRINTF(fmt, first)
#endif

namespace core {

// The message log of the interactive tools: numbered-level messages in order, plus "real-time"
// texts that replace each other by id (such as a current count). GUI thread only.
class ZY_RENDER_EXPORT LogStream
{
public:
    using Entry = QPair<int, QString>;

    // Appends the printf-formatted text at the level and echoes "LOG: <level> <text>".
    void log(int level, const char *format, ...) ZY_LOG_PRINTF(3, 4);
    void setRealTimeLog(const QString &id, const QString &text);
    // Formats and stores as setRealTimeLog; no echo.
    void realTimeLog(const QString &id, const char *format, ...) ZY_LOG_PRINTF(3, 4);
    void removeRealTimeLog(const QString &id);

    // Drops entries from the end down to the bookmark; nothing without one (-1).
    void backToBookmark();
    void clearBookmark() { bookmark = -1; }

    // Writes the entries' texts one after the other (UTF-8, no separator, no level) to the file
    // named in UTF-8; the real-time texts are not written. The level is not used. The file is
    // replaced whole or not at all; false when it could not be written.
    bool save(int level, const char *fileName) const;

    // Formats the whole text however long it is (no fixed buffer cuts it).
    static QByteArray formatText(const char *format, va_list args);

    QList<Entry> entries;
    QMap<QString, QString> realTimeEntries;
    int bookmark = -1;
};

// Base of the plug-in interfaces: they log into an attached log without knowing who shows it.
// Without an attached log every message is dropped, not even formatted.
class ZY_RENDER_EXPORT Interface
{
public:
    Interface() = default;
    Interface(const Interface &other) = default;
    Interface &operator=(const Interface &other) = default;
    virtual ~Interface();

    void Log(int level, const char *format, ...) ZY_LOG_PRINTF(3, 4);
    // At level 2.
    void Log(const char *format, ...) ZY_LOG_PRINTF(2, 3);
    void RealTimeLog(const QString &id, const char *format, ...) ZY_LOG_PRINTF(3, 4);

    // Not owned; set by whoever makes the plug-in.
    LogStream *log = nullptr;
};

} // namespace core
