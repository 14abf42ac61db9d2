#include "RunLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTime>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>

namespace ZyCNCApp {

namespace {

// Writers share the lock, so lines of different threads go out in parallel (the stream's own
// lock keeps them whole); only closing takes it alone, so no write meets a closed stream.
std::shared_mutex g_streamLock;
FILE *g_stream = nullptr;
QString g_file;
// Bytes in the current file; the roll takes the lock alone, so it never meets a write.
std::atomic<qint64> g_written{0};
std::atomic<qint64> g_rollBytes{kDefaultSessionLogRollBytes};
std::atomic<int> g_keptFiles{kDefaultSessionLogKeptFiles};

constexpr int kMaxSuffix = 1000;

QString suffixed(const QString &path, int n)
{
    if (n <= 1)
        return path;
    QFileInfo info(path);
    return QDir(info.path()).filePath(info.completeBaseName() + "_" + QString::number(n) + "." + info.suffix());
}

QString numbered(const QString &path, int n) { return path + QLatin1Char('.') + QString::number(n); }

// With the lock held alone: <log> becomes <log>.1, the older ones move up, the oldest beyond the
// kept number goes, and a new <log> is started.
void rollLocked()
{
    if (!g_stream || g_written.load() < g_rollBytes.load())
        return;
    std::fclose(g_stream);
    g_stream = nullptr;
    const int kept = g_keptFiles.load();
    QFile::remove(numbered(g_file, kept - 1));
    for (int n = kept - 2; n >= 1; --n)
        QFile::rename(numbered(g_file, n), numbered(g_file, n + 1));
    if (kept <= 1 || !QFile::rename(g_file, numbered(g_file, 1)))
        QFile::remove(g_file);
    // "x" as at the start: the name is free now, and nothing else is ever emptied.
    g_stream = std::fopen(QFile::encodeName(g_file).constData(), "wx");
    if (g_stream)
        std::setvbuf(g_stream, nullptr, _IONBF, 0);
    g_written.store(0);
}

} // namespace

void setSessionLogRoll(qint64 rollBytes, int keptFiles)
{
    g_rollBytes.store(rollBytes > 0 ? rollBytes : kDefaultSessionLogRollBytes);
    g_keptFiles.store(keptFiles > 0 ? keptFiles : kDefaultSessionLogKeptFiles);
}

QString sessionLogPath(const QString &tempFolder, const QDateTime &start)
{
    return QDir::toNativeSeparators(
        QDir(tempFolder).filePath(start.toString(QStringLiteral("yyyy-MM-dd_hh-mm-ss")) + ".log"));
}

const char *sessionLogLevel(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return "DEBUG";
    case QtInfoMsg:
        return "INFO";
    case QtWarningMsg:
        return "WARNING";
    case QtCriticalMsg:
        return "CRITICAL";
    case QtFatalMsg:
        return "FATAL";
    }
    return nullptr;
}

bool openSessionLog(const QString &path)
{
    std::unique_lock<std::shared_mutex> lock(g_streamLock);
    if (g_stream)
        return true;
    FILE *stream = nullptr;
    QString opened;
    errno = 0;
    for (int n = 1; n <= kMaxSuffix && !stream; ++n) {
        opened = suffixed(path, n);
        // "x": created new or not at all, so a log of an earlier start is never emptied.
        stream = std::fopen(QFile::encodeName(opened).constData(), "wx");
        if (!stream && errno != EEXIST)
            break;
    }
    if (!stream) {
        std::perror("Failed to open log file.");
        return false;
    }
    std::setvbuf(stream, nullptr, _IONBF, 0);
    g_stream = stream;
    g_file = opened;
    g_written.store(0);
    lock.unlock();
    qInstallMessageHandler(sessionLogHandler);
    return true;
}

QString sessionLogFile()
{
    std::shared_lock<std::shared_mutex> lock(g_streamLock);
    return g_file;
}

void closeSessionLog()
{
    std::unique_lock<std::shared_mutex> lock(g_streamLock);
    if (g_stream)
        std::fclose(g_stream);
    g_stream = nullptr;
    g_file.clear();
}

void sessionLogHandler(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    const char *level = sessionLogLevel(type);
    if (!level)
        return;
    // Formatted by hand: QTime::toString goes through the locale, whose first use on several
    // threads at once can give an empty text.
    const QTime now = QTime::currentTime();
    const QByteArray message = text.toLocal8Bit();
    bool full = false;
    {
        std::shared_lock<std::shared_mutex> lock(g_streamLock);
        if (g_stream) {
            const int n = std::fprintf(g_stream, "%02d:%02d:%02d.%03d\t%s\t%s\n", now.hour(), now.minute(),
                                       now.second(), now.msec(), level, message.constData());
            full = n > 0 && g_written.fetch_add(n) + n >= g_rollBytes.load();
        }
    }
    if (full) {
        std::unique_lock<std::shared_mutex> lock(g_streamLock);
        rollLocked();  // a writer that got here first has rolled already
    }
    if (type == QtFatalMsg)
        std::abort();
}

} // namespace ZyCNCApp
