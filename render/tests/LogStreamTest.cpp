/*
 * Exercises a log with two stores: an ordered list of level and text pairs, echoed as "LOG:"
 * lines, and a map of real-time texts keyed by id, which is not echoed. Text reaches them directly
 * or through an Interface, which forwards to the log its pointer names. The list can be cut back
 * to a bookmark or saved to a file. A message capture is set up before anything is logged, so that
 * the echoed lines can be compared with the stored ones.
 */
#include "meshproc/LogStream.h"
#include "zytest/MessageCapture.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

using core::Interface;
using core::LogStream;

namespace {

QList<int> logLevels(const LogStream &stream)
{
    QList<int> levels;
    for (const LogStream::Entry &e : stream.entries)
        levels << e.first;
    return levels;
}

} // namespace

TEST(LogStream, LevelsTextsAndEchoInOrder)
{
    zytest::MessageCapture capture;
    LogStream stream;
    stream.log(0, "Snapshot saved to %s", "a.png");
    stream.log(1, "Error saving %s", "b.png");
    stream.log(7, "%d faces, %.2f mm", 12, 0.5);
    // Levels are stored as given; 7 is neither refused nor limited.
    EXPECT_EQ(logLevels(stream), (QList<int>{0, 1, 7}));
    EXPECT_EQ(stream.entries[0].second, QString("Snapshot saved to a.png"));
    EXPECT_EQ(stream.entries[2].second, QString("12 faces, 0.50 mm"));
    EXPECT_EQ(capture.lines(), (QStringList{"LOG: 0 Snapshot saved to a.png", "LOG: 1 Error saving b.png",
                                            "LOG: 7 12 faces, 0.50 mm"}));
}

TEST(LogStream, RealTimeEntriesAreReplacedByIdAndSortedWithoutEcho)
{
    zytest::MessageCapture capture;
    LogStream stream;
    stream.realTimeLog("boundary", "%d boundary edges", 4);
    // The same id again replaces the text, so 9 is kept and 4 is gone.
    stream.realTimeLog("boundary", "%d boundary edges", 9);
    stream.setRealTimeLog("a-first", "x");
    stream.realTimeLog("mid", "%s", "y");
    // The map is ordered by key, so "a-first" leads although it was added after "boundary".
    EXPECT_EQ(stream.realTimeEntries.keys(), (QStringList{"a-first", "boundary", "mid"}));
    EXPECT_EQ(stream.realTimeEntries.value("boundary"), QString("9 boundary edges"));
    stream.removeRealTimeLog("mid");
    // Removing an id that is not there changes nothing.
    stream.removeRealTimeLog("never-there");
    EXPECT_EQ(stream.realTimeEntries.keys(), (QStringList{"a-first", "boundary"}));
    EXPECT_TRUE(stream.entries.isEmpty());
    EXPECT_TRUE(capture.lines().isEmpty());
}

TEST(LogStream, MessageLongerThanAnyBufferIsKeptWhole)
{
    zytest::MessageCapture capture;
    // The lengths lie around 4096, where a fixed buffer of that size would begin to cut: 4095
    // characters and the terminating zero just fill it. The marks around the body show whether the
    // tail survived.
    for (int length : {4095, 4096, 4097, 20000}) {
        const QByteArray body(length, 'q');
        LogStream stream;
        stream.log(3, "<%s>", body.constData());
        stream.realTimeLog("id", "%s|", body.constData());
        ASSERT_EQ(stream.entries.size(), 1);
        EXPECT_EQ(stream.entries[0].second, "<" + QString::fromLatin1(body) + ">") << length;
        // The extra character is the closing "|", the first thing a cut would lose.
        EXPECT_EQ(stream.realTimeEntries.value("id").size(), length + 1) << length;
        Interface plugin;
        plugin.log = &stream;
        // The interface takes the variable arguments itself, so long messages are checked on that
        // path too.
        plugin.Log("%s", body.constData());
        EXPECT_EQ(stream.entries.last().second.size(), length) << length;
    }
    EXPECT_TRUE(capture.contains("LOG: 3 <" + QString(20000, 'q') + ">"));
}

TEST(LogStream, BackToBookmark)
{
    struct Case
    {
        // Bookmark 3 cuts 5 entries to 3, and 0 removes all of them. A bookmark of 5 with only 3
        // entries must not lengthen the list, and -1 means no bookmark, so all 4 stay.
        int bookmark, entries, left;
    } cases[] = {{3, 5, 3}, {5, 3, 3}, {0, 4, 0}, {-1, 4, 4}};
    zytest::MessageCapture capture;
    for (const Case &c : cases) {
        LogStream stream;
        for (int i = 0; i < c.entries; ++i)
            stream.log(i, "m%d", i);
        stream.bookmark = c.bookmark;
        stream.backToBookmark();
        EXPECT_EQ(stream.entries.size(), c.left) << c.bookmark << "/" << c.entries;
        if (c.left > 0) {
            EXPECT_EQ(stream.entries.first().second, QString("m0"));
        }
        stream.clearBookmark();
        EXPECT_EQ(stream.bookmark, -1);
        // With the bookmark cleared, going back must be harmless and keep what is left.
        stream.backToBookmark();
        EXPECT_EQ(stream.entries.size(), c.left);
    }
}

TEST(LogStream, SaveWritesTheRawTextsOnly)
{
    zytest::MessageCapture capture;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    LogStream stream;
    stream.log(0, "a");
    stream.log(1, "b");
    stream.log(2, "c");
    stream.setRealTimeLog("rt", "not saved");
    // The space and the non-ASCII letter check that the narrow path is decoded as a file name and
    // not as plain ASCII.
    const QByteArray path = QFile::encodeName(dir.filePath(QString::fromUtf8("log \xc3\xa4.txt")));
    EXPECT_TRUE(stream.save(0, path.constData()));
    QFile plain(QString::fromUtf8(path));
    ASSERT_TRUE(plain.open(QIODevice::ReadOnly));
    // The texts are joined with no separator, level or real-time entry; a line break appears only
    // if a text contains one.
    EXPECT_EQ(plain.readAll(), QByteArray("abc"));

    stream.entries.clear();
    stream.log(0, "line\n");
    stream.log(0, "\xe7\x89\x99");
    // Saving to the same path replaces "abc" rather than adding to it, and the three-byte UTF-8
    // character must come back byte for byte.
    stream.save(0, path.constData());
    QFile again(QString::fromUtf8(path));
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), QByteArray("line\n\xe7\x89\x99"));

    // A file that cannot be opened: nothing written, the log unchanged.
    const QByteArray missing = QFile::encodeName(dir.filePath("no/such/folder/log.txt"));
    EXPECT_FALSE(stream.save(0, missing.constData()));
    EXPECT_FALSE(QFile::exists(QString::fromUtf8(missing)));
    EXPECT_EQ(stream.entries.size(), 2);
}

TEST(LogStream, FailedSaveKeepsTheOldFile)
{
    // The folder refuses new files, or a folder stands where the new text would go first.
    enum class Blocked { ReadOnlyFolder, NameTaken };
    for (Blocked how : {Blocked::ReadOnlyFolder, Blocked::NameTaken}) {
        SCOPED_TRACE(int(how));
        if (how == Blocked::ReadOnlyFolder && ::geteuid() == 0)
            continue; // permissions do not stop root
        zytest::MessageCapture capture;
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString target = dir.filePath("kept.log");
        {
            // The inner scope closes the file, which flushes the old text to disk before save
            // runs.
            QFile old(target);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("old text");
        }
        // Read and execute permission still lets the old file be opened, but no new file can be
        // created in the folder.
        if (how == Blocked::ReadOnlyFolder)
            ASSERT_TRUE(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        else
            ASSERT_TRUE(QDir(dir.path()).mkdir("kept.log.part"));
        LogStream stream;
        stream.log(0, "new text");
        EXPECT_FALSE(stream.save(0, QFile::encodeName(target).constData()));
        QFile kept(target);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), QByteArray("old text"));
        // Write permission is needed again for QTemporaryDir to delete the folder and its
        // contents.
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
}

TEST(LogStreamInterface, WritesIntoTheAttachedLogOnly)
{
    zytest::MessageCapture capture;
    Interface detached;
    // With no log attached the calls are dropped: nothing is stored or echoed, and the null
    // pointer is not followed.
    detached.Log(1, "%s", "lost");
    detached.Log("lost too");
    detached.RealTimeLog("id", "%d", 1);
    EXPECT_TRUE(capture.lines().isEmpty());

    LogStream stream;
    Interface plugin;
    plugin.log = &stream;
    plugin.Log(1, "refused %d", 1000);
    // Without a level argument the text is logged at level 2.
    plugin.Log("plain");
    plugin.RealTimeLog("count", "%d", 3);
    plugin.RealTimeLog("count", "%d", 4);
    EXPECT_EQ(logLevels(stream), (QList<int>{1, 2}));
    EXPECT_EQ(stream.entries[1].second, QString("plain"));
    EXPECT_EQ(stream.realTimeEntries, (QMap<QString, QString>{{"count", "4"}}));
    EXPECT_EQ(capture.lines(), (QStringList{"LOG: 1 refused 1000", "LOG: 2 plain"}));

    // Copying takes the pointer and not the log, so both interfaces write into the same stream,
    // which must outlive their use of it.
    Interface copy(plugin);
    EXPECT_EQ(copy.log, &stream);
    Interface assigned;
    assigned = detached;
    EXPECT_EQ(assigned.log, nullptr);
}
