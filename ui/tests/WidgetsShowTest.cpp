// Shown under the X display with the shipped skin, driven by the server's real pointer: the
// application title bar on its window, a function sheet and a navigation bar switching regions,
// and docks collapsing, floating and docking again. Screenshots go to the temporary folder.
#include "Buttons.h"
#include "MemWidget.h"
#include "QPropertyPanel.h"
#include "StandInViewer.h"
#include "UGraphConfig.h"
#include "UPopupButton.h"
#include "UToolButton.h"
#include "ULabel.h"
#include "UToolWindow.h"
#include "UWindowWidget.h"
#include "MainWindow.h"
#include "zytest/OwnDisplay.h"
#include "QFunctionFramework.h"
#include "SelfDockWidget.h"
#include "UAppTitleBar.h"
#include "UiTestUtil.h"
#include "zytest/XPointer.h"
#include "appconfig/LanguageLoader.h"
#include "appconfig/ProgramFolder.h"
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QScreen>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

using uitest::XPointer;

// Name of the environment variable that tells the two kinds of run apart: while it is empty the
// Show tests skip themselves, and once it is set OwnDisplay.PointerShows does.
const char kOwnDisplay[] = "ZY_SHOW_OWN_DISPLAY";

// Gives a point on the screen, as the pointer needs. It holds only for the widget's place at the
// moment of the call, so tests ask again after a window has moved or changed size.
QPoint centreOf(const QWidget *widget)
{
    return widget->mapToGlobal(widget->rect().center());
}

// A picture that can't be saved marks the test as failed but lets it go on. The fixed name means a
// later run overwrites the earlier picture.
void saveShot(const QImage &shot, const char *name)
{
    const QString path = QDir::temp().filePath(QString::fromLatin1(name));
    EXPECT_TRUE(shot.save(path));
    std::printf("screenshot: %s\n", qPrintable(path));
}

// Builds a region with a titled group of buttons, a line and a second group whose title is derived
// from the first. The region has no parent yet; callers hand it to a framework, a layout or a
// stack.
QFunctionRegion *makeRegion(const QString &title, const QStringList &buttons)
{
    QFunctionRegion *region = new QFunctionRegion(nullptr, BoxVertical);
    QFunction *panel = region->addFunction(LayoutVBox, title, true);
    for (const QString &text : buttons)
        panel->addMediumToolButton(nullptr, text, QString());
    region->addLine(2);
    QFunction *more = region->addFunction(LayoutGrid, title + QStringLiteral(" settings"), true, false);
    more->addWidget(new QLabel(QStringLiteral("Feed 100 %")));
    // The stretch takes up the spare height, so the groups stay together at the top.
    region->addStretch(1);
    return region;
}

// Common ground for the pointer tests: the program folder, language and style sheet are set once
// for the suite, while each test gets its own pointer.
class Show : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        design::setProgramFolder(uitest::shippedResources());
        LanguageLoader::instance()->load(QStringLiteral("english"), true);
        QFile qss(uitest::shippedResources() + QStringLiteral("/Resource/skins/default/default.qss"));
        ASSERT_TRUE(qss.open(QIODevice::ReadOnly));
        qApp->setStyleSheet(QString::fromUtf8(qss.readAll()));
    }
    static void TearDownTestSuite()
    {
        // Style sheet and program folder apply to the whole process, so both are emptied again for
        // suites that run afterwards.
        qApp->setStyleSheet(QString());
        design::setProgramFolder(QString());
    }
    void SetUp() override
    {
        // The server's pointer is shared by everything on a display, so these run only on a
        // display of their own (see OwnDisplay below).
        if (qEnvironmentVariableIsEmpty(kOwnDisplay))
            GTEST_SKIP() << "runs on a display of its own through OwnDisplay.PointerShows";
        // Reached only on a private display. A skip above also keeps the test body from running,
        // so an ordinary run never gets as far as needing XTest.
        ASSERT_TRUE(pointer.isValid()) << "needs an X display with the XTest extension";
    }

    // Constructed along with the fixture, before SetUp decides about skipping, so it exists in
    // skipped tests too. Whether it can be used is known only from isValid.
    XPointer pointer;
};

// A frameless host window with the application title bar, regions switched by its sheet.
class TitleBarHost : public MainWindow
{
public:
    // Order matters here: the bar must exist before its sheet is handed on, and the framework
    // needs both the sheet and the stack before regions are added, because the loop reads the
    // stack's pages straight after each addition.
    TitleBarHost()
    {
        bar = new UAppTitleBar(QStringLiteral("ZyCNC"), this);
        setMenuWidget(bar);
        QWidget *body = new QWidget;
        QHBoxLayout *row = new QHBoxLayout(body);
        regions = new QStackedWidget;
        regions->setFixedWidth(230);
        row->addWidget(regions);
        QWidget *clientHost = new QWidget;
        framework = new QFunctionFrameworkV1(clientHost);
        clientHost->setLayout(framework);
        row->addWidget(clientHost, 1);
        setCentralWidget(body);

        framework->setFunctionSheet(bar->getFunctionSheet());
        framework->setPropContainer(regions);
        int i = 0;
        for (const QString &name : {QStringLiteral("Scan"), QStringLiteral("Jobs"), QStringLiteral("Tools")}) {
            buttons[i] = framework->addFunctionRegion(
                name, makeRegion(name, {name + QStringLiteral(" A"), name + QStringLiteral(" B")}));
            // The page is taken from the stack by index, so the tests compare with what the stack
            // really holds and not with the region passed in. This relies on each added region
            // making one page, in order.
            pages[i] = regions->widget(i);
            ++i;
        }
        QLabel *client = new QLabel(QStringLiteral("Machine 1: Idle"));
        client->setAlignment(Qt::AlignCenter);
        framework->addClient(client, QStringLiteral("Machine 1"), QString());
        // Starting on the first region makes the later clicks on the second and third real
        // changes.
        framework->setActivedRegion(buttons[0]);
    }

    // The window owns the bar, the stack and the framework through parents and layouts, so these
    // pointers are good for as long as the host lives.
    UAppTitleBar *bar;
    QStackedWidget *regions;
    QFunctionFrameworkV1 *framework;
    QSheetButton *buttons[3] = {};
    QWidget *pages[3] = {};
};

} // namespace

TEST_F(Show, AppTitleBarSheetButtonsSwitchRegions)
{
    TitleBarHost window;
    window.setGeometry(20, 20, 600, 400);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // A click travels through the X server and comes back as an event some time later. The result
    // is therefore waited for with settle, and the checks that follow rely on the switch having
    // happened.
    pointer.click(centreOf(window.buttons[1]));
    ASSERT_TRUE(XPointer::settle([&] { return window.regions->currentWidget() == window.pages[1]; }));
    EXPECT_TRUE(window.buttons[1]->isChecked());
    EXPECT_FALSE(window.buttons[0]->isChecked());
    pointer.click(centreOf(window.buttons[2]));
    ASSERT_TRUE(XPointer::settle([&] { return window.regions->currentWidget() == window.pages[2]; }));
    EXPECT_FALSE(window.buttons[1]->isChecked());
    // Lets pending layout and paint work finish, so the picture shows the final state of the
    // buttons.
    QApplication::processEvents();
    saveShot(window.grab().toImage(), "zy_widgets_apptitlebar.png");
}

TEST_F(Show, TitleBarDragMaximiseRestoreWithThePointer)
{
    TitleBarHost window;
    window.setGeometry(20, 20, 600, 400);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Being exposed doesn't mean being in place. The drag's target is counted from (20, 20), so
    // the window has to be there first: a shift of (60, 40) then gives (80, 60).
    ASSERT_TRUE(XPointer::settle([&] { return window.geometry().topLeft() == QPoint(20, 20); }));

    // The title label passes presses on to the bar.
    const QPoint start = centreOf(window.bar->getAppTitle());
    pointer.drag(start, start + QPoint(60, 40));
    ASSERT_TRUE(XPointer::settle([&] { return window.geometry().topLeft() == QPoint(80, 60); }))
        << window.geometry().x() << "," << window.geometry().y();

    // The whole screen is expected, not the area left free by panels.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    pointer.doubleClick(centreOf(window.bar->getAppTitle()));
    ASSERT_TRUE(XPointer::settle([&] { return window.geometry() == screen; }));
    EXPECT_TRUE(window.bar->isMaximize());
    // Dragging does nothing while maximised.
    const QPoint maxStart = centreOf(window.bar->getAppTitle());
    pointer.drag(maxStart, maxStart + QPoint(30, 30));
    // Nothing is supposed to change, so there is no condition to wait for; a fixed pause gives a
    // wrong move time to show up.
    QTest::qWait(50);
    EXPECT_EQ(window.geometry(), screen);

    pointer.doubleClick(centreOf(window.bar->getAppTitle()));
    // The restored place is the one reached by the first drag, not the starting one, so the drag
    // tried while maximised must not have altered what was remembered.
    ASSERT_TRUE(XPointer::settle([&] { return window.geometry() == QRect(80, 60, 600, 400); }))
        << window.geometry().width() << "x" << window.geometry().height();
    EXPECT_FALSE(window.bar->isMaximize());
}

TEST_F(Show, NavigationBarStepsAndJointsSwitchRegions)
{
    QWidget host;
    host.setGeometry(20, 20, 620, 320);
    QVBoxLayout *layout = new QVBoxLayout(&host);
    NavFrame *nav = new NavFrame(nullptr, 8);
    layout->addWidget(nav);
    QHBoxLayout *row = new QHBoxLayout;
    layout->addLayout(row, 1);
    // Lives on the stack although it has a parent. It is declared after the host and so goes
    // first, taking itself off the host's children before the host would delete them.
    QFunctionFramework framework(&host);
    framework.setNavFrame(nav);
    NavButton *steps[3] = {};
    QFunctionRegion *regions[3] = {};
    const QStringList names = {QStringLiteral("Scan"), QStringLiteral("Design"), QStringLiteral("Mill")};
    for (int i = 0; i < 3; ++i) {
        regions[i] = makeRegion(names[i], {names[i] + QStringLiteral(" start")});
        // Hidden before the connection below is made, because from then on visibility changes only
        // when a step is toggled.
        regions[i]->hide();
        row->addWidget(regions[i]);
        // The last field is true for the final step only. The joint after that step is the one
        // whose object name ends in L in the checks below.
        steps[i] = framework.addNavButton({QStringLiteral("nav_step"), names[i], i, i == 2}, regions[i]);
        // The host keeps only the checked step's region on screen.
        QObject::connect(steps[i], &NavButton::toggled, regions[i], &QWidget::setVisible);
    }
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(framework.getNavBar()->doConnect(i, i + 1));
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    // Step i sits between joints i and i + 1, so three steps have joints 0 to 3. Waiting for the
    // last one to be visible means the row is complete before the first click.
    const QVector<NavSpanButton *> joints = framework.getNavBar()->spans();
    ASSERT_TRUE(XPointer::settle([&] { return joints.at(3)->isVisible(); }));

    pointer.click(centreOf(steps[2]));
    ASSERT_TRUE(XPointer::settle([&] { return steps[2]->isChecked(); }));
    EXPECT_EQ(framework.getActivedNavButton(), steps[2]);
    EXPECT_TRUE(regions[2]->isVisible());
    // A joint's name tells which of its neighbours is checked. With step 2 checked, joint 2 has it
    // on its second side and joint 3 has it on its first.
    EXPECT_EQ(joints.at(2)->objectName(), QStringLiteral("navSpanSecondPress"));
    EXPECT_EQ(joints.at(3)->objectName(), QStringLiteral("navSpanFirstPressL"));

    // The lower-right half of the joint between Scan and Design belongs to Design.
    NavSpanButton *joint = joints.at(1);
    // Two pixels in from the far corner is still inside the joint and well within its lower-right
    // half.
    pointer.click(joint->mapToGlobal(QPoint(joint->width() - 2, joint->height() - 2)));
    ASSERT_TRUE(XPointer::settle([&] { return steps[1]->isChecked(); }));
    EXPECT_TRUE(regions[1]->isVisible());
    EXPECT_FALSE(regions[2]->isVisible());
    EXPECT_EQ(joints.at(1)->objectName(), QStringLiteral("navSpanSecondPress"));
    EXPECT_EQ(joints.at(2)->objectName(), QStringLiteral("navSpanFirstPress"));
    // Step 2 is no longer checked and has no step after it, so its right-hand joint goes back to
    // the plain name.
    EXPECT_EQ(joints.at(3)->objectName(), QStringLiteral("navSpanL"));
    QApplication::processEvents();
    saveShot(host.grab().toImage(), "zy_widgets_navbar.png");
}

TEST_F(Show, DocksCollapseFloatAndDockAgain)
{
    QMainWindow window;
    window.setGeometry(20, 20, 620, 420);
    QLabel *viewer = new QLabel(QStringLiteral("viewer"));
    viewer->setAlignment(Qt::AlignCenter);
    viewer->setStyleSheet(QStringLiteral("background-color: #17181b;"));
    window.setCentralWidget(viewer);

    SelfDockWidget *tools = new SelfDockWidget(QStringLiteral("Tools"), &window);
    QLabel *content = new QLabel(QStringLiteral("Tool rack\nT1  T2  T3"));
    content->setMinimumSize(180, 160);
    tools->setWidget(content);
    window.addDockWidget(Qt::RightDockWidgetArea, tools);

    SelfDockWidget *props = new SelfDockWidget(QStringLiteral("Props"), &window, false, Qt::WindowFlags(), true, false);
    QStackedWidget *stack = new QStackedWidget;
    stack->addWidget(makeRegion(QStringLiteral("Part"), {QStringLiteral("Fit")}));
    props->setWidget(stack);
    window.addDockWidget(Qt::LeftDockWidgetArea, props);

    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Kept for the end of the test, where the dock must come back to the same right edge, top and
    // height.
    const QRect docked = tools->geometry();

    props->doCollapsed(true);
    // Collapsing a docked widget narrows it to a strip 22 px wide; the floating one below loses
    // height instead.
    ASSERT_TRUE(XPointer::settle([&] { return props->width() == 22; }));

    // The same call works both ways: here it floats the dock, and near the end of the test it
    // docks it again.
    tools->ownTitleBar()->showfloat();
    ASSERT_TRUE(tools->isFloating());
    // Floating turns the dock into a window of its own, which has to be on screen before the
    // pointer can hit its buttons.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tools));
    ASSERT_TRUE(XPointer::settle([&] { return tools->ownTitleBar()->isVisible(); }));

    pointer.click(centreOf(tools->ownTitleBar()->collapseButton()));
    ASSERT_TRUE(XPointer::settle([&] { return content->isHidden(); }));
    // The limit is in force as soon as the content is hidden, but the window's actual height may
    // follow later, so that is waited for separately below.
    EXPECT_EQ(tools->maximumHeight(), tools->ownTitleBar()->height() + 5);
    EXPECT_TRUE(tools->ownTitleBar()->collapseButton()->isChecked());
    ASSERT_TRUE(XPointer::settle([&] { return tools->height() == tools->ownTitleBar()->height() + 5; }));

    // Its own title bar drags the floating dock, here out beside the window.
    const QPoint before = tools->pos();
    const QPoint grip = centreOf(tools->ownTitleBar()->titleLabel());
    // Puts the dock's middle 60 px beyond the window's right edge. With that edge at 639 and a
    // dock 200 px wide, the new x is 60 + 639 - 100 = 599 and the middle lies at 699.
    const QPoint shift(60 + window.geometry().right() - before.x() - tools->width() / 2, 40);
    pointer.drag(grip, grip + shift);
    ASSERT_TRUE(XPointer::settle([&] { return tools->pos() == before + shift; }))
        << tools->pos().x() << "," << tools->pos().y();
    QApplication::processEvents();
    QTest::qWait(50);
    // Two separate windows are to be in one picture, so the screen is grabbed and cut to the area
    // that holds both frames, with a 10 px margin.
    const QRect shotArea = window.frameGeometry().united(tools->frameGeometry()).adjusted(-10, -10, 10, 10);
    saveShot(QGuiApplication::primaryScreen()->grabWindow(0).toImage().copy(shotArea), "zy_widgets_docks.png");

    pointer.click(centreOf(tools->ownTitleBar()->collapseButton()));
    ASSERT_TRUE(XPointer::settle([&] { return !content->isHidden(); }));

    tools->ownTitleBar()->showfloat();
    ASSERT_TRUE(XPointer::settle([&] { return !tools->isFloating() && tools->isVisible(); }));
    EXPECT_EQ(window.dockWidgetArea(tools), Qt::RightDockWidgetArea);
    EXPECT_EQ(tools->parentWidget(), &window);
    // While docked the widget carries the blank title; its own title bar belongs to the floating
    // state.
    EXPECT_EQ(tools->titleBarWidget(), tools->blankTitle());
    // Back at the window's right edge; the width it was given while floating stays fixed.
    ASSERT_TRUE(XPointer::settle([&] {
        // Width and left edge are left out of the comparison, since the left edge follows from the
        // width.
        const QRect g = tools->geometry();
        return g.right() == docked.right() && g.top() == docked.top() && g.height() == docked.height();
    }))
        << tools->geometry().x() << "," << tools->geometry().y() << " " << tools->width() << "x"
        << tools->height() << " docked first at " << docked.x() << "," << docked.y() << " " << docked.width() << "x"
        << docked.height();
}

TEST_F(Show, GraphDialogListsPicksAndAppliesToTheViewer)
{
    uitest::StandInViewer viewer;
    auto fps = viewer.add(QStringLiteral("FPS"), core::EP_LEFT_TOP, 12.5f, -3.0f);
    viewer.add(QStringLiteral("Axis"), core::EP_RIGHT_BOTTOM, 8.0f, 8.0f);
    viewer.add(QStringLiteral("Tool"), core::EP_ABSOLUTE, 0.0f, 0.0f);
    // Declared after the viewer it works on, so the dialog is destroyed first and the viewer
    // outlives it.
    UGraphConfig dialog(&viewer, nullptr);
    dialog.setGeometry(40, 40, 460, 240);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    ASSERT_EQ(dialog.graphList()->count(), 3);

    // The list shows names in lower case, so the item added as FPS is looked up as fps. With no
    // match value(0) gives null, which the next check catches before the item is used.
    QListWidgetItem *item = dialog.graphList()->findItems(QStringLiteral("fps"), Qt::MatchExactly).value(0);
    ASSERT_NE(item, nullptr);
    const QRect itemRect = dialog.graphList()->visualItemRect(item);
    // Item rectangles are in the coordinates of the list's viewport, so the viewport does the
    // mapping; the list itself would be off by its frame.
    pointer.click(dialog.graphList()->viewport()->mapToGlobal(itemRect.center()));
    ASSERT_TRUE(XPointer::settle([&] { return dialog.selected() == fps.get(); }));
    EXPECT_EQ(dialog.anchorBox()->currentText(), QStringLiteral("EP_LEFT_TOP"));
    // Offsets appear with six decimals, so 12.5 reads 12.500000.
    EXPECT_EQ(dialog.xOffsetEdit()->text(), QStringLiteral("12.500000"));
    EXPECT_EQ(dialog.yOffsetEdit()->text(), QStringLiteral("-3.000000"));
    QApplication::processEvents();
    saveShot(dialog.grab().toImage(), "zy_widgets_graphdialog.png");

    // The enum value serves as the index, so the box must list the anchors in the order of the
    // enum.
    dialog.anchorBox()->setCurrentIndex(int(core::EP_RIGHT_BOTTOM));
    dialog.xOffsetEdit()->setText(QStringLiteral("20"));
    dialog.yOffsetEdit()->setText(QStringLiteral("6.5"));
    pointer.click(centreOf(dialog.applyButton()));
    ASSERT_TRUE(XPointer::settle([&] { return !fps->calls.isEmpty(); }));
    // A single recorded call shows that picking the item and editing the fields sent nothing to
    // the viewer by themselves; only the apply button did.
    ASSERT_EQ(fps->calls.size(), 1);
    EXPECT_EQ(fps->calls[0].position, core::EP_RIGHT_BOTTOM);
    EXPECT_FLOAT_EQ(fps->calls[0].x, 20.0f);
    EXPECT_FLOAT_EQ(fps->calls[0].y, 6.5f);
}

TEST_F(Show, WindowBarsToolWindowsAndPropertyPanel)
{
    QWidget desk;
    desk.setGeometry(0, 0, 760, 420);
    desk.setStyleSheet(QStringLiteral("background-color: #17181b;"));
    desk.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&desk));

    UWindowWidget compact(&desk, nullptr);
    compact.move(440, 10);
    compact.show();
    UTitleToolBar strip;
    strip.setTitle(QStringLiteral("Machine 1: Idle"));
    strip.setLogoTitle(QStringLiteral("ZyCNC"));
    strip.getAppLogo()->setText(QStringLiteral("ZyCNC"));
    strip.setFixedWidth(740);
    strip.move(10, 60);
    strip.show();

    UToolWindow tools;
    tools.setTitle(QStringLiteral("Tool rack"));
    tools.addToolButton()->setText(QStringLiteral("+"));
    tools.showDragSizeLabel(true);
    QLabel *rack = new QLabel(QStringLiteral("T1  T2  T3  T4"));
    rack->setAlignment(Qt::AlignCenter);
    tools.layout()->addWidget(rack);
    tools.setGeometry(20, 110, 240, 110);
    tools.show();

    UAgentWindow handle;
    UToolWindow agentPanel;
    agentPanel.setTitle(QStringLiteral("Probe"));
    agentPanel.layout()->addWidget(new QLabel(QStringLiteral("Z 12.000")));
    handle.setReference(&desk);
    handle.setAgent(&agentPanel);
    handle.setRestrict(UAgentWindow::RightBottom, 4, 30);
    handle.setStyleSheet(QStringLiteral("background-color: #4a90d9;"));
    handle.updatePosition();
    handle.show();
    pointer.moveTo(centreOf(&handle)); // the pointer entering the handle shows its panel
    ASSERT_TRUE(XPointer::settle([&] { return agentPanel.isVisible(); }));
    // QRect::right() is the last column inside the panel, so one more is the first column outside
    // it. With the desk at x 0 the handle starts at 760 - 4 - 4 = 752 and the panel ends at 751,
    // leaving no gap.
    EXPECT_EQ(agentPanel.geometry().right() + 1, handle.x());

    QFrame panelHost;
    panelHost.setGeometry(280, 110, 300, 150);
    QHBoxLayout *hostLayout = new QHBoxLayout(&panelHost);
    QPropertyPanel panel;
    QLineTableWidget *table = new QLineTableWidget;
    // Rows and columns have to exist before the items are set, because the table doesn't take an
    // item for a cell outside its range.
    table->setRowCount(3);
    table->setColumnCount(2);
    const char *rows[3][2] = {{"Feed", "1200"}, {"Speed", "24000"}, {"Depth", "0.3"}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 2; ++c)
            table->setItem(r, c, new QTableWidgetItem(QString::fromLatin1(rows[r][c])));
    QPropertyTab *tab = panel.addTab(QStringLiteral("Milling"), table);
    // The map is keyed by the tab's button. With a single tab added, the first key must be the one
    // that belongs to it.
    QBigButton *tabButton = panel.tabs().firstKey();
    hostLayout->addWidget(tabButton);
    hostLayout->addWidget(tab, 1);
    panelHost.show();

    UButtonSlider alpha;
    alpha.setFormat(QStringLiteral("%.2f"));
    alpha.label()->show();
    alpha.button()->setText(QStringLiteral("Alpha"));
    alpha.setValue(35, true);
    alpha.setGeometry(20, 240, 240, 32);
    alpha.show();
    UToolButton split;
    split.setText(QStringLiteral("Mill"));
    // The popup has to be created before its menu button is clicked and its frame is asked for
    // below.
    QLayout *popupLayout = split.createPopupFrame(LayoutVBox, UToolButton::PopupBottom);
    popupLayout->addWidget(new QLabel(QStringLiteral("Roughing")));
    popupLayout->addWidget(new QLabel(QStringLiteral("Finishing")));
    split.setChecked(true);
    split.setGeometry(280, 290, 90, 30);
    split.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&split));
    pointer.click(centreOf(split.getMenuButton()));
    ASSERT_TRUE(XPointer::settle([&] { return split.getPopupFrame()->isVisible(); }));

    QTest::qWait(50);
    // Popup, panels and bars are windows of their own, so the screen is grabbed instead of one
    // widget. The cut of 780 x 440 covers the 760 x 420 desk and 20 px beyond it.
    saveShot(QGuiApplication::primaryScreen()->grabWindow(0).toImage().copy(0, 0, 780, 440),
             "zy_widgets_toolwindows.png");
}

// Runs the pointer shows in a child of this program under a private X server, one at a time, so
// that no other program's windows or pointer moves come between them and the pointer.
TEST(OwnDisplay, PointerShows)
{
    // Inside the child the variable is set, so this test can't start yet another child there.
    if (!qEnvironmentVariableIsEmpty(kOwnDisplay))
        GTEST_SKIP() << "already on its own display";
    // The filter takes in the whole Show suite, so a test added to that fixture runs here without
    // being listed.
    uitest::expectPassOnOwnDisplay(kOwnDisplay, QStringLiteral("Show.*"));
}
