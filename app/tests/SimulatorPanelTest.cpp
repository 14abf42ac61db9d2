// The panel of the simulated machines: its requests, its socket, and ZySimPanel opening and closing
// the door of a running suite's machine in the middle of a job.
#include "PanelSocket.h"
#include "SimulatedMachines.h"

#include "zytest/TempProgramFolder.h"

#include "ZySim/SimBus.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <Tarn/DriverEnvironment.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>

using namespace ZyCNCApp;

namespace {

// Set during static initialisation, before a test plugs its machines. The constant is true only if
// setenv succeeded, and the tests that plug a machine in this process assert it first.
const bool kSimulatedPanelMachines = ::setenv("ZYCNC_SIMULATOR", "1", 1) == 0;

// The speed of 1000 is for the tests inside this process; the test that runs a whole job in a
// separate suite sets its own, much lower one.
void plugOneMachine(const QString &tempFolder)
{
    SimulatorSettings settings;
    settings.machines = 1;
    settings.speed = 1000.0;
    plugSimulatedMachines(settings, tempFolder);
}

// One request line and the complete answer expected for it, compared character by character.
struct PanelCase
{
    // Becomes the last part of the test's name, so it must be unique within the list and hold only
    // letters, digits or underscores.
    const char *name;
    const char *request;
    const char *answer;
};

class PanelRequest : public ::testing::TestWithParam<PanelCase>
{
protected:
    // Plugs afresh for every case, with a new temporary folder. The size check makes sure that
    // plugging again leaves one machine rather than adding a second to that of the case before.
    void SetUp() override
    {
        ASSERT_TRUE(kSimulatedPanelMachines);
        plugOneMachine(folder.filePath("Temp"));
        ASSERT_EQ(ZySim::Bus::defaultBus().devices().size(), 1u);
    }
    // Puts the four switches back to normal. The expected answers name every input, so a door left
    // open by DoorOpen would otherwise be able to spoil the answer expected by AirLow.
    void TearDown() override
    {
        for (const char *normal : {"1 door closed", "1 air ok", "1 vacuum on", "1 silent off"})
            simulatorPanelAnswer(normal);
    }
    zytest::TempProgramFolder folder;
};

} // namespace

// The request goes straight to the answering function, without a socket, so the answer here has no
// line end; over the socket it ends with a newline.
TEST_P(PanelRequest, SwitchesTheMachineAndAnswersWithItsInputs)
{
    EXPECT_EQ(simulatorPanelAnswer(GetParam().request).toStdString(), GetParam().answer);
}

// Apart from the switch a case names, the answers expect door closed, air ok and vacuum on. The
// silent switch shows only while it is on: SilentOn ends in ", silent", SilentOff has no such
// word. CaseAndBlanks holds extra blanks, capitals and a line end that must make no difference.
INSTANTIATE_TEST_SUITE_P(
    Panel, PanelRequest,
    ::testing::Values(
        PanelCase{"DoorOpen", "1 door open", "ok machine 1: door open, air ok, vacuum on"},
        PanelCase{"DoorClosed", "1 door closed", "ok machine 1: door closed, air ok, vacuum on"},
        PanelCase{"AirLow", "1 air low", "ok machine 1: door closed, air low, vacuum on"},
        PanelCase{"VacuumOff", "1 vacuum off", "ok machine 1: door closed, air ok, vacuum off"},
        PanelCase{"Status", "1 status", "ok machine 1: door closed, air ok, vacuum on"},
        PanelCase{"CaseAndBlanks", "  1   DOOR   Open \n", "ok machine 1: door open, air ok, vacuum on"},
        PanelCase{"NoSuchMachine", "2 door open", "error: no simulated machine 2 (1 plugged)"},
        PanelCase{"SilentOn", "1 silent on", "ok machine 1: door closed, air ok, vacuum on, silent"},
        PanelCase{"SilentOff", "1 silent off", "ok machine 1: door closed, air ok, vacuum on"},
        PanelCase{"NoMachineNumber", "door open",
                  "error: say <machine> door open|closed, air ok|low, vacuum on|off, silent on|off or status"},
        PanelCase{"WrongState", "1 door ajar", "error: say door closed or door open"},
        PanelCase{"MissingState", "1 air", "error: say air ok or air low"},
        PanelCase{"UnknownSwitch", "1 spindle on", "error: no switch spindle; say door, air, vacuum, silent or status"}),
    [](const ::testing::TestParamInfo<PanelCase> &info) { return std::string(info.param.name); });

// Over the socket, as ZySimPanel asks: only this user may open it, a line is answered whole, a
// line too long is refused.
TEST(PanelSocket, OnlyThisUserMayOpenItAndItAnswersOneLinePerConnection)
{
    ASSERT_TRUE(kSimulatedPanelMachines);
    zytest::TempProgramFolder folder;
    plugOneMachine(folder.filePath("Temp"));
    ASSERT_TRUE(startSimulatorPanel(folder.filePath("Temp")));
    const QString path = simulatorPanelPath(folder.filePath("Temp"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // The mask 077 keeps the permission bits of group and others: mode 0700 gives 0, while 0755
    // would give 055 and fail.
    EXPECT_EQ(st.st_mode & 077, 0u) << std::oct << st.st_mode;

    // Opens a new connection for each call and returns whatever has arrived once a newline is seen
    // or 5 s have passed, so a silent server yields an empty or partial answer and not a hang.
    auto ask = [&](const QByteArray &line) {
        QLocalSocket socket;
        socket.connectToServer(path);
        if (!socket.waitForConnected(2000))
            return QByteArray("no connection");
        socket.write(line);
        socket.flush();
        QByteArray answer;
        QElapsedTimer clock;
        clock.start();
        while (!answer.contains('\n') && clock.elapsed() < 5000) {
            // The panel is served by this same process. Without running the event loop here the
            // request would never be read, and the loop would wait out its 5 s.
            QCoreApplication::processEvents();
            socket.waitForReadyRead(5);
            answer += socket.readAll();
        }
        return answer;
    };
    EXPECT_EQ(ask("1 door open\n").toStdString(), "ok machine 1: door open, air ok, vacuum on\n");
    // Two lines in one write: only the first is carried out and answered. The status request at
    // the end of the test confirms it, since the second line would have left the door open.
    EXPECT_EQ(ask("1 door closed\n1 door open\n").toStdString(), "ok machine 1: door closed, air ok, vacuum on\n");
    // These bytes contain no newline, so the refusal has to come from the length alone, without
    // waiting for the line to end.
    EXPECT_EQ(ask(QByteArray(kSimulatorPanelLineMax + 10, 'x')).toStdString(), "error: the request line is too long\n");
    EXPECT_EQ(simulatorPanelAnswer("1 status").toStdString(), "ok machine 1: door closed, air ok, vacuum on");
}

namespace {

// Where the panel's socket goes, for the program folder "/" (its key is the start of the SHA-256
// of "/"), by the runtime folder the environment names.
enum class Runtime { None, Private, OpenToOthers, Relative, TooLong };

// Pairs a kind of runtime folder with the place expected for the socket: inRuntimeFolder true
// means that folder, false the one under /tmp that carries the user's number.
struct PathCase
{
    const char *name;
    const char *programFolder;
    Runtime runtime;
    bool inRuntimeFolder;
};

class PanelSocketPath : public ::testing::TestWithParam<PathCase>
{
};

} // namespace

// Builds the runtime folder the case asks for, lets panelSocket() choose, then checks both the
// chosen path and the permissions of the folder it lies in. For user number 1000 the fallback is
// /tmp/zycnc-1000.
TEST_P(PanelSocketPath, IsAShortNameInAFolderOnlyThisUserMayOpen)
{
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    QString runtime;
    switch (GetParam().runtime) {
    case Runtime::None:
        break;
    case Runtime::Private:
    case Runtime::OpenToOthers:
        runtime = base.filePath("run");
        break;
    case Runtime::Relative:
        runtime = "run/user";
        break;
    case Runtime::TooLong:
        // The 100 letters and the 28 characters of "/ZySimPanel-" with its 16-digit key already
        // make 128, more than a Unix socket address can hold, even before the base path is added.
        runtime = base.filePath(QString(100, 'r'));
        break;
    }
    // Skips None, whose path is empty, and Relative. The other three folders are really created,
    // so that they are turned down, if at all, for their mode or length and not for being absent.
    if (QDir::isAbsolutePath(runtime)) {
        ASSERT_TRUE(QDir().mkpath(runtime));
        // chmod sets the mode outright because the one mkpath gives depends on the umask. TooLong
        // gets 0700 as well, which leaves its length as the only reason to reject it.
        const mode_t mode = GetParam().runtime == Runtime::OpenToOthers ? 0755 : 0700;
        ASSERT_EQ(::chmod(QFile::encodeName(runtime).constData(), mode), 0);
    }
    const ZySim::PanelSocket where = ZySim::panelSocket(GetParam().programFolder, runtime, true);
    const QString folder = GetParam().inRuntimeFolder ? runtime : "/tmp/zycnc-" + QString::number(::geteuid());
    EXPECT_EQ(where.path.toStdString(), (folder + "/ZySimPanel-8a5edab282632443").toStdString()) << where.problem.toStdString();
    // The case "/usr/.." must also come back as "/": the key is made from the resolved folder, so
    // two spellings lead to the same socket.
    EXPECT_EQ(where.folder.toStdString(), "/");
    struct stat st {};
    // lstat does not follow links, so a symbolic link standing in the folder's place fails the
    // S_ISDIR check.
    ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 077, 0u) << std::oct << st.st_mode;
}

// The two cases that stay in the runtime folder differ only in how the program folder is spelled;
// the other four each give one reason to fall back to /tmp.
INSTANTIATE_TEST_SUITE_P(
    Panel, PanelSocketPath,
    ::testing::Values(PathCase{"InThePrivateRuntimeFolder", "/", Runtime::Private, true},
                      PathCase{"TheSameForTheFolderSpelledAnotherWay", "/usr/..", Runtime::Private, true},
                      PathCase{"InTmpWithoutARuntimeFolder", "/", Runtime::None, false},
                      PathCase{"InTmpWhenTheRuntimeFolderIsOpenToOthers", "/", Runtime::OpenToOthers, false},
                      PathCase{"InTmpWhenTheRuntimeFolderIsRelative", "/", Runtime::Relative, false},
                      PathCase{"InTmpWhenTheRuntimeFolderIsTooLong", "/", Runtime::TooLong, false}),
    [](const ::testing::TestParamInfo<PathCase> &info) { return std::string(info.param.name); });

// Failure is told by an empty path together with a text in problem, which ZySimPanel prints after
// the folder's name.
TEST(PanelSocketPathOfAMissingFolder, IsNoneAndSaysWhy)
{
    QTemporaryDir base;
    const ZySim::PanelSocket where = ZySim::panelSocket(base.filePath("gone"), QString(), false);
    EXPECT_TRUE(where.path.isEmpty());
    EXPECT_EQ(where.problem.toStdString(), "it does not exist");
}

// A program folder whose path is 150 characters long: the suite serves its panel all the same, and
// ZySimPanel finds it from the folder.
TEST(PanelCommand, AnswersForASuiteWhoseProgramFolderPathIs150CharactersLong)
{
    ASSERT_TRUE(kSimulatedPanelMachines);
    zytest::TempProgramFolder base;
    // The filler brings the total to 150: a base path of 20 characters gets one slash and 129
    // letters. The base must therefore be shorter than 149 characters.
    const QString folder = base.path() + "/" + QString(149 - base.path().size(), 'f');
    ASSERT_EQ(folder.size(), 150);
    ASSERT_TRUE(QDir().mkpath(QDir(folder).filePath("Temp")));
    plugOneMachine(QDir(folder).filePath("Temp"));
    ASSERT_TRUE(startSimulatorPanel(QDir(folder).filePath("Temp")));
    // On Linux a socket address holds 108 bytes including the closing zero, which leaves 107. The
    // folder's own 150 would not fit, so the socket cannot simply lie inside it.
    EXPECT_LE(QFile::encodeName(simulatorPanelPath(QDir(folder).filePath("Temp"))).size(), 107);

    QProcess p;
    p.start(QDir(zytest::TempProgramFolder::builtProgramFolder()).filePath("ZySimPanel"),
            {"--folder", folder, "status"});
    ASSERT_TRUE(p.waitForStarted(10000));
    // The suite's side answers in this process's event loop.
    QElapsedTimer clock;
    clock.start();
    // Short waits of 10 ms alternate with the event loop. A single long wait would block the side
    // that has to answer, and the command could not get its reply.
    while (!p.waitForFinished(10) && clock.elapsed() < 20000)
        QCoreApplication::processEvents();
    // The loop also ends at its 20 s limit, so the process state decides whether the command
    // really finished.
    ASSERT_EQ(p.state(), QProcess::NotRunning);
    EXPECT_EQ(p.readAllStandardError().toStdString(), "");
    EXPECT_EQ(p.readAllStandardOutput().toStdString(), "ok machine 1: door closed, air ok, vacuum on\n");
    EXPECT_EQ(p.exitCode(), 0);
}

namespace {

// Tries the condition at once and then about every 20 ms. The limit is looked at only between
// tries, so a slow condition can overrun it. No events are processed here: it suits waiting for
// other processes, not for something this process must serve.
bool waitUntilTrue(const std::function<bool()> &done, int ms)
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

// A file that cannot be opened reads as empty, so polling for a log that is not there yet just
// finds nothing and tries again.
QByteArray fileText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The Temp/ files of a kind, read together.
QByteArray tempTexts(const QString &bin, const QString &pattern)
{
    QByteArray text;
    const QDir temp(QDir(bin).filePath("Temp"));
    // The folder is listed and read anew on every call, so a log created or extended since the
    // last poll is included. No match gives an empty text.
    for (const QString &name : temp.entryList({pattern}, QDir::Files, QDir::Name))
        text += fileText(temp.filePath(name));
    return text;
}

} // namespace

// ZyCNC runs the crown sample on its simulated machine; ZySimPanel opens the door midway: the page
// raises its door alarm, the driver ends the job as a door stop; closing the door clears the alarm.
TEST(PanelCommand, OpensAndClosesTheDoorOfARunningSuitesMachineInTheMiddleOfAJob)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString built = zytest::TempProgramFolder::builtProgramFolder();
    const QString bin = dir.filePath("bin");
    // The suite runs in a copy, so the build folder stays as it was. Temp is left out because the
    // test searches its logs: a line from an earlier run would pass for one of this run.
    for (const QString &part : QDir(built).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
        if (!QStringList{"Temp", "dmp", "ZyCamNC"}.contains(part)) {
            ASSERT_TRUE(zytest::copyTree(QDir(built).filePath(part), QDir(bin).filePath(part))) << qPrintable(part);
        }
    // Removed from the copy only, so the suite does not start with whatever the build folder kept
    // there.
    QDir(QDir(bin).filePath("config/machines")).removeRecursively();
    const QString panel = QDir(bin).filePath("ZySimPanel");
    ASSERT_TRUE(QFileInfo(panel).isExecutable());
    quint16 port = 0;
    {
        // Listening on port 0 makes the system pick a free number. The probe closes at the end of
        // this block, which frees the port for the suite's inbox.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::AnyIPv4, 0));
        port = probe.serverPort();
    }
    // ZyCamNC was not copied, so this job is not there when the suite is launched; the crown job
    // pushed by ZyCamStation below has to supply it.
    const QString job = QDir(bin).filePath("ZyCamNC/crown/Crown.NC");
    QProcess suite;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ZYCNC_SIMULATOR", "1");
    // Far slower than the 1000 used inside this process, because the job must still be running
    // when the door opens.
    env.insert("ZYCNC_SIM_SPEED", "20");
    env.insert("ZYCNC_TEST_JOB", job);
    // Keeps the suite's user settings inside the temporary folder, away from those of whoever runs
    // the test.
    env.insert("XDG_CONFIG_HOME", dir.filePath("xdg"));
    env.insert("ZYCNC_INBOX_PORT", QString::number(port));
    suite.setProcessEnvironment(env);
    suite.setWorkingDirectory(bin);
    suite.setProcessChannelMode(QProcess::MergedChannels);
    // Output goes to a file, so no pipe can fill up while nobody reads it, and its last 3000 bytes
    // can explain a failed start.
    suite.setStandardOutputFile(dir.filePath("zycnc.out"));
    suite.start(QDir(bin).filePath("ZyCNC"), QStringList());
    ASSERT_TRUE(suite.waitForStarted(10000));
    // Asks the suite to end and gives it 5 s before killing it.
    auto finish = [&] {
        suite.terminate();
        if (!suite.waitForFinished(5000)) {
            suite.kill();
            suite.waitForFinished(5000);
        }
    };
    // Returns the exit code, or -1 for a command that crashed or took over 10 s, a value no normal
    // exit can give. After a timeout the text in said is left unchanged.
    auto runPanel = [&](const QStringList &args, QByteArray *said) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(panel, QStringList{"--folder", bin} + args);
        if (!p.waitForFinished(10000))
            return -1;
        *said = p.readAll();
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    };
    const QString crown = QDir(bin).filePath("Samples/Crown");
    // The suite may not be listening yet, so a failed push is repeated with a new process for up
    // to about 30 s. Only a normal exit with code 0 counts.
    const bool pushed = waitUntilTrue([&] {
        QProcess station;
        station.start(QDir(bin).filePath("ZyCamStation"),
                      {"--port", QString::number(port), "--job", "crown", crown + ".NC", crown + ".ncd"});
        return station.waitForFinished(10000) && station.exitStatus() == QProcess::NormalExit && station.exitCode() == 0;
    }, 30000);
    // The log line about the machining thread starting is the sign that the job runs; opening the
    // door earlier would not test a stop in mid-job.
    const bool started = pushed && waitUntilTrue([&] { return tempTexts(bin, "Operation_*.log").contains("CNC加工线程启动"); }, 60000);
    QByteArray said;
    const int opened = started ? runPanel({"door", "open"}, &said) : -1;
    const QByteArray openSaid = said;
    // The alarm and the end of the job are separate effects, one from the page and one from the
    // driver, and are waited for separately. The door is closed only after both waits, so that
    // closing it cannot hide either.
    const bool alarm = waitUntilTrue([&] { return tempTexts(bin, "*.log").contains("door state warning"); }, 20000);
    const bool doorEnd = waitUntilTrue([&] { return tempTexts(bin, "Operation_*.log").contains("加工过程因安全门被打开而结束"); }, 20000);
    const int closed = runPanel({"door", "closed"}, &said);
    const bool recovered = waitUntilTrue([&] { return tempTexts(bin, "*.log").contains("door state recover normal"); }, 20000);
    const QByteArray operation = tempTexts(bin, "Operation_*.log");
    finish();

    // Checks come only after finish(), because a failing ASSERT_TRUE leaves the test at once and
    // would skip the orderly stop of the suite.
    ASSERT_TRUE(pushed) << "the CAM station could not push the crown sample";
    ASSERT_TRUE(started) << fileText(dir.filePath("zycnc.out")).right(3000).constData();
    EXPECT_EQ(opened, 0) << openSaid.constData();
    EXPECT_EQ(openSaid.trimmed().toStdString(), "ok machine 1: door open, air ok, vacuum on");
    EXPECT_TRUE(alarm) << "the page showed no door alarm";
    EXPECT_TRUE(doorEnd) << "the driver did not end the job for the open door";
    // The log line for a normal end must be absent: a job that merely ran out would also have
    // stopped, but not because of the door.
    EXPECT_FALSE(operation.contains("加工过程正常结束")) << "the job ran to its end with the door open";
    EXPECT_EQ(closed, 0) << said.constData();
    EXPECT_EQ(said.trimmed().toStdString(), "ok machine 1: door closed, air ok, vacuum on");
    EXPECT_TRUE(recovered) << "the door alarm stayed after the door was closed";
}

// Without a running suite the command says that nothing serves the folder, and where it looked.
TEST(PanelCommand, SaysSoWhenNoSuiteAnswers)
{
    QTemporaryDir dir;
    // The message names the folder with symbolic links resolved, which can differ from the path
    // passed on the command line.
    const QString folder = QFileInfo(dir.path()).canonicalFilePath();
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QDir(zytest::TempProgramFolder::builtProgramFolder()).filePath("ZySimPanel"),
            {"--folder", dir.path(), "--timeout", "500", "door", "open"});
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 1);
    const QString said = QString::fromLocal8Bit(p.readAll());
    // Only the beginning and the end are compared, since the socket path between them depends on
    // the user and on the runtime folder.
    EXPECT_TRUE(said.startsWith("No suite serves folder " + folder + " (its panel would be ")) << said.toStdString();
    EXPECT_TRUE(said.endsWith("): is ZyCNC running there with ZYCNC_SIMULATOR set?\n")) << said.toStdString();
    EXPECT_FALSE(said.contains("Invalid name")) << said.toStdString();
}

// The message repeats the path as it was given: a folder that does not exist has no resolved form
// to show.
TEST(PanelCommand, SaysSoWhenTheFolderDoesNotExist)
{
    QTemporaryDir dir;
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QDir(zytest::TempProgramFolder::builtProgramFolder()).filePath("ZySimPanel"),
            {"--folder", dir.filePath("gone"), "status"});
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_EQ(QString::fromLocal8Bit(p.readAll()).toStdString(),
              ("No suite serves folder " + dir.filePath("gone") + ": it does not exist\n").toStdString());
}
