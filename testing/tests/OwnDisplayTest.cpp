/*
 * Checks that ending a child program also ends the X server started for it and the test process
 * under it. The outer test starts this program again with a filter for the hanging test, which
 * writes its own process id and the server's to a file and then waits. The outer test reads both
 * ids, ends the child and polls until the two processes are gone. Environment variables tell the
 * two runs apart and carry the file's path.
 */
#include <zytest/OwnDisplay.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <cerrno>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

namespace {

const char kHang[] = "ZY_OWN_DISPLAY_HANG";
const char kWhere[] = "ZY_OWN_DISPLAY_WHERE";

// The field after the command's name in /proc/PID/stat (3 is the state, 4 the parent).
QByteArray statField(pid_t pid, int field)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = stat.readAll();
    // The command's name stands in parentheses and may hold blanks or a ")", so the split starts
    // two characters after the last one. The first entry is then field 3, and the parent, field 4,
    // is at index 1.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return field - 3 < fields.size() ? fields[field - 3] : QByteArray();
}

// The X server with-xvfb started beside this program: the shell's other child of that name.
pid_t siblingServer()
{
    const QByteArray shell = QByteArray::number(::getppid());
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        const pid_t pid = entry.toInt();
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        // Entries of /proc that aren't numbers turn into 0 and are skipped by pid > 0.
        if (pid > 0 && statField(pid, 4) == shell && comm.open(QIODevice::ReadOnly) &&
            comm.readAll().trimmed() == "Xvfb")
            return pid;
    }
    return 0;
}

// On its own display: says which processes are its own and the server's, then waits to be ended.
TEST(OwnDisplayHang, WaitsToBeEnded)
{
    if (qEnvironmentVariableIsEmpty(kHang))
        GTEST_SKIP() << "runs through OwnDisplay.EndingAChildEndsItsServerAndItsTests";
    // QSaveFile puts the file under its name only on commit(), so a reader that sees it finds both
    // numbers complete.
    QSaveFile file(qEnvironmentVariable(kWhere));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::number(::getpid()) + ' ' + QByteArray::number(siblingServer()));
    ASSERT_TRUE(file.commit());
    for (;;)
        ::pause();
}

// Gone, or a zombie that nobody is left to reap.
bool isGone(pid_t pid)
{
    // Signal 0 sends nothing and only checks that the process exists. Any error but ESRCH means
    // that it is still there.
    if (::kill(pid, 0) != 0)
        return errno == ESRCH;
    const QByteArray state = statField(pid, 3);
    return state.isEmpty() || state == "Z";
}

bool becomesGone(pid_t pid)
{
    const QDeadlineTimer deadline(5000);
    while (!isGone(pid) && !deadline.hasExpired())
        QThread::msleep(10);
    return isGone(pid);
}

TEST(OwnDisplay, EndingAChildEndsItsServerAndItsTests)
{
    if (!qEnvironmentVariableIsEmpty(kHang))
        GTEST_SKIP() << "already on its own display";
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        GTEST_SKIP() << "Xvfb is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString where = dir.filePath(QStringLiteral("where"));
    // Set only while the child starts, so that it inherits the path and later tests in this
    // process don't see it.
    qputenv(kWhere, QFile::encodeName(where));
    uitest::OwnDisplayChild child(kHang, QStringLiteral("OwnDisplayHang.*"));
    qunsetenv(kWhere);
    ASSERT_TRUE(child.started());

    const QDeadlineTimer deadline(120000);
    // Ends when the file appears, after two minutes, or as soon as the child finishes early; each
    // check waits up to 20 ms.
    while (!QFile::exists(where) && !deadline.hasExpired() && !child.waitForFinished(20)) {
    }
    QFile whereFile(where);
    ASSERT_TRUE(whereFile.open(QIODevice::ReadOnly)) << child.readAll().constData();
    const QList<QByteArray> fields = whereFile.readAll().split(' ');
    ASSERT_EQ(fields.size(), 2);
    const auto testPid = static_cast<pid_t>(fields[0].toLong());
    const auto serverPid = static_cast<pid_t>(fields[1].toLong());
    ASSERT_GT(testPid, 0);
    ASSERT_GT(serverPid, 0);
    // The child must still run here, or the checks below would prove nothing about end().
    EXPECT_FALSE(child.waitForFinished(0));

    child.end();
    EXPECT_TRUE(becomesGone(testPid));
    EXPECT_TRUE(becomesGone(serverPid));
}

} // namespace
