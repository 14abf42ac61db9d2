/*
 * Drives the calibration dialog through its buttons and checks what a user would see after each
 * click: the message, the running animation and the buttons on offer, then the signals sent and
 * the final result with its mode. The fixture copies the step animations into the program folder
 * and builds one page for each test. The helpers find buttons by object name but labels by their
 * order among the page's children, so that order matters here.
 */
#include "SettingsTestSupport.h"
#include "panels/ZyCalibratePage.h"
#include "zytest/TempProgramFolder.h"

#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QSignalSpy>

using ZyCNC::ZyCalibratePage;

class CalibratePageTest : public SettingsTest
{
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        // The shipped step animations.
        ASSERT_TRUE(zytest::copyTree(QStringLiteral(ZY_SOURCE_DIR "/resources/Resource/skins/classic"),
                                     path("Resource/skins/classic")));
        // Built after the copy because a page made without the animation folder has no movie on
        // its first label, as the last test shows.
        page = std::make_unique<ZyCalibratePage>();
    }

    QPushButton *button(const char *name) const { return page->findChild<QPushButton *>(name); }
    // The second label holds the message and the first the animation; a label added ahead of them
    // in the page would shift both lookups.
    QString message() const { return page->findChildren<QLabel *>().value(1)->text(); }
    QString animation() const
    {
        QMovie *movie = page->findChildren<QLabel *>().value(0)->movie();
        return movie ? QFileInfo(movie->fileName()).fileName() : QString();
    }
    QStringList visible() const
    {
        QStringList names;
        // The page is never shown, so isVisible would be false for every button; isHidden still
        // tells them apart. Names come out in this list's order, which the expected lists must
        // follow.
        for (const char *name : {"proClean", "cleanChief", "btnFastRing", "btnFastDisc", "cancel", "next"})
            if (!button(name)->isHidden())
                names << name;
        return names;
    }

    std::unique_ptr<ZyCalibratePage> page;
};

TEST_F(CalibratePageTest, NextWalksTheStepsAndAcceptsWithModeZero)
{
    QSignalSpy clean(page.get(), &ZyCalibratePage::sinkClean);
    QSignalSpy plate(page.get(), &ZyCalibratePage::sinkAddAdjustPlate);
    // The number set here comes back at the end of the addToolMsg text below.
    page->setAdjustToolId(7);
    EXPECT_EQ(message(), text("autoAlignMsg", "Msg"));
    EXPECT_EQ(animation(), QStringLiteral("first.gif"));
    EXPECT_EQ(visible(), QStringList({"proClean", "cancel", "next"}));

    button("next")->click();
    // The first click lands on 2, since 1 belongs to the cleaning that proClean asks for.
    EXPECT_EQ(page->step(), 2);
    EXPECT_EQ(message(), text("manualCleanMsg", "Msg"));
    EXPECT_EQ(animation(), QStringLiteral("cleanChief.gif"));
    EXPECT_EQ(visible(), QStringList({"cleanChief", "cancel", "next"}));

    button("next")->click();
    EXPECT_EQ(message(), text("addCalibrateMsg", "Msg"));
    EXPECT_EQ(animation(), QStringLiteral("third.gif"));
    EXPECT_EQ(visible(), QStringList({"cancel", "next"}));
    EXPECT_EQ(plate.count(), 1);

    button("next")->click();
    EXPECT_EQ(message(), text("addToolMsg", "Msg") + "7");
    EXPECT_EQ(animation(), QStringLiteral("four.gif"));
    EXPECT_EQ(visible(), QStringList({"btnFastRing", "btnFastDisc", "cancel", "next"}));

    button("next")->click();
    EXPECT_EQ(page->result(), QDialog::Accepted);
    EXPECT_EQ(page->selectedMode(), 0);
    EXPECT_EQ(clean.count(), 0);
    // Still one: the plate signal comes on entering the third picture and is not repeated by later
    // clicks.
    EXPECT_EQ(plate.count(), 1);
}

TEST_F(CalibratePageTest, TheCleanButtonShowsStepOneAndAsksForTheCleaning)
{
    QSignalSpy clean(page.get(), &ZyCalibratePage::sinkClean);
    button("proClean")->click();
    EXPECT_EQ(page->step(), 1);
    EXPECT_EQ(message(), text("autoCleanMsg", "Msg"));
    EXPECT_EQ(animation(), QStringLiteral("second.gif"));
    EXPECT_EQ(clean.count(), 1);
    button("next")->click();
    EXPECT_EQ(page->step(), 2);
    QSignalSpy chief(page.get(), &ZyCalibratePage::sinkCleanChiefAxis);
    button("cleanChief")->click();
    EXPECT_EQ(chief.count(), 1);
}

TEST_F(CalibratePageTest, FastButtonsChooseTheModeAndCancelRejects)
{
    // Three clicks bring up the picture that offers the two fast buttons.
    for (int i = 0; i < 3; ++i)
        button("next")->click();
    button("btnFastDisc")->click();
    EXPECT_EQ(page->result(), QDialog::Accepted);
    EXPECT_EQ(page->selectedMode(), 2);

    // The first page has already ended as accepted, so the rejection needs a page of its own.
    ZyCalibratePage second;
    second.findChild<QPushButton *>("next")->click();
    second.findChild<QPushButton *>("cancel")->click();
    EXPECT_EQ(second.result(), QDialog::Rejected);
    EXPECT_EQ(second.selectedMode(), 0);
}

TEST_F(CalibratePageTest, WithoutAnimationsTheStepsKeepTheLastPicture)
{
    ASSERT_TRUE(QDir(path("Resource/skins/classic")).removeRecursively());
    ZyCalibratePage bare;
    bare.findChild<QPushButton *>("next")->click();
    EXPECT_EQ(bare.step(), 2);
    EXPECT_EQ(bare.findChildren<QLabel *>().value(0)->movie(), nullptr);
    EXPECT_EQ(bare.findChildren<QLabel *>().value(1)->text(), text("manualCleanMsg", "Msg"));
    EXPECT_FALSE(bare.findChild<QPushButton *>("cleanChief")->isHidden());
}
