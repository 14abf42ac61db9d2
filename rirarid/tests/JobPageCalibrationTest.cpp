// A full calibration through the job page on a simulated controller whose motion runs on the
// geometric model: the page's own script queue, save steps, final write and report file.
#include "CalibrationTestSupport.h"
#include "JobPageTestSupport.h"
#include "MsgBox.h"
#include "calibration/ZyCNCAdjust.h"
#include "panels/ZyStatuPanel.h"
#include "zytest/TempProgramFolder.h"
#include <ZySimMotion/CalibrationModel.h>
#include <ZySimMotion/SimMachine.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QMessageBox>
#include <QProgressBar>

#include <utility>

using ZyCNC::ZyRIRArid;

// Runs one complete calibration through a real job page on a simulated controller and compares the
// outcome with what the geometric model predicts. SetUp has to plug the simulated machine into the
// bus before it makes the page, because the page connects to it and reads its data. The test then
// starts the run, lets the page work through it, and checks the results in the page's record, the
// report file and the controller. The same model drives the simulated motion and supplies the
// expected values, so the calibration has to recover the model's geometry.
class JobPageCalibrationTest : public JobPageTest
{
protected:
    void SetUp() override
    {
        JobPageTest::SetUp();
        for (const char *f : {"config/zycnc4X.config", "config/zycnc5x.config", "config/sequence.ini"})
            ASSERT_TRUE(zytest::copyTree(QDir(zytest::TempProgramFolder::builtProgramFolder()).filePath(f),
                                         path(QLatin1String(f))))
                << f;
        auto m = ZySim::makeMachine(ZySim::Controller::makeSerial(1));
        m->protocol->setValue("rev21", "4"); // Axis
        m->protocol->attachMotion(model.machine(), 100.0);
        bus.plug(m->controller);
        // The list takes ownership here, so the plain pointer below is fetched from the list and
        // not from m, which the move has emptied.
        machines.push_back(std::move(m));
        machine = machines.back().get();
        rec = record(1);
        page = makePage(rec);
        d = imple(page);
        page->resize(1280, 800);
        page->show();
        ASSERT_TRUE(connected(page));
        ASSERT_TRUE(d->driver);
        // The test later takes the appearance of this box as the end of the run, so one left from
        // connecting would end that wait at once.
        ASSERT_FALSE(d->dataBox) << "the page did not read the controller";
        ASSERT_EQ(rec->Axis, 4);
        rec->toolZ = 0.0f;
    }

    double stored(const char *key) const
    {
        // A key the controller does not hold becomes NaN, which no EXPECT_NEAR accepts, instead of
        // an exception.
        return std::stod(machine->protocol->value(key).value_or("nan"));
    }
    std::vector<std::string> programLines() const { return machine->controller->lines(ZySim::kEpProgram); }

    ZySim::CalibrationModel model = trueMachine();
    ZySim::Machine *machine = nullptr;
    std::shared_ptr<ZyCNC::ZyMachineData> rec;
    ZyRIRArid *page = nullptr;
    ZyRIRArid::Imple *d = nullptr;
    MsgBox::ScopedAnswerer answerer{[](const MsgBoxRequest &) { return QMessageBox::Ok; }};
};

TEST_F(JobPageCalibrationTest, AFullRunThroughThePageCalibratesTheController)
{
    d->openAdjust(0);
    ASSERT_TRUE(d->adjust);
    auto *progress = d->statusPanel->findChild<ZyCNC::ZyProgressPanel *>();
    ASSERT_TRUE(progress);
    auto *bar = progress->findChild<QProgressBar *>(QStringLiteral("percentProgress"));
    ASSERT_TRUE(bar);

    // Mid-run, the progress panel as the operator sees it.
    QImage shot;
    QImage pageShot;
    QObject::connect(d->adjust, &ZyCNC::ZyCNCAdjust::sinkAdjustProgress, page, [&](int count, int pos) {
        // Takes the pictures once, at the first report from half way on but before the end: of 25
        // steps, 12 gives 24 and is too early, 13 gives 26 and is taken.
        if (shot.isNull() && count > 0 && pos * 2 >= count && pos < count) {
            shot = progress->grab().toImage();
            pageShot = page->grab().toImage();
        }
    });

    // The box ends a failed run as well as a good one, so its text and icon are checked next.
    ASSERT_TRUE(waitFor([&] { return d->dataBox && d->dataBox->isVisible(); }, 180000))
        << "the run did not end; progress " << bar->value();
    EXPECT_EQ(d->dataBox->text(), text("adjustFinishedMsg", "Msg"));
    EXPECT_EQ(d->dataBox->icon(), QMessageBox::Information);
    EXPECT_TRUE(d->adjust->isAdjustIdle());

    const auto e = model.expected(rec->AdjustToolId, rec->JigStep);
    const ZyCNC::ZyMachineData &r = *rec;
    const std::pair<const char *, std::pair<float, double>> values[] = {
        {"algz", {r.algz, e.algz}},   {"toolZ", {r.toolZ, e.toolZ}}, {"RingX", {r.RingX, e.RingX}},
        {"RingY", {r.RingY, e.RingY}}, {"RingZ", {r.RingZ, e.RingZ}}, {"JigX", {r.JigX, e.JigX}},
        {"JigY", {r.JigY, e.JigY}},   {"JigZ", {r.JigZ, e.JigZ}},   {"JigA", {r.JigA, e.JigA}},
        {"JigB", {r.JigB, e.JigB}},   {"HRot", {r.HRot, e.HRot}}};
    for (const auto &v : values)
        EXPECT_NEAR(v.second.first, v.second.second, 2e-3) << v.first;

    // The report, whole, in Temp/AdjustData<time>.txt.
    const QStringList reports =
        QDir(path(QStringLiteral("Temp"))).entryList({QStringLiteral("AdjustData*.txt")}, QDir::Files);
    ASSERT_EQ(reports.size(), 1);
    QFile report(path(QStringLiteral("Temp/") + reports.first()));
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    // The parts are joined without a separator, so the line breaks have to be in the parts
    // themselves.
    EXPECT_EQ(report.readAll(), d->adjust->getAdjustReport().join(QString()).toUtf8());

    // The controller holds the final write and ended homed.
    ASSERT_TRUE(waitFor([&] { return !programLines().empty() && programLines().back() == "G28.2X0Y0Z0A0"; }, 20000));
    EXPECT_NEAR(stored("tlcox"), e.RingX, 2e-3);
    EXPECT_NEAR(stored("rev12"), e.JigX, 2e-3);
    // This offset is the sum of two calibrated values whose deviations can add up, hence the wider
    // bound.
    EXPECT_NEAR(stored("g54x"), e.RingX + e.JigX, 3e-3);
    EXPECT_NEAR(stored("g54a"), e.JigA, 2e-3);
    EXPECT_NEAR(stored("g54z"), e.JigZ, 2e-3);

    ASSERT_FALSE(shot.isNull()) << "no progress report in the middle of the run";
    const QString folder = qEnvironmentVariable("ZY_SHOT_DIR");
    // The pictures are written only when the variable names a folder; that a mid-run report came
    // is checked either way.
    if (!folder.isEmpty()) {
        ASSERT_TRUE(QDir().mkpath(folder));
        EXPECT_TRUE(shot.save(QDir(folder).filePath(QStringLiteral("calibration_progress.png"))));
        EXPECT_TRUE(pageShot.save(QDir(folder).filePath(QStringLiteral("calibration_page.png"))));
    }
}
