/*
 * Checks the bar with a button for each machine, its status lamps and its warning indicators. A
 * lamp is tested alone first, then the bar, which finds button, lamps and indicator by the
 * machine's id, and last the indicator, which turns message codes into a style and a short history
 * in its tool tip. Blinking is stepped by calling the timer's slot by hand, so no test waits for
 * real time. Clicks show their effect through signals, the checked button and the indicator in
 * front.
 */
#include "SettingsTestSupport.h"
#include "jobpage/ZyErrorTexts.h"
#include "panels/ZySerialPanel.h"
#include "panels/ZyWarningWidget.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

using ZyCNC::PortButtonData;
using ZyCNC::ZyMachineStatusPanel;
using ZyCNC::ZySerialPanel;
using ZyCNC::ZyWarningWidget;

namespace {
// Compared as whole strings, so they must match the lamp's style sheet to the character.
const QString kTransparent = "QLabel{background-color:transparent;}";
QString steady(const char *colour)
{
    return QStringLiteral("QLabel{background-color:%1;}").arg(colour);
}
} // namespace

class LampTest : public SettingsTest
{
protected:
    QTimer *timer() const { return lamp.findChild<QTimer *>(); }
    ZyLabel lamp;
};

TEST_F(LampTest, BlinkingBeginsTransparentAndAlternatesEachTick)
{
    lamp.setBlink(1, 100);
    lamp.setColor(0);
    lamp.start();
    EXPECT_TRUE(timer()->isActive());
    EXPECT_EQ(timer()->interval(), 100);
    // start() leaves the style as it was; the first change comes with the first tick.
    EXPECT_TRUE(lamp.styleSheet().isEmpty());
    QStringList seen;
    // No event loop runs here, so the real timer cannot add a tick between these calls.
    for (int i = 0; i < 4; ++i) {
        lamp.timeoutSlot();
        seen << lamp.styleSheet();
    }
    EXPECT_EQ(seen, QStringList({kTransparent, steady("red"), kTransparent, steady("red")}));
    lamp.stop(3);
    EXPECT_FALSE(timer()->isActive());
    EXPECT_EQ(lamp.styleSheet(), steady("green"));
}

TEST_F(LampTest, ASteadyLampShowsItsColourAtOnce)
{
    lamp.setBlink(0, 100);
    lamp.setColor(1);
    // Without blinking no tick will come, so start() has to set the colour itself; the interval
    // given above is not used.
    lamp.start();
    EXPECT_FALSE(timer()->isActive());
    EXPECT_EQ(lamp.styleSheet(), steady("yellow"));
}

TEST_F(LampTest, ADoubleClickAcknowledgesABlinkingLampOnly)
{
    lamp.setBlink(1, 100);
    lamp.setColor(0);
    lamp.start();
    // One tick leaves the lamp transparent. The double click must therefore bring the colour back
    // and not just stop the timer, or the alarm would vanish.
    lamp.timeoutSlot();
    QTest::mouseDClick(&lamp, Qt::LeftButton);
    EXPECT_FALSE(timer()->isActive());
    EXPECT_EQ(lamp.styleSheet(), steady("red"));
    // The lamp is green and at rest. The second double click must not bring back the red that
    // setColor() left.
    lamp.stop(3);
    QTest::mouseDClick(&lamp, Qt::LeftButton);
    EXPECT_EQ(lamp.styleSheet(), steady("green"));
}

TEST_F(LampTest, ColourCodes)
{
    EXPECT_EQ(ZyLabel::colorName(0), QStringLiteral("red"));
    EXPECT_EQ(ZyLabel::colorName(1), QStringLiteral("yellow"));
    EXPECT_EQ(ZyLabel::colorName(2), QStringLiteral("blue"));
    EXPECT_EQ(ZyLabel::colorName(3), QStringLiteral("green"));
    // Codes outside 0 to 3 fall back to green, negative ones too.
    EXPECT_EQ(ZyLabel::colorName(7), QStringLiteral("green"));
    EXPECT_EQ(ZyLabel::colorName(-1), QStringLiteral("green"));
}

class PortBarTest : public SettingsTest
{
protected:
    // The buttons share one object name; the id in the attached PortButtonData tells them apart.
    // An id that was not added gives null.
    QPushButton *port(int id) const
    {
        for (auto b : bar.findChildren<QPushButton *>("portBt")) {
            PortButtonData data;
            if (PortButtonData::find(b, &data) && data.id == id)
                return b;
        }
        return nullptr;
    }
    QStackedWidget *stack() const { return bar.findChild<QStackedWidget *>("warningStacked"); }
    // Lamps are counted in the order findChildren returns them; an index beyond the last gives
    // null. The machine must have been added before, as its panel is used directly.
    ZyLabel *lamp(int id, int index)
    {
        auto lamps = bar.statusPanel(id)->findChildren<ZyLabel *>();
        return lamps.value(index);
    }

    ZySerialPanel bar;
};

TEST_F(PortBarTest, TheFirstMachineOpensAtOnceAndLaterOnesWait)
{
    // Watched before the first button is added, since adding it already asks to open the port.
    QSignalSpy open(&bar, &ZySerialPanel::sinkOpenPort);
    bar.addPortButton(4, "COM4");
    bar.addPortButton(9, "COM9");
    // A known id adds no second button and sends no signal.
    bar.addPortButton(4, "again");
    ASSERT_EQ(open.count(), 1);
    EXPECT_EQ(open[0][0].toInt(), 4);
    EXPECT_EQ(bar.findChildren<QPushButton *>("portBt").size(), 2);
    EXPECT_TRUE(port(4)->isChecked());
    EXPECT_EQ(port(4)->text(), QStringLiteral("4")); // the machine's number, not the name given
    EXPECT_EQ(port(9)->text(), QStringLiteral("9"));
    EXPECT_EQ(port(9)->toolTip(), QStringLiteral("9"));
    // Two buttons, but one indicator so far: that of the machine opened first.
    EXPECT_EQ(stack()->count(), 1);
}

TEST_F(PortBarTest, ClickingAnotherMachineSwitchesButtonAndWarningIndicator)
{
    bar.addPortButton(4, "");
    bar.addPortButton(9, "");
    // As the console does when it makes the pages; a later indicator does not take the front.
    ZyWarningWidget *first = bar.warningWidget(4);
    ZyWarningWidget *second = bar.warningWidget(9);
    EXPECT_EQ(stack()->currentWidget(), first);
    // Created after the buttons, so the opening of the first machine is not counted here.
    QSignalSpy open(&bar, &ZySerialPanel::sinkOpenPort);
    port(9)->click();
    ASSERT_EQ(open.count(), 1);
    EXPECT_EQ(open[0][0].toInt(), 9);
    EXPECT_FALSE(port(4)->isChecked());
    EXPECT_TRUE(port(9)->isChecked());
    auto shown = qobject_cast<ZyWarningWidget *>(stack()->currentWidget());
    ASSERT_TRUE(shown);
    PortButtonData data;
    ASSERT_TRUE(PortButtonData::find(shown, &data));
    EXPECT_EQ(data.id, 9);
    // The click brings forward the indicator that already exists and does not make another.
    EXPECT_EQ(shown, second);
    EXPECT_FALSE(shown->isEnabled());
    EXPECT_FALSE(shown->isCheckable());
    port(4)->click();
    EXPECT_EQ(stack()->currentWidget(), first);
}

TEST_F(PortBarTest, LampsFollowTheMachinesAlarms)
{
    bar.addPortButton(4, "");
    ZyMachineStatusPanel *panel = bar.statusPanel(4);
    ASSERT_TRUE(panel);
    EXPECT_EQ(bar.statusPanel(5), nullptr);
    ZyLabel *door = lamp(4, 2);
    ASSERT_TRUE(door);
    EXPECT_EQ(door->toolTip(), text("SerucityDoorState", "RIRArid"));
    // Alarm on, lamp 2, colour code 0: the lamp blinks red. With false and code 3 below it stops
    // and stays green.
    panel->machineStatusChangeSlot(true, 2, 0);
    auto timer = door->findChild<QTimer *>();
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 100);
    door->timeoutSlot();
    EXPECT_EQ(door->styleSheet(), kTransparent);
    door->timeoutSlot();
    EXPECT_EQ(door->styleSheet(), steady("red"));
    panel->machineStatusChangeSlot(false, 2, 3);
    EXPECT_FALSE(timer->isActive());
    EXPECT_EQ(door->styleSheet(), steady("green"));
    // An index without a lamp must be passed over without a crash.
    panel->machineStatusChangeSlot(true, 8, 0); // no such lamp
}

TEST_F(PortBarTest, TheToolLampShowsTheNumber)
{
    bar.addPortButton(4, "");
    ZyLabel *tool = lamp(4, 3);
    EXPECT_EQ(tool->objectName(), QStringLiteral("toolLabel"));
    // Before the first tool number the lamp shows a dash.
    EXPECT_EQ(tool->text(), QStringLiteral("-"));
    bar.statusPanel(4)->toolNumChangeSlot(5);
    EXPECT_EQ(tool->text(), QStringLiteral("5"));
    EXPECT_EQ(tool->toolTip(), text("CurrentToolNumber", "RIRArid") + "5");
}

TEST_F(PortBarTest, RefreshAsksForANewEnumeration)
{
    QSignalSpy refresh(&bar, &ZySerialPanel::sinkRefreshPorts);
    bar.findChild<QPushButton *>("refreshBut")->click();
    EXPECT_EQ(refresh.count(), 1);
}

class WarningTest : public SettingsTest
{
protected:
    ZyWarningWidget indicator;
};

// The codes run 180 to 184 and start again, so neighbours differ and a wrong order shows. The
// first 180 drops out: entry 0 is code 181 from i = 1, the last is 180 from i = 10.
TEST_F(WarningTest, ElevenMessagesLeaveTheLastTenInOrder)
{
    for (int i = 0; i < 11; ++i)
        indicator.slotMessage(180 + i % 5);
    const QStringList entries = indicator.toolTip().split("\r\n");
    ASSERT_EQ(entries.size(), 10);
    for (int i = 1; i < 11; ++i) {
        const int code = 180 + i % 5;
        EXPECT_EQ(entries[i - 1], cncWarningText(code) + QString::number(code)) << i;
    }
}

TEST_F(WarningTest, CodesChooseTheStyle)
{
    EXPECT_EQ(indicator.objectName(), QStringLiteral("normal"));
    indicator.slotMessage(6);
    EXPECT_EQ(indicator.objectName(), QStringLiteral("warning"));
    // Code 9 has no style of its own, so the warning of code 6 stays; in the same way 20001 keeps
    // the error of 213. Only 0 returns to normal.
    indicator.slotMessage(9);
    EXPECT_EQ(indicator.objectName(), QStringLiteral("warning"));
    indicator.slotMessage(213);
    EXPECT_EQ(indicator.objectName(), QStringLiteral("error"));
    indicator.slotMessage(20001);
    EXPECT_EQ(indicator.objectName(), QStringLiteral("error"));
    indicator.slotMessage(0);
    EXPECT_EQ(indicator.objectName(), QStringLiteral("normal"));
    const QStringList entries = indicator.toolTip().split("\r\n");
    // All five messages are in the history, also those that left the style alone and the 0.
    ASSERT_EQ(entries.size(), 5);
    EXPECT_EQ(entries[3], text("RingCap", "Msg") + "20001");
    EXPECT_EQ(entries[1], text("ClampCutterErr", "Msg") + "9");
}

// An empty style means that the indicator keeps the one it has. The edges are tried with their
// neighbours: 180 and 184 are errors, 179 and 185 are not, and 203 and 213 stand alone.
TEST_F(WarningTest, StyleTable)
{
    for (int code : {1, 5, 8, 180, 184, 186, 190, 203, 213, 221, 237})
        EXPECT_EQ(ZyWarningWidget::styleFor(code), QStringLiteral("error")) << code;
    for (int code : {6, 7})
        EXPECT_EQ(ZyWarningWidget::styleFor(code), QStringLiteral("warning")) << code;
    for (int code : {9, 179, 185, 191, 202, 204, 212, 214, 220, 238, 20001, -1})
        EXPECT_TRUE(ZyWarningWidget::styleFor(code).isEmpty()) << code;
}

// The first argument alone decides here; the indicator goes off with a text and on again with an
// empty one.
TEST_F(WarningTest, ActiveSwitchesTheIndicatorOnAndOff)
{
    indicator.slotMessage(3);
    indicator.slotActive(false, "x");
    EXPECT_FALSE(indicator.isEnabled());
    indicator.slotActive(true, QString());
    EXPECT_TRUE(indicator.isEnabled());
}
