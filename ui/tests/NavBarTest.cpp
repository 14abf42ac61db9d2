/*
 * Checks a navigation bar whose checkable steps are separated by joint buttons, and whose joints
 * change their object name with the state of the steps beside them. Step i lies between joints i
 * and i + 1, so n steps have n + 1 joints. The naming rule and the hit test of a joint are checked
 * by tables without a bar. The bar tests then check how clicking, hiding and showing a step
 * reaches its joints, for which doConnect() must have wired the step, and how a press on a joint
 * reaches a step.
 */
#include "NavBar.h"
#include "zytest/MessageCapture.h"
#include <QApplication>
#include <QButtonGroup>
#include <QLayout>
#include <QMouseEvent>
#include <gtest/gtest.h>

namespace {

using Pos = NavSpanButton::SPAN_POSITION;

struct NameCase
{
    const char *label;
    // Number of the joint's state: 0 normal, 1 and 2 hover, 3 and 4 click, 5 and 6 press. Of each
    // pair the first stands for the step before the joint, the second for the step after it.
    int state;
    Pos position;
    // Whether the step after the joint is shown. The table varies it just for middle joints, where
    // it changes the name in the normal state and in the states of the first step.
    bool secondShown;
    const char *name; // empty: the name stays as it was
};

class NavSpanName : public ::testing::TestWithParam<NameCase>
{
};

TEST_P(NavSpanName, StateAndPlaceGiveTheObjectName)
{
    const NameCase &c = GetParam();
    EXPECT_EQ(NavSpanButton::objectNameFor(c.state, c.position, c.secondShown), QString::fromLatin1(c.name));

    // The joint itself carries the name (or keeps its previous one).
    NavSpanButton joint;
    joint.setObjectName(QStringLiteral("before"));
    // A new joint takes its second step as hidden, so only the shown case needs a call.
    if (c.secondShown)
        joint.slotSecondShow();
    joint.setButtonPosition(c.position);
    switch (c.state) {
    case NavSpanButton::Normal: joint.slotLeave(); break;
    case NavSpanButton::FirstHover: joint.slotFirstHover(); break;
    case NavSpanButton::SecondHover: joint.slotSecondHover(); break;
    case NavSpanButton::FirstPress: joint.slotFirstPress(); break;
    case NavSpanButton::SecondPress: joint.slotSecondPress(); break;
    // The click states are therefore checked through objectNameFor() alone, above.
    default: return; // no operation sets the click states
    }
    // An empty name means that the state leaves the name alone. The expected name is then the
    // normal one and not "before", since setButtonPosition() has already renamed the joint.
    const QString expected = *c.name ? QString::fromLatin1(c.name)
                                     : NavSpanButton::objectNameFor(NavSpanButton::Normal, c.position, c.secondShown);
    EXPECT_EQ(joint.objectName(), expected);
}

// Seven states with four placements each. The first joint has no step before it and the last has
// none after it, so states of the missing step have an empty name here.
const NameCase kNames[] = {
    {"NormalFirst", 0, Pos::SPAN_FIRST, true, "navSpanF"},
    {"NormalLast", 0, Pos::SPAN_LAST, true, "navSpanL"},
    {"NormalMiddle", 0, Pos::SPAN_MIDDLE, true, "navSpan"},
    {"NormalMiddleNeighbourHidden", 0, Pos::SPAN_MIDDLE, false, "navSpanSecondHide"},
    {"FirstHoverFirstKeepsName", 1, Pos::SPAN_FIRST, true, ""},
    {"FirstHoverLast", 1, Pos::SPAN_LAST, true, "navSpanFirstHoverL"},
    {"FirstHoverMiddle", 1, Pos::SPAN_MIDDLE, true, "navSpanFirstHover"},
    {"FirstHoverMiddleNeighbourHidden", 1, Pos::SPAN_MIDDLE, false, "navSpanFirstHoverSecondHide"},
    {"SecondHoverFirst", 2, Pos::SPAN_FIRST, true, "navSpanSecondHoverF"},
    {"SecondHoverLastKeepsName", 2, Pos::SPAN_LAST, true, ""},
    {"SecondHoverMiddle", 2, Pos::SPAN_MIDDLE, true, "navSpanSecondHover"},
    {"SecondHoverMiddleNeighbourHidden", 2, Pos::SPAN_MIDDLE, false, "navSpanSecondHover"},
    {"FirstClickFirstKeepsName", 3, Pos::SPAN_FIRST, true, ""},
    {"FirstClickLast", 3, Pos::SPAN_LAST, true, "navSpanFirstClickL"},
    {"FirstClickMiddle", 3, Pos::SPAN_MIDDLE, true, "navSpanFirstClick"},
    {"FirstClickMiddleNeighbourHidden", 3, Pos::SPAN_MIDDLE, false, "navSpanFirstClickSecondHide"},
    {"SecondClickFirst", 4, Pos::SPAN_FIRST, true, "navSpanSecondClickF"},
    {"SecondClickLastKeepsName", 4, Pos::SPAN_LAST, true, ""},
    {"SecondClickMiddle", 4, Pos::SPAN_MIDDLE, true, "navSpanSecondClick"},
    {"SecondClickMiddleNeighbourHidden", 4, Pos::SPAN_MIDDLE, false, "navSpanSecondClick"},
    {"FirstPressFirstKeepsName", 5, Pos::SPAN_FIRST, true, ""},
    {"FirstPressLast", 5, Pos::SPAN_LAST, true, "navSpanFirstPressL"},
    {"FirstPressMiddle", 5, Pos::SPAN_MIDDLE, true, "navSpanFirstPress"},
    {"FirstPressMiddleNeighbourHidden", 5, Pos::SPAN_MIDDLE, false, "navSpanFirstPressSecondHide"},
    {"SecondPressFirst", 6, Pos::SPAN_FIRST, true, "navSpanSecondPressF"},
    {"SecondPressLastKeepsName", 6, Pos::SPAN_LAST, true, ""},
    {"SecondPressMiddle", 6, Pos::SPAN_MIDDLE, true, "navSpanSecondPress"},
    {"SecondPressMiddleNeighbourHidden", 6, Pos::SPAN_MIDDLE, false, "navSpanSecondPress"},
};

// The labels become part of the test names, so they must be unique and consist of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Table, NavSpanName, ::testing::ValuesIn(kNames),
                         [](const ::testing::TestParamInfo<NameCase> &info) { return std::string(info.param.label); });

struct HitCase
{
    const char *label;
    int x, y, w, h;
    bool first;
};

class NavSpanHit : public ::testing::TestWithParam<HitCase>
{
};

TEST_P(NavSpanHit, UpperLeftTriangleIsTheFirstHalf)
{
    const HitCase &c = GetParam();
    EXPECT_EQ(NavSpanButton::isFirstHalf(c.x, c.y, c.w, c.h), c.first);
}

// The border runs from the top right to the bottom left corner and belongs to the first half. In a
// 20 by 30 joint, (10, 15) gives 10/20 + 15/30 = 1 and still counts as first, while (11, 15) gives
// 1.05 and does not. A point above the joint is in neither half and gives false.
const HitCase kHits[] = {
    {"TopLeftCorner", 0, 0, 20, 30, true},
    {"OnTheDiagonal", 10, 15, 20, 30, true},
    {"TopRightCornerOnDiagonal", 20, 0, 20, 30, true},
    {"JustPastTheDiagonal", 11, 15, 20, 30, false},
    {"BottomRight", 19, 29, 20, 30, false},
    {"AboveTheJoint", 0, -1, 20, 30, false},
};

INSTANTIATE_TEST_SUITE_P(Table, NavSpanHit, ::testing::ValuesIn(kHits),
                         [](const ::testing::TestParamInfo<HitCase> &info) { return std::string(info.param.label); });

// A bar of three wired steps, the last one closing, shown offscreen.
class WiredBar : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (int i = 0; i < 3; ++i)
            steps[i] = bar.addStep({QStringLiteral("step%1").arg(i), QStringLiteral("Step %1").arg(i), i, i == 2});
        // Step i is wired to joint i + 1, which exists only after that step has been added.
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(bar.doConnect(i, i + 1));
        // isVisible() is true only inside a shown window, and the joints after the wired steps
        // appear when those steps are shown.
        bar.show();
        QApplication::processEvents();
    }
    QString name(int joint) const { return bar.spans().at(joint)->objectName(); }

    NavBar bar;
    NavButton *steps[3] = {};
};

} // namespace

TEST(NavBar, StepsAndJoints)
{
    NavBar bar;
    // Starts with an entry in it to show that getNavButtonList() replaces the content of the list
    // and does not append.
    QVector<NavButton *> list{nullptr};
    bar.getNavButtonList(list);
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(bar.getNavButton(0), nullptr);

    NavButton *a = bar.addStep({QStringLiteral("nav_a"), QStringLiteral("Scan"), 4, false});
    // The first step brings two joints, one on each side; a further step adds just the one behind
    // it.
    EXPECT_EQ(bar.spans().size(), 2);
    NavButton *b = bar.addStep({QStringLiteral("nav_b"), QStringLiteral("Mill"), 7, true});
    EXPECT_EQ(bar.spans().size(), 3);
    EXPECT_EQ(a->objectName(), QStringLiteral("nav_a"));
    EXPECT_EQ(a->text(), QStringLiteral("Scan"));
    EXPECT_EQ(a->toolTip(), QStringLiteral("Scan"));
    EXPECT_TRUE(a->isCheckable());
    // Buttons are found by the number given with the step, here 7, and not by their place in the
    // bar.
    EXPECT_EQ(bar.getNavButton(7), b);
    // Name and text are left empty to show that the number alone decides.
    EXPECT_EQ(bar.getNavButton(NavBarStep{QString(), QString(), 4, false}), a);
    bar.getNavButtonList(list);
    EXPECT_EQ(list, (QVector<NavButton *>{a, b}));
    EXPECT_EQ(bar.spans().at(0)->objectName(), QStringLiteral("navSpanF"));
    // No step is wired or shown yet, so the middle joint still takes the step after it as hidden.
    EXPECT_EQ(bar.spans().at(1)->objectName(), QStringLiteral("navSpanSecondHide"));
    EXPECT_EQ(bar.spans().at(2)->objectName(), QStringLiteral("navSpanL"));
    // Layout order: leading joint, step, joint, step, joint.
    QLayout *layout = bar.layout();
    ASSERT_EQ(layout->count(), 5);
    EXPECT_EQ(layout->itemAt(1)->widget(), a);
    EXPECT_EQ(layout->itemAt(2)->widget(), bar.spans().at(1));
}

TEST(NavBar, ConnectRefusesBadIndexes)
{
    NavBar bar;
    bar.addStep({QString(), QStringLiteral("A"), 0, false});
    bar.addStep({QString(), QStringLiteral("B"), 1, false});
    zytest::MessageCapture log;
    // Two steps give step indexes 0 to 1 and joint indexes 0 to 2. The first index must be below
    // the second, which refuses (2, 2) and (3, 1). Then (5, 6) fails because there is no step 5,
    // and (1, 3) because there is no joint 3.
    EXPECT_FALSE(bar.doConnect(2, 2));
    EXPECT_FALSE(bar.doConnect(3, 1));
    EXPECT_FALSE(bar.doConnect(5, 6));
    EXPECT_FALSE(bar.doConnect(1, 3));
    EXPECT_TRUE(bar.doConnect(1, 2));
    const QStringList lines = log.lines();
    // Four refusals leave four lines, so the accepted call logs nothing. The texts are compared
    // character by character.
    ASSERT_EQ(lines.size(), 4) << lines.join('\n').toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("NavBar::Imple::doConnect vaild index "));
    EXPECT_EQ(lines[1], QStringLiteral("NavBar::Imple::doConnect vaild index "));
    EXPECT_EQ(lines[2], QStringLiteral("NavBar::Imple::doConnect vaild index  5"));
    EXPECT_EQ(lines[3], QStringLiteral("NavBar::Imple::doConnect span size =  3  index =  3"));
}

TEST_F(WiredBar, ShownStepsShowTheirJoints)
{
    for (NavSpanButton *joint : bar.spans())
        EXPECT_TRUE(joint->isVisible());
    EXPECT_EQ(name(0), QStringLiteral("navSpanF"));
    EXPECT_EQ(name(1), QStringLiteral("navSpan"));
    EXPECT_EQ(name(2), QStringLiteral("navSpan"));
    EXPECT_EQ(name(3), QStringLiteral("navSpanL"));
}

TEST_F(WiredBar, CheckingMovesThePressNames)
{
    // Step 0 is the second neighbour of joint 0 and the first neighbour of joint 1, so one click
    // renames both, each in its own way.
    steps[0]->click();
    EXPECT_EQ(name(0), QStringLiteral("navSpanSecondPressF"));
    EXPECT_EQ(name(1), QStringLiteral("navSpanFirstPress"));
    // Joint 1 lies between the step being released and the one being checked. It must end with the
    // name for the new step, so the reset from step 0 may not overwrite it.
    steps[1]->click();
    EXPECT_TRUE(steps[1]->isChecked());
    EXPECT_FALSE(steps[0]->isChecked());
    EXPECT_EQ(name(0), QStringLiteral("navSpanF"));
    EXPECT_EQ(name(1), QStringLiteral("navSpanSecondPress"));
    EXPECT_EQ(name(2), QStringLiteral("navSpanFirstPress"));
}

TEST_F(WiredBar, HiddenStepHidesItsJointAndRenamesTheOneBefore)
{
    // Step 2 has joint 2 before it and joint 3 after it. Joint 3 goes with the step, while joint 2
    // stays because it still borders step 1.
    steps[2]->hide();
    EXPECT_FALSE(bar.spans().at(3)->isVisible());
    EXPECT_EQ(name(2), QStringLiteral("navSpanSecondHide"));
    steps[2]->show();
    EXPECT_TRUE(bar.spans().at(3)->isVisible());
    EXPECT_EQ(name(2), QStringLiteral("navSpan"));
}

TEST_F(WiredBar, PressOnAJointChecksTheStepOfThatHalf)
{
    NavSpanButton *joint = bar.spans().at(1);
    // The fixed size puts (10, 15) exactly on the diagonal; the events are processed so that the
    // layout takes it over before the size is read.
    joint->setFixedSize(20, 30);
    QApplication::processEvents();
    const QSize size = joint->size();
    zytest::MessageCapture log;
    // The diagonal counts as first: the step on the left.
    const QPoint onDiagonal(10, 15);
    // The event is sent straight to the joint, so neither the real cursor nor the window's
    // position matters.
    QMouseEvent press(QEvent::MouseButtonPress, onDiagonal, joint->mapToGlobal(onDiagonal), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(joint, &press);
    EXPECT_TRUE(steps[0]->isChecked());
    // The log carries the result of the hit test: 1 for the first half, 0 for the second.
    EXPECT_TRUE(log.contains(QStringLiteral("current ret:[1]")));

    // The last pixel inside the joint, (19, 29) at this size, lies well past the diagonal and so
    // belongs to step 1.
    const QPoint corner(size.width() - 1, size.height() - 1);
    QMouseEvent second(QEvent::MouseButtonPress, corner, joint->mapToGlobal(corner), Qt::LeftButton,
                       Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(joint, &second);
    EXPECT_TRUE(steps[1]->isChecked());
    EXPECT_TRUE(log.contains(QStringLiteral("current ret:[0]")));
    EXPECT_EQ(name(1), QStringLiteral("navSpanSecondPress"));
}

TEST(NavBar, UnwiredStepKeepsItsFollowingJointHidden)
{
    NavBar bar;
    bar.addStep({QString(), QStringLiteral("A"), 0, false});
    bar.show();
    QApplication::processEvents();
    // The leading joint appears with the bar itself. The one after the step waits for a connection
    // that is never made here.
    EXPECT_TRUE(bar.spans().at(0)->isVisible());
    EXPECT_FALSE(bar.spans().at(1)->isVisible());
}

TEST(NavFrame, ConfigurationButtonLeftOfTheBar)
{
    NavFrame frame(nullptr, 12);
    EXPECT_EQ(frame.objectName(), QStringLiteral("NavFrame"));
    EXPECT_EQ(frame.getAdvButton()->objectName(), QStringLiteral("NavConfigControl"));
    EXPECT_EQ(frame.getAdvButton()->parentWidget()->objectName(), QStringLiteral("NavFrameControl"));
    QLayout *layout = frame.layout();
    // The items are checked by index: the gap, as wide as the second constructor argument, is item
    // 1 and the bar is item 2. An item added before them would shift both.
    ASSERT_EQ(layout->count(), 4);
    EXPECT_EQ(layout->itemAt(1)->spacerItem()->sizeHint().width(), 12);
    EXPECT_EQ(layout->itemAt(2)->widget(), frame.getNavBar());
}
