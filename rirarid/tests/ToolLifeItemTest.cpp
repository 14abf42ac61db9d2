/*
 * Checks the row that shows one tool's used time against its life, together with the edit dialog,
 * the reset question and the on-screen keypad the dialog borrows. Times enter through setToolTime
 * and updateCurrTime and are read back from the bar's text, value and style sheet. Edits and
 * resets leave the row through signalSaveToolTime, which is counted to show that only a confirmed
 * change is saved. ModalCatcher and the scoped answerer respond to the dialogs, so no test waits
 * for a user.
 */
#include "SettingsTestSupport.h"
#include "MsgBox.h"
#include "settings/ZyNumKeyboard.h"
#include "settings/ZySetToolServiceLifeDlg.h"
#include "settings/ZyToolServiceLifeItem.h"
#include "zytest/ModalCatcher.h"

#include <QLabel>
#include <cmath>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>

using ZyCNC::ZyNumKeyboard;
using ZyCNC::ZySetToolServiceLifeDlg;
using ZyCNC::ZyToolServiceLifeItem;

class ToolLifeItemTest : public SettingsTest
{
protected:
    QProgressBar *bar() const { return item.findChild<QProgressBar *>("ToolLifeProgress"); }
    QString label() const { return item.findChild<QLabel *>()->text(); }
    QString chunkColour() const
    {
        const QString sheet = bar()->styleSheet();
        // Takes the characters between '#' and the first ';', so "background: #00C957;" gives
        // "00C957". A sheet without a colour gives an empty string.
        const int hash = sheet.indexOf('#');
        return hash < 0 ? QString() : sheet.mid(hash + 1, sheet.indexOf(';') - hash - 1);
    }
    void click(const char *button) { item.findChild<QPushButton *>(button)->click(); }

    ZyToolServiceLifeItem item;
};

// The cases sit on both sides of each colour limit: 49 and 50 for the first change, 89 and 90 for
// the second. At 150 % the text goes on past 100 while the colour stays the last one.
struct ShareCase
{
    const char *name;
    int used;
    int life;
    const char *text;
    const char *colour;
};

class ToolLifeItemShare : public ToolLifeItemTest, public ::testing::WithParamInterface<ShareCase>
{
};

TEST_P(ToolLifeItemShare, TheBarShowsThePercentageInItsColour)
{
    item.setToolTime(7, GetParam().used, GetParam().life);
    EXPECT_EQ(bar()->format(), QString::fromLatin1(GetParam().text));
    // The format is what was set and the text is what the bar displays. Qt returns an empty text
    // while a bar has no value, so this also shows that one was set.
    EXPECT_EQ(bar()->text(), QString::fromLatin1(GetParam().text));
    EXPECT_EQ(chunkColour(), QString::fromLatin1(GetParam().colour));
    EXPECT_EQ(bar()->styleSheet(), QStringLiteral("QProgressBar::chunk{background: #%1;}").arg(GetParam().colour));
    EXPECT_EQ(bar()->maximum(), GetParam().life);
}

INSTANTIATE_TEST_SUITE_P(Table, ToolLifeItemShare,
                         ::testing::Values(ShareCase{"u49", 49, 100, "49.00%", "00C957"},
                                           ShareCase{"u50", 50, 100, "50.00%", "f47920"},
                                           ShareCase{"u89", 89, 100, "89.00%", "f47920"},
                                           ShareCase{"u90", 90, 100, "90.00%", "e3170d"},
                                           ShareCase{"u150", 150, 100, "150.00%", "e3170d"},
                                           ShareCase{"oneThird", 1, 3, "33.33%", "00C957"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ToolLifeItemTest, NotANumberIsRed)
{
    // Each ordered comparison with NaN is false, so the limits cannot place it and it must end up
    // with the warning colour.
    EXPECT_EQ(ZyToolServiceLifeItem::colorFor(std::nanf("")), QStringLiteral("e3170d"));
}

TEST_F(ToolLifeItemTest, AnOverusedToolFillsTheBar)
{
    item.setToolTime(7, 150, 100);
    // QProgressBar ignores a value above its maximum, so 150 has to be cut to 100 or the bar would
    // keep its old fill.
    EXPECT_EQ(bar()->value(), 100);
}

TEST_F(ToolLifeItemTest, TheLabelCarriesTheIdInTwoDigits)
{
    item.setToolTime(7, 0, 100);
    EXPECT_EQ(label(), text("ToolId", "RIRArid") + "07");
    item.setToolTime(16, 0, 100);
    EXPECT_EQ(label(), text("ToolId", "RIRArid") + "16");
}

TEST_F(ToolLifeItemTest, ALifeOfZeroKeepsThePreviousLife)
{
    item.setToolTime(7, 10, 200);
    // Only the life of 0 is dropped; the used time is taken over. The share becomes 20 / 200 =
    // 10.00%, where the first call gave 5.00%.
    item.setToolTime(7, 20, 0);
    EXPECT_EQ(item.lifeTime(), 200);
    EXPECT_EQ(bar()->format(), QStringLiteral("10.00%"));
}

TEST_F(ToolLifeItemTest, UpdatingTheUsedTimeAddsTheMinutesToTheBase)
{
    item.setToolTime(7, 10, 100);
    // The used time becomes 40 + 5 = 45. The 10 set before is replaced, not added to.
    item.updateCurrTime(40, 5);
    EXPECT_EQ(item.currTime(), 45);
    EXPECT_EQ(bar()->format(), QStringLiteral("45.00%"));
}

TEST_F(ToolLifeItemTest, EditingSavesTheDialogsValuesOnceAndCancellingNothing)
{
    item.setToolTime(7, 3, 100);
    QSignalSpy spy(&item, &ZyToolServiceLifeItem::signalSaveToolTime);
    zytest::ModalCatcher catcher;
    QString shownId;
    // Runs while the dialog is open, so it must close the dialog itself; otherwise the click below
    // would not return.
    catcher.setHandler([&](QWidget *w) {
        auto dialog = qobject_cast<ZySetToolServiceLifeDlg *>(w);
        ASSERT_TRUE(dialog);
        int curr = -1, life = -1;
        dialog->getToolTime(&curr, &life);
        EXPECT_EQ(curr, 3);
        EXPECT_EQ(life, 100);
        // Both boxes share one object name and are told apart by order: used time first, then
        // life.
        auto boxes = dialog->findChildren<QSpinBox *>("spinForTouch");
        ASSERT_EQ(boxes.size(), 2);
        boxes[0]->setValue(10);
        boxes[1]->setValue(500);
        dialog->findChild<QPushButton *>("btnConfirm")->click();
    });
    click("btnSetToolTime");
    ASSERT_EQ(catcher.count(), 1);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0], QVariantList({7, 10, 500}));
    EXPECT_EQ(item.currTime(), 10);
    EXPECT_EQ(item.lifeTime(), 500);

    catcher.setHandler([](QWidget *w) { w->findChild<QPushButton *>("btnCancel")->click(); });
    click("btnSetToolTime");
    EXPECT_EQ(catcher.count(), 2);
    // The dialog opened a second time, but cancelling added no signal.
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(item.currTime(), 10);
}

TEST_F(ToolLifeItemTest, TheEditDialogCannotGiveALifeBelowOne)
{
    ZySetToolServiceLifeDlg dialog;
    dialog.setToolTime(7, -5, 0);
    int curr = -1, life = -1;
    dialog.getToolTime(&curr, &life);
    // Both inputs are raised to their lower limits, -5 to 0 and 0 to 1, so a life from this dialog
    // can be divided by.
    EXPECT_EQ(curr, 0);
    EXPECT_EQ(life, 1);
}

TEST_F(ToolLifeItemTest, ResetAsksAndOnlyYesClearsTheUsedTime)
{
    item.setToolTime(7, 60, 100);
    QSignalSpy spy(&item, &ZyToolServiceLifeItem::signalSaveToolTime);
    QVector<MsgBoxRequest> asked;
    QMessageBox::StandardButton answer = QMessageBox::No;
    // Answers message boxes while it is in scope. It holds the answer by reference, so changing
    // that variable changes the next reply.
    MsgBox::ScopedAnswerer answerer{[&](const MsgBoxRequest &r) {
        asked.push_back(r);
        return answer;
    }};
    click("btnResetToolTime");
    EXPECT_EQ(item.currTime(), 60);
    EXPECT_EQ(spy.count(), 0);
    answer = QMessageBox::Yes;
    click("btnResetToolTime");
    EXPECT_EQ(item.currTime(), 0);
    ASSERT_EQ(spy.count(), 1);
    // Only the used time is cleared; the life of 100 is sent along unchanged.
    EXPECT_EQ(spy[0], QVariantList({7, 0, 100}));
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[0].text, text("resetToolTimeMsg", "Msg"));
    EXPECT_EQ(asked[0].buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(asked[0].parent, &item);
}

TEST_F(ToolLifeItemTest, TheDialogHoldsTheKeypadWithoutItsCloseKeyWhileOpen)
{
    ZyNumKeyboard *keypad = ZyNumKeyboard::instance();
    QWidget host;
    keypad->attach(&host);
    keypad->setEnabled(true);
    auto closeKey = keypad->findChild<QPushButton *>("btnCancel");
    // The state is noted while the dialog is open, because the keypad goes back to its host as
    // soon as the dialog closes.
    bool inDialog = false, closeHidden = false, shown = false;
    {
        zytest::ModalCatcher catcher;
        catcher.setHandler([&](QWidget *w) {
            inDialog = keypad->parentWidget() == w;
            // isHidden looks at the key's own flag. isVisible would also be false whenever a
            // parent is not shown, as is the case for the host later on.
            closeHidden = closeKey->isHidden();
            shown = keypad->isVisible();
            qobject_cast<QDialog *>(w)->reject();
        });
        click("btnSetToolTime");
        ASSERT_EQ(catcher.count(), 1);
    }
    EXPECT_TRUE(inDialog);
    EXPECT_TRUE(closeHidden);
    EXPECT_TRUE(shown);
    EXPECT_EQ(keypad->parentWidget(), &host);
    EXPECT_FALSE(keypad->isVisible());
    EXPECT_FALSE(closeKey->isHidden());
    keypad->setEnabled(false);
    // Taken off the host before the host goes out of scope, since a widget deletes its children
    // and the shared keypad must live on.
    keypad->detach();
}

TEST_F(ToolLifeItemTest, WithTheKeypadOffTheDialogLeavesItAlone)
{
    ZyNumKeyboard *keypad = ZyNumKeyboard::instance();
    keypad->setEnabled(false);
    QWidget host;
    keypad->attach(&host);
    // Starts as true, so the false expected below can only come from the handler having run.
    bool inDialog = true;
    {
        zytest::ModalCatcher catcher;
        catcher.setHandler([&](QWidget *w) {
            inDialog = keypad->parentWidget() == w;
            qobject_cast<QDialog *>(w)->reject();
        });
        click("btnSetToolTime");
    }
    EXPECT_FALSE(inDialog);
    EXPECT_EQ(keypad->parentWidget(), &host);
    keypad->detach();
}
