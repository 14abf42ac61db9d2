// What an operator sees of the job page and its settings window on a simulated machine, in the
// default skin. Every test also saves its screens under screens/ beside the test program.
#include "JobPageSimulatedTest.h"
#include "ScreenShot.h"
#include "panels/RunningGifCommon.h"
#include "panels/ZyCommandPanels.h"
#include "panels/ZyStatuPanel.h"
#include "settings/ZySettingPage.h"
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QStackedWidget>

namespace {

// The skin is set on the application, not on the page, so it reaches widgets that tests in the
// same process create later; for that reason each test puts the old sheet back when it ends.
class OperatorScreensTest : public JobPageSimulatedTest
{
protected:
    void SetUp() override
    {
        JobPageSimulatedTest::SetUp();
        QFile skin(QStringLiteral(ZY_SOURCE_DIR "/resources/Resource/skins/default/default.qss"));
        ASSERT_TRUE(skin.open(QIODevice::ReadOnly));
        previousSheet = qApp->styleSheet();
        qApp->setStyleSheet(QString::fromUtf8(skin.readAll()));
    }
    void TearDown() override
    {
        qApp->setStyleSheet(previousSheet);
        JobPageSimulatedTest::TearDown();
    }

    // The page at an operator's screen size, connected to a simulated machine.
    void showPage()
    {
        // A fatal failure inside connectPage() only leaves connectPage(); the macro also leaves
        // this function, so an unconnected page is not shown. Callers wrap showPage() in the same
        // macro for the same reason.
        ASSERT_NO_FATAL_FAILURE(connectPage());
        page->resize(1280, 800);
        page->show();
        // The resize and show events are handled here, so the layout is settled before a screen is
        // taken or a geometry compared.
        QCoreApplication::processEvents();
    }

    // A screen that could not be taken fails the test but does not end it.
    static void shoot(QWidget *w, const QString &name) { EXPECT_FALSE(keepScreen(w, name).isNull()) << name.toStdString(); }

    // A missing label gives a text of its own and not an empty one: the tests compare with an
    // empty string, which would otherwise hold when the label is gone or renamed.
    QString shown(const char *objectName) const
    {
        auto *label = page->findChild<QLabel *>(QString::fromLatin1(objectName));
        return label ? label->text() : QStringLiteral("<no label>");
    }
    // The section's name is the text of the progress bar; as in shown(), a missing bar must not
    // look like an empty one.
    QString section() const
    {
        auto *bar = page->findChild<QProgressBar *>(QStringLiteral("percentProgress"));
        return bar ? bar->text() : QStringLiteral("<no bar>");
    }
    QString timeLeft() const { return shown("remainingTimeLabel"); }
    // Every pixel of the area is of one colour.
    static bool plain(const QImage &shot, const QRect &area)
    {
        // An area outside the shot becomes empty; the loops then find no difference, and the last
        // line still answers false, so a widget that is off the page does not count as covered.
        const QRect r = area.intersected(shot.rect());
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (shot.pixel(x, y) != shot.pixel(r.topLeft()))
                    return false;
        return !r.isEmpty();
    }

    // A program of two sections, opened as the process panel opens it: checked, then shown.
    QString openProgram(const QString &name, int roughing, int finishing)
    {
        QByteArray text = "G90 G54\n(Roughing)\n";
        // The target changes between 0 and 1, so successive lines differ. With one line in each
        // section the program has six lines: G90 G54, (Roughing), G1 X0 F6000, (Finishing), G1 Y0
        // F6000 and M30.
        for (int i = 0; i < roughing; ++i)
            text += "G1 X" + QByteArray::number(i % 2) + " F6000\n";
        text += "(Finishing)\n";
        for (int i = 0; i < finishing; ++i)
            text += "G1 Y" + QByteArray::number(i % 2) + " F6000\n";
        text += "M30\n";
        const QString file = QStringLiteral("ZyCamNC/") + name;
        writeFile(file, text);
        page->slotOpenFile(path(file));
        // Opening ends later than the slot's return, so the status panel's path tells when the
        // program is really shown.
        EXPECT_TRUE(waitFor([&] { return d->statusPanel->filePath() == path(file); })) << name.toStdString();
        return path(file);
    }

    QString previousSheet;
};

TEST_F(OperatorScreensTest, AfterAFinishedJobTheNextProgramStartsFromNothing)
{
    ASSERT_NO_FATAL_FAILURE(showPage());
    start(openProgram(QStringLiteral("crown.NC"), 50, 100));
    // Both conditions are needed: the page must have ended the job and the driver must be free
    // before another program is opened.
    ASSERT_TRUE(waitFor([this] { return !d->jobRunning && driverFree(); }, 60000));
    // The message of the finished job is closed before the screen is saved and the next program
    // opened.
    for (QMessageBox *box : page->findChildren<QMessageBox *>(QStringLiteral("workFinishedBox")))
        box->close();
    ASSERT_NO_FATAL_FAILURE(shoot(page, QStringLiteral("page_finished_job")));
    // The running display has three decimals, while a newly opened program shows a plain "0%"
    // below; the two texts tell a reset from a job that merely stands at zero.
    EXPECT_EQ(shown("percentLabel"), QStringLiteral("100.000%"));
    EXPECT_EQ(section(), QStringLiteral("Finishing"));

    openProgram(QStringLiteral("next.NC"), 1, 1);
    ASSERT_TRUE(waitFor([this] { return d->lastReportIdle; }));
    QCoreApplication::processEvents();
    ASSERT_NO_FATAL_FAILURE(shoot(page, QStringLiteral("page_next_program_after_finished_job")));
    EXPECT_EQ(shown("percentLabel"), QStringLiteral("0%"));
    EXPECT_EQ(section(), QString()) << "the finished job's section stays on the bar";
    EXPECT_EQ(timeLeft(), QString()) << "the finished job's time left stays";
}

TEST_F(OperatorScreensTest, WhileStoppingAndAfterAStopTheJobsTextsGo)
{
    ASSERT_NO_FATAL_FAILURE(showPage());
    // The 3000 roughing lines keep the job in its first section until the stop comes.
    start(openProgram(QStringLiteral("crown.NC"), 3000, 100));
    // The time left must have been shown once; otherwise the check for an empty text at the end
    // would prove nothing.
    ASSERT_TRUE(waitFor([this] { return resumeLine() >= 11 && !timeLeft().isEmpty(); }, 60000));
    EXPECT_EQ(section(), QStringLiteral("Roughing"));
    page->slotStop();
    auto *overlay = page->findChild<RunningGifCommon *>(QStringLiteral("RunningGif"));
    ASSERT_TRUE(overlay);
    // No events are processed since slotStop(), so the overlay has to be up when the slot returns.
    EXPECT_TRUE(overlay->isVisible());
    const QImage stopping = keepScreen(page, QStringLiteral("page_stopping"));
    ASSERT_FALSE(stopping.isNull());
    // The overlay covers the whole page: nothing of the page shows, the NC header as little as
    // the feed slider's marks.
    EXPECT_EQ(overlay->geometry(), page->rect());
    const QList<QWidget *> covered = {page->findChild<ZyCNC::ZyPathPanel *>(), page->findChild<ZyCNC::ModifyFeedPanel *>()};
    for (QWidget *w : covered) {
        ASSERT_TRUE(w);
        // The shot has the page's coordinates, so the widget's corner is mapped to the page first.
        // One colour over the whole rectangle means that no text or mark shows through.
        EXPECT_TRUE(plain(stopping, QRect(w->mapTo(page, QPoint(0, 0)), w->size()))) << w->metaObject()->className();
    }

    ASSERT_TRUE(waitFor([this] { return driverFree() && !d->stopping; }, 60000));
    QCoreApplication::processEvents();
    EXPECT_FALSE(overlay->isVisible());
    ASSERT_NO_FATAL_FAILURE(shoot(page, QStringLiteral("page_after_stop")));
    EXPECT_EQ(section(), QString()) << "the stopped job's section stays on the bar";
    EXPECT_EQ(timeLeft(), QString()) << "the stopped job's time left stays";
}

} // namespace
