// The job page's machine data: the save button, the calibration save steps with their tries and
// decisions, the report file, the tolerance check, the import, and calibration scripts that the
// driver refuses for a while. Waits are shortened by the driver's time scale.
#include "ScriptedPageTest.h"
#include "calibration/SaveEvent.h"
#include "calibration/ZyCNCAdjust.h"
#include <QDateTime>
#include <QDir>
#include <QSignalSpy>
#include <QTimer>
#include <atomic>
#include <zytest/MessageCapture.h>

using ZyCNC::SaveEvent;
using ZyCNC::ZyRIRArid;

class JobPageDataTest : public ScriptedPageTest
{
protected:
    void SetUp() override
    {
        ScriptedPageTest::SetUp();
        d->openAdjust(0);
        ASSERT_TRUE(d->adjust);
        // The GUI thread's pulse: every exchange with the driver must see it go on.
        QObject::connect(&probe, &QTimer::timeout, [this] { ++ticks; });
        probe.start(1);
        tarn.duringExchange = [this] {
            // The hook runs inside the driver's exchange and holds it until the timer has ticked
            // twice, from 40 to 42 say. An exchange on the GUI thread would keep the timer from
            // firing, run into the limit and be counted.
            const int start = ticks.load();
            QElapsedTimer clock;
            clock.start();
            while (ticks.load() < start + 2 && clock.elapsed() < 5000)
                QThread::msleep(1);
            if (ticks.load() < start + 2)
                ++blockedExchanges;
        };
    }
    void TearDown() override
    {
        probe.stop();
        ScriptedPageTest::TearDown();
    }

    // The event queue takes ownership of a posted event, hence the new; the step starts when the
    // event loop runs, not inside this call.
    void postSave(bool finished) { QCoreApplication::postEvent(page, new SaveEvent(SaveEvent::CalibrationSaveCode, finished)); }
    bool decided(int count = 1)
    {
        // Counts over the whole log, so a test that posts two steps has to ask for 2.
        return waitFor([&] { return log.lines().filter(QStringLiteral("calibration save step")).size() >= count; });
    }
    QStringList reports() const
    {
        return QDir(path("Temp")).entryList({QStringLiteral("AdjustData*.txt")}, QDir::Files);
    }

    zytest::MessageCapture log;
    QTimer probe;
    std::atomic<int> ticks{0};
    std::atomic<int> blockedExchanges{0};
};

struct SaveCase
{
    const char *name;
    bool finished;
    // Answers are used up from the front, and once the queue is empty the exchange succeeds, so an
    // empty queue stands for a driver without trouble.
    std::deque<bool> reads;
    std::deque<bool> writes;
    QString calls;
    const char *decision;
    QStringList boxKeys; // the data box's text, concatenated; empty: no box
    bool report;
};

class JobPageSaveStep : public JobPageDataTest, public ::testing::WithParamInterface<SaveCase>
{
};

TEST_P(JobPageSaveStep, TriesDecidesReportsAndStaysResponsive)
{
    const SaveCase &c = GetParam();
    tarn.reads = c.reads;
    tarn.writes = c.writes;
    postSave(c.finished);
    ASSERT_TRUE(decided());
    EXPECT_EQ(tarn.calls().join(','), c.calls);
    EXPECT_TRUE(log.contains(QStringLiteral("calibration save step: result ")));
    EXPECT_TRUE(log.contains(QString::fromLatin1(c.decision))) << log.lines().join('\n').toStdString();
    EXPECT_EQ(log.count(QStringLiteral("saveMachineData data begin")), tarn.calls().count("readMachineData"));
    if (c.boxKeys.isEmpty()) {
        EXPECT_FALSE(d->dataBox);
    } else {
        ASSERT_TRUE(d->dataBox);
        QString expected;
        for (const QString &key : c.boxKeys)
            expected += text(key.toLatin1().constData(), "Msg");
        EXPECT_EQ(d->dataBox->text(), expected);
        EXPECT_EQ(d->dataBox->windowTitle(), text("About.Company", "App"));
        EXPECT_FALSE(d->dataBox->isModal());
        EXPECT_EQ(d->dataBox->icon(), c.boxKeys.first() == "adjustFinishedMsg" ? QMessageBox::Information
                                                                                : QMessageBox::Warning);
    }
    EXPECT_EQ(!reports().isEmpty(), c.report);
    EXPECT_EQ(blockedExchanges.load(), 0) << "an exchange ran on the GUI thread";
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
}

namespace {
QString repeatCalls(const QString &calls, int times)
{
    QStringList all;
    for (int i = 0; i < times; ++i)
        all << calls;
    return all.join(',');
}
// A try is one read and up to two writes: this is the good case, and the next constant a try whose
// first write was refused.
const QString once = QStringLiteral("readMachineData,writeMachineData");
const QString twice = QStringLiteral("readMachineData,writeMachineData,writeMachineData");
} // namespace

// A step makes at most five tries. Five refused reads fail it with result 1 and no write; ten
// refused writes, two for each of five tries, fail it with result 2. ThirdTry uses up four
// refusals in two tries and succeeds on the fifth write. A failed step is repeated unless it is
// the last one, which finishes the run and writes the report even then.
INSTANTIATE_TEST_SUITE_P(
    Steps, JobPageSaveStep,
    ::testing::Values(
        SaveCase{"FirstTry", false, {}, {}, once, "next step", {}, false},
        SaveCase{"SecondWriteOfTheTry", false, {}, {false, true}, twice, "next step", {}, false},
        SaveCase{"ThirdTry", false, {}, {false, false, false, false, true},
                 twice + "," + twice + "," + once, "next step", {}, false},
        SaveCase{"AllFiveWritesFail", false, {}, std::deque<bool>(10, false), repeatCalls(twice, 5),
                 "result 2, step repeated", {"adjustFailedMsg", "writeDataFailedMsg"}, false},
        SaveCase{"AllFiveReadsFail", false, std::deque<bool>(5, false), {}, repeatCalls("readMachineData", 5),
                 "result 1, step repeated", {"adjustFailedMsg", "readDataFailedMsg"}, false},
        SaveCase{"LastStep", true, {}, {}, once, "result 0, run finished", {"adjustFinishedMsg"}, true},
        SaveCase{"LastStepFails", true, {}, std::deque<bool>(10, false), repeatCalls(twice, 5),
                 "result 2, run finished", {"adjustFailedMsg", "writeDataFailedMsg"}, true}),
    [](const ::testing::TestParamInfo<SaveCase> &info) { return std::string(info.param.name); });

// A run that kept an old value where a step could not compute one ends with the failure text,
// not with the finished message; the report is written all the same.
TEST_F(JobPageDataTest, AFinishedRunThatFailedAStepSaysSo)
{
    auto *event = new SaveEvent(SaveEvent::CalibrationSaveCode, true);
    event->setRunFailed(true);
    QCoreApplication::postEvent(page, event);
    ASSERT_TRUE(decided());
    ASSERT_TRUE(d->dataBox);
    // The exchange itself succeeds here, so the box has the general failure text without a reason
    // about reading or writing.
    EXPECT_EQ(d->dataBox->text(), text("adjustFailedMsg", "Msg"));
    EXPECT_EQ(d->dataBox->icon(), QMessageBox::Warning);
    EXPECT_FALSE(reports().isEmpty());
}

// An abandoned run (a step with nothing to send) tells the operator which step it was.
TEST_F(JobPageDataTest, AnAbandonedRunShowsItsMessage)
{
    emit d->adjust->sinkAdjustAbandoned(QStringLiteral("step 4 has no G-code"));
    ASSERT_TRUE(d->dataBox);
    EXPECT_EQ(d->dataBox->text(), QStringLiteral("step 4 has no G-code"));
    EXPECT_EQ(d->dataBox->icon(), QMessageBox::Warning);
    EXPECT_TRUE(d->dataBox->isVisible());
}

// A second save step waits until the first has decided.
TEST_F(JobPageDataTest, ASecondSaveStepWaitsItsTurn)
{
    // Ten refusals are just what the first step uses up in its five tries, so the second step
    // succeeds at its first try.
    tarn.writes = std::deque<bool>(10, false);
    postSave(false);
    postSave(false);
    ASSERT_TRUE(decided(2));
    const QStringList lines = log.lines();
    const int firstDecision = lines.indexOf(QRegExp(QStringLiteral("calibration save step: result 2.*")));
    int reads = 0, sixthRead = -1;
    // Reads one to five belong to the first step, so the sixth is the start of the second. The
    // loop goes on after it, so that a seventh would show in the total.
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i] == QStringLiteral("driver: readMachineData") && ++reads == 6)
            sixthRead = i;
    ASSERT_GE(firstDecision, 0);
    ASSERT_GE(sixthRead, 0);
    EXPECT_LT(firstDecision, sixthRead);
    EXPECT_EQ(reads, 6);
    EXPECT_TRUE(log.contains(QStringLiteral("calibration save step: result 0, next step")));
}

TEST_F(JobPageDataTest, ACodeOtherThan2002ChangesNothing)
{
    QCoreApplication::postEvent(page, new SaveEvent(2001, true));
    QCoreApplication::processEvents();
    d->onSaveEvent(SaveEvent(7, false));
    // The wait is meant to run out: false says that no call came within the limit.
    EXPECT_FALSE(waitFor([this] { return !tarn.calls().isEmpty(); }, 200));
}

struct SaveButtonCase
{
    const char *name;
    bool fileWritable;
    std::deque<bool> writes;
    const char *key;
};

class JobPageSaveButton : public JobPageDataTest, public ::testing::WithParamInterface<SaveButtonCase>
{
};

TEST_P(JobPageSaveButton, ReportsTheFileAndTheControllerTogether)
{
    const SaveButtonCase &c = GetParam();
    if (!c.fileWritable)
        rec->MID = QStringLiteral("no/such/machine"); // never turned into a path: the file save fails
    tarn.writes = c.writes;
    QSignalSpy refresh(page, &ZyRIRArid::sinkRefreshMachineName);
    page->slotSave();
    // The signal is due by the time the slot returns, without waiting for the message, and also
    // when the file could not be saved.
    ASSERT_EQ(refresh.count(), 1);
    EXPECT_EQ(refresh.at(0).at(0).toInt(), rec->ID);
    ASSERT_TRUE(waitFor([this] { return !boxes.isEmpty(); }));
    EXPECT_EQ(boxes, QStringList{text("About.Company", "App") + "|" + text(c.key, "Msg")});
    if (c.fileWritable) {
        EXPECT_TRUE(saved(rec->MID));
    }
}

// Both halves have to succeed: a refused second write or an unwritten file is enough for the
// failure text, while a first refusal alone is made good by the second write.
INSTANTIATE_TEST_SUITE_P(
    Results, JobPageSaveButton,
    ::testing::Values(SaveButtonCase{"Saved", true, {}, "SaveSuccess"},
                      SaveButtonCase{"SecondWriteSaves", true, {false, true}, "SaveSuccess"},
                      SaveButtonCase{"ControllerRefuses", true, {false, false}, "SaveFailure"},
                      SaveButtonCase{"FileNotWritten", false, {}, "SaveFailure"}),
    [](const ::testing::TestParamInfo<SaveButtonCase> &info) { return std::string(info.param.name); });

TEST_F(JobPageDataTest, WithoutADriverTheWriteFails)
{
    d->driver = nullptr;
    EXPECT_EQ(d->writeDataToMachine(), 2);
    d->driver = &tarn;
    tarn.reads = {false};
    // One refused read is enough for result 1, although the next would succeed: the repeated tries
    // belong to the save step, not to this call.
    EXPECT_EQ(d->saveMachineData(), 1);
    EXPECT_EQ(d->writeDataToMachine(), 0);
}

struct ToleranceCase
{
    const char *name;
    bool checking;
    bool standard;
    float jigX;
    bool qualified;
    bool warned;
};

class JobPageTolerance : public ScriptedPageTest, public ::testing::WithParamInterface<ToleranceCase>
{
};

TEST_P(JobPageTolerance, ChecksTheJigCentre)
{
    const ToleranceCase &c = GetParam();
    rec->EnableAdjustChecking = c.checking;
    rec->IsAdjustDataStandard = c.standard;
    rec->StandardJigOffset = 0.05f;
    rec->StandardJigX = 10.0f;
    rec->StandardJigY = 20.0f;
    rec->StandardJigZ = -30.0f;
    rec->JigX = c.jigX;
    // Y and Z stay on their standard values, so only JigX decides.
    rec->JigY = 20.0f;
    rec->JigZ = -30.0f;
    EXPECT_EQ(d->checkAdjustData(), c.qualified);
    if (c.warned)
        EXPECT_EQ(boxes, QStringList{"|" + text("adjustFailedMsg", "Msg") + text("dataIsNotQualifiedMsg", "Msg")});
    else
        EXPECT_TRUE(boxes.isEmpty());
}

// The bound counts as inside. In float, 10.05f minus 10.0f comes out slightly above 0.05f, so a
// bare comparison of the difference would reject OnTheBound; the check has to allow for rounding.
// Without a standard, or with checking off, the data does not qualify, but no box appears.
INSTANTIATE_TEST_SUITE_P(Jig, JobPageTolerance,
                         ::testing::Values(ToleranceCase{"OnTheBound", true, true, 10.05f, true, false},
                                           ToleranceCase{"Outside", true, true, 10.06f, false, true},
                                           ToleranceCase{"NoStandard", true, false, 12.0f, false, false},
                                           ToleranceCase{"NoChecking", false, true, 12.0f, false, false}),
                         [](const ::testing::TestParamInfo<ToleranceCase> &info) { return std::string(info.param.name); });

TEST_F(JobPageDataTest, TwoReportsOfOneSecondShareTheFile)
{
    // File names go down to the second, so both writes must fall into the same one. If the clock
    // moved on between them, say from 59.9 to 60.0, the files are removed and the pair is written
    // again.
    for (;;) {
        const QDateTime before = QDateTime::currentDateTime();
        d->writeAdjustData({QStringLiteral("Ring X: 9.590\n"), QStringLiteral("Jig Z: -85.106 \u00b5\n")});
        d->writeAdjustData({QStringLiteral("second\n")});
        if (before.toSecsSinceEpoch() == QDateTime::currentDateTime().toSecsSinceEpoch())
            break;
        for (const QString &name : reports())
            QFile::remove(path("Temp/" + name));
    }
    const QStringList names = reports();
    ASSERT_EQ(names.size(), 1);
    EXPECT_TRUE(QRegExp(QStringLiteral("AdjustData\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d\\.txt")).exactMatch(names.first()))
        << names.first().toStdString();
    QFile file(path("Temp/" + names.first()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), QStringLiteral("Ring X: 9.590\nJig Z: -85.106 \u00b5\nsecond\n"));
}

TEST_F(JobPageDataTest, AnImportWhoseWriteSucceedsShowsNothing)
{
    page->slotSave(); // the machine file the import reads
    ASSERT_TRUE(waitFor([this] { return !boxes.isEmpty(); }));
    boxes.clear();
    // A value that differs from the file's, so that 9.59 afterwards can only have come from the
    // import.
    rec->RingX = 1.0f;
    page->slotImportConfig();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes.first(), "|" + text("importConfigMsg", "Msg"));
    // The first write came from the save button, the second is the import's.
    ASSERT_TRUE(waitFor([this] { return tarn.calls().count("writeMachineData") == 2; }));
    QCoreApplication::processEvents();
    EXPECT_FLOAT_EQ(rec->RingX, 9.59f);
    EXPECT_FALSE(d->dataBox);

    tarn.writes = {false, false};
    page->slotImportConfig();
    ASSERT_TRUE(waitFor([this] { return d->dataBox != nullptr; }));
    EXPECT_EQ(d->dataBox->text(), text("writeDataFailedMsg", "Msg"));
}

TEST_F(JobPageDataTest, AnImportAnsweredNoDoesNothing)
{
    answer = QMessageBox::No;
    page->slotImportConfig();
    page->slotExportConfig();
    EXPECT_EQ(boxes, (QStringList{"|" + text("importConfigMsg", "Msg"), "|" + text("exportConfigMsg", "Msg")}));
    EXPECT_FALSE(waitFor([this] { return !tarn.calls().isEmpty(); }, 100));
}

// A calibration script the driver refuses is offered again by a timer, 10 times at most, and the
// page goes on meanwhile.
TEST_F(JobPageDataTest, CalibrationScriptsAreRetriedByATimer)
{
    // Three refusals and an acceptance make four offers of the first script; the second script
    // waits behind it and goes out as the fifth call.
    tarn.scripts = {false, false, false, true};
    page->slotAlignComand(QStringLiteral("G38.2 Z-10\n"));
    page->slotAlignComand(QStringLiteral("G0 Z0\n"));
    EXPECT_EQ(tarn.calls().size(), 1);
    ASSERT_TRUE(waitFor([this] { return tarn.calls().size() == 5; }));
    const QString probeMove = QStringLiteral("runGCodeScript G38.2 Z-10\n");
    EXPECT_EQ(tarn.calls(), (QStringList{probeMove, probeMove, probeMove, probeMove,
                                         QStringLiteral("runGCodeScript G0 Z0\n")}));

    tarn.clearCalls();
    // More refusals than the ten offers allowed, so the limit ends the retries and not a sudden
    // acceptance.
    tarn.scripts = std::deque<bool>(20, false);
    page->slotAlignComand(QStringLiteral("G28.2 Z0\n"));
    ASSERT_TRUE(waitFor([this] { return tarn.calls().size() == 10; }));
    EXPECT_FALSE(waitFor([this] { return tarn.calls().size() > 10; }, 100));
    EXPECT_TRUE(log.contains(QStringLiteral("calibration script refused 10 times")));
}
