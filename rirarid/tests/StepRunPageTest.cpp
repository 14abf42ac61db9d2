/*
 * Clicks the jog, zero and preset buttons of a ZyStepRunPage and compares the texts it emits
 * through sinkCommand. jogTable builds one text table from every jog button at several step sizes,
 * and two tests hold it against the same golden file, once under the normal locale and once under
 * a German one. The other tests cover the machine-zero commands and how the step box and the
 * preset buttons follow each other.
 */
#include "SettingsTestSupport.h"
#include "settings/ZyStepRunPage.h"

#include <QButtonGroup>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLocale>
#include <QPushButton>
#include <QSignalSpy>
#include <clocale>

using ZyCNC::ZyStepRunPage;

namespace {

// The jog buttons in their grid order, by place (two buttons share the name "XYZero").
QList<QPushButton *> jogButtons(ZyStepRunPage &page)
{
    // Buttons sit in every second column of rows 1 to 3, which gives 3 * 6 = 18. A cell without an
    // item would be dereferenced as null, so a layout change has to be followed here.
    auto grid = qobject_cast<QGridLayout *>(page.layout());
    QList<QPushButton *> buttons;
    for (int row = 1; row <= 3; ++row)
        for (int column = 0; column < 12; column += 2)
            buttons << qobject_cast<QPushButton *>(grid->itemAtPosition(row, column)->widget());
    return buttons;
}

QDoubleSpinBox *stepBox(ZyStepRunPage &page) { return page.findChild<QDoubleSpinBox *>("spinStepValue"); }

// Every jog button at every step: "<step> <object name>/<button text>: <emitted text>".
QString jogTable()
{
    ZyStepRunPage page;
    QSignalSpy spy(&page, SIGNAL(sinkCommand(QString)));
    QStringList lines;
    for (double step : {1.0, 0.1, 0.001, 12.345, 12.5, 180.0, 0.0}) {
        stepBox(page)->setValue(step);
        for (QPushButton *button : jogButtons(page)) {
            // Cleared before each click so that the count belongs to this button alone. A button
            // that emits nothing, or more than once, is written as a count such as "<0 texts>" and
            // shows up as a difference in the table.
            spy.clear();
            button->click();
            const QString text = spy.size() == 1 ? spy[0][0].toString() : QStringLiteral("<%1 texts>").arg(spy.size());
            lines << QStringLiteral("%1 %2/%3: %4")
                         .arg(ZyStepRunPage::stepText(step), button->objectName(), button->text(),
                              QString(text).replace('\n', QStringLiteral("\\n")));
        }
    }
    return lines.join('\n') + '\n';
}

class StepRunPageTest : public SettingsTest
{
};

TEST_F(StepRunPageTest, JogClicksComposeTheGoldenTexts)
{
    // The table has 7 steps * 18 buttons = 126 lines. A missing golden file reads as empty and so
    // fails the comparison.
    EXPECT_EQ(jogTable(), QString::fromUtf8(golden("jog_texts.txt")));
}

// A German number locale (decimal comma) changes neither the step text nor any emitted text.
TEST_F(StepRunPageTest, JogTextsStayInTheCLocaleUnderAGermanLocale)
{
    const QLocale before;
    // Copied into a string because a later setlocale call may overwrite the buffer behind the
    // returned pointer.
    const std::string numeric = std::setlocale(LC_NUMERIC, nullptr);
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    // The page is created inside this call, after both locales have changed, so its spin box is
    // built under the German default too. Both are restored before the comparison.
    const QString table = jogTable();
    std::setlocale(LC_NUMERIC, numeric.c_str());
    QLocale::setDefault(before);
    EXPECT_EQ(table, QString::fromUtf8(golden("jog_texts.txt")));
}

TEST_F(StepRunPageTest, ZeroButtonsSendMachineZeroAndNoneSendsTheYOnlyZero)
{
    ZyStepRunPage page;
    QSignalSpy spy(&page, SIGNAL(sinkCommand(QString)));
    for (QPushButton *button : jogButtons(page))
        button->click();
    QStringList zeros;
    for (const auto &args : spy)
        if (args[0].toString().startsWith("G90"))
            zeros << args[0].toString();
    // The order follows the grid. G53 makes these moves refer to machine coordinates, and the step
    // size has no part in them.
    EXPECT_EQ(zeros, (QStringList{"G90 G53 G0 X0 Y0\n", "G90 G53 G0 Z0\n", "G90 G53 G0 A0\n", "G90 G53 G0 B0\n"}));
    spy.clear();
    // No button gives this text, so the slot is called directly.
    page.slotYZero();
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy[0][0].toString(), "G90 G53 G0 Y0\n");
}

TEST_F(StepRunPageTest, PresetsSetTheStepAndTypedValuesMarkTheirButton)
{
    ZyStepRunPage page;
    QDoubleSpinBox *box = stepBox(page);
    auto checked = [&] {
        for (auto *b : page.findChildren<QPushButton *>())
            if (b->isCheckable() && b->isChecked())
                return b->objectName();
        return QString();
    };
    EXPECT_EQ(box->value(), 1.0);
    EXPECT_EQ(checked(), "OneBt");
    page.findChild<QPushButton *>("PointZeroOne")->click();
    EXPECT_EQ(box->value(), 0.01);
    EXPECT_EQ(box->text(), "0.010");
    EXPECT_EQ(checked(), "PointZeroOne");
    box->setValue(1);
    EXPECT_EQ(checked(), "OneBt");
    box->setValue(0.1);
    EXPECT_EQ(checked(), "PointOne");
    // 0.25 matches no preset, so the button for a self-defined step is marked instead.
    box->setValue(0.25);
    EXPECT_EQ(checked(), "selfDefBt");
    page.findChild<QPushButton *>("PointZeroZeroOne")->click();
    EXPECT_EQ(box->value(), 0.001);
    EXPECT_EQ(checked(), "PointZeroZeroOne");
    // Values above the range are cut to its upper limit of 180, not refused.
    box->setValue(500);
    EXPECT_EQ(box->value(), 180.0);
}

} // namespace
