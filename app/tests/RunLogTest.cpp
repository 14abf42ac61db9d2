/*
 * Drives the session log the way the application does: a test opens a log in a temporary folder,
 * sends Qt messages, closes the log and compares the bytes on disk. The open log, the Qt message
 * handler and the roll limits belong to the whole process, so the fixture puts them back after
 * each test. Most of the expectations concern the exact line layout, which file name is chosen,
 * and what happens to files that already exist or grow full.
 */
#include "RunLog.h"

#include "zytest/TempProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace ZyCNCApp;

namespace {

class RunLog : public ::testing::Test
{
protected:
    // Runs even when an assertion ended the test early, so a log left open cannot swallow the next
    // test's messages. Passing nullptr gives Qt its default handler back, and the zeros replace
    // the limits set by the rolling test.
    void TearDown() override
    {
        closeSessionLog();
        qInstallMessageHandler(nullptr);
        setSessionLogRoll(0, 0);
    }
    QString temp() const { return folder.filePath("Temp"); }
    QString logAt(const char *name) const { return QDir(temp()).filePath(QString::fromLatin1(name)); }
    static QByteArray read(const QString &path)
    {
        QFile f(path);
        // The marker keeps a file that cannot be opened apart from an empty one; the unknown type
        // test relies on this, since it expects an existing file with no bytes.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    zytest::TempProgramFolder folder;
};

// Time with milliseconds, a tab, the level in capitals, a tab, then the text. Capture 1 is the
// level and capture 2 the message.
const QRegularExpression kLine(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\t([A-Z]+)\\t(.*)$"));

} // namespace

TEST_F(RunLog, EveryMessageTypeFromEightThreadsGivesOneWholeLineWithItsLevel)
{
    const QString path = logAt("2026-01-02_03-04-05.log");
    ASSERT_TRUE(openSessionLog(path));
    EXPECT_EQ(sessionLogFile(), path);
    constexpr int kThreads = 8;
    constexpr int kEach = 250;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            // Thread, counter and level together make each text unique, so a lost, doubled or torn
            // line shows up below.
            for (int i = 0; i < kEach; ++i) {
                qDebug("t%d m%d DEBUG", t, i);
                qInfo("t%d m%d INFO", t, i);
                qWarning("t%d m%d WARNING", t, i);
                qCritical("t%d m%d CRITICAL", t, i);
            }
        });
    for (auto &t : threads)
        t.join();
    closeSessionLog();

    const QStringList lines = QString::fromUtf8(read(path)).split('\n');
    ASSERT_EQ(lines.last(), QString());  // the file ends with a line feed
    QSet<QString> seen;
    int ours = 0;
    // Stops before the last element, which is the empty piece after the final line feed.
    for (int i = 0; i + 1 < lines.size(); ++i) {
        const auto m = kLine.match(lines[i]);
        ASSERT_TRUE(m.hasMatch()) << qPrintable(lines[i]);
        const QStringList words = m.captured(2).split(' ');
        if (words.size() != 3 || !words[0].startsWith('t'))
            continue;  // something Qt itself said meanwhile
        // The message carries its own level as third word: "t3 m17 INFO" must stand on a line
        // whose level column is INFO.
        EXPECT_EQ(words[2], m.captured(1)) << qPrintable(lines[i]);
        EXPECT_FALSE(seen.contains(m.captured(2))) << qPrintable(lines[i]);
        seen.insert(m.captured(2));
        ++ours;
    }
    // 8 threads x 250 rounds x 4 levels = 8000 lines; together with the duplicate check this
    // proves that none was lost.
    EXPECT_EQ(ours, kThreads * kEach * 4);
}

TEST_F(RunLog, MessageWithLineFeedsIsWrittenUnchangedWithOneLineFeedAdded)
{
    const QString path = logAt("lf.log");
    ASSERT_TRUE(openSessionLog(path));
    qWarning("first\nsecond\n");
    closeSessionLog();
    const QByteArray text = read(path);
    ASSERT_GE(text.size(), 13);
    // The time takes 12 bytes, as in 07:08:09.123, so mid(12) starts at the tab before the level.
    // The text's own line feed stays and the log adds another, hence two at the end.
    EXPECT_EQ(text.mid(12), QByteArray("\tWARNING\tfirst\nsecond\n\n"));
}

TEST_F(RunLog, SecondStartInTheSameSecondKeepsTheEarlierLog)
{
    const QString path = logAt("2026-05-06_07-08-09.log");
    ASSERT_TRUE(folder.writeFile("Temp/2026-05-06_07-08-09.log", "earlier start\n"));
    ASSERT_TRUE(openSessionLog(path));
    EXPECT_EQ(sessionLogFile(), logAt("2026-05-06_07-08-09_2.log"));
    qDebug("second start");
    closeSessionLog();
    EXPECT_EQ(read(path), QByteArray("earlier start\n"));
    EXPECT_TRUE(read(logAt("2026-05-06_07-08-09_2.log")).endsWith("\tDEBUG\tsecond start\n"));

    // The plain name and _2 are both taken by now, so the search has to go on to _3.
    ASSERT_TRUE(openSessionLog(path));
    EXPECT_EQ(sessionLogFile(), logAt("2026-05-06_07-08-09_3.log"));
}

TEST_F(RunLog, ASecondOpenOpensNoSecondFile)
{
    ASSERT_TRUE(openSessionLog(logAt("one.log")));
    // Opening while a log is open counts as success but leaves the first file in use.
    EXPECT_TRUE(openSessionLog(logAt("two.log")));
    EXPECT_EQ(sessionLogFile(), logAt("one.log"));
    EXPECT_FALSE(QFile::exists(logAt("two.log")));
}

TEST_F(RunLog, UnopenableFileFailsAndNothingIsWritten)
{
    // The parent folders don't exist, and opening is expected to fail rather than create them.
    EXPECT_FALSE(openSessionLog(folder.filePath("no/such/folder/x.log")));
    EXPECT_TRUE(sessionLogFile().isEmpty());
}

TEST_F(RunLog, NothingIsWrittenAfterClosing)
{
    const QString path = logAt("closed.log");
    ASSERT_TRUE(openSessionLog(path));
    qDebug("before");
    closeSessionLog();
    qDebug("after");
    const QByteArray text = read(path);
    EXPECT_TRUE(text.endsWith("\tDEBUG\tbefore\n")) << text.constData();
    EXPECT_FALSE(text.contains("after"));
}

TEST_F(RunLog, UnknownMessageTypeWritesNothing)
{
    const QString path = logAt("unknown.log");
    ASSERT_TRUE(openSessionLog(path));
    // Calls the handler directly, because Qt's logging macros cannot produce a type outside the
    // enumeration. The file is still created, but stays empty.
    sessionLogHandler(QtMsgType(9), QMessageLogContext(), QStringLiteral("x"));
    closeSessionLog();
    EXPECT_EQ(read(path), QByteArray());
    EXPECT_EQ(sessionLogLevel(QtInfoMsg), std::string("INFO"));
}

TEST_F(RunLog, AFullLogIsRolledAndOnlyTheKeptFilesStay)
{
    // The limits are 1000 bytes per file and 3 files in all, counting the one being written.
    setSessionLogRoll(1000, 3);
    const QString path = logAt("roll.log");
    ASSERT_TRUE(openSessionLog(path));
    for (int i = 0; i < 200; ++i)
        qDebug("line %03d of a log that rolls", i);
    closeSessionLog();

    EXPECT_EQ(QDir(temp()).entryList(QDir::Files, QDir::Name), QStringList({"roll.log", "roll.log.1", "roll.log.2"}));
    // Each line is 13 + 6 + 28 + 1 = 48 bytes: a file is rolled at the line that takes it to 1000,
    // its 21st; the two older files hold lines 147 to 188, the new one 189 to 199.
    EXPECT_EQ(read(path + ".2").size(), 1008);
    EXPECT_EQ(read(path + ".1").size(), 1008);
    // Joined from oldest to newest, since a higher suffix means an older file.
    const QByteArray all = read(path + ".2") + read(path + ".1") + read(path);
    EXPECT_TRUE(all.contains("\tDEBUG\tline 147 of a log that rolls\n")) << all.left(60).constData();
    EXPECT_FALSE(all.contains("line 146 "));
    EXPECT_TRUE(all.endsWith("\tDEBUG\tline 199 of a log that rolls\n"));
}

// Needs no fixture, as only a path is built. The single digits of the month, day, minute and
// second check the zero padding.
TEST(RunLogName, NamedByTheStartTimeInNativeSeparators)
{
    const QDateTime start(QDate(2024, 3, 5), QTime(14, 7, 9));
    EXPECT_EQ(sessionLogPath("/opt/zy/Temp", start), QStringLiteral("/opt/zy/Temp/2024-03-05_14-07-09.log"));
}
