#pragma once
// The run log: one file per start in Temp/, one line per Qt message of the whole process. A file
// that reaches the roll size becomes <name>.1 (older ones move up to .2, ...) and a new one is
// started, so a start keeps at most the kept number of files of that size, however long it runs.
#include <QDateTime>
#include <QString>
#include <QtGlobal>

namespace ZyCNCApp {

constexpr qint64 kDefaultSessionLogRollBytes = 20000000;
constexpr int kDefaultSessionLogKeptFiles = 4;
// Values <= 0 restore the defaults.
void setSessionLogRoll(qint64 rollBytes, int keptFiles);

// Temp/<yyyy-MM-dd_hh-mm-ss>.log for a start at that local time.
QString sessionLogPath(const QString &tempFolder, const QDateTime &start);

// Opens the run log and installs the message handler. An existing file is never emptied: a
// second start within the same second writes <name>_2.log, then _3, ... A second call opens
// nothing and returns true. On failure "Failed to open log file." goes to stderr.
bool openSessionLog(const QString &path);
// The file the run log writes; empty while closed.
QString sessionLogFile();
// Closes the stream; nothing is written after it. The handler stays installed and writes nothing.
void closeSessionLog();

// Qt's message handler: "HH:mm:ss.zzz<TAB>LEVEL<TAB>text\n" in one formatted write.
void sessionLogHandler(QtMsgType type, const QMessageLogContext &context, const QString &text);
// The level word of a Qt message type; null for a type the log does not know.
const char *sessionLogLevel(QtMsgType type);

} // namespace ZyCNCApp
