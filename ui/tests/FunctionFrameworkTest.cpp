/*
 * Exercises the framework layouts that tie sheet buttons, navigation buttons and regions together,
 * first QFunctionFramework and then QFunctionFrameworkV1. A test registers a region under a
 * button, activates it by a click or a call, and then reads the checked state, the current page of
 * the containers, or the log. The V1 fixture adds a property container, an apply container and a
 * host that records custom events, and its web variant also points the program folder at a
 * temporary directory. Sheets and containers are set before regions are added, because creating a
 * region without a sheet fails. QPropTool uses Q_OBJECT in a source file, which is why the moc
 * file is included at the end.
 */
#include "Buttons.h"
#include "QFunctionFramework.h"
#include "QTaskRegion.h"
#include "UrlRecorder.h"
#include "appconfig/ProgramFolder.h"
#include "zytest/MessageCapture.h"
#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>

// The property tool a host puts around the property container; it hears of region switches.
class QPropTool : public QWidget
{
    Q_OBJECT
public:
    // Event type numbers in order of arrival, so a test can check both how many came and in which
    // order.
    QList<int> events;

protected:
    void customEvent(QEvent *event) override { events << int(event->type()); }
};

namespace {

// Records the custom events a host widget receives.
class Host : public QWidget
{
public:
    // Compared as a whole list, so an extra or missing event fails the test too.
    QList<int> events;

protected:
    void customEvent(QEvent *event) override { events << int(event->type()); }
};

// Builds a sheet with five buttons. The help and close-design buttons are constructed without a
// parent, so they are given the sheet as parent here and go away when the sheet is deleted.
QFunctionSheetV1 *sheetWithControls()
{
    QFunctionSheetV1 *sheet = new QFunctionSheetV1;
    sheet->setFullScreenButton(new QToolButton(sheet));
    sheet->setHelpButton(new QSmallToolButton(QString(), QString()));
    sheet->setSkinButton(new QToolButton(sheet));
    sheet->setWebButton(new QToolButton(sheet));
    sheet->setCloseDesignButton(new QSmallToolButton(QString(), QString()));
    sheet->getHelpButton()->setParent(sheet);
    sheet->getCloseDesignButton()->setParent(sheet);
    return sheet;
}

} // namespace

TEST(FunctionFramework, ButtonShowsItsRegionAndIsCheckedAlone)
{
    QWidget host;
    QFunctionFramework *framework = new QFunctionFramework(&host);
    // Makes the host the owner of the framework, which is therefore not deleted by the test.
    host.setLayout(framework);
    QFunctionSheet sheet;
    framework->setFunctionSheet(&sheet);
    // This overload creates the region itself and returns the button with it; the one below takes
    // a region made by the caller and returns only the button.
    const auto first = framework->addFunctionRegion(QStringLiteral("Scan"), BoxVertical);
    QFunctionRegion *secondRegion = new QFunctionRegion;
    QSheetButton *second = framework->addFunctionRegion(QStringLiteral("Mill"), secondRegion);
    ASSERT_TRUE(first.first && first.second && second);
    // The first button gets a different object name from the later ones.
    EXPECT_EQ(first.first->objectName(), QStringLiteral("QSheet_default"));
    EXPECT_EQ(second->objectName(), QStringLiteral("QSheetButton"));
    EXPECT_EQ(first.second->getName(), QStringLiteral("Scan"));
    EXPECT_EQ(first.second->getLayoutMode(), BoxVertical);
    EXPECT_EQ(secondRegion->getName(), QStringLiteral("Mill"));

    second->click();
    EXPECT_TRUE(second->isChecked());
    EXPECT_FALSE(first.first->isChecked());
    // The host is never shown, so the test looks at the region's own hidden flag rather than at
    // real visibility on screen.
    EXPECT_TRUE(secondRegion->isVisibleTo(nullptr) || !secondRegion->isHidden());
    framework->setActivedRegion(first.first);
    EXPECT_TRUE(first.first->isChecked());
    EXPECT_FALSE(second->isChecked());
    // Activation never hides the region shown before.
    EXPECT_FALSE(secondRegion->isHidden());

    // Capturing starts here, so the list compared below holds only the messages of the two refused
    // activations.
    zytest::MessageCapture log;
    framework->setActivedRegion(nullptr);
    // A button that was never registered is refused like a null one, and the first button stays
    // checked through both.
    QSheetButton stranger;
    framework->setActivedRegion(&stranger);
    EXPECT_EQ(log.lines(), (QStringList{"setActivedRegion::SheetButton is null.", "setActivedRegion::list is empty."}));
    EXPECT_TRUE(first.first->isChecked());

    // Removing takes the button's entry out of the framework but does not delete the region.
    framework->removeRegion(second);
    EXPECT_EQ(framework->regionOf(second), nullptr);
    delete secondRegion; // the framework leaves regions to their owner
    delete first.second;
}

TEST(FunctionFramework, CreatingWithoutASheetLogsAndReturnsNull)
{
    QFunctionFramework framework;
    zytest::MessageCapture log;
    const auto made = framework.addFunctionRegion(QStringLiteral("Scan"), BoxVertical);
    EXPECT_EQ(made.first, nullptr);
    EXPECT_EQ(made.second, nullptr);
    EXPECT_TRUE(log.contains(QStringLiteral("no function sheet is set")));
    QFunctionRegion region;
    // The overload with a ready region reports failure as a null button, and title buttons need a
    // sheet too.
    EXPECT_EQ(framework.addFunctionRegion(QStringLiteral("Scan"), &region), nullptr);
    EXPECT_EQ(framework.addTitleButton(QStringLiteral("A")), nullptr);

    QFunctionFrameworkV1 v1;
    // Drops the earlier messages so that the count below covers only the V1 calls.
    log.clear();
    const auto madeV1 = v1.addFunctionRegion(QStringLiteral("Scan"), BoxVertical);
    EXPECT_EQ(madeV1.first, nullptr);
    EXPECT_EQ(madeV1.second, nullptr);
    EXPECT_EQ(v1.getWebButton(), nullptr);
    QSheetButton button;
    QWidget frame;
    v1.addApplyFrame(&button, &frame);
    // Three warnings come from three calls: adding the region, asking for the web button and
    // adding the apply frame. The joined log is printed if the count is off.
    EXPECT_EQ(log.lines(QtWarningMsg).size(), 3) << log.lines().join('\n').toStdString();
    // The refused frame must not get a parent, since it lives on the stack and is destroyed by
    // this test.
    EXPECT_EQ(frame.parent(), nullptr);
}

TEST(FunctionFramework, SheetAndNavigationFrameExcludeEachOther)
{
    QFunctionFramework framework;
    QFunctionSheet sheet;
    NavFrame frame(nullptr, 4);
    framework.setFunctionSheet(&sheet);
    framework.setNavFrame(&frame);
    // Setting one of the two drops the other. The navigation bar is reached through the frame, so
    // it becomes null together with it further down.
    EXPECT_EQ(framework.getSheet(), nullptr);
    EXPECT_EQ(framework.getNavBar(), frame.getNavBar());
    framework.setFunctionSheet(&sheet);
    EXPECT_EQ(framework.getNavFrame(), nullptr);
    EXPECT_EQ(framework.getNavBar(), nullptr);
}

TEST(FunctionFramework, NavigationStepsActivateRegions)
{
    QFunctionFramework framework;
    NavFrame frame(nullptr, 0);
    framework.setNavFrame(&frame);
    QFunctionRegion a, b;
    NavButton *na = framework.addNavButton({QStringLiteral("nav_a"), QStringLiteral("Scan"), 0, false}, &a);
    NavButton *nb = framework.addNavButton({QStringLiteral("nav_b"), QStringLiteral("Mill"), 1, true}, &b);
    // A null region is refused with a null button.
    EXPECT_EQ(framework.addNavButton({}, nullptr), nullptr);
    ASSERT_TRUE(na && nb);
    // The region takes its name from the button's text, the second value of the description, and
    // not from the first.
    EXPECT_EQ(b.getName(), QStringLiteral("Mill"));
    // A click and setActiveNavButton lead to the same state: one active button, with the former
    // one unchecked.
    nb->click();
    EXPECT_EQ(framework.getActivedNavButton(), nb);
    EXPECT_TRUE(nb->isChecked());
    framework.setActiveNavButton(na);
    EXPECT_EQ(framework.getActivedNavButton(), na);
    EXPECT_FALSE(nb->isChecked());
    zytest::MessageCapture log;
    framework.setActiveNavButton(nullptr);
    // Here null clears the active button, whereas setActivedRegion with null leaves the sheet
    // button checked.
    EXPECT_EQ(framework.getActivedNavButton(), nullptr);
    EXPECT_EQ(log.lines(), QStringList{"setActivedRegion::NavButton is null."});
}

TEST(FunctionFramework, ToggleSheetVisibleActsOnTheFirstButtonInPointerOrder)
{
    QFunctionFramework framework;
    QFunctionSheet sheet;
    framework.setFunctionSheet(&sheet);
    QFunctionRegion region;
    QSheetButton *x = framework.addFunctionRegion(QStringLiteral("X"), &region);
    // Both buttons lead to the same region, so a lookup by region has two matches and stops at one
    // of them.
    QSheetButton *y = framework.addFunctionRegion(QStringLiteral("Y"), &region);
    framework.toggleSheetVisible(&region, false);
    // std::less gives a total order over unrelated pointers, which the plain operator does not
    // promise. Either button may have the lower address, so the expectation is worked out at run
    // time.
    QSheetButton *lower = std::min(x, y, std::less<QSheetButton *>());
    QSheetButton *higher = lower == x ? y : x;
    EXPECT_TRUE(lower->isHidden());
    EXPECT_FALSE(higher->isHidden());
    // This reaches both buttons, including the one that was just hidden.
    framework.enableStateButtons(false);
    EXPECT_FALSE(x->isEnabled());
    EXPECT_FALSE(y->isEnabled());
}

class FrameworkV1 : public ::testing::Test
{
protected:
    void SetUp() override
    {
        framework = new QFunctionFrameworkV1(&host);
        host.setLayout(framework);
        sheet = sheetWithControls();
        framework->setFunctionSheet(sheet);
        // The container is laid out inside the tool, so the tool is among its parents and can
        // receive the event for a region switch.
        tool = new QPropTool;
        QVBoxLayout *toolLayout = new QVBoxLayout(tool);
        container = new QStackedWidget;
        toolLayout->addWidget(container);
        framework->setPropContainer(container);
        apply = new QStackedWidget;
        framework->setApplyContainer(apply);
    }
    void TearDown() override
    {
        // Runs while the host and its framework still exist. The container is a child of the tool
        // and goes with it, so it has no delete of its own.
        delete tool;
        delete apply;
        delete sheet;
    }

    Host host;
    QFunctionFrameworkV1 *framework = nullptr;
    QFunctionSheetV1 *sheet = nullptr;
    QPropTool *tool = nullptr;
    QStackedWidget *container = nullptr;
    QStackedWidget *apply = nullptr;
};

TEST_F(FrameworkV1, RegionSwitchShowsRegionApplyFrameAndTellsThePropertyTool)
{
    const auto scan = framework->addFunctionRegion(QStringLiteral("Scan"), BoxVertical);
    QFunctionRegion *mill = new QFunctionRegion;
    QSheetButton *millButton = framework->addFunctionRegion(QStringLiteral("Mill"), mill);
    ASSERT_TRUE(scan.first && millButton);
    // Adding a region also adds it as a page, whether the framework or the caller created it.
    EXPECT_EQ(container->count(), 2);
    QWidget *scanApply = new QWidget, *millApply = new QWidget;
    // Apply frames are keyed by the sheet button, which lets one activation switch both
    // containers.
    framework->addApplyFrame(scan.first, scanApply);
    framework->addApplyFrame(millButton, millApply);

    millButton->click();
    EXPECT_EQ(container->currentWidget(), mill);
    EXPECT_EQ(apply->currentWidget(), millApply);
    EXPECT_TRUE(millButton->isChecked());
    // Neither adding regions nor adding apply frames sent an event; the click sent exactly one.
    EXPECT_EQ(tool->events, QList<int>{1001});
    framework->setActivedRegion(scan.first);
    EXPECT_EQ(container->currentWidget(), scan.second);
    EXPECT_EQ(apply->currentWidget(), scanApply);
    EXPECT_FALSE(millButton->isChecked());
    EXPECT_EQ(tool->events.size(), 2);

    framework->removeRegion(millButton);
    EXPECT_EQ(container->count(), 1);
    // Taking a page out of a stacked widget leaves its parent unchanged, so the region has to be
    // deleted here or it would last until the container goes.
    EXPECT_EQ(mill->parent(), container); // still alive
    delete mill;
}

TEST_F(FrameworkV1, FullScreenAlternatesItsEvents)
{
    // The button and doFullScreen share one state: two clicks send 5083 and 5084, and the direct
    // call goes on with 5083.
    sheet->getFullScreenButton()->click();
    sheet->getFullScreenButton()->click();
    framework->doFullScreen();
    EXPECT_EQ(host.events, (QList<int>{5083, 5084, 5083}));
    EXPECT_FALSE(framework->getRegionFrame()->isHidden());
    EXPECT_FALSE(framework->getRegionFrame()->isWindow());
}

TEST_F(FrameworkV1, SheetButtonsBecomeSignals)
{
    // Separate counters show that a click raises its own signal once and neither of the other two.
    int close = 0, help = 0, skin = 0;
    QObject::connect(framework, &QFunctionFrameworkV1::signalCloseFuntionSheet, [&] { ++close; });
    QObject::connect(framework, &QFunctionFrameworkV1::openHelp, [&] { ++help; });
    QObject::connect(framework, &QFunctionFrameworkV1::signalSkin, [&] { ++skin; });
    sheet->getCloseDesignButton()->click();
    sheet->getHelpButton()->click();
    sheet->getSkinButton()->click();
    EXPECT_EQ(close, 1);
    EXPECT_EQ(help, 1);
    EXPECT_EQ(skin, 1);
    EXPECT_EQ(framework->getWebButton(), sheet->getWebButton());
}

TEST_F(FrameworkV1, ClientsAndTheCloseDesignButton)
{
    QWidget *a = new QWidget, *b = new QWidget, *c = new QWidget;
    // The return value is the client's index, counted from zero.
    EXPECT_EQ(framework->addClient(a, QStringLiteral("A"), QString()), 0);
    EXPECT_EQ(framework->addClient(b, QStringLiteral("B"), QString()), 1);
    EXPECT_EQ(framework->addClient(c, QStringLiteral("C"), QString()), 2);
    QTabWidget *tabs = framework->getTaskRegion()->getPageHeader()->getHeaderContainer();
    framework->setActivedClient(2);
    EXPECT_EQ(framework->getActivedClient(), c);
    EXPECT_EQ(tabs->currentIndex(), 2);
    // The close-design button follows the active client: shown for client 2, hidden for client 0.
    EXPECT_FALSE(sheet->getCloseDesignButton()->isHidden());
    framework->setActivedClient(0);
    EXPECT_TRUE(sheet->getCloseDesignButton()->isHidden());

    // Removing index 1 moves the client behind it down from 2 to 1, and the header tabs shrink in
    // step.
    framework->doRemovePage(1);
    EXPECT_EQ(framework->clientCount(), 2);
    EXPECT_EQ(framework->getClientIndex(c), 1);
    EXPECT_EQ(framework->getClientIndex(b), -1);
    EXPECT_EQ(tabs->count(), 2);
    delete b; // left alive by the removal
}

class FrameworkWeb : public FrameworkV1
{
protected:
    // Writes the address into the ini file below the temporary program folder. The settings object
    // is local, so its destructor has written the file by the time this returns. Calling it again
    // replaces the address.
    void setWeb(const QString &address)
    {
        ASSERT_TRUE(folder.isValid());
        design::setProgramFolder(folder.path());
        QDir().mkpath(folder.filePath(QStringLiteral("Resource")));
        QSettings ini(folder.filePath(QStringLiteral("Resource/Velmora.ini")), QSettings::IniFormat);
        ini.setValue(QStringLiteral("Common/Web"), address);
    }
    void TearDown() override
    {
        // The program folder is shared by the whole process, so it must not keep pointing at a
        // directory that is removed with the fixture.
        design::setProgramFolder(QString());
        // The override replaces the base version, so the base cleanup has to be called by name.
        FrameworkV1::TearDown();
    }
    QTemporaryDir folder;
    uitest::UrlRecorder recorder;
};

TEST_F(FrameworkWeb, WebButtonOpensOnlyAConfiguredWebPage)
{
    setWeb(QStringLiteral("file:///etc/passwd"));
    // The address is read at the click, not when the sheet is set, so one button can be tried with
    // several addresses.
    sheet->getWebButton()->click();
    setWeb(QStringLiteral("zyapp://run"));
    sheet->getWebButton()->click();
    EXPECT_TRUE(recorder.opened.isEmpty());
    setWeb(QStringLiteral("https://maker.example/"));
    sheet->getWebButton()->click();
    // The whole list is compared: the two refused addresses left nothing behind and the accepted
    // one was opened once.
    EXPECT_EQ(recorder.opened, QList<QUrl>{QUrl(QStringLiteral("https://maker.example/"))});
}

TEST(FunctionSheetV1, RowsAndSeparators)
{
    QFunctionSheetV1 sheet;
    QSheetButton *b = sheet.addButton(QStringLiteral("A"), 132);
    QVLine *line = sheet.addSeparator();
    QSmallButton *small = sheet.addSmallButton(QString());
    EXPECT_EQ(b->text(), QStringLiteral("A"));
    // The number passed to addButton ends up as the stretch factor of its cell in the left row.
    EXPECT_EQ(sheet.leftRow()->stretch(0), 132);
    EXPECT_EQ(line->objectName(), QStringLiteral("nv_line"));
    // Small buttons go to the right row, apart from the sheet buttons.
    EXPECT_EQ(sheet.rightRow()->itemAt(0)->widget(), small);
}

#include "FunctionFrameworkTest.moc"
