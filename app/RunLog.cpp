#include "RunLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTime>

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

constexpr int kMaxSuffix = 1000;

QString suffixed(const QString &path, int n)
{
    if (n <= 1)
        return path;
    QFileInfo info(path);
    return QDir(info.path()).filePath(info.completeBaseName() + "_" + QString::number(n) + "." + info.suffix());
}

} // namespace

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
    {
        std::shared_lock<std::shared_mutex> lock(g_streamLock);
        if (g_stream)
            std::fprintf(g_stream, "%02d:%02d:%02d.%03d\t%s\t%s\n", now.hour(), now.minute(), now.second(),
                         now.msec(), level, message.constData());
    }
    if (type == QtFatalMsg)
        std::abort();
}

} // namespace ZyCNCApp
