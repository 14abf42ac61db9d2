// The calibration engine on the scripted stand-in driver with the simulator's geometric model:
// each kind's values, the report, the save events, progress, abandonment and the guarded cases.
#include "CalibrationTestSupport.h"
#include "calibration/SaveEvent.h"
#include "calibration/ZyCNCAdjust.h"
#include "zytest/TempProgramFolder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>

#include <functional>

using ZyCNC::SaveEvent;
using ZyCNC::ZyCNCAdjust;
using ZyCNC::ZyMachineData;

namespace {

// The fields are copied out because Qt deletes a posted event once it has been delivered; a stored
// pointer would dangle.
struct Saved
{
    int code;
    bool finished;
    bool failed;
};

class SaveCatcher : public QObject
{
public:
    std::vector<Saved> events;

protected:
    void customEvent(QEvent *e) override
    {
        // Qt hands customEvent all types from QEvent::User upwards. The cast below is unchecked,
        // so any other type has to be turned away first.
        if (e->type() != QEvent::User)
            return;
        const auto *s = static_cast<SaveEvent *>(e);
        events.push_back({s->code(), s->isFinished(), s->isRunFailed()});
    }
};

// A record as the controller's parameters fill it.
std::shared_ptr<ZyMachineData> nominalRecord(int axis)
{
    // The default model gives the starting values, while the driver measures trueMachine(). A run
    // therefore has to move the record from one to the other, and a step that writes nothing shows
    // up as a difference.
    const ZySim::CalibrationModel nominal;
    auto r = std::make_shared<ZyMachineData>();
    r->Axis = axis;
    r->machineType = 0;
    r->RingX = float(nominal.ringX);
    r->RingY = float(nominal.ringY);
    r->RingZ = float(nominal.ringTopZ);
    r->algx = float(nominal.alignerDX);
    r->algy = float(nominal.alignerDY);
    r->algz = float(nominal.alignerTopZ);
    r->JigX = float(nominal.jigDX);
    r->JigY = float(nominal.jigDY);
    r->JigZ = -81.175f;
    r->JigA = r->JigB = r->HRot = 0.0f;
    r->AdjustToolId = 4;
    return r;
}

QByteArray goldenFile(const char *name)
{
    // An unreadable file comes back as an empty array, so a missing golden file fails the
    // comparison with a non-empty report.
    QFile f(QStringLiteral(ZY_GOLDEN_DIR "/") + QLatin1String(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class Engine : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        for (const char *f : {"config/zycnc4X.config", "config/zycnc5x.config", "config/sequence.ini"})
            ASSERT_TRUE(folder.copyResource(QLatin1String(f))) << f;
        // Connected without a context object, the lambdas run directly when the signal is emitted.
        // A command is thus in the list as soon as the engine has sent it, without a turn of the
        // event loop.
        QObject::connect(&adjust, &ZyCNCAdjust::sinkAlignCmd, [this](QString c) { commands << c; });
        QObject::connect(&adjust, &ZyCNCAdjust::sinkAdjustProgress,
                         [this](const int &n, const int &p) { progress.emplace_back(n, p); });
        QObject::connect(&adjust, &ZyCNCAdjust::sinkErrorMessage, [this](int e) { errors.push_back(e); });
        QObject::connect(&adjust, &ZyCNCAdjust::sinkAdjustAbandoned,
                         [this](const QString &m) { abandoned << m; });
    }

    // Plays the job page: runs every command on the stand-in and hands its results back, answers
    // save events (restart after a mid-run save when failMidSave), until the run has ended or was
    // given up and the driver has homed as often as expected.
    void play(bool failMidSave = false, int homesAtLeast = 1)
    {
        QElapsedTimer t;
        t.start();
        bool ended = false;
        // The time limit turns a run that stalls into a test failure instead of a hang.
        while (t.elapsed() < 20000) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents();
            // One command is taken per pass. Its results may make the engine emit further
            // commands, which are appended to the list and picked up by later passes. Commands
            // come before save events, and the end is tested only when both queues are used up.
            if (ran < commands.size()) {
                // Each result is copied into a variable because the slot takes a pointer to it.
                for (CNCPrbResult r : driver.run(commands.at(ran++)))
                    adjust.slotProbeEvent(&r);
                continue;
            }
            if (answered < receiver.events.size()) {
                // The entry is copied and the index moved on before the engine is called, so
                // nothing here depends on the vector keeping its storage.
                const Saved s = receiver.events[answered++];
                // The last save is answered with nextAdjustStep too; that answer is what lets the
                // engine finish its run.
                if (s.finished) {
                    adjust.nextAdjustStep();
                    ended = true;
                } else if (failMidSave) {
                    adjust.restartAdjustStep();
                    ended = true;
                } else {
                    adjust.nextAdjustStep();
                }
                continue;
            }
            // Homing runs on another thread, so an idle engine alone does not prove that it has
            // happened. Waiting for the count keeps later checks of homes and stops from racing
            // with it.
            if ((ended || !abandoned.isEmpty() || !errors.empty() || adjust.isAdjustIdle()) &&
                driver.homes.load() >= homesAtLeast)
                return;
            QThread::msleep(1);
        }
        ADD_FAILURE() << "the run did not end";
    }

    // This replaces the four-axis macros; a five-axis run reads config/zycnc5x.config, which has
    // to be written separately.
    void writeMacros(const QByteArray &json) { ASSERT_TRUE(folder.writeFile("config/zycnc4X.config", json)); }
    void writeSequence(const QByteArray &ini) { ASSERT_TRUE(folder.writeFile("config/sequence.ini", ini)); }

    zytest::TempProgramFolder folder;
    // The driver and the receiver are declared before the engine: the engine gets a pointer to the
    // receiver when it is built, and members are destroyed in reverse order, so both outlive it.
    ScriptedDriver driver{trueMachine()};
    SaveCatcher receiver;
    ZyCNCAdjust adjust{&receiver};
    QStringList commands;
    // Together with answered this is a read position: entries before it have been handled. A test
    // that clears receiver.events must set answered back to 0 as well.
    int ran = 0;
    std::size_t answered = 0;
    std::vector<std::pair<int, int>> progress;
    std::vector<int> errors;
    QStringList abandoned;
};

struct ModeCase
{
    const char *name;
    int axis;
    int mode;
    std::vector<bool> saves; // finished flags of the save events, in order
};

// Failure messages name the case.
inline void PrintTo(const ModeCase &c, std::ostream *os) { *os << c.name; }

class EngineRun : public Engine, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(EngineRun, EndsWithTheModelsValues)
{
    const ModeCase &c = GetParam();
    auto record = nominalRecord(c.axis);
    // The engine shares this record and writes its results into it, so the checks below read the
    // same object.
    adjust.startAdjust(&driver, record, c.mode);
    play();
    ASSERT_TRUE(abandoned.isEmpty()) << qPrintable(abandoned.join(QString()));
    std::vector<bool> saves;
    for (const Saved &s : receiver.events) {
        // Mid-run and final saves carry the same code; they are told apart by the finished flag
        // alone.
        EXPECT_EQ(s.code, 2002);
        EXPECT_FALSE(s.failed);
        saves.push_back(s.finished);
    }
    EXPECT_EQ(saves, c.saves);
    EXPECT_TRUE(adjust.isAdjustIdle());
    ASSERT_FALSE(progress.empty());
    // The first number stays at 100 as the total and the second is the progress towards it. It may
    // repeat a value but must not fall back.
    EXPECT_EQ(progress.front(), std::make_pair(100, 0));
    EXPECT_EQ(progress.back(), std::make_pair(100, 100));
    for (std::size_t i = 1; i < progress.size(); ++i)
        EXPECT_LE(progress[i - 1].second, progress[i].second) << i;
    // The last script ends with the homing cycle.
    EXPECT_TRUE(commands.last().endsWith(c.axis == 5 ? QLatin1String("G28.2 X0Y0Z0A0B0\n")
                                                     : QLatin1String("G28.2 X0Y0Z0A0\n")));

    const auto e = trueMachine().expected(4, 5.0);
    const ZyMachineData &r = *record;
    EXPECT_NEAR(r.algz, e.algz, 1e-3);
    EXPECT_NEAR(r.toolZ, e.toolZ, 1e-3);
    // A fast disc run does not measure the ring, so RingX and RingY keep their starting values and
    // cannot be compared with the model.
    if (c.mode != 2) {
        EXPECT_NEAR(r.RingX, e.RingX, 1e-3);
        EXPECT_NEAR(r.RingY, e.RingY, 1e-3);
    }
    // RingZ is compared after a full run alone; neither fast mode is expected to bring it to the
    // model's value.
    if (c.mode == 0) {
        EXPECT_NEAR(r.RingZ, e.RingZ, 1e-3);
    }
    if (c.mode != 1) {
        // Fast disc keeps the old ring: the jig is found relative to it.
        EXPECT_NEAR(r.JigX, e.JigX + (c.mode == 2 ? 0.08 : 0.0), 1e-3);
        // The sum of jig and ring is the same position in either mode. The old ring is 0.08 too
        // small in X, so JigX comes out 0.08 larger; in Y it is 0.06 too large, so JigY comes out
        // 0.06 smaller.
        EXPECT_NEAR(r.JigY, e.JigY - (c.mode == 2 ? 0.06 : 0.0), 1e-3);
        EXPECT_NEAR(r.JigZ, e.JigZ, 1e-3);
        EXPECT_NEAR(r.JigA, e.JigA, 1e-3);
        EXPECT_NEAR(r.JigB, e.JigB, 1e-3);
        EXPECT_NEAR(r.HRot, e.HRot, 1e-3);
        // G54 X and Y are absolute, offset plus ring, so the 0.08 and 0.06 of the fast disc cancel
        // out here. Z, A and B are taken over from the jig unchanged.
        EXPECT_FLOAT_EQ(r.G54X, r.JigX + r.RingX);
        EXPECT_FLOAT_EQ(r.G54Y, r.JigY + r.RingY);
        EXPECT_FLOAT_EQ(r.G54Z, r.JigZ);
        EXPECT_FLOAT_EQ(r.G54A, r.JigA);
        EXPECT_FLOAT_EQ(r.G54B, r.JigB);
    }
}

// A full run saves twice on the way and once at the end, fast ring once on the way and once at the
// end, fast disc at the end alone. The vectors fix both the number of saves and their order.
INSTANTIATE_TEST_SUITE_P(Modes, EngineRun,
                         ::testing::Values(ModeCase{"FullFourAxis", 4, 0, {false, false, true}},
                                           ModeCase{"FullFiveAxis", 5, 0, {false, false, true}},
                                           ModeCase{"FastRing", 4, 1, {false, true}},
                                           ModeCase{"FastDisc", 4, 2, {true}}),
                         [](const ::testing::TestParamInfo<ModeCase> &info) { return std::string(info.param.name); });

TEST_F(Engine, ReportOfAFullRunMatchesGolden)
{
    adjust.startAdjust(&driver, nominalRecord(5), 0);
    play();
    const QByteArray report = adjust.getAdjustReport().join(QString()).toUtf8();
    // With the variable set, the golden file is rewritten from this run and then read back by the
    // comparison below. Such a run records the report; checking it against the old text takes a
    // run without the variable.
    if (qEnvironmentVariableIsSet("ZY_WRITE_GOLDEN")) {
        QFile f(QStringLiteral(ZY_GOLDEN_DIR "/calibration/report_5axis.txt"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(report);
    }
    EXPECT_EQ(report, goldenFile("calibration/report_5axis.txt"));
    EXPECT_EQ(adjust.getAdjustReport().size(), 11);
}

TEST_F(Engine, HomesOffTheGuiThread)
{
    adjust.startAdjust(&driver, nominalRecord(4), 1);
    play();
    // The homing thread adds to this list, so it is read under the driver's mutex.
    std::lock_guard<std::mutex> lock(driver.threadsMutex);
    // Without an entry the loop below would pass without having compared anything.
    ASSERT_FALSE(driver.homeThreads.empty());
    for (std::thread::id id : driver.homeThreads)
        EXPECT_NE(id, std::this_thread::get_id());
}

TEST_F(Engine, FirstProbeMoveGoesOutOnlyAfterHoming)
{
    adjust.startAdjust(&driver, nominalRecord(4), 1);
    // startAdjust returns while homing is still to come. The first script leaves the engine once
    // the event loop runs, which is why play() comes after this check.
    EXPECT_TRUE(commands.isEmpty()); // nothing before the homing has been sent and waited for
    play();
    EXPECT_GE(driver.homes.load(), 1);
    ASSERT_FALSE(commands.isEmpty());
    EXPECT_TRUE(commands.first().startsWith(QLatin1String("T0 M6\n")));
}

TEST_F(Engine, ErrorTwoAbandonsStopsAndHomes)
{
    adjust.startAdjust(&driver, nominalRecord(4), 0);
    // Let the first steps run, then the controller reports a failed tool change.
    QElapsedTimer t;
    t.start();
    // Twelve commands take the run past its first steps. Save events are answered on the way,
    // because the engine waits for the answer before it goes on.
    while (commands.size() < 12 && t.elapsed() < 10000) {
        QCoreApplication::processEvents();
        if (ran < commands.size())
            for (CNCPrbResult r : driver.run(commands.at(ran++)))
                adjust.slotProbeEvent(&r);
        if (answered < receiver.events.size()) {
            ++answered;
            adjust.nextAdjustStep();
        }
    }
    // The report must hold something at this point, or finding it empty after the error would not
    // show that it was cleared.
    ASSERT_FALSE(adjust.getAdjustReport().isEmpty());
    // The homing at the start is already counted, so the one caused by the error is awaited as one
    // more than this number.
    const int homes = driver.homes.load();
    adjust.slotError(2);
    EXPECT_TRUE(adjust.isAdjustIdle());
    EXPECT_TRUE(adjust.getAdjustReport().isEmpty());
    // Commands still queued are run as well, and their results reach an engine that has already
    // given up.
    play(false, homes + 1);
    EXPECT_EQ(driver.stops.load(), 1);
    // Results that still arrive change nothing.
    const int sent = commands.size();
    // Feed 50 is one at which a running step stores the value, so it is the idle state that makes
    // the engine ignore this result.
    CNCPrbResult late;
    late.axis = 'z';
    late.feed = 50;
    adjust.slotProbeEvent(&late);
    EXPECT_EQ(commands.size(), sent);
}

TEST_F(Engine, OtherErrorsChangeNothing)
{
    adjust.startAdjust(&driver, nominalRecord(4), 1);
    // The run is active as soon as startAdjust returns, so the error arrives in the middle of it.
    // Apart from code 2, which abandons, an error such as 5 must neither stop the driver nor end
    // the run.
    adjust.slotError(5);
    EXPECT_FALSE(adjust.isAdjustIdle());
    play();
    EXPECT_EQ(driver.stops.load(), 0);
}

TEST_F(Engine, CapOnTheRingAbandonsWith20001)
{
    // The model has to be changed before the start, since the driver works out its probe results
    // from it.
    driver.model.ringCapped = true;
    adjust.startAdjust(&driver, nominalRecord(4), 1);
    // Two homings are awaited, the one at the start and the one after the abandonment. The second
    // follows the error signal on another thread.
    play(false, 2);
    EXPECT_EQ(errors, std::vector<int>({20001}));
    EXPECT_EQ(driver.stops.load(), 1);
    EXPECT_TRUE(adjust.isAdjustIdle());
    EXPECT_TRUE(adjust.getAdjustReport().isEmpty());
    EXPECT_TRUE(receiver.events.empty()); // ringNoTool never finished
}

TEST_F(Engine, FailedMidRunSaveHomesAndANewStartRunsOn)
{
    adjust.startAdjust(&driver, nominalRecord(4), 1);
    // The mid-run save is answered with restartAdjustStep, which ends the run with a homing
    // command. Unlike an abandonment it keeps the report, so the three finished steps can still be
    // read.
    play(true);
    EXPECT_TRUE(adjust.isAdjustIdle());
    EXPECT_EQ(commands.last(), QStringLiteral("G28.2 X0Y0Z0A0\n"));
    EXPECT_EQ(adjust.getAdjustReport().size(), 3); // mainAxis, bladeAdapter, ringNoTool
    // A new run does not wait for the old save; its first step continues into the second.
    receiver.events.clear();
    // The position has to go back with the cleared list. Left at 1, it would pass over the new
    // run's first save, and the engine would wait for an answer until play() timed out. The
    // command list is not cleared, so ran stays valid.
    answered = 0;
    const int before = commands.size();
    adjust.startAdjust(&driver, nominalRecord(4), 1);
    play();
    EXPECT_EQ(receiver.events.size(), 2u);
    EXPECT_GT(commands.size(), before + 5);
}

// A step without usable G-code would stall the run: it ends, named, with a stop and homing.
struct StallCase
{
    const char *name;
    const char *sequence;
    // Macro ids end in the number of the step they belong to: 000000050005 is the template of
    // bladeAdapter, named as 5 in the message.
    const char *macros;
    const char *named;
    int homes; // the start's homing (when the first step was prepared) and the abandonment's
};

// Failure messages name the case.
inline void PrintTo(const StallCase &c, std::ostream *os) { *os << c.name; }

class EngineStall : public Engine, public ::testing::WithParamInterface<StallCase> {};

TEST_P(EngineStall, AbandonsNamingTheStep)
{
    const StallCase &c = GetParam();
    // Both files have to be in place before startAdjust, which is where the run picks up its
    // sequence and templates.
    writeSequence(c.sequence);
    writeMacros(c.macros);
    adjust.startAdjust(&driver, nominalRecord(4), 0);
    play(false, c.homes);
    ASSERT_EQ(abandoned.size(), 1);
    EXPECT_TRUE(abandoned.first().contains(QLatin1String(c.named))) << qPrintable(abandoned.first());
    EXPECT_TRUE(adjust.isAdjustIdle());
    EXPECT_EQ(driver.stops.load(), 1);
    // play() returns at the expected count or above it; this check rules out a homing too many.
    EXPECT_EQ(driver.homes.load(), c.homes);
    EXPECT_TRUE(receiver.events.empty());
    // Giving up for want of G-code adds the reason to the report, whereas error 2 and the ring cap
    // leave the report empty.
    EXPECT_TRUE(adjust.getAdjustReport().last().contains(QLatin1String(c.named)));
}

// The doubled backslash leaves a backslash and an n in the string, which the JSON parser turns
// into the line break. A real line break inside a JSON string would be invalid.
#define ZY_PROBE_ONCE "G38.2Z-60F50\\n"
// If the first step has no template the start does not home, so one homing is expected; if a later
// step fails, the start has homed already and the abandonment makes two. Empty content counts as a
// skip and stalls when no step follows it. A template without a G38.2 move would bring no result,
// and results are what move the run on.
INSTANTIATE_TEST_SUITE_P(
    Cases, EngineStall,
    ::testing::Values(
        StallCase{"NoTemplateAtStart", "[4Axis]\nbladeAdapter=0\n",
                  R"({"macros":[{"id":"000000050001","content":")" ZY_PROBE_ONCE R"("}]})", "5 (bladeAdapter)", 1},
        StallCase{"NoTemplateMidRun", "[4Axis]\nmainAxis=0\nbladeAdapter=1\n",
                  R"({"macros":[{"id":"000000050001","content":")" ZY_PROBE_ONCE R"("}]})", "5 (bladeAdapter)", 2},
        StallCase{"SkipRunsPastTheEnd", "[4Axis]\nmainAxis=0\nadjustTool=1\n",
                  R"({"macros":[{"id":"000000050001","content":")" ZY_PROBE_ONCE
                  R"("},{"id":"000000050002","content":""}]})",
                  "2 (adjustTool)", 2},
        StallCase{"NoProbeMove", "[4Axis]\nmainAxis=0\nadjustTool=1\n",
                  R"({"macros":[{"id":"000000050001","content":")" ZY_PROBE_ONCE
                  R"("},{"id":"000000050002","content":"G90 G53 G1 Z0 F1000\n"}]})",
                  "2 (adjustTool)", 2}),
    [](const ::testing::TestParamInfo<StallCase> &info) { return std::string(info.param.name); });

TEST_F(Engine, NullRecordAfterARunAbandonsNamingTheStep)
{
    adjust.startAdjust(&driver, nominalRecord(4), 1);
    play();
    adjust.startAdjust(&driver, nullptr, 1); // the templates of the last run stay; nothing fills them
    // The driver counts homings over both runs. The first run has made one, so a count of 2 means
    // that the abandoned start has homed too.
    play(false, 2);
    ASSERT_EQ(abandoned.size(), 1);
    EXPECT_TRUE(abandoned.first().contains(QLatin1String("1 (mainAxis)")));
}

TEST_F(Engine, EmptyTemplateIsSkipped)
{
    // The empty template sits between two usable ones, so skipping it leads on to a step that can
    // run. Missing content abandons the run; present but empty content does not.
    writeSequence("[4Axis]\nmainAxis=0\nbladeAdapter=1\nadjustTool=2\n");
    writeMacros(R"({"macros":[{"id":"000000050001","content":")" ZY_PROBE_ONCE
                R"("},{"id":"000000050005","content":""},{"id":"000000050002","content":")" ZY_PROBE_ONCE R"("}]})");
    adjust.startAdjust(&driver, nominalRecord(4), 0);
    play();
    EXPECT_TRUE(abandoned.isEmpty());
    // A single save is expected: this sequence has none of the steps that save on the way, which
    // leaves the final one.
    ASSERT_EQ(receiver.events.size(), 1u);
    const QStringList report = adjust.getAdjustReport();
    ASSERT_EQ(report.size(), 2);
    EXPECT_TRUE(report[0].startsWith(QLatin1String("MainAxis\n")));
    EXPECT_TRUE(report[1].startsWith(QLatin1String("AdjustTool\n")));
}

// Kinds 9 and 10 divide by a difference of position means: when it is zero the old angle stays,
// the report says so and the run is marked failed.
struct GuardCase
{
    const char *name;
    const char *macroId;
    const char *body; // probes whose positions leave the divisor's collections empty
    // The pointer to member lets one test body check JigA and JigB alike.
    float ZyMachineData::*field;
};

// Failure messages name the case.
inline void PrintTo(const GuardCase &c, std::ostream *os) { *os << c.name; }

class EngineGuard : public Engine, public ::testing::WithParamInterface<GuardCase> {};

TEST_P(EngineGuard, KeepsTheOldAngle)
{
    const GuardCase &c = GetParam();
    // The same single-step setup serves both machine forms. The axis count of the record, 5 for
    // template 9 and otherwise 4, decides which section and which macro file are used.
    writeSequence("[4Axis]\nadjustJigA=0\n[5Axis]\nadjustJigB=0\n");
    QByteArray macros = R"({"macros":[{"id":")";
    macros += QByteArray(c.macroId) + R"(","content":")" + c.body + R"("}]})";
    writeMacros(macros);
    ASSERT_TRUE(folder.writeFile("config/zycnc5x.config", macros));
    auto record = nominalRecord(QByteArray(c.macroId) == "000000050009" ? 5 : 4);
    (*record).*c.field = 0.5f;
    // The field starts at 0.5 and not at the nominal 0, so an angle that was kept can be told from
    // one that was reset.
    adjust.startAdjust(&driver, record, 0);
    play();
    EXPECT_FLOAT_EQ((*record).*c.field, 0.5f);
    EXPECT_TRUE(std::isfinite((*record).*c.field));
    EXPECT_TRUE(adjust.isAdjustFailed());
    // A guarded step does not abandon the run: it still ends with its final save, and the failure
    // travels in that event's flag.
    ASSERT_EQ(receiver.events.size(), 1u);
    EXPECT_TRUE(receiver.events[0].failed);
    ASSERT_EQ(adjust.getAdjustReport().size(), 1);
    EXPECT_TRUE(adjust.getAdjustReport()[0].contains(QLatin1String("not computed"))) << qPrintable(adjust.getAdjustReport()[0]);
}

// The placeholders are filled from the record before the script is sent, so the probes start from
// the jig position currently stored there.
#define ZY_JIG_START "G90 G53 G1 Z0 F1000\\nG90 G53 G1 MACHINEX MACHINEY F1000\\nADTOOLID M6\\n"
// Relative moves of +16 and then -32 put the two probes at +16 and -16 on one axis, while the
// other coordinate stays the same. JigA is probed along X and JigB along Y, the directions that
// give each of them no difference to divide by.
INSTANTIATE_TEST_SUITE_P(
    Cases, EngineGuard,
    ::testing::Values(GuardCase{"JigAProbedAlongX", "000000050008",
                                ZY_JIG_START "G91 G1 X16 F1000\\nG38.2Z-60F50\\nG91 G1 Z2 X-32 F1000\\nG38.2Z-4F50\\n",
                                &ZyMachineData::JigA},
                      GuardCase{"JigBProbedAlongY", "000000050009",
                                ZY_JIG_START "G91 G1 Y16 F1000\\nG38.2Z-60F50\\nG91 G1 Z2 Y-32 F1000\\nG38.2Z-4F50\\n",
                                &ZyMachineData::JigB}),
    [](const ::testing::TestParamInfo<GuardCase> &info) { return std::string(info.param.name); });

// Classification of single results, delivered by hand into a step of known kind.
class EngineResults : public Engine
{
protected:
    // A run of one step whose template has n probe moves.
    void startStep(const char *key, const char *id, int n, std::shared_ptr<ZyMachineData> record = nullptr)
    {
        writeSequence(QByteArray("[4Axis]\n") + key + "=0\n");
        QByteArray body;
        // The number of probe moves in the template decides how many results complete the step, so
        // a test has to deliver exactly n.
        for (int i = 0; i < n; ++i)
            body += "G38.2Z-1F50\\n";
        writeMacros(QByteArray(R"({"macros":[{"id":")") + id + R"(","content":")" + body + R"("}]})");
        rec = record ? record : nominalRecord(4);
        adjust.startAdjust(&driver, rec, 0);
        QElapsedTimer t;
        t.start();
        // The first command is sent after homing. Results delivered earlier would reach an engine
        // that has not yet begun the step. The driver never runs the command; the tests supply the
        // results themselves.
        while (commands.isEmpty() && t.elapsed() < 10000)
            QCoreApplication::processEvents();
        ASSERT_FALSE(commands.isEmpty());
    }
    // The default flag of 1 stands for a contact; passing 0 makes a probe that touched nothing.
    void deliver(char axis, double value, double feed, _CNCPOS pos = _CNCPOS{}, int flag = 1)
    {
        CNCPrbResult r;
        r.axis = axis;
        r.result = value;
        r.feed = feed;
        r.pos = pos;
        r.flag = flag;
        adjust.slotProbeEvent(&r);
    }
    std::shared_ptr<ZyMachineData> rec;
};

TEST_F(EngineResults, ApproachFeedsAreCountedNotStored)
{
    startStep("mainAxis", "000000050001", 2);
    deliver('z', -10.0, 100.0);
    // The value at feed 100 is counted but not stored, the one at 95 is stored. Were both stored,
    // algz would be their mean, -15, and not -20; were the first not counted, the step would still
    // be waiting.
    deliver('z', -20.0, 95.0);
    EXPECT_FLOAT_EQ(rec->algz, -20.0f);
    ASSERT_EQ(adjust.getAdjustReport().size(), 1);
    EXPECT_EQ(adjust.getAdjustReport()[0],
              QStringLiteral("MainAxis\nProbPlusZ: ( )\nProbMinusZ: (-20)\nalgZ = (SUM(ProbPlusZ) + SUM(ProbMinusZ)) / "
                             "(ProbPlusZ.size + ProbMinusZ.size) = -20\n\n"));
}

TEST_F(EngineResults, NoZValuesWriteNothing)
{
    startStep("mainAxis", "000000050001", 1);
    const float before = rec->algz;
    // The one result completes the step without leaving a value. There is nothing to average, so
    // the old algz stays and no report entry is made.
    deliver('z', -10.0, 300.0);
    EXPECT_FLOAT_EQ(rec->algz, before);
    EXPECT_TRUE(adjust.getAdjustReport().isEmpty());
}

TEST_F(EngineResults, RingStepDropsZWithoutContactAndSortsUpperCaseX)
{
    startStep("ringNoTool", "000000050003", 3);
    // The Z without contact leaves no value but still counts as one of the three results. RingX is
    // the mean of the other two, (10 + 4) / 2 = 7, which also shows that X and x land in the same
    // collection.
    deliver('Z', -50.0, 50.0, _CNCPOS{}, 0);
    deliver('X', 10.0, 50.0);
    deliver('x', 4.0, 50.0);
    EXPECT_TRUE(errors.empty());
    EXPECT_FLOAT_EQ(rec->RingX, 7.0f);
    EXPECT_EQ(receiver.events.size(), 0u); // posted, not yet delivered
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(receiver.events.size(), 2u); // the mid-run save of ringNoTool, then the final one
    EXPECT_FALSE(receiver.events[0].finished);
    EXPECT_TRUE(receiver.events[1].finished);
}

struct FlipCase
{
    const char *name;
    double a, b;
    bool inverted;
};

// Failure messages name the case.
inline void PrintTo(const FlipCase &c, std::ostream *os) { *os << c.name; }

class EngineFlip : public EngineResults, public ::testing::WithParamInterface<FlipCase> {};

TEST_P(EngineFlip, SortsYProbesByRotaryAngle)
{
    startStep("adjustJigY", "000000050007", 2);
    // The first probe has both angles at zero and goes to the normal side. The second carries the
    // angles of the case, so its 2.5 is listed under InvertY exactly when they count as flipped.
    deliver('y', 1.5, 50.0);
    _CNCPOS at;
    at.a = GetParam().a;
    at.b = GetParam().b;
    deliver('y', 2.5, 50.0, at);
    ASSERT_EQ(adjust.getAdjustReport().size(), 1);
    const bool flipped = adjust.getAdjustReport()[0].contains(QLatin1String("InvertY: (2.5)\n"));
    EXPECT_EQ(flipped, GetParam().inverted);
}

// Angles around half a turn count as flipped, on A or on B and with either sign: 180, -200 and 200
// do. 140 and 270 lie outside, as does 500, a full turn past 140. NaN counts as not flipped.
INSTANTIATE_TEST_SUITE_P(Angles, EngineFlip,
                         ::testing::Values(FlipCase{"A180", 180, 0, true}, FlipCase{"A140", 140, 0, false},
                                           FlipCase{"A270", 270, 0, false}, FlipCase{"A500", 500, 0, false},
                                           FlipCase{"AMinus200", -200, 0, true}, FlipCase{"B200", 0, 200, true},
                                           FlipCase{"ANaN", NAN, 0, false}),
                         [](const ::testing::TestParamInfo<FlipCase> &info) { return std::string(info.param.name); });

struct InvertStepCase
{
    const char *name;
    bool useJigAdjust;
    double b;
    float expected;
};

// Failure messages name the case.
inline void PrintTo(const InvertStepCase &c, std::ostream *os) { *os << c.name; }

class EngineInvertStep : public EngineResults, public ::testing::WithParamInterface<InvertStepCase> {};

TEST_P(EngineInvertStep, FlippedJigZLosesTheStep)
{
    auto record = nominalRecord(4);
    record->UseJigAdjust = GetParam().useJigAdjust;
    record->JigInvertStep = 4.0f;
    // With algz, toolZ and JigStep at zero, nothing but the probe value and the invert step can
    // reach JigZ: -70 - 4 = -74 when flipped, -70 otherwise.
    record->algz = 0.0f;
    record->toolZ = 0.0f;
    record->JigStep = 0.0f;
    startStep("adjustJigZ", "000000050010", 1, record);
    _CNCPOS at;
    at.b = GetParam().b;
    deliver('z', -70.0, 50.0, at);
    EXPECT_FLOAT_EQ(record->JigZ, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, EngineInvertStep,
                         ::testing::Values(InvertStepCase{"B180", true, 180, -74.0f},
                                           InvertStepCase{"B140", true, 140, -70.0f},
                                           InvertStepCase{"Off", false, 180, -70.0f}),
                         [](const ::testing::TestParamInfo<InvertStepCase> &info) { return std::string(info.param.name); });

TEST_F(EngineResults, ProgressCountsProbesAcrossTemplates)
{
    // 11 templates in the list; the third step of the sequence after one of its four results.
    writeSequence("[4Axis]\nmainAxis=0\nadjustTool=1\nadjustJigZ=2\n");
    QByteArray macros = R"({"macros":[)";
    const char *ids[] = {"000000050001", "000000050002", "000000050003", "000000050004", "000000050005", "000000050006",
                         "000000050007", "000000050010", "000000050008", "000000050009", "000000050011"};
    for (const char *id : ids)
        macros += QByteArray(R"({"id":")") + id + R"(","content":"G38.2Z-1F50\nG38.2Z-1F50\nG38.2Z-1F50\nG38.2Z-1F50\n"},)";
    // Each entry ends with a comma; the last one has to go, or the array would not be valid JSON.
    macros.chop(1);
    writeMacros(macros + "]}");
    rec = nominalRecord(4);
    adjust.startAdjust(&driver, rec, 0);
    QElapsedTimer t;
    t.start();
    while (commands.isEmpty() && t.elapsed() < 10000)
        QCoreApplication::processEvents();
    // Nine results are two full steps of four and one of the third. The total is taken over all
    // templates, 11 * 4 = 44, not over the 12 probes of this sequence: 9 / 44 is 20.45 percent,
    // reported as 20.
    for (int i = 0; i < 9; ++i)
        deliver('z', -10.0, 50.0);
    EXPECT_EQ(progress.back(), std::make_pair(100, 20));
}
