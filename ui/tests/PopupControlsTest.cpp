/*
 * Checks the slider, popup and tool buttons by sending presses and clicks straight to the widgets
 * and reading the state right after. The popup tests follow one path: a panel is attached to a
 * button, the button becomes checkable, and a press or slot call then opens or closes the panel.
 * The tool button tests follow the check state of the main button, which decides whether the menu
 * button is enabled and may open its panel. Two tables cover label formatting and panel placement,
 * which need no click.
 */
#include "UPopupButton.h"
#include "UToolButton.h"
#include <QApplication>
#include <QBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QSlider>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Sends a press without a release, so what follows from it is the reaction to the press alone.
// sendEvent returns after the widget has handled the event, and the caller can check at once.
void leftPress(QWidget *widget)
{
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), widget->mapToGlobal(QPoint(2, 2)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
}

struct FormatCase
{
    const char *label;
    const char *format;
    const char *shown;
};

class ButtonSliderFormat : public ::testing::TestWithParam<FormatCase>
{
};

// The slider value 35 becomes alpha 0.35, and the label text comes from the format if that holds
// exactly one plain floating conversion. Any other format in the table falls back to the
// two-decimal text.
TEST_P(ButtonSliderFormat, OnlyOneFloatingConversionIsUsed)
{
    const FormatCase &c = GetParam();
    UButtonSlider slider;
    slider.setFormat(QString::fromLatin1(c.format));
    slider.setValue(35, true);
    EXPECT_FLOAT_EQ(slider.alpha(), 0.35f);
    EXPECT_EQ(slider.sliderValue(), 35);
    EXPECT_EQ(slider.label()->text(), QString::fromLatin1(c.shown));
}

// In "alpha %5.1f%%" the value 0.35 is held slightly below 0.35, so one decimal gives 0.3; width
// five pads it to two spaces and 0.3, and %% prints one percent sign. "%d", "%s%s", "%f %f",
// "%*f", "%Lf" and "%n" would read arguments of another type or number than the one float, so they
// must end in the fallback text 0.35.
INSTANTIATE_TEST_SUITE_P(
    Formats, ButtonSliderFormat,
    ::testing::Values(FormatCase{"TwoDecimals", "%.2f", "0.35"}, FormatCase{"WithText", "alpha %5.1f%%", "alpha   0.3%"},
                      FormatCase{"LongFloat", "%lf", "0.350000"}, FormatCase{"Integer", "%d", "0.35"},
                      FormatCase{"TwoStrings", "%s%s", "0.35"}, FormatCase{"TwoFloats", "%f %f", "0.35"},
                      FormatCase{"StarWidth", "%*f", "0.35"}, FormatCase{"LongDouble", "%Lf", "0.35"},
                      FormatCase{"Pointer", "%n", "0.35"}, FormatCase{"LonePercent", "%", "0.35"},
                      FormatCase{"NoConversion", "value", "0.35"}),
    [](const ::testing::TestParamInfo<FormatCase> &info) { return std::string(info.param.label); });

} // namespace

TEST(ButtonSlider, WithoutAlphaUpdateLabelAndAlphaStay)
{
    UButtonSlider slider;
    EXPECT_EQ(slider.objectName(), QStringLiteral("UButtonSlider"));
    EXPECT_EQ(slider.height(), 32);
    slider.setFormat(QStringLiteral("%.2f"));
    // Watches the inner slider, to show that setValue moves it without valueChanged reaching
    // listeners.
    QSignalSpy moved(slider.slider(), SIGNAL(valueChanged(int)));
    // With false as second argument the alpha keeps its starting value of 1.0 and the label stays
    // empty, although a valid format is set.
    slider.setValue(20, false);
    EXPECT_FLOAT_EQ(slider.alpha(), 1.0f);
    EXPECT_TRUE(slider.label()->text().isEmpty());
    EXPECT_EQ(moved.count(), 0);
    slider.setBlockSignals(true);
    slider.setValue(30, false);
    EXPECT_FALSE(slider.isBlockSignals()); // unblocked even when blocked before
    UButtonSlider unformatted;
    // Without a format the label stays empty even when the alpha is updated.
    unformatted.setValue(50, true);
    EXPECT_TRUE(unformatted.label()->text().isEmpty());
}

TEST(PopupButton, PressTogglesAndOpensThePanelUnderTheButton)
{
    UPopupButton button;
    button.setGeometry(100, 100, 40, 30);
    UPopupSlider *panel = new UPopupSlider;
    EXPECT_EQ(panel->objectName(), QStringLiteral("UPopupSlider"));
    EXPECT_EQ(panel->slider()->value(), 100);
    EXPECT_EQ(panel->slider()->maximum(), 100);
    button.setPopupFrame(panel, Qt::Horizontal);
    // Attaching the same panel again must not double the reaction to a press: the popup count
    // below is still one after the first press.
    button.setPopupFrame(panel, Qt::Horizontal);
    button.setCheckable(true);
    button.show();
    QSignalSpy clicked(&button, SIGNAL(signalClicked()));
    QSignalSpy popup(&button, SIGNAL(signalPopupFrame()));

    leftPress(&button);
    EXPECT_TRUE(button.getCheckState());
    EXPECT_TRUE(button.isChecked());
    EXPECT_TRUE(panel->isVisible());
    // The panel's corner at the button's bottom-left corner (the platform may add its frame).
    const QPoint corner = button.mapToGlobal(button.rect().bottomLeft());
    // The distance is the sum of both axis offsets, so the panel may be off by four pixels in
    // total, not four on each axis.
    EXPECT_LE((panel->pos() - corner).manhattanLength(), 4) << panel->x() << "," << panel->y();
    EXPECT_EQ(popup.count(), 1);
    EXPECT_EQ(clicked.count(), 1);

    // The second press unchecks the button and hides the panel. signalClicked counts both presses,
    // while signalPopupFrame counts the opening alone and stays at one.
    leftPress(&button);
    EXPECT_FALSE(button.getCheckState());
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(popup.count(), 1);
    EXPECT_EQ(clicked.count(), 2);
}

TEST(PopupButton, NothingOpensWhileDisabledOrNotCheckable)
{
    UPopupButton button;
    UPopupFrame *frame = new UPopupFrame;
    button.setPopupFrame(frame, Qt::Vertical);
    button.show();
    // Calls the slot directly, so no press changes the check state. The panel stays hidden first
    // because the button is not checkable, then because popups are disabled; it opens once both
    // conditions hold.
    button.slotPopupFrame();
    EXPECT_FALSE(frame->isVisible());
    button.setCheckable(true);
    button.enablePopup(false);
    button.slotPopupFrame();
    EXPECT_FALSE(frame->isVisible());
    button.enablePopup(true);
    // The new width is set before opening, since the panel is measured against the button when it
    // is shown.
    button.resize(64, 30);
    button.slotPopupFrame();
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(frame->width(), 64); // a vertical panel takes the button's width
    frame->hide();
}

// Pressing a popup frame makes it look through the ancestors of its partner button for a model
// tree. The walk from inTool meets qproptool first and ends there with false, although qmodeltree
// lies above it. The walk from inTree reaches qmodeltree directly and gives true.
TEST(PopupFrame, AncestryWalkStopsAtThePropertyTool)
{
    QWidget tree, tool;
    tree.setObjectName(QStringLiteral("qmodeltree"));
    tool.setObjectName(QStringLiteral("qproptool"));
    // Both widgets live on the stack. tool is declared after tree and so is destroyed first, which
    // takes it out of the parent's child list before tree deletes its children.
    tool.setParent(&tree);
    UPopupButton *inTool = new UPopupButton(&tool);
    UPopupButton *inTree = new UPopupButton(&tree);
    UPopupFrame a, b;
    a.setPartner(inTool);
    b.setPartner(inTree);
    leftPress(&a);
    leftPress(&b);
    EXPECT_FALSE(a.hasParentPopup());
    EXPECT_TRUE(b.hasParentPopup());
    a.setPartner(nullptr);
    b.setPartner(nullptr);
}

// The menu button is enabled while the main button is checked, whether the check came from
// setChecked or from a click.
TEST(ToolButton, MenuButtonFollowsTheMainButtonsCheck)
{
    UToolButton button;
    EXPECT_EQ(button.objectName(), QStringLiteral("UToolButton_h"));
    EXPECT_EQ(button.getMainButton()->objectName(), QStringLiteral("UToolButton_main_h"));
    EXPECT_FALSE(button.getMenuButton()->isEnabled());
    button.setChecked(true);
    EXPECT_TRUE(button.getMenuButton()->isEnabled());
    button.getMainButton()->click();
    EXPECT_FALSE(button.isChecked());
    EXPECT_FALSE(button.getMenuButton()->isEnabled());
    button.getMainButton()->click();
    EXPECT_TRUE(button.getMenuButton()->isEnabled());
    // The main button is checked at this point, so this shows that losing checkability alone
    // disables the menu button.
    button.setCheckable(false);
    EXPECT_FALSE(button.getMenuButton()->isEnabled());
    UToolButton vertical(BoxVertical);
    EXPECT_EQ(vertical.getMenuButton()->objectName(), QStringLiteral("UToolButton_menu_v"));
}

// Repeated create calls return the layout of the existing panel. If they also repeated a signal
// connection, one click would raise the prePopup count by more than one.
TEST(ToolButton, OnePopupPerClickAfterManyCreateCalls)
{
    UToolButton button;
    button.show();
    QLayout *layout = button.createPopupFrame(LayoutVBox, UToolButton::PopupBottom);
    ASSERT_NE(layout, nullptr);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(button.createPopupFrame(LayoutVBox, UToolButton::PopupBottom), layout);
    layout->addWidget(new QLabel(QStringLiteral("Depth")));
    QSignalSpy attempts(&button, SIGNAL(prePopup()));

    button.setChecked(false);
    button.getMenuButton()->setEnabled(true); // reach the click path while unchecked
    button.getMenuButton()->click();
    // prePopup is emitted even though the unchecked button then refuses to open the panel, so the
    // signal marks an attempt and not an opening.
    EXPECT_EQ(attempts.count(), 1);
    EXPECT_FALSE(button.getPopupFrame()->isVisible());

    button.setChecked(true);
    button.getMenuButton()->click();
    EXPECT_EQ(attempts.count(), 2);
    EXPECT_TRUE(button.getPopupFrame()->isVisible());
    button.closePopup();
    button.deletePopupFrame();
    // The pointer must be reset on deletion, or a later caller would get a dangling panel.
    EXPECT_EQ(button.getPopupFrame(), nullptr);
}

TEST(ToolButton, IndentedPanelGetsAnIndentedVerticalLayout)
{
    UToolButton button;
    QLayout *layout = button.createPopupFrame(LayoutIndentedVBox, UToolButton::PopupBottom);
    ASSERT_NE(qobject_cast<QVBoxLayout *>(layout), nullptr);
    QLabel *label = new QLabel(QStringLiteral("x"));
    layout->addWidget(label);
    // Adding a widget to an installed layout reparents it to the layout's widget, so the panel now
    // owns the label.
    EXPECT_EQ(label->parentWidget(), button.getPopupFrame());
    // The temporary button is gone at the end of this statement, so the returned pointer is
    // compared with null and not dereferenced.
    QLayout *scroll = UToolButton().createPopupFrameScroll(LayoutIndentedVBox, UToolButton::PopupTop, 100, 80);
    EXPECT_NE(scroll, nullptr);
}

TEST(ToolButton, MainButtonMenuHidesTheMenuButtonAndOpensTheMenu)
{
    UToolButton button;
    QMenu menu;
    menu.addAction(QStringLiteral("One"));
    button.setMenu(&menu);
    button.setMainButtonMenu(true);
    button.show();
    EXPECT_TRUE(button.getMenuButton()->isHidden());
    // The checks below run while the menu is open, so the click has to return without waiting for
    // the menu to close.
    button.getMainButton()->click();
    EXPECT_TRUE(menu.isVisible());
    EXPECT_EQ(menu.pos().y(), button.getMainButton()->mapToGlobal(QPoint(0, 0)).y() + button.getMainButton()->height());
    menu.close();
}

struct PopupCase
{
    const char *label;
    int position;
    bool menuVisible;
    QPoint expected;
};

class ToolButtonPopupPlace : public ::testing::TestWithParam<PopupCase>
{
};

// Anchor 24 x 24 at global (500, 40); panel 200 x 120.
TEST_P(ToolButtonPopupPlace, Table)
{
    const PopupCase &c = GetParam();
    // The placement is computed from numbers alone, so no window is shown and the result does not
    // depend on the screen.
    EXPECT_EQ(UToolButton::popupPosition(c.position, c.menuVisible, QPoint(500, 40), QSize(24, 24), QSize(200, 120)),
              c.expected);
}

// Position 4 lines up the right edges below the anchor: x is 500 + 24 - 200 = 324 and y is 40 + 24
// = 64, with or without the menu button. AboveMainButton puts the panel on top of the anchor, y =
// 40 - 120 = -80; negative results are kept and not clamped to the screen. Positions 0 and 1 with
// a visible menu button, and position 2, give the anchor corner itself.
INSTANTIATE_TEST_SUITE_P(
    Positions, ToolButtonPopupPlace,
    ::testing::Values(PopupCase{"BottomUnderMenuButton", 4, true, {324, 64}},
                      PopupCase{"BottomUnderMainButton", 4, false, {324, 64}},
                      PopupCase{"LeftWithMenuButton", 0, true, {500, 40}},
                      PopupCase{"LeftOfMainButton", 0, false, {297, -53}},
                      PopupCase{"TopWithMenuButton", 1, true, {500, 40}},
                      PopupCase{"AboveMainButton", 1, false, {327, -80}},
                      PopupCase{"OtherAtTheCorner", 2, false, {500, 40}}),
    [](const ::testing::TestParamInfo<PopupCase> &info) { return std::string(info.param.label); });
