// Start and resume of a job on a simulated machine: the question, homing first on a resume, the
// start line 80 back, the bookkeeping of the last file and the resume point, and what the
// controller received.
#include "JobPageTestSupport.h"
#include "MsgBox.h"
#include "machinestore/ZySequelData.h"
#include "panels/RunningGifCommon.h"
#include "panels/ZyStatuPanel.h"
#include "zytest/MessageCapture.h"
#include <ZySimMotion/SimMachine.h>
#include <algorithm>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QThread>
#include <cstdlib>
#include <functional>

using ZyCNC::ZyRIRArid;

namespace {

// Keeps the running job's runtime reports from the page, so what a start leaves in the resume
// bookkeeping is seen before the runtime update follows the job's lines.
class RuntimeReportsHeld : public QObject
{
public:
    explicit RuntimeReportsHeld(QObject *page) { page->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override { return int(event->type()) == CncRuntimeEventType; }
};

constexpr int kProgramLines = 1200;

struct StartCase
{
    const char *name;
    int savedLine;
    int lastFileForm; // 0 the same path, 1 the path in upper case, 2 another file
    QMessageBox::StandardButton answer;
    bool automatic;
    bool asked;      // the resume question was shown
    bool resumed;    // started through the start thread after homing
    int startLine;   // the line the job started at
};

class JobStart : public JobPageTest
{
protected:
    void SetUp() override
    {
        JobPageTest::SetUp();
        machine = &plug(1, true, 1999.5);
        machine->protocol->setValue("rev21", "5"); // Axis: the five-axis machine the cases are written for
    }

    // A program of kProgramLines lines in the program folder.
    QString program(const QString &name = QStringLiteral("jobs/crown.NC"))
    {
        makeFolder("jobs");
        QByteArray text = "G1Z-1F3000\n";
        for (int i = 1; i < kProgramLines - 1; ++i)
            text += i % 2 ? "G1X1\n" : "G1X0\n";
        text += "M30\n";
        writeFile(name, text);
        return path(name);
    }

    void saveResumeLine(const QString &mid, int line)
    {
        ZyCNC::ZySequelData sequel;
        sequel.setMachine(mid);
        if (line > 0)
            ASSERT_TRUE(sequel.saveCurrentLine(line));
        else
            ASSERT_TRUE(sequel.reset());
    }

    static int resumeLine(const QString &mid)
    {
        ZyCNC::ZySequelData sequel;
        sequel.setMachine(mid);
        return sequel.currentLine();
    }

    // What the controller received on its program endpoint: the lines before the program, the
    // program's first line, and how many program lines there were. A room request the driver
    // repeats while its reader is behind shows once, as the job's own does.
    std::string received() const
    {
        std::string out;
        std::string last;
        int programLines = 0;
        for (const std::string &l : machine->controller->lines(ZySim::kEpProgram)) {
            if (l.rfind("N", 0) == 0) {
                if (programLines++ == 0)
                    out += "first program line: " + l + "\n";
                continue;
            }
            if (programLines == 0 && !(l == "{\"rx\":n}" && l == last))
                out += l + "\n";
            last = l;
        }
        out += "program lines: " + std::to_string(programLines) + "\n";
        return out;
    }

    void expectGolden(const std::string &name, const std::string &text)
    {
        const QString file = QStringLiteral(ZY_GOLDEN_DIR "/jobstart_%1.txt").arg(QString::fromStdString(name));
        if (std::getenv("ZY_UPDATE_GOLDEN")) {
            QFile out(file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(QByteArray::fromStdString(text));
            return;
        }
        EXPECT_EQ(text, readAll(file).toStdString()) << name;
    }

    // The job's last line has reached the controller.
    bool programSent() const
    {
        return waitFor([this] {
            const auto lines = machine->controller->lines(ZySim::kEpProgram);
            for (auto it = lines.rbegin(); it != lines.rend(); ++it)
                if (it->rfind("N", 0) == 0 && it->find("M30") != std::string::npos)
                    return true;
            return false;
        });
    }

    ZySim::Machine *machine = nullptr;
};

class JobStartCases : public JobStart, public ::testing::WithParamInterface<StartCase>
{
};

} // namespace

TEST_P(JobStartCases, StartsOrResumes)
{
    const StartCase c = GetParam();
    const QString file = program();
    auto r = record(1);
    r->lastFile = c.lastFileForm == 0 ? file : c.lastFileForm == 1 ? file.toUpper() : path("jobs/other.NC");
    saveResumeLine(r->MID, c.savedLine);
    ASSERT_TRUE(ZyCNC::ZyMachines().saveMachine(r)); // the console's record comes from its file
    ZyRIRArid *page = makePage(r);
    RuntimeReportsHeld held(page);
    ASSERT_TRUE(connected(page));
    auto *d = imple(page);
    d->statusPanel->setFilePath(file);
    machine->controller->clearTranscript();

    std::vector<MsgBoxRequest> boxes;
    MsgBox::ScopedAnswerer answer([&](const MsgBoxRequest &request) {
        boxes.push_back(request);
        return c.answer;
    });
    if (c.automatic)
        d->doStartCNC(true);
    else
        page->slotStart();
    ASSERT_TRUE(waitFor([&] { return d->jobRunning; }));
    ASSERT_TRUE(connected(page));

    ASSERT_EQ(boxes.size(), c.asked ? 1u : 0u);
    if (c.asked) {
        EXPECT_EQ(boxes[0].kind, MsgBoxRequest::Warning);
        EXPECT_EQ(boxes[0].text, text("ContinueProcessing", "Msg") + "\r\n" + file);
        EXPECT_EQ(boxes[0].buttons, QMessageBox::Yes | QMessageBox::No);
        EXPECT_EQ(boxes[0].defaultButton, QMessageBox::NoButton);
    }
    // The program's own count: the driver forgets its count once the job has run out, which on a
    // loaded machine can be before this line.
    EXPECT_EQ(d->workInfo.lineCount, kProgramLines);
    EXPECT_TRUE(d->busyOverlay->isHidden());
    if (c.resumed) {
        EXPECT_EQ(d->savedLine, c.startLine);
        EXPECT_EQ(d->lastLine, c.savedLine);
        EXPECT_EQ(r->lastFile, c.lastFileForm == 1 ? file.toUpper() : file);
        EXPECT_EQ(resumeLine(r->MID), c.savedLine);
    } else {
        EXPECT_EQ(d->savedLine, 0);
        EXPECT_EQ(d->lastLine, -1);
        EXPECT_EQ(r->lastFile, file);
        EXPECT_EQ(resumeLine(r->MID), 0);
        auto stored = saved(r->MID);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->lastFile, file);
    }
    ASSERT_TRUE(programSent());
    expectGolden(c.name, received());
}

INSTANTIATE_TEST_SUITE_P(
    Table, JobStartCases,
    ::testing::Values(
        StartCase{"Saved10", 10, 0, QMessageBox::Yes, false, false, false, 0},
        StartCase{"Saved11", 11, 0, QMessageBox::Yes, false, true, true, 0},
        StartCase{"Saved50", 50, 0, QMessageBox::Yes, false, true, true, 0},
        StartCase{"Saved1000", 1000, 0, QMessageBox::Yes, false, true, true, 920},
        StartCase{"LetterCase", 1000, 1, QMessageBox::Yes, false, true, true, 920},
        StartCase{"AnotherFile", 1000, 2, QMessageBox::Yes, false, false, false, 0},
        StartCase{"AnswerNo", 1000, 0, QMessageBox::No, false, true, false, 0},
        StartCase{"AutomaticResume", 1000, 0, QMessageBox::No, true, false, true, 920},
        StartCase{"AutomaticFresh", 5, 0, QMessageBox::Yes, true, false, false, 0}),
    [](const ::testing::TestParamInfo<StartCase> &info) { return std::string(info.param.name); });

// A last file of five characters never resumes, whatever the saved line.
TEST_F(JobStart, FiveCharacterLastFileStartsFresh)
{
    const QString previous = QDir::currentPath();
    program(QStringLiteral("j1.NC"));
    ASSERT_TRUE(QDir::setCurrent(tmp.path()));
    auto r = record(1);
    r->lastFile = QStringLiteral("j1.NC");
    saveResumeLine(r->MID, 1000);
    ZyRIRArid *page = makePage(r);
    RuntimeReportsHeld held(page);
    ASSERT_TRUE(connected(page));
    auto *d = imple(page);
    d->statusPanel->setFilePath(QStringLiteral("j1.NC"));
    int asked = 0;
    MsgBox::ScopedAnswerer answer([&](const MsgBoxRequest &) {
        ++asked;
        return QMessageBox::Yes;
    });
    page->slotStart();
    const bool running = waitFor([&] { return d->jobRunning; });
    QDir::setCurrent(previous);
    ASSERT_TRUE(running);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(d->lastLine, -1);
    EXPECT_EQ(resumeLine(r->MID), 0);
}

TEST_F(JobStart, NoFileChosenShowsTheInformation)
{
    ZyRIRArid *page = makePage(record(1));
    ASSERT_TRUE(connected(page));
    imple(page)->savedLine = 30;
    std::vector<MsgBoxRequest> boxes;
    MsgBox::ScopedAnswerer answer([&](const MsgBoxRequest &request) {
        boxes.push_back(request);
        return QMessageBox::Ok;
    });
    page->slotStart();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, MsgBoxRequest::Information);
    EXPECT_EQ(boxes[0].text, text("alarmInputFile", "Msg"));
    EXPECT_EQ(imple(page)->savedLine, 0);
    EXPECT_FALSE(imple(page)->jobRunning);
}

// The start thread passes the driver's answer back: a refused resume leaves the job not running.
TEST_F(JobStart, ARefusedResumeLeavesJobRunningClear)
{
    const QString file = program();
    auto r = record(1);
    r->lastFile = file;
    saveResumeLine(r->MID, 1000);
    ZyRIRArid *page = makePage(r);
    RuntimeReportsHeld held(page);
    ASSERT_TRUE(connected(page));
    auto *d = imple(page);
    d->statusPanel->setFilePath(file);
    ASSERT_TRUE(QFile::remove(file)); // the driver cannot prepare it
    MsgBox::ScopedAnswerer answer([](const MsgBoxRequest &) { return QMessageBox::Yes; });
    zytest::MessageCapture capture;
    QSignalSpy finished(d->startThread, &QThread::finished);
    page->slotStart();
    ASSERT_TRUE(waitFor([&] { return finished.count() == 1 && d->busyOverlay->isHidden(); }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(d->jobRunning);
    EXPECT_EQ(d->savedLine, 0);
    EXPECT_TRUE(capture.contains(QStringLiteral("refused the job at line 920")));
    EXPECT_TRUE(page->isEnabled());
}

TEST_F(JobStart, ARefusedFreshStartLeavesJobRunningClear)
{
    const QString file = program();
    ZyRIRArid *page = makePage(record(1));
    ASSERT_TRUE(connected(page));
    auto *d = imple(page);
    d->statusPanel->setFilePath(file);
    ASSERT_TRUE(QFile::remove(file));
    zytest::MessageCapture capture;
    page->slotStart();
    ASSERT_TRUE(connected(page));
    EXPECT_FALSE(d->jobRunning);
    EXPECT_TRUE(capture.contains(QStringLiteral("failure")));
    EXPECT_EQ(d->savedLine, 0);
    EXPECT_TRUE(page->isEnabled());
}

// A path cut to the start buffer could name another file: it is refused.
TEST_F(JobStart, AnOverlongPathIsRefusedWithAMessage)
{
    ZyRIRArid *page = makePage(record(1));
    ASSERT_TRUE(connected(page));
    auto *d = imple(page);
    const QString prefix = program();
    // The first 255 characters name an existing program.
    const QString longPath = prefix + QString(255 - prefix.size(), QLatin1Char('x'));
    ASSERT_TRUE(QFile::copy(prefix, longPath.left(255)));
    d->statusPanel->setFilePath(longPath + QStringLiteral("yy"));
    std::vector<MsgBoxRequest> boxes;
    MsgBox::ScopedAnswerer answer([&](const MsgBoxRequest &request) {
        boxes.push_back(request);
        return QMessageBox::Ok;
    });
    machine->controller->clearTranscript();
    page->slotStart();
    ASSERT_TRUE(connected(page));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, text("ncPathTooLong", "Msg"));
    EXPECT_FALSE(d->jobRunning);
    EXPECT_EQ(d->driver->getNcLineCount(), 0);
}

struct JigCase
{
    const char *name;
    int byte27;
    const char *shape;
    const char *direction;
};
class JobJig : public JobStart, public ::testing::WithParamInterface<JigCase>
{
};

TEST_P(JobJig, ReadFromTheIdentity)
{
    const JigCase c = GetParam();
    std::uint8_t id[32] = {};
    id[27] = std::uint8_t(c.byte27);
    machine->protocol->setMachineId(id);
    ZyRIRArid *page = makePage(record(1, 1, 5));
    ASSERT_TRUE(connected(page));
    auto *d = imple(page);
    d->jigShape = QStringLiteral("stale");
    d->jigDirection = QStringLiteral("stale");
    ASSERT_TRUE(d->readJigKind());
    EXPECT_EQ(d->jigShape, QString::fromLatin1(c.shape));
    EXPECT_EQ(d->jigDirection, QString::fromLatin1(c.direction));
}

INSTANTIATE_TEST_SUITE_P(Byte27, JobJig,
                         ::testing::Values(JigCase{"One", 1, "Full", ""}, JigCase{"Two", 2, "C", "X"},
                                           JigCase{"Three", 3, "Full", ""}, JigCase{"Four", 4, "C", "X"},
                                           JigCase{"Five", 5, "C", "Y"}, JigCase{"Six", 6, "", ""},
                                           JigCase{"Zero", 0, "", ""}),
                         [](const auto &info) { return std::string(info.param.name); });

// The import hands the file to the check with the jig of the identity; its result sets the
// status panel's path and the line to show.
TEST_F(JobStart, CheckHandOffAndResult)
{
    std::uint8_t id[32] = {};
    id[27] = 5;
    machine->protocol->setMachineId(id);
    const QString file = program();
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("(Head1:NCVer=2)\n(Head3:OrderId=1 Batch=2 Machine=P5 Material=Z Thick=14 Clamp=C ClampDir=Y)\nG1\nM30\n");
    f.close();
    auto r = record(1, 1, 5);
    r->lastFile = file.toUpper();
    saveResumeLine(r->MID, 333);
    ZyRIRArid *page = makePage(r);
    RuntimeReportsHeld held(page);
    ASSERT_TRUE(connected(page));
    auto *d = imple(page);
    QSignalSpy status(page, &ZyRIRArid::sinkStatu);
    page->startRunningGif(QStringLiteral("checking"));
    EXPECT_FALSE(d->busyOverlay->isHidden());
    page->slotOpenFile(file);
    ASSERT_TRUE(waitFor([&] { return status.count() == 1; }));
    EXPECT_EQ(status.at(0).at(0).toInt(), 1);
    EXPECT_EQ(d->statusPanel->filePath(), file);
    EXPECT_TRUE(d->busyOverlay->isHidden());
    EXPECT_TRUE(page->isEnabled());
}

TEST_F(JobStart, AFailedCheckShowsItsComplaint)
{
    const QString file = program();
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("G1 X1\n");
    f.close();
    ZyRIRArid *page = makePage(record(1));
    ASSERT_TRUE(connected(page));
    auto *d = imple(page);
    d->statusPanel->setFilePath(QStringLiteral("/kept.NC"));
    std::vector<MsgBoxRequest> boxes;
    MsgBox::ScopedAnswerer answer([&](const MsgBoxRequest &request) {
        boxes.push_back(request);
        return QMessageBox::Ok;
    });
    page->slotOpenFile(file);
    ASSERT_TRUE(waitFor([&] { return !boxes.empty(); }));
    EXPECT_EQ(boxes[0].kind, MsgBoxRequest::Critical);
    EXPECT_EQ(boxes[0].text, text("ncFileIncompleteMsg", "Msg"));
    EXPECT_EQ(d->statusPanel->filePath(), QStringLiteral("/kept.NC"));
}

namespace {

// A resume homes first; the overlay over the homing offers Stop, which ends the homing where the
// machine is and starts nothing. Slow homing from 100 mm below home, on both kinds of firmware.
class ResumeHomingStop : public JobStart, public ::testing::WithParamInterface<double>
{
protected:
    void SetUp() override
    {
        JobPageTest::SetUp();
        machine = &plug(1, true, GetParam(), [](ZySim::MachineConfig &config) {
            config.startPosition[ZySim::AxisZ] = -100.0;
            config.homingFeed = 30.0;
        });
    }
};

} // namespace

TEST_P(ResumeHomingStop, StopOnTheOverlayEndsTheHomingAndTheStart)
{
    const QString file = program();
    auto r = record(1);
    r->lastFile = file;
    saveResumeLine(r->MID, 1000);
    ASSERT_TRUE(ZyCNC::ZyMachines().saveMachine(r));
    ZyRIRArid *page = makePage(r);
    ASSERT_TRUE(connected(page));
    auto *d = imple(page);
    d->statusPanel->setFilePath(file);
    machine->controller->clearTranscript();
    MsgBox::ScopedAnswerer answer([](const MsgBoxRequest &) { return QMessageBox::Yes; });
    page->slotStart();
    // Until the click the GUI thread runs no events: the homing's end, however soon it comes, can
    // go on to the start only after the stop.
    const auto withoutEvents = [](const std::function<bool()> &pred) {
        QElapsedTimer clock;
        clock.start();
        while (!pred() && clock.elapsed() < 20000)
            QThread::msleep(1);
        return pred();
    };
    ZySim::SimMachine *motion = machine->protocol->motion();
    ASSERT_TRUE(withoutEvents([&] { return motion->status().stat == ZySim::CtrlState::Homing; }));
    auto *stop = page->findChild<QPushButton *>(QStringLiteral("overlayStopBt"));
    ASSERT_NE(stop, nullptr);
    ASSERT_TRUE(withoutEvents([&] {
        _CNCRuntimeCoefs r;
        d->driver->getRuntimeCoefs(&r);
        return r.stat == CM_HOMING;
    })) << "the driver never saw the homing";
    EXPECT_TRUE(stop->isVisibleTo(page));
    EXPECT_FALSE(d->busyOverlay->isHidden());
    EXPECT_TRUE(stop->isEnabled());
    EXPECT_EQ(stop->text(), text("stopBt", "RIRArid"));
    const QString shots = qEnvironmentVariable("ZY_SHOT_DIR");
    if (!shots.isEmpty()) {
        page->resize(1024, 700);
        d->busyOverlay->setGeometry(page->width(), page->height(), 0, 0);
        EXPECT_TRUE(page->grab().save(QDir(shots).filePath(QStringLiteral("resume_homing_stop_%1.png").arg(GetParam()))));
    }
    stop->click();
    ASSERT_TRUE(waitFor([&] { return motion->status().stat != ZySim::CtrlState::Homing; }));
    ASSERT_TRUE(waitFor([&] { return !d->resuming && d->busyOverlay->isHidden() && page->isEnabled(); }));
    EXPECT_LT(motion->status().mpo[ZySim::AxisZ], -1.0) << "the homing ran to its end";
    EXPECT_FALSE(d->jobRunning);
    const auto lines = machine->controller->lines(ZySim::kEpProgram);
    EXPECT_TRUE(std::none_of(lines.begin(), lines.end(), [](const std::string &l) { return l.rfind("N", 0) == 0; }))
        << "the job started after the stop";
}

INSTANTIATE_TEST_SUITE_P(Firmware, ResumeHomingStop, ::testing::Values(1999.5, 2000.0));
