/*
 * Drives a ZyStatuPanel with job positions and calibration progress and reads back what its bar
 * and labels show, then checks the RunningGifCommon overlay and the CommonTips frame in the same
 * way. Job data goes in through updatePosition, calibration steps through updateProgress, and a
 * new file or a clear call resets what is held. The results are looked up with findChild, so the
 * tests depend on the widgets' object names and child order. Calls within a test build on each
 * other, because the panel keeps its state between updates.
 */
#include "SettingsTestSupport.h"
#include "panels/CommonTips.h"
#include "panels/RunningGifCommon.h"
#include "panels/ZyStatuPanel.h"

#include <QLabel>
#include <QMovie>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QTest>

using ZyCNC::ZyProgressPanel;
using ZyCNC::ZyStatuPanel;
using ZyCNC::ZyWorkInfo;

class StatusPanelTest : public SettingsTest
{
protected:
    QProgressBar *bar() const { return panel.findChild<QProgressBar *>("percentProgress"); }
    QString percent() const { return panel.findChild<QLabel *>("percentLabel")->text(); }
    QString remaining() const
    {
        // The remaining-time label is the last label of the progress panel.
        return panel.findChild<ZyProgressPanel *>()->findChildren<QLabel *>().last()->text();
    }
    QStringList values() const
    {
        QStringList texts;
        for (auto label : panel.findChildren<ZyCNC::ZyTwoLayLabel *>()) {
            // More than one label can carry this name, so the last one is taken as the value. The
            // list follows child order: five axes, then tool, then spindle speed.
            auto two = label->findChildren<QLabel *>("titleLabel");
            texts << two.last()->text();
        }
        return texts;
    }
    // The estimate is for the whole job in milliseconds, while the panel shows the time left. The
    // cycle name ends up as the text on the bar.
    static ZyWorkInfo job(int line, int count, double estimateMs = 0, const char *cycle = "Finish")
    {
        ZyWorkInfo info;
        info.currentLine = line;
        info.lineCount = count;
        info.estimatedTime = estimateMs;
        info.cycleName = cycle;
        return info;
    }

    ZyStatuPanel panel;
};

// One job position with the expected display. The bar holds a whole number and the label three
// decimals, so both are listed: 425 of 1000 gives 43 on the bar but "42.500%" on the label.
struct ProgressCase
{
    const char *name;
    int line;
    int count;
    double estimateMs;
    int bar;
    const char *percent;
    const char *remaining;
};

class StatusPanelProgress : public StatusPanelTest, public ::testing::WithParamInterface<ProgressCase>
{
};

TEST_P(StatusPanelProgress, FormatsJobProgressAndTheRemainingTime)
{
    const ProgressCase &c = GetParam();
    panel.updatePosition(job(c.line, c.count, c.estimateMs));
    EXPECT_EQ(bar()->value(), c.bar);
    EXPECT_EQ(percent(), QString::fromLatin1(c.percent));
    EXPECT_EQ(remaining(), QString::fromLatin1(c.remaining));
    EXPECT_EQ(bar()->format(), QStringLiteral("Finish"));
}

// 3725 s left at 0 % needs an estimate of 3725 / 1.45 s.
INSTANTIATE_TEST_SUITE_P(
    Table, StatusPanelProgress,
    ::testing::Values(ProgressCase{"half", 425, 1000, 0, 43, "42.500%", "00 : 00 : 00"},
                      ProgressCase{"oneThird", 1, 3, 0, 33, "33.333%", "00 : 00 : 00"},
                      ProgressCase{"twoThirds", 2, 3, 0, 67, "66.667%", "00 : 00 : 00"},
                      ProgressCase{"hourLeft", 0, 10, 3725000.0 / 1.45, 0, "0.000%", "01 : 02 : 05"},
                      ProgressCase{"halfOfTwoHours", 50, 100, 7200000, 50, "50.000%", "01 : 27 : 00"},
                      ProgressCase{"pastTheEnd", 1500, 1000, 600000, 100, "100.000%", "00 : 00 : 00"},
                      ProgressCase{"beforeTheStart", -5, 1000, 600000, 0, "0.000%", "00 : 14 : 30"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(StatusPanelTest, NoLineCountShowsZeroAndKeepsTheRemainingTime)
{
    panel.updatePosition(job(0, 10, 3725000.0 / 1.45));
    // A line count of 0 gives no share to compute, so the label falls back to a plain "0%" without
    // decimals, and the time from the first update stays.
    panel.updatePosition(job(5, 0, 1000));
    EXPECT_EQ(bar()->value(), 0);
    EXPECT_EQ(percent(), QStringLiteral("0%"));
    EXPECT_EQ(remaining(), QStringLiteral("01 : 02 : 05"));
}

TEST_F(StatusPanelTest, RemainingTimeGrowsPastTwoDigitsOfHours)
{
    EXPECT_EQ(ZyProgressPanel::remainingText(3725), QStringLiteral("01 : 02 : 05"));
    EXPECT_EQ(ZyProgressPanel::remainingText(3909), QStringLiteral("01 : 05 : 09"));
    // Hours are padded to two digits but not cut or wrapped into days: 360000 / 3600 = 100.
    EXPECT_EQ(ZyProgressPanel::remainingText(360000), QStringLiteral("100 : 00 : 00"));
}

TEST_F(StatusPanelTest, CalibrationProgressHoldsTheBarUntilItEnds)
{
    // A first step of 0 already starts the hold, although nothing on the display has moved yet.
    panel.updateProgress(100, 0);
    EXPECT_EQ(bar()->value(), 0);
    EXPECT_EQ(percent(), QStringLiteral("0.000%"));
    panel.updatePosition(job(50, 100));
    EXPECT_EQ(percent(), QStringLiteral("0.000%"));
    panel.updateProgress(100, 25);
    EXPECT_EQ(bar()->value(), 25);
    EXPECT_EQ(percent(), QStringLiteral("25.000%"));
    // Reaching the total ends the hold by itself, so the next job position shows again.
    panel.updateProgress(100, 100);
    EXPECT_EQ(bar()->value(), 100);
    panel.updatePosition(job(50, 100));
    EXPECT_EQ(percent(), QStringLiteral("50.000%"));
}

TEST_F(StatusPanelTest, CalibrationBarIsTruncated)
{
    // 99.6 % stays at 99 on the bar, so calibration does not look finished early. Job progress
    // rounds instead, as 42.5 to 43 shows in the table above.
    panel.updateProgress(1000, 996);
    EXPECT_EQ(bar()->value(), 99);
    EXPECT_EQ(percent(), QStringLiteral("99.600%"));
}

TEST_F(StatusPanelTest, ANewFileOrAJobStartEndsTheCalibrationHold)
{
    panel.updateProgress(100, 10);
    // The calibration stands at 10 of 100 and would go on holding the bar; setting a file releases
    // it without a final step.
    panel.setFilePath("/nc/a.NC");
    EXPECT_EQ(panel.filePath(), QStringLiteral("/nc/a.NC"));
    panel.updatePosition(job(20, 100));
    EXPECT_EQ(percent(), QStringLiteral("20.000%"));
    panel.updateProgress(100, 10);
    // The second way out of the hold, again with the calibration unfinished at 10 of 100.
    panel.clearStarted();
    panel.updatePosition(job(30, 100));
    EXPECT_EQ(percent(), QStringLiteral("30.000%"));
}

// A job's section, percentage and time left go with the job: a new file or a cleared job shows
// none of them, and updates without a line count leave it so.
TEST_F(StatusPanelTest, ANewFileOrAClearedJobShowsNothingOfTheOldJob)
{
    // Both ways of dropping a job run on the same panel, so the second pass also shows that a job
    // can fill the display again after a reset.
    for (bool newFile : {true, false}) {
        panel.updatePosition(job(50, 100, 600000, "Roughing"));
        ASSERT_EQ(bar()->text(), QStringLiteral("Roughing"));
        ASSERT_FALSE(remaining().isEmpty());
        if (newFile)
            panel.setFilePath("/nc/b.NC");
        else
            panel.clearProgress();
        // This update still carries an estimate and a section name, yet with a line count of 0
        // neither may come back.
        panel.updatePosition(job(0, 0, 600000, "Roughing"));
        EXPECT_EQ(bar()->value(), 0) << newFile;
        EXPECT_EQ(bar()->text(), QString()) << newFile;
        EXPECT_EQ(percent(), QStringLiteral("0%")) << newFile;
        EXPECT_EQ(remaining(), QString()) << newFile;
    }
}

TEST_F(StatusPanelTest, PositionsShowSixSignificantDigits)
{
    // Before the first update the axes show three fixed decimals and the tool a dash; later values
    // use the shorter six-digit form.
    EXPECT_EQ(values(), QStringList({"0.000", "0.000", "0.000", "0.000", "0.000", "-", "0"}));
    ZyWorkInfo info;
    // The values cover rounding, a leading zero that does not count as a digit, dropped trailing
    // zeros, and a number too large for six digits, which turns to exponent form: 2345678 becomes
    // 2.34568e+06.
    const float axes[5] = {12.3456789f, 0.0456789f, 123.456789f, -7.5f, 2345678.0f};
    std::copy(axes, axes + 5, info.workPosition);
    info.toolNumber = 4;
    info.spindleSpeed = 24000;
    info.currentLine = 17;
    panel.updatePosition(info);
    EXPECT_EQ(values(), QStringList({"12.3457", "0.0456789", "123.457", "-7.5", "2.34568e+06", "4", "24000"}));
}

class OverlayTest : public SettingsTest
{
};

TEST_F(OverlayTest, StartDisablesTheHostAndStopEnablesIt)
{
    QWidget page;
    // Declared after the page that becomes its parent, so it is destroyed first and the page does
    // not try to delete an object on the stack.
    RunningGifCommon overlay;
    overlay.setHost(&page);
    // A null host is ignored and the overlay stays on the page it already has.
    overlay.setHost(nullptr);
    EXPECT_EQ(overlay.parentWidget(), &page);
    overlay.stop();
    EXPECT_TRUE(page.isEnabled());
    page.show();
    overlay.setGeometry(300, 200, 0.9f, -0.9f);
    EXPECT_EQ(overlay.pos(), QPoint(0, 0));
    EXPECT_EQ(overlay.size(), QSize(300, 200));
    overlay.setText("Checking");
    overlay.start();
    // Starts are not counted: after two of them a single stop hides the overlay and enables the
    // page again.
    overlay.start();
    EXPECT_TRUE(overlay.isVisible());
    EXPECT_FALSE(page.isEnabled());
    overlay.stopSlot();
    EXPECT_FALSE(overlay.isVisible());
    EXPECT_TRUE(page.isEnabled());
}

TEST_F(OverlayTest, TheShippedAnimationIsAMovie)
{
    // The path is resolved against the program folder, so the temporary one is swapped for the
    // source resources; TearDown clears the setting again.
    core::setProgramFolder(QStringLiteral(ZY_SOURCE_DIR "/resources"));
    QMovie movie(RunningGifCommon::animationPath());
    EXPECT_TRUE(movie.isValid());
    // A still picture would also load as valid, so more than one frame is required.
    EXPECT_GT(movie.frameCount(), 1);
}

class TipsTest : public SettingsTest
{
protected:
    QPropertyAnimation *animation(const char *property) const
    {
        // Animations are told apart by the property they drive. Null means none exists yet, which
        // callers must check before use.
        for (auto a : tips.findChildren<QPropertyAnimation *>())
            if (a->propertyName() == property)
                return a;
        return nullptr;
    }
    CommonTips tips;
};

TEST_F(TipsTest, HidingWithoutAnAnimatedShowDoesNothing)
{
    tips.setEffectMode(CommonTips::SlideEffect);
    // Hiding in either effect without a show before it must not set an animation going, as there
    // is nothing on screen to move or fade.
    tips.hideWidget();
    tips.setEffectMode(CommonTips::FadeEffect);
    tips.hideWidget();
    for (auto a : tips.findChildren<QPropertyAnimation *>())
        EXPECT_EQ(a->state(), QAbstractAnimation::Stopped);
}

TEST_F(TipsTest, SlideStartsAboveByTheStoredHeight)
{
    tips.setWidgetSize(600, 80);
    EXPECT_EQ(tips.size(), QSize(600, 80));
    tips.setEffectMode(CommonTips::SlideEffect);
    tips.showWidget();
    auto a = animation("pos");
    ASSERT_TRUE(a);
    // The frame is 80 high, so it starts fully above its parent at y = -80 and slides down to 0.
    EXPECT_EQ(a->startValue().toPoint(), QPoint(0, -80));
    EXPECT_EQ(a->endValue().toPoint(), QPoint(0, 0));
    tips.hideWidget();
    // Hiding reuses the same animation object with new end points and carries on downwards to y =
    // 80 instead of going back up.
    EXPECT_EQ(a->startValue().toPoint(), QPoint(0, 0));
    EXPECT_EQ(a->endValue().toPoint(), QPoint(0, 80));
}

TEST_F(TipsTest, ASecondFadeRunsFromZeroAgain)
{
    tips.setEffectMode(CommonTips::FadeEffect);
    tips.setAnimateDuration(1);
    tips.showWidget();
    auto a = animation("opacity");
    ASSERT_TRUE(a);
    // The first fade has to finish before the second show, or the check below could not tell a
    // restart from an animation still running.
    EXPECT_TRUE(QTest::qWaitFor([&] { return a->state() == QAbstractAnimation::Stopped; }, 2000));
    tips.showWidget();
    // The range must be 0 to 1 again, not start from the full opacity the first fade ended with.
    EXPECT_EQ(a->startValue().toDouble(), 0.0);
    EXPECT_EQ(a->endValue().toDouble(), 1.0);
    EXPECT_EQ(a->state(), QAbstractAnimation::Running);
}

TEST_F(TipsTest, WithoutEffectTheFrameShowsAndHides)
{
    tips.setText("Done");
    tips.showWidget();
    EXPECT_TRUE(tips.isVisible());
    tips.hideWidget();
    EXPECT_FALSE(tips.isVisible());
}
