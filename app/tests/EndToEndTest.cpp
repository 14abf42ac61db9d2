// The whole suite end to end: ZyCNC runs as a child under the test's display, on a copy of the
// program folder, with a fast simulated controller and its transcript; the CAM station pushes a
// sample, ZyCNC's test hook (ZYCNC_TEST_JOB) opens it and presses start. Each test's suite has an
// inbox port of its own (ZYCNC_INBOX_PORT), so other suites on the computer never take its uploads.
#include "zytest/TempProgramFolder.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

constexpr int kSlots = 5;
constexpr int kSlotSize = 12;
constexpr int kResumeBack = 80;

bool waitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QThread::msleep(20);
    }
    return true;
}

// A port nobody listens on now, for the inbox of the suite the test starts.
quint16 freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::AnyIPv4, 0) ? probe.serverPort() : 0;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class EndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        inboxPort = freePort();
        ASSERT_NE(inboxPort, 0);
        const QString built = zytest::TempProgramFolder::builtProgramFolder();
        bin = dir.filePath("bin");
        ASSERT_TRUE(QDir().mkpath(bin));
        // Everything but what a run writes.
        const QStringList written = {"Temp", "dmp", "ZyCamNC"};
        for (const QString &part : QDir(built).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
            if (!written.contains(part)) {
                ASSERT_TRUE(zytest::copyTree(QDir(built).filePath(part), QDir(bin).filePath(part))) << qPrintable(part);
            }
        // The suite's own machines only: the test's controller gets a fresh record.
        QDir(path("config/machines")).removeRecursively();
        camStation = QDir(built).filePath("ZyCamStation");
        ASSERT_TRUE(QFileInfo(camStation).isExecutable());
    }
    void TearDown() override
    {
        stopProgram();
        if (HasFailure()) {
            std::printf("--- run log(s) ---\n");
            for (const QString &log : QDir(path("Temp")).entryList({"*.log"}, QDir::Files, QDir::Name))
                std::printf("%s:\n%s\n", qPrintable(log), readAll(path("Temp/" + log)).right(6000).constData());
        }
    }

    QString path(const QString &relative) const { return QDir(bin).filePath(relative); }

    void startProgram(double speed, const QString &job)
    {
        const QStringList logs = QDir(path("Temp")).entryList({"*.log"}, QDir::Files);
        logsBefore = QSet<QString>(logs.begin(), logs.end());
        program = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ZYCNC_SIMULATOR", "1");
        env.insert("ZYCNC_SIM_SPEED", QString::number(speed));
        env.insert("ZYCNC_SIM_TRANSCRIPT", "e2e.txt");
        env.insert("ZYCNC_TEST_JOB", job);
        env.insert("XDG_CONFIG_HOME", dir.filePath("xdg"));
        env.insert("ZYCNC_INBOX_PORT", QString::number(inboxPort));
        program->setProcessEnvironment(env);
        program->setWorkingDirectory(bin);
        program->setProcessChannelMode(QProcess::MergedChannels);
        program->setStandardOutputFile(dir.filePath("zycnc.out"), QIODevice::Append);
        program->start(path("ZyCNC"), QStringList());
        ASSERT_TRUE(program->waitForStarted(10000));
    }
    void killProgram()
    {
        if (!program)
            return;
        program->kill();
        program->waitForFinished(10000);
        program.reset();
    }
    void stopProgram()
    {
        if (!program)
            return;
        program->terminate();
        if (!program->waitForFinished(5000))
            killProgram();
        program.reset();
    }

    // Pushes a sample as the CAM station does; the inbox listens once the console is up.
    void push(const QString &job, const QString &sample)
    {
        const QString nc = path("Samples/" + sample + ".NC");
        const QString ncd = path("Samples/" + sample + ".ncd");
        ASSERT_TRUE(waitFor([&] {
            QProcess station;
            station.start(camStation, {"--port", QString::number(inboxPort), "--job", job, nc, ncd});
            return station.waitForFinished(10000) && station.exitStatus() == QProcess::NormalExit &&
                   station.exitCode() == 0;
        }, 30000));
        ASSERT_TRUE(QFile::exists(path("ZyCamNC/" + job + "/" + sample + ".NC")));
    }

    // This run's log: the one the start added to Temp/.
    QByteArray runLog() const
    {
        QByteArray text;
        for (const QString &log : QDir(path("Temp")).entryList({"*.log"}, QDir::Files, QDir::Name))
            if (!logsBefore.contains(log))
                text += readAll(path("Temp/" + log));
        return text;
    }

    QString machineFile(const QString &suffix) const
    {
        const QStringList found = QDir(path("config/machines")).entryList({"*." + suffix}, QDir::Files);
        return found.size() == 1 ? path("config/machines/" + found.first()) : QString();
    }

    // The newest valid line of the resume file; -1 when the file is missing or holds none.
    int resumeLine() const
    {
        const QByteArray bytes = readAll(machineFile("bin"));
        if (bytes.size() != kSlots * kSlotSize)
            return -1;
        qint32 newest = 0;
        int line = -1;
        for (int k = 0; k < kSlots; ++k) {
            const uchar *slot = reinterpret_cast<const uchar *>(bytes.constData()) + k * kSlotSize;
            if (qFromLittleEndian<qint32>(slot + 8) == 1 && qFromLittleEndian<qint32>(slot) > newest) {
                newest = qFromLittleEndian<qint32>(slot);
                line = qFromLittleEndian<qint32>(slot + 4);
            }
        }
        return line;
    }

    QString recordLastFile() const
    {
        static const QRegularExpression element(QStringLiteral("<lastFile\\s+va=\"([^\"]*)\""));
        const auto match = element.match(QString::fromUtf8(readAll(machineFile("config"))));
        return match.hasMatch() ? match.captured(1) : QStringLiteral("<no lastFile element>");
    }

    // The controller's lines of machine 1 without the status queries.
    QStringList transcriptLines() const
    {
        QStringList lines;
        for (const QByteArray &line : readAll(path("Temp/e2e.txt")).split('\n')) {
            const QString text = QString::fromUtf8(line).trimmed();
            if (text.startsWith("01\t") && text.size() > 3)
                lines << text.mid(3);
        }
        return lines;
    }

    QTemporaryDir dir;
    quint16 inboxPort = 0;
    QString bin;
    QString camStation;
    std::unique_ptr<QProcess> program;
    QSet<QString> logsBefore;
};

TEST_F(EndToEnd, APushedJobRunsToItsEndAndLeavesNoResumePoint)
{
    const QString job = path("ZyCamNC/coping/Coping.NC");
    startProgram(1000, job);
    push("coping", "Coping");
    ASSERT_TRUE(waitFor([&] { return runLog().contains("reset1 last_line and last_file"); }, 60000));
    EXPECT_TRUE(runLog().contains("test job: file checked, starting"));
    const QStringList end = {"M30", "G105", "G109", "M30"};
    EXPECT_TRUE(waitFor([&] { return transcriptLines().mid(transcriptLines().size() - 4) == end; }, 20000))
        << qPrintable(transcriptLines().mid(std::max(0, int(transcriptLines().size()) - 30)).join(" | "));
    EXPECT_EQ(readAll(machineFile("bin")), QByteArray(kSlots * kSlotSize, '\0'));
    EXPECT_EQ(resumeLine(), -1);
    EXPECT_EQ(recordLastFile().toStdString(), "");
}

TEST_F(EndToEnd, AJobKilledMidwayIsOfferedForResumeEightyLinesBeforeItsSavedLine)
{
    const QString job = path("ZyCamNC/crown/Crown.NC");
    startProgram(50, job);
    push("crown", "Crown");
    ASSERT_TRUE(waitFor([&] { return resumeLine() >= 300; }, 60000)) << resumeLine();
    killProgram();
    const int saved = resumeLine();
    ASSERT_GE(saved, 300);
    ASSERT_FALSE(runLog().contains("reset1 last_line and last_file")) << "the job ended before the kill";
    EXPECT_EQ(recordLastFile().toStdString(), job.toStdString());

    startProgram(50, job);
    const QByteArray offer = "going to start at line " + QByteArray::number(saved - kResumeBack);
    ASSERT_TRUE(waitFor([&] { return runLog().contains(offer); }, 60000)) << offer.constData();
    const QByteArray log = runLog();
    EXPECT_TRUE(log.contains("last file line id:[" + QByteArray::number(saved) + "]"));
    EXPECT_TRUE(log.contains("test job: message box answered: ")) << "no resume question";
    EXPECT_TRUE(log.contains(QDir::toNativeSeparators(job).toUtf8()));
}

// A line the controller refuses half way ends the job without an error the driver passes on:
// the work is not finished, the resume point and the last file stay.
TEST_F(EndToEnd, AJobWithALineTheControllerRefusesKeepsItsResumePoint)
{
    QList<QByteArray> lines = readAll(path("Samples/Crown.NC")).split('\n');
    ASSERT_GT(lines.size(), 1000);
    const int refusedAt = lines.size() / 2;
    lines.insert(refusedAt, "G2X1Y1I1");
    QByteArray companion = readAll(path("Samples/Crown.ncd"));
    companion.replace("Program=Crown.NC", "Program=Refused.NC");
    companion.replace("Lines=1072", "Lines=" + QByteArray::number(lines.size()));
    for (const auto &file : {std::make_pair(QStringLiteral("Refused.NC"), lines.join('\n')),
                             std::make_pair(QStringLiteral("Refused.ncd"), companion)}) {
        QFile out(path("Samples/" + file.first));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly) && out.write(file.second) == file.second.size());
    }
    const QString job = path("ZyCamNC/refused/Refused.NC");
    startProgram(50, job);
    push("refused", "Refused");
    ASSERT_TRUE(waitFor([&] { return runLog().contains("job interrupted at line"); }, 120000));
    const QByteArray log = runLog();
    EXPECT_TRUE(log.contains("test job: file checked, starting"));
    EXPECT_TRUE(log.contains("job end reported by the driver:[13]"));
    EXPECT_FALSE(log.contains("reset1 last_line and last_file"));
    EXPECT_GE(resumeLine(), 300);
    EXPECT_EQ(recordLastFile().toStdString(), job.toStdString());
    // The operator is told once, with the refused line as the driver numbers it and the
    // controller's own text; the run log has it as a warning.
    int refusedLine = 0;
    for (int i = 0; i <= refusedAt; ++i)
        if (!QString::fromLatin1(lines[i]).remove(QRegularExpression(QStringLiteral("\\([^)]*\\)|;.*|\\s"))).isEmpty())
            ++refusedLine;
    const QByteArray told = "\tWARNING\tjob ended: reason 13, line " + QByteArray::number(refusedLine) +
                            ", unrecognized command: G2\n";
    EXPECT_EQ(log.count(told), 1) << told.constData();
}

} // namespace
