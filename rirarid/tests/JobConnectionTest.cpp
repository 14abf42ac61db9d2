// The page's connection to its controller on the simulated bus: connecting off the GUI thread,
// the parameter read under the machine's lock, unplug and plug-in, reset and the full exit.
#include "JobPageTestSupport.h"
#include "MsgBox.h"
#include "panels/ZyStatuPanel.h"
#include "settings/ZySettingPage.h"
#include "zytest/MessageCapture.h"
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QMessageBox>
#include <QTimer>
#include <QStackedWidget>
#include <QFrame>

using ZyCNC::ZyRIRArid;

namespace {

// Counts the text events that reach a page, and keeps those that contain a fragment.
class TextWatch : public QObject
{
public:
    explicit TextWatch(const char *fragment) : m_fragment(QString::fromLatin1(fragment)) {}
    int matches = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (auto *e = dynamic_cast<CncStrEvent *>(event))
            if (e->text.contains(m_fragment)) {
                ++matches;
                qDebug("reply seen");
            }
        return false;
    }

private:
    QString m_fragment;
};

} // namespace

TEST_F(JobPageTest, ConnectsOffTheGuiThreadAndFillsTheRecord)
{
    ZySim::Machine &m = plug(1);
    m.protocol->setValue("rev12", "94.250");   // CaliDiscCenterX
    m.protocol->setValue("upd1", "41");        // MachineModelNo
    m.protocol->setReplyDelay(std::chrono::milliseconds(3));
    auto r = record(1);

    int ticks = 0;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] { ++ticks; });
    probe.start(1);

    ZyRIRArid *page = makePage(r);
    // Construction returned before the read: the page waits disabled.
    EXPECT_FALSE(page->isEnabled());
    EXPECT_GT(imple(page)->busyCount, 0);
    const int ticksAtStart = ticks;
    ASSERT_TRUE(connected(page));
    EXPECT_GT(ticks - ticksAtStart, 5) << "the event loop stood still while connecting";

    EXPECT_FLOAT_EQ(r->JigX, 94.25f);
    EXPECT_EQ(r->machineType, 41);
    ASSERT_TRUE(imple(page)->driver);
    EXPECT_TRUE(imple(page)->driver->isPortOpen());
    EXPECT_TRUE(QFileInfo::exists(path("config/HistoryData/" + r->MID + ".config")));
    EXPECT_FALSE(imple(page)->dataBox);
}

// The callback is registered before the port opens, so the replies of the driver's own read
// while it opens the port reach the page: they arrive before the page logs the open's result.
TEST_F(JobPageTest, RepliesOfTheConnectingReadReachThePage)
{
    ZyCNCLib::setDriverTimeScale(0.05); // the opening read must not time out under load
    plug(1);
    TextWatch watch("\"rev12\"");
    zytest::MessageCapture capture;
    qApp->installEventFilter(&watch);
    ZyRIRArid *page = makePage(record(1));
    ASSERT_TRUE(connected(page));
    qApp->removeEventFilter(&watch);
    const QStringList lines = capture.lines();
    const int seen = lines.indexOf(QStringLiteral("reply seen"));
    const int opened = lines.indexOf(QRegularExpression(QStringLiteral("current open result:.*")));
    ASSERT_GE(opened, 0);
    EXPECT_GE(seen, 0);
    EXPECT_LT(seen, opened);
}

TEST_F(JobPageTest, HistoryBackupIsWrittenOnce)
{
    plug(1);
    auto r = record(1);
    ZyRIRArid *page = makePage(r);
    ASSERT_TRUE(connected(page));
    const QString backup = "config/HistoryData/" + r->MID + ".config";
    ASSERT_TRUE(QFileInfo::exists(path(backup)));
    writeFile(backup, "first backup kept");
    page->slotReset();
    ASSERT_TRUE(connected(page));
    EXPECT_EQ(readFile(backup), QByteArray("first backup kept"));
}

TEST_F(JobPageTest, ABusyMachineNumberGivesUpAtOnceWithoutMessage)
{
    ZySim::Machine &m = plug(1);
    m.protocol->setValue("rev12", "94.250");
    auto r = record(1, 7);
    // Another page or program reads machine 7 right now.
    QLockFile other(path("Temp/machine-7.lock"));
    ASSERT_TRUE(other.tryLock(0));
    zytest::MessageCapture capture;
    ZyRIRArid *page = makePage(r);
    ASSERT_TRUE(connected(page));
    EXPECT_FALSE(capture.contains(QStringLiteral("readMachineData")));
    EXPECT_FLOAT_EQ(r->JigX, ZyCNC::ZyMachineData().JigX);
    EXPECT_FALSE(imple(page)->dataBox);
    EXPECT_FALSE(imple(page)->readMachineData(true));

    other.unlock();
    EXPECT_TRUE(imple(page)->readMachineData(true));
    EXPECT_FLOAT_EQ(r->JigX, 94.25f);
}

TEST_F(JobPageTest, TwoPagesOfTheSameNumberReadOneAtATime)
{
    ZySim::Machine &slow = plug(1);
    slow.protocol->setReplyDelay(std::chrono::milliseconds(5));
    plug(2);
    ZyRIRArid *first = makePage(record(1, 9));
    ZyRIRArid *second = makePage(record(2, 9));
    ASSERT_TRUE(connected(first));
    ASSERT_TRUE(connected(second));
    // Whichever came second while the first held the lock gave up: at least one read went
    // through and nobody waited or warned.
    EXPECT_FALSE(imple(first)->dataBox);
    EXPECT_FALSE(imple(second)->dataBox);
    EXPECT_FALSE(QFileInfo::exists(path("Temp/machine-9.lock")));
}

TEST_F(JobPageTest, ASilentControllerIsTriedThreeTimesThenWarnedOnce)
{
    ZySim::Machine &m = plug(1);
    m.protocol->setSilent(true);
    auto r = record(1);
    const float jigX = r->JigX;
    zytest::MessageCapture capture;
    ZyRIRArid *page = makePage(r);
    ASSERT_TRUE(connected(page));
    EXPECT_EQ(capture.count(QStringLiteral("readMachineData failure")), 3);
    EXPECT_FLOAT_EQ(r->JigX, jigX);
    QMessageBox *box = imple(page)->dataBox;
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), text("readDataFailedMsg", "Msg"));
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    EXPECT_TRUE(box->isVisible());
    EXPECT_FALSE(QFileInfo::exists(path("Temp/machine-1.lock")));

    // A second failure shows the same box again.
    box->hide();
    EXPECT_FALSE(imple(page)->readMachineData(true));
    EXPECT_EQ(imple(page)->dataBox, box);
    EXPECT_TRUE(box->isVisible());
}

TEST_F(JobPageTest, UnplugDisablesThePageAndPlugInReconnectsIt)
{
    ZySim::Machine &m = plug(1);
    auto r = record(1);
    ZyRIRArid *page = makePage(r);
    ASSERT_TRUE(connected(page));
    auto *d = imple(page);
    d->jobRunning = true;
    d->autoRestartPending = true;

    // The console forwards the hot-plug event and sends the page its notice.
    bus.unplug(m.controller);
    page->onDeviceChange(CNC_DEVICE_REMOVE_COMPLETE, broadcast(1));
    page->slotInputOut(false, r->MID.toLower());
    ASSERT_TRUE(connected(page));
    EXPECT_FALSE(d->processPanel->isEnabled());
    EXPECT_FALSE(d->statusPanel->isEnabled());
    EXPECT_FALSE(d->controlPanel->isEnabled());
    EXPECT_FALSE(d->stack->isEnabled());
    EXPECT_FALSE(d->jobRunning);
    EXPECT_FALSE(d->autoRestartPending);
    ASSERT_TRUE(d->driver); // kept for the next plug-in
    EXPECT_FALSE(d->driver->isPortOpen());

    bus.plug(m.controller);
    page->onDeviceChange(CNC_DEVICE_ARRIVAL, broadcast(1));
    page->slotInputOut(true, r->MID);
    ASSERT_TRUE(connected(page));
    EXPECT_TRUE(d->driver->isPortOpen());
    EXPECT_TRUE(d->processPanel->isEnabled());
    EXPECT_TRUE(d->stack->isEnabled());
    EXPECT_TRUE(d->frame->isEnabled());
}

TEST_F(JobPageTest, AnotherMachinesEventsLeaveThePageAlone)
{
    plug(1);
    auto r = record(1);
    ZyRIRArid *page = makePage(r);
    ASSERT_TRUE(connected(page));
    auto *d = imple(page);
    d->jobRunning = true;

    ZySim::Machine &second = plug(2);
    page->onDeviceChange(CNC_DEVICE_ARRIVAL, broadcast(2));
    page->slotInputOut(true, QString::fromStdString(second.controller->identity().serial));
    bus.unplug(second.controller);
    page->onDeviceChange(CNC_DEVICE_REMOVE_COMPLETE, broadcast(2));
    page->slotInputOut(false, QString::fromStdString(second.controller->identity().serial));
    ASSERT_TRUE(connected(page));
    EXPECT_TRUE(d->jobRunning);
    EXPECT_TRUE(d->processPanel->isEnabled());
    EXPECT_TRUE(d->driver->isPortOpen());
}

// A full exit ends the driver object too; a later plug-in notice connects afresh.
TEST_F(JobPageTest, FullExitDeletesTheDriverAndAPlugInStartsOver)
{
    ZySim::Machine &m = plug(1);
    auto r = record(1);
    const long before = backend.use_count();
    ZyRIRArid *page = makePage(r);
    ASSERT_TRUE(connected(page));
    EXPECT_GT(backend.use_count(), before);
    page->exitConnection();
    EXPECT_FALSE(imple(page)->driver);
    EXPECT_FALSE(imple(page)->callback);
    EXPECT_EQ(backend.use_count(), before) << "the driver object outlived the full exit";
    EXPECT_EQ(m.controller->openHandles(), 0);

    page->slotInputOut(true, r->MID);
    ASSERT_TRUE(connected(page));
    ASSERT_TRUE(imple(page)->driver);
    EXPECT_TRUE(imple(page)->driver->isPortOpen());
}

// Destroying a page while it is still connecting waits for its workers, then ends the driver.
TEST_F(JobPageTest, DestroyedWhileConnecting)
{
    for (int i = 0; i < 5; ++i) {
        ZySim::Machine &m = plug(10 + i);
        m.protocol->setReplyDelay(std::chrono::milliseconds(2));
        makePage(record(10 + i, 20 + i));
        QCoreApplication::processEvents();
        pages.clear();
        EXPECT_EQ(m.controller->openHandles(), 0);
    }
}

// An identity cut to its buffer could name another controller: it is refused.
TEST_F(JobPageTest, AnOverlongMachineIdIsRefusedWithAMessage)
{
    const std::string longSerial(255, 'Q');
    auto m = std::make_unique<ZySim::Machine>();
    m->controller = ZySim::Controller::make(longSerial);
    m->protocol = std::make_unique<ZySim::Protocol>(m->controller);
    bus.plug(m->controller);
    auto r = record(1);
    r->MID = QString::fromStdString(longSerial) + QStringLiteral("Z");

    std::vector<MsgBoxRequest> boxes;
    MsgBox::ScopedAnswerer answer([&](const MsgBoxRequest &request) {
        boxes.push_back(request);
        return QMessageBox::Ok;
    });
    ZyRIRArid *page = makePage(r);
    ASSERT_TRUE(connected(page));
    EXPECT_EQ(m->controller->openCount(), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, MsgBoxRequest::Warning);
    EXPECT_EQ(boxes[0].text, text("machineIdTooLong", "Msg"));
    machines.push_back(std::move(m));
}

TEST_F(JobPageTest, ResetReconnectsAndClosesTheDataBox)
{
    ZySim::Machine &m = plug(1);
    m.protocol->setSilent(true);
    ZyRIRArid *page = makePage(record(1));
    ASSERT_TRUE(connected(page));
    ASSERT_TRUE(imple(page)->dataBox);
    m.protocol->setSilent(false);
    imple(page)->workInfo.needsHome = false;
    imple(page)->workInfo.lineCount = 40;
    page->slotReset();
    EXPECT_TRUE(imple(page)->workInfo.needsHome);
    EXPECT_EQ(imple(page)->workInfo.lineCount, 0);
    EXPECT_FALSE(imple(page)->dataBox);
    ASSERT_TRUE(connected(page));
    EXPECT_TRUE(imple(page)->driver->isPortOpen());
    EXPECT_GE(m.protocol->resetsReceived(), 1);
}
