// The console against two simulated controllers on the process's simulated bus.
#include "SettingsTestSupport.h"
#include "jobpage/ZyCNCConsole.h"
#include "jobpage/ZyRIRArid.h"
#include "jobpage/ZyRIRAridImple.h"
#include "zytest/MessageCapture.h"
#include "zytest/ModalCatcher.h"

#include "ZySim/SimBus.h"
#include "ZySim/SimController.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QFile>
#include <QLabel>
#include <QTcpServer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

#include <Tarn/CTarn.h>

#include <cstdlib>

using ZyCNC::ZyCNCConsole;
using ZyCNC::ZyRIRArid;

namespace {

// Before the driver's first use: the driver then plugs two simulated controllers.
const bool kTwoSimulatedMachines = ::setenv("ZYCNC_SIMULATOR", "2", 1) == 0;

// The identity of the n-th simulated controller. It serves both as the name of its record and, on
// the bus, as the key to find it.
QString serial(unsigned n) { return QString::fromStdString(ZySim::Controller::makeSerial(n)); }

// Lets the tests call the console's protected slots.
class Console : public ZyCNCConsole
{
public:
    using ZyCNCConsole::slotClose;
    using ZyCNCConsole::slotClosePort;
    using ZyCNCConsole::slotOpenPort;
    using ZyCNCConsole::slotRefreshPorts;
    using ZyCNCConsole::slotRestore;
};

class ConsoleTest : public SettingsTest
{
protected:
    void SetUp() override
    {
        // The variable is set during static initialisation, ahead of any test. If that failed, the
        // number of machines would not be the two that these tests count on.
        ASSERT_TRUE(kTwoSimulatedMachines);
        SettingsTest::SetUp();
        makeFolder("config/machines");
    }

    // Puts a record on disk as an earlier run would have left it. Call it before initData, which
    // matches the stored records with the connected machines.
    void store(int id, const QString &mid)
    {
        auto r = std::make_shared<ZyCNC::ZyMachineData>();
        r->ID = id;
        r->MID = mid;
        ASSERT_TRUE(ZyCNC::ZyMachines().saveMachine(r));
    }

    static int buttons(const ZyCNCConsole &c) { return c.findChildren<QPushButton *>("portBt").size(); }
    // Counts pages that are hidden or already closed to the user as well, as long as the console
    // still owns them.
    static int pages(const ZyCNCConsole &c) { return c.findChildren<ZyRIRArid *>().size(); }
    // Takes the first stacked widget found, which is the one holding the pages. The console has
    // another, warningStacked, which has to be looked up by name.
    static QStackedWidget *stack(const ZyCNCConsole &c) { return c.findChild<QStackedWidget *>(); }
    QStringList machineFiles() const
    {
        return QDir(path("config/machines")).entryList({"*.config"}, QDir::Files, QDir::Name);
    }
    // Polls for up to 250 × 20 ms, about five seconds, while events keep being handled. The
    // condition is read once more at the end, so a change during the last wait still counts.
    template <typename Pred>
    static bool waitUntil(Pred pred)
    {
        for (int i = 0; i < 250 && !pred(); ++i)
            QTest::qWait(20);
        return pred();
    }
    // Waits for the queued hot-plug notice.
    static bool waitFor(QSignalSpy &spy, int count)
    {
        // Gives up after 100 × 20 ms, about two seconds.
        for (int i = 0; i < 100 && spy.count() < count; ++i)
            QTest::qWait(20);
        return spy.count() >= count;
    }
};

} // namespace

TEST_F(ConsoleTest, NewMachinesTakeTheNumbersAboveTheHighestStoredOneInDeviceOrder)
{
    // Stored out of order and with a gap: the highest number is 4, so the new machines get 5 and
    // 6, and the free 3 is not filled.
    store(1, "STOREDMACHINE0001");
    store(4, "STOREDMACHINE0004");
    store(2, "STOREDMACHINE0002");
    Console console;
    console.initData();
    EXPECT_EQ(console.machineNumbers(), (std::vector<int>{5, 6}));
    EXPECT_EQ(buttons(console), 2);
    EXPECT_EQ(machineFiles(), (QStringList{"STOREDMACHINE0001.config", "STOREDMACHINE0002.config",
                                           "STOREDMACHINE0004.config", serial(1) + ".config", serial(2) + ".config"}));
    // The first machine's page opens at once, and only that one.
    EXPECT_NE(console.page(5), nullptr);
    // The second machine has a number and a button, but its page waits until someone opens its
    // port.
    EXPECT_EQ(console.page(6), nullptr);
    EXPECT_EQ(pages(console), 1);
}

TEST_F(ConsoleTest, AnIdentityThatDiffersOnlyInLetterCaseKeepsItsRecordAndNumber)
{
    // The stored identity is the first machine's in small letters. It must be recognised and keep
    // number 3, which makes 4 the next free number for the second machine.
    store(3, serial(1).toLower());
    Console console;
    console.initData();
    EXPECT_EQ(console.machineNumbers(), (std::vector<int>{3, 4}));
    // Two files only, so no second record was made for the first machine. The listing is sorted
    // with capitals ahead of small letters, which puts the second machine's file first.
    EXPECT_EQ(machineFiles(), (QStringList{serial(2) + ".config", serial(1).toLower() + ".config"}));
}

TEST_F(ConsoleTest, WithNothingStoredTheMachinesAreNumberedFromOne)
{
    Console console;
    console.initData();
    EXPECT_EQ(console.machineNumbers(), (std::vector<int>{1, 2}));
    // Looking for machines a second time must find the same two and add neither numbers nor
    // buttons.
    console.slotRefreshPorts();
    EXPECT_EQ(console.machineNumbers(), (std::vector<int>{1, 2}));
    EXPECT_EQ(buttons(console), 2);
}

TEST_F(ConsoleTest, AnIdentityThatCannotNameARecordGetsNoneAndIsLogged)
{
    // The driver plugs its two simulated controllers first; the odd one comes third.
    char first[33] = {};
    // Called for its side effect: it is the driver's first use, and without it the odd controller
    // would be on the bus ahead of the two regular ones.
    ZyCNCLib::EnumConnectedCNCIndex(0, first);
    std::string odd = "ZYSIM.46704359";
    // Fills the 14 characters up to 32 with sevens.
    odd.resize(32, '7');
    auto controller = ZySim::Controller::make(odd);
    ZySim::Bus::defaultBus().plug(controller);
    zytest::MessageCapture log;
    {
        Console console;
        console.initData();
        EXPECT_EQ(console.machineNumbers(), (std::vector<int>{1, 2}));
        EXPECT_EQ(buttons(console), 2);
    }
    // The bus is shared by the whole process, and a controller left on it would appear in the
    // tests that follow.
    ZySim::Bus::defaultBus().unplug(controller);
    EXPECT_TRUE(log.contains(QString::fromStdString(odd) + "] is not usable")) << qPrintable(log.lines().join('\n'));
    // Only the two regular machines got a file.
    EXPECT_EQ(machineFiles().size(), 2);
}

TEST_F(ConsoleTest, AFailedSaveOfANewRecordIsLoggedAndTheRecordServesThisRun)
{
    // A folder where the machine file would go: the file cannot be written.
    makeFolder("config/machines/" + serial(1) + ".config");
    makeFolder("config/machines/" + serial(2) + ".config");
    zytest::MessageCapture log;
    Console console;
    console.initData();
    // The numbers are given out even though neither record reached the disk.
    EXPECT_EQ(console.machineNumbers(), (std::vector<int>{1, 2}));
    EXPECT_TRUE(log.contains("could not be saved")) << qPrintable(log.lines().join('\n'));
}

TEST_F(ConsoleTest, UnplugAndPlugAgainNotifyAndAddNoSecondButton)
{
    Console console;
    console.initData();
    QSignalSpy notices(&console, &ZyCNCConsole::sinkInputOut);
    ZySim::Bus &bus = ZySim::Bus::defaultBus();
    // The pointer is kept so that the very same controller can be plugged in again further down.
    const auto second = bus.find(serial(2).toStdString());
    ASSERT_TRUE(second);
    ASSERT_TRUE(bus.unplug(second));
    ASSERT_TRUE(waitFor(notices, 1));
    // The first argument is false for a removal and true for an arrival; the second is the
    // identity.
    EXPECT_EQ(notices[0][0].toBool(), false);
    EXPECT_EQ(notices[0][1].toString(), serial(2));
    EXPECT_EQ(buttons(console), 2);  // a removed controller keeps its button

    bus.plug(second);
    ASSERT_TRUE(waitFor(notices, 2));
    EXPECT_EQ(notices[1][0].toBool(), true);
    EXPECT_EQ(notices[1][1].toString(), serial(2));
    // The returning controller is matched by its identity to the button it already has.
    EXPECT_EQ(buttons(console), 2);
    EXPECT_EQ(console.machineNumbers(), (std::vector<int>{1, 2}));
}

TEST_F(ConsoleTest, ASecondOpenShowsTheSamePage)
{
    Console console;
    console.initData();
    ZyRIRArid *first = console.page(1);
    ASSERT_NE(first, nullptr);
    // initData has already opened this port, so this is the second opening and must bring back the
    // existing page.
    console.slotOpenPort(1);
    EXPECT_EQ(console.page(1), first);
    EXPECT_EQ(pages(console), 1);
    console.slotOpenPort(2);
    console.slotOpenPort(9);  // no such machine: nothing
    EXPECT_EQ(pages(console), 2);
    // Number 9 neither added a page nor took the view away from machine 2, the last valid one
    // opened.
    EXPECT_EQ(stack(console)->currentWidget(), console.page(2));
}

TEST_F(ConsoleTest, ClosingOnePortClosesOnlyThatMachine)
{
    Console console;
    console.initData();
    console.slotOpenPort(2);
    ZyRIRArid *other = console.page(2);
    ASSERT_NE(console.page(1), nullptr);
    ZySim::Bus &bus = ZySim::Bus::defaultBus();
    const auto first = bus.find(serial(1).toStdString());
    const auto second = bus.find(serial(2).toStdString());
    ASSERT_TRUE(first && second);
    // Pages connect in the background, so both connections must be up before one is closed;
    // otherwise the zero below could merely mean "not connected yet".
    ASSERT_TRUE(waitUntil([&] { return first->openHandles() == 1 && second->openHandles() == 1; }));
    console.slotClosePort(1);
    EXPECT_EQ(console.page(1), nullptr);
    EXPECT_EQ(console.page(2), other);
    EXPECT_EQ(pages(console), 1);
    EXPECT_EQ(stack(console)->count(), 1);
    // Checked without waiting: the connection has to be gone by the time slotClosePort returns.
    EXPECT_EQ(first->openHandles(), 0);  // its connection ended with its page
    EXPECT_EQ(second->openHandles(), 1);
    console.slotOpenPort(1);
    EXPECT_NE(console.page(1), nullptr);
    EXPECT_EQ(console.page(2), other);
    EXPECT_EQ(pages(console), 2);  // one page per machine, however often it is reopened
    ASSERT_TRUE(waitUntil([&] { return first->openHandles() == 1; }));
    // Leaves time for a surplus connection to turn up, since a reopened page must hold exactly
    // one.
    QTest::qWait(200);
    EXPECT_EQ(first->openHandles(), 1);
    EXPECT_EQ(second->openHandles(), 1);
}

// A second suite beside a running one: its inbox cannot listen, and the console says so on the
// screen, with the port and the reason; a suite whose inbox listens shows nothing of the kind.
TEST_F(ConsoleTest, AnInboxThatCannotListenIsShownOnTheConsole)
{
    // The same steps run twice, once with the port occupied and once with it free, so the message
    // is shown to depend on the port alone.
    for (const bool held : {true, false}) {
        SCOPED_TRACE(held ? "port held" : "port free");
        QTcpServer other;
        // Port 0 lets the system pick a free port, so the test does not depend on a fixed number.
        ASSERT_TRUE(other.listen(QHostAddress::AnyIPv4, 0));
        const quint16 port = other.serverPort();
        if (!held)
            other.close();
        const QByteArray previous = qgetenv("ZYCNC_INBOX_PORT");
        qputenv("ZYCNC_INBOX_PORT", QByteArray::number(port));
        Console console;
        // Can be put back this early because the console reads the variable while it is being
        // constructed.
        qputenv("ZYCNC_INBOX_PORT", previous);
        auto state = console.findChild<QLabel *>("inboxState");
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(state->isVisible(), held);
        if (held) {
            // Takes the wording up to the first placeholder, the part that stays the same whatever
            // is filled in.
            const QString expected = text("InboxNotListening", "Msg").section(QLatin1Char('%'), 0, 0);
            // Every text starts with an empty string, so without this check the next one could
            // pass on a message without any wording.
            EXPECT_FALSE(expected.isEmpty());
            EXPECT_TRUE(state->text().startsWith(expected)) << state->text().toStdString();
            EXPECT_TRUE(state->text().contains(QString::number(port))) << state->text().toStdString();
            // A leftover %2 would mean that the reason was never filled in.
            EXPECT_FALSE(state->text().contains(QStringLiteral("%2")));
            console.grab().save(QDir(QCoreApplication::applicationDirPath()).filePath("console_inbox_not_listening.png"));
        }
    }
}

// The owner's inbox settings come from config/inbox.ini of the program folder.
TEST_F(ConsoleTest, TheInboxTakesItsSettingsFromTheProgramFolder)
{
    // Written before the console is created, since the inbox takes its settings during
    // construction.
    writeFile("config/inbox.ini", "[Inbox]\nListenAddress=not-an-address\n");
    Console console;
    auto state = console.findChild<QLabel *>("inboxState");
    ASSERT_NE(state, nullptr);
    EXPECT_TRUE(state->isVisible());
    const QString why = QStringLiteral("the listen address \"not-an-address\" is not an address");
    EXPECT_TRUE(state->text().contains(why)) << state->text().toStdString();
}

TEST_F(ConsoleTest, ClosingWithoutPagesAsksNothingAndClosesAtOnce)
{
    Console console;
    // The console shows itself on construction; no show() is needed. As initData is not called
    // here, there are no pages to ask about.
    ASSERT_TRUE(console.isVisible());
    zytest::ModalCatcher catcher;
    console.slotClose();
    QTest::qWait(50);
    EXPECT_EQ(catcher.count(), 0);
    EXPECT_FALSE(console.isVisible());
}

TEST_F(ConsoleTest, ClosingWithPagesAsksAndNoLeavesEverythingAsItWas)
{
    Console console;
    console.initData();
    zytest::ModalCatcher catcher;
    catcher.setButton(QMessageBox::No);
    console.slotClose();
    // Gives a delayed close the chance to happen before the window is checked for still being
    // there.
    QTest::qWait(50);
    ASSERT_EQ(catcher.count(), 1);
    EXPECT_EQ(catcher.last().title, text("About.Company", "App"));
    EXPECT_EQ(catcher.last().text, text("ExitSoftware", "Msg"));
    EXPECT_TRUE(console.isVisible());
    EXPECT_NE(console.page(1), nullptr);
    EXPECT_EQ(console.machineNumbers().size(), 2u);
}

TEST_F(ConsoleTest, ClosingWithPagesAndYesEndsTheConnectionsAndIgnoresLaterDeviceChanges)
{
    Console console;
    console.initData();
    QSignalSpy notices(&console, &ZyCNCConsole::sinkInputOut);
    ZySim::Bus &bus = ZySim::Bus::defaultBus();
    const auto first = bus.find(serial(1).toStdString());
    ASSERT_TRUE(first);
    // The connection must exist first, or finding no open handle after the close would prove
    // nothing.
    ASSERT_TRUE(waitUntil([&] { return first->openHandles() == 1; }));
    zytest::ModalCatcher catcher;
    catcher.setButton(QMessageBox::Yes);
    console.slotClose();
    EXPECT_EQ(catcher.count(), 1);
    // The handle is already released when slotClose returns, while the window itself may vanish a
    // little later.
    EXPECT_EQ(first->openHandles(), 0);
    EXPECT_EQ(console.page(1), nullptr);
    EXPECT_EQ(stack(console)->count(), 0);
    EXPECT_TRUE(console.machineNumbers().empty());
    EXPECT_EQ(pages(console), 1);  // hidden, not destroyed
    QTest::qWait(50);
    EXPECT_FALSE(console.isVisible());

    const auto second = bus.find(serial(2).toStdString());
    // Pulled out and put back, so the shared bus is complete again for later tests while the
    // closed console gets two chances to react wrongly.
    ASSERT_TRUE(bus.unplug(second));
    bus.plug(second);
    // Notices arrive through the event queue, so the test has to let events run before it can say
    // that none came.
    QTest::qWait(100);
    EXPECT_EQ(notices.count(), 0);
}

TEST_F(ConsoleTest, RestoreMinimisesAFullScreenWindowAndShowsAMinimisedOneFullScreen)
{
    Console console;
    ASSERT_TRUE(console.isFullScreen());
    console.slotRestore();
    EXPECT_TRUE(console.isMinimized());
    console.slotRestore();
    EXPECT_TRUE(console.isFullScreen());
}

struct ScreenCase
{
    const char *name;
    int width, height;
    const char *sheet;
};

// Needs no console or machines, because the choice of sheet is a static function of path and
// screen size.
class ConsoleStyleSheet : public ::testing::TestWithParam<ScreenCase>
{
};

TEST_P(ConsoleStyleSheet, TheMiniSheetBelow1200By900)
{
    const ScreenCase &c = GetParam();
    // Being too narrow or too low is enough for the mini sheet: 1199 × 1000 and 1280 × 899 both
    // get it, while exactly 1200 × 900 keeps the default. Only the file name changes, not the
    // folder.
    EXPECT_EQ(ZyCNCConsole::styleSheetPath("/p/Resource/skins/default/default.qss", QSize(c.width, c.height)),
              QString("/p/Resource/skins/default/") + c.sheet);
}

INSTANTIATE_TEST_SUITE_P(Screens, ConsoleStyleSheet,
                         ::testing::Values(ScreenCase{"Narrow", 1199, 1000, "default_mini.qss"},
                                           ScreenCase{"Low", 1280, 899, "default_mini.qss"},
                                           ScreenCase{"Exact", 1200, 900, "default.qss"},
                                           ScreenCase{"Large", 1920, 1080, "default.qss"}),
                         [](const ::testing::TestParamInfo<ScreenCase> &info) { return std::string(info.param.name); });

TEST(ConsoleStyleSheetName, APathWithoutTheDefaultNameStaysUnchanged)
{
    // The screen is small enough for the mini sheet, but the path has no default.qss to replace.
    EXPECT_EQ(ZyCNCConsole::styleSheetPath("/p/classic/classic.qss", QSize(800, 600)), QString("/p/classic/classic.qss"));
}

// Qt drops a whole application style sheet that does not parse, so each must parse whole.
TEST(ConsoleStyleSheetFiles, BothSheetsParseAndTheMiniOneIsTheDefaultOneWithItsSmallScreenBlock)
{
    const QString folder = QStringLiteral(ZY_SOURCE_DIR "/resources/Resource/skins/default/");
    QByteArray sheets[2];
    const char *names[2] = {"default.qss", "default_mini.qss"};
    for (int i = 0; i < 2; ++i) {
        QFile file(folder + names[i]);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << names[i];
        sheets[i] = file.readAll();
        // Qt reports a style sheet it cannot parse only as a warning message, so the messages are
        // captured while the sheet is in use.
        zytest::MessageCapture log;
        const QString before = qApp->styleSheet();
        qApp->setStyleSheet(QString::fromUtf8(sheets[i]));
        // The sheet is parsed when a widget is polished with it; without the probe a broken sheet
        // might go unnoticed.
        QWidget probe;
        probe.ensurePolished();
        // The sheet belongs to the whole application and would otherwise affect the widgets of
        // later tests.
        qApp->setStyleSheet(before);
        EXPECT_FALSE(log.contains("Could not parse")) << names[i];
        EXPECT_TRUE(sheets[i].contains("QFrame#consoleFrame")) << names[i];
    }
    // The mini sheet must begin with the default one byte for byte, so every edit of default.qss
    // has to be repeated in default_mini.qss, ahead of the small-screen block.
    EXPECT_TRUE(sheets[1].startsWith(sheets[0]));
    EXPECT_TRUE(sheets[1].mid(sheets[0].size()).contains("Small screens"));
}

// Every way to close asks while pages are open, the title bar's button and the window manager's
// close (Alt+F4) alike; while a job runs the question says that the job stops.
struct CloseCase
{
    const char *name;
    bool windowManager;
    bool working;
    const char *key;
};

// GoogleTest finds this overload by the argument's type and prints the case name instead of the
// struct's raw bytes.
void PrintTo(const CloseCase &c, std::ostream *os) { *os << c.name; }

class ConsoleClose : public ConsoleTest, public ::testing::WithParamInterface<CloseCase>
{
protected:
    // close() takes the path of a window manager's request, through the close event, while
    // slotClose is what the title bar's button calls.
    static void closeBy(Console &console, bool windowManager)
    {
        if (windowManager)
            console.close();
        else
            console.slotClose();
    }
};

TEST_P(ConsoleClose, AsksAndNoKeepsTheWindowYesCloses)
{
    const CloseCase &c = GetParam();
    Console console;
    console.initData();
    ASSERT_NE(console.page(1), nullptr);
    // The state is written straight into the page's work information, so no job has to run on the
    // simulated machine.
    if (c.working)
        console.page(1)->implementation()->workInfo.workingState = CNC_WORKING;
    zytest::ModalCatcher catcher;
    catcher.setButton(QMessageBox::No);
    closeBy(console, c.windowManager);
    QTest::qWait(50);
    ASSERT_EQ(catcher.count(), 1);
    EXPECT_EQ(catcher.last().text, text(c.key, "Msg"));
    // A missing text would give the same placeholder on both sides of the comparison above, and
    // that check would pass for nothing.
    EXPECT_NE(text(c.key, "Msg"), QStringLiteral("NullValue"));
    EXPECT_TRUE(console.isVisible());
    EXPECT_NE(console.page(1), nullptr);

    catcher.setButton(QMessageBox::Yes);
    closeBy(console, c.windowManager);
    // The catcher goes on counting from the first attempt, so 2 means that the second close asked
    // exactly once.
    EXPECT_EQ(catcher.count(), 2);
    EXPECT_EQ(console.page(1), nullptr);
    ASSERT_TRUE(waitUntil([&] { return !console.isVisible(); }));
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ConsoleClose,
    ::testing::Values(CloseCase{"TitleBar", false, false, "ExitSoftware"},
                      CloseCase{"WindowManager", true, false, "ExitSoftware"},
                      CloseCase{"TitleBarMidJob", false, true, "ExitJobRunning"},
                      CloseCase{"WindowManagerMidJob", true, true, "ExitJobRunning"}),
    [](const ::testing::TestParamInfo<CloseCase> &info) { return std::string(info.param.name); });

// On a screen smaller than the window's usual minimum, the window keeps to the screen: nothing
// of the title bar or the port bar lies beyond its edge. What the screen shows is saved to
// $ZY_SHOT_DIR when that is set.
TEST_F(ConsoleTest, OnASmallScreenTheTopStripStaysOnTheScreen)
{
    QFile skin(QStringLiteral(ZY_SOURCE_DIR "/resources/Resource/skins/default/default_mini.qss"));
    ASSERT_TRUE(skin.open(QIODevice::ReadOnly));
    const QString previousSheet = qApp->styleSheet();
    qApp->setStyleSheet(QString::fromUtf8(skin.readAll()));
    // Restores the sheet even when a failed ASSERT leaves the test early. It is declared before
    // the console, so it acts after the console is gone.
    struct Restore { QString sheet; ~Restore() { qApp->setStyleSheet(sheet); } } restore{previousSheet};
    Console console;
    console.initData();
    ASSERT_NE(console.page(1), nullptr);
    QTest::qWait(100);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    ASSERT_LT(screen.width(), 1200) << "the test needs a small screen";
    // The grab covers the whole window, even parts beyond the screen, so it is cut to the screen's
    // size to show what a user would see.
    const QImage shot = console.grab().toImage().copy(QRect(QPoint(0, 0), screen.size()));
    const QString folder = qEnvironmentVariable("ZY_SHOT_DIR");
    if (!folder.isEmpty()) {
        EXPECT_TRUE(shot.save(QDir(folder).filePath("console_small_screen.png")));
    }
    // right() is the last column inside a rectangle: on a screen 1024 wide starting at 0 it is
    // 1023, so equality still means that everything fits.
    EXPECT_LE(console.frameGeometry().right(), screen.right());
    for (const char *name : {"SerialPanel", "warningStacked", "closeBt"}) {
        auto *w = console.findChild<QWidget *>(QString::fromLatin1(name));
        ASSERT_NE(w, nullptr) << name;
        // The position is taken relative to the console, so comparing it with the screen relies on
        // the window starting at the screen's left edge.
        const QRect onScreen(w->mapTo(&console, QPoint(0, 0)), w->size());
        EXPECT_LE(onScreen.right(), screen.right()) << name << " runs off the screen";
    }
    // The machine's warning indicator shows whole in its stack.
    auto *stack = console.findChild<QStackedWidget *>(QStringLiteral("warningStacked"));
    ASSERT_TRUE(stack && stack->currentWidget());
    const QWidget *indicator = stack->currentWidget();
    // The indicator's position is relative to the stack, so its rectangle can be tested directly
    // against the stack's own; one that is wider or shifted would be cut off.
    EXPECT_TRUE(stack->rect().contains(QRect(indicator->pos(), indicator->size())))
        << "indicator " << indicator->width() << " wide in a stack of " << stack->width();
}
