// The 3D-mouse filter fed through a test event source: axis scaling, zoom gating, the key table
// and its aliases, the button table, standard views on empty, degenerate and normal scenes, the
// shared connection's routing through its descriptor, and the path without a daemon.
#include "SnapshotDoubles.h"
#include "scene/Document.h"
#include "viewer/U3DWareFilter.h"
#include "zytest/MessageCapture.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cmath>
#include <atomic>
#include <deque>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using core::U3DRawEvent;
using core::U3DWareConnection;
using core::U3DWareFilter;
using snapshottest::StubViewer;

namespace {

// Events a test queues; a pipe stands in for the daemon's socket so the notifier fires.
class WareFeedSource : public core::U3DEventSource
{
public:
    // Both ends are non-blocking, because poll reads until the pipe is empty and would otherwise
    // hang on the last read.
    WareFeedSource()
    {
        if (::pipe(m_pipe) == 0) {
            ::fcntl(m_pipe[0], F_SETFL, O_NONBLOCK);
            ::fcntl(m_pipe[1], F_SETFL, O_NONBLOCK);
        }
    }
    ~WareFeedSource() override
    {
        ::close(m_pipe[0]);
        ::close(m_pipe[1]);
    }
    bool open() override { return opens; }
    // Closing is only counted, and the pipe stays usable until the destructor, so tests can tell
    // whether the connection let go of its source.
    void close() override { ++closes; }
    int fd() const override { return m_pipe[0]; }
    bool poll(U3DRawEvent &event) override
    {
        // The pipe is drained only once the queue is empty. If its bytes stayed there, the
        // descriptor would remain readable and the notifier would keep firing with nothing to
        // deliver.
        if (queue.empty()) {
            char drain[64];
            while (::read(m_pipe[0], drain, sizeof drain) > 0) {
            }
            return false;
        }
        event = queue.front();
        queue.pop_front();
        return true;
    }
    bool connected() const override { return true; }

    // Queues the events and makes the descriptor readable.
    void push(std::initializer_list<U3DRawEvent> events)
    {
        // The events are queued before the byte is written, so a wake-up finds them waiting. One
        // byte serves a whole batch, since poll is called until it returns false.
        queue.insert(queue.end(), events.begin(), events.end());
        const char byte = 1;
        EXPECT_EQ(::write(m_pipe[1], &byte, 1), 1);
    }

    std::deque<U3DRawEvent> queue;
    bool opens = true;
    int closes = 0;

private:
    int m_pipe[2] = {-1, -1};
};

// Builds a motion in the axis order of the parameters, three translations and then three
// rotations. The period of 8 is what the log check for "Period=8 ms" looks for.
U3DRawEvent wareMotion(int tx, int ty, int tz, int rx, int ry, int rz)
{
    U3DRawEvent e;
    e.type = U3DRawEvent::Motion;
    const int v[6] = {tx, ty, tz, rx, ry, rz};
    std::copy(v, v + 6, e.axis);
    e.period = 8;
    return e;
}

U3DRawEvent wareButton(int button, bool press)
{
    U3DRawEvent e;
    e.type = U3DRawEvent::Button;
    e.button = button;
    e.press = press;
    return e;
}

// Runs the event loop in the calling thread, since the notifier cannot fire without it, and gives
// up after ten seconds. The condition is evaluated once more at the end, so one that comes true at
// the deadline still counts.
bool wareWaitFor(const std::function<bool()> &condition)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return condition();
}

// Opens a filter on a fake source before each test. The connection is a single shared instance, so
// what is set on it here has to be undone afterwards.
class U3DWareFilterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto owned = std::make_unique<WareFeedSource>();
        feed = owned.get();
        // A std::function needs a copyable callable and a unique_ptr cannot be copied, so it
        // travels inside a shared_ptr. The source can be handed out only once; a second call of
        // the factory would return null.
        auto holder = std::make_shared<std::unique_ptr<WareFeedSource>>(std::move(owned));
        U3DWareConnection::instance().setSourceFactory([holder] { return std::move(*holder); });
        viewer.getTrackball().setActionMask(15);
        viewer.getTrackball().setDefaultMapping();
        filter.setViewer(&viewer);
        ASSERT_TRUE(filter.open());
    }
    // Removes the factory from the shared connection, so that later tests do not receive this
    // one's spent source.
    void TearDown() override { U3DWareConnection::instance().setSourceFactory({}); }

    void addCube()
    {
        auto cube = meshtest::cube();
        viewer.getDocument()->rootNode()->addDrawable(cube, 1);
    }
    core::Similarityf &track() { return viewer.getTrackball().track; }

    StubViewer viewer;
    // Not owned: the source belongs to whoever took it from the factory, and this pointer only
    // lets tests queue events and read counters.
    WareFeedSource *feed = nullptr;
    // Declared after the viewer and so destroyed before it, which keeps the filter's viewer
    // pointer valid for the filter's whole life.
    U3DWareFilter filter;
    // Built before SetUp runs, so messages written while the filter opens are captured too.
    zytest::MessageCapture capture;
};

// The range is -350 to 350. 175 gives 175 / 350 = 0.5, while 700 is first cut to 350 and gives 1.
TEST(U3DWareAxis, ClampsToTheDeviceRangeThenScales)
{
    const struct
    {
        int raw;
        float scaled;
    } cases[] = {{700, 1.0f}, {-1000, -1.0f}, {175, 0.5f}, {350, 1.0f}, {-350, -1.0f}, {0, 0.0f}};
    for (const auto &c : cases)
        EXPECT_FLOAT_EQ(U3DWareFilter::axisValue(c.raw), c.scaled) << c.raw;
}

TEST_F(U3DWareFilterTest, ZoomOnlyWhenTheRawDepthAxisMoves)
{
    track().sca = 1.0f;
    // A motion with all axes at zero still counts as handled but must not change the scale.
    EXPECT_TRUE(filter.handleEvent(wareMotion(0, 0, 0, 0, 0, 0)));
    EXPECT_FLOAT_EQ(track().sca, 1.0f);
    EXPECT_TRUE(filter.handleEvent(wareMotion(0, 0, 350, 0, 0, 0)));
    // Full deflection multiplies the scale by 1.2 to the power -0.1, about 0.982. The steps
    // multiply, so after the second one it is about 0.964.
    EXPECT_NEAR(track().sca, std::pow(1.2f, -0.1f), 1e-5f);
    EXPECT_TRUE(filter.handleEvent(wareMotion(0, 0, 5000, 0, 0, 0)));  // clamped: the same step again
    EXPECT_NEAR(track().sca, std::pow(1.2f, -0.2f), 1e-5f);
    EXPECT_TRUE(capture.contains("SI_MOTION_EVENT"));
    EXPECT_TRUE(capture.contains("Period=8 ms"));
}

TEST_F(U3DWareFilterTest, PanAndRotateOnEveryMotion)
{
    filter.handleEvent(wareMotion(350, 0, 0, 0, 0, 0));
    const core::Point3f panned = track().tra;
    // Either component may carry the pan, so their absolute values are added to keep opposite
    // signs from cancelling.
    EXPECT_GT(std::abs(panned[0]) + std::abs(panned[1]), 0.0f);
    filter.handleEvent(wareMotion(0, 0, 0, 350, 0, 0));
    EXPECT_FALSE(track().rot == core::Quaternion<float>());
}

// Key number, the debug line it writes, whether it changes the view.
struct WareKeyCase
{
    int key;
    const char *line;
    bool changesView;
};

// The fixture already derives from ::testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class U3DWareKeyTest : public U3DWareFilterTest, public ::testing::WithParamInterface<WareKeyCase>
{
};

TEST_P(U3DWareKeyTest, KeyWritesItsLineAndActs)
{
    // A view or fit needs something with a size to act on. The odd rotation and the scale of 7
    // below make sure that a key which acts leaves a visibly different transform.
    addCube();
    track().rot = core::Quaternion<float>::fromAxisAngle(0.3f, core::Point3f(0, 0, 1));
    track().sca = 7.0f;
    const core::Similarityf before = track();
    filter.onButtonPress(GetParam().key);
    EXPECT_EQ(capture.count(GetParam().line), 1);
    EXPECT_EQ(track() != before, GetParam().changesView);
}

// Keys 30 and 31 write the lines of keys 1 and 2. Keys 9 to 12 and the menu key write their line
// and leave the view alone.
INSTANTIATE_TEST_SUITE_P(
    Keys, U3DWareKeyTest,
    ::testing::Values(WareKeyCase{1, "V3DK_MENU", false}, WareKeyCase{30, "V3DK_MENU", false},
                      WareKeyCase{2, "V3DK_FIT", true}, WareKeyCase{31, "V3DK_FIT", true},
                      WareKeyCase{3, "V3DK_TOP", true}, WareKeyCase{4, "V3DK_LEFT", true},
                      WareKeyCase{5, "V3DK_RIGHT", true}, WareKeyCase{6, "V3DK_FRONT", true},
                      WareKeyCase{7, "V3DK_BOTTOM", true}, WareKeyCase{8, "V3DK_BACK", true},
                      WareKeyCase{9, "V3DK_ROLL_CW", false}, WareKeyCase{10, "V3DK_ROLL_CCW", false},
                      WareKeyCase{11, "V3DK_ISO1", false}, WareKeyCase{12, "V3DK_ISO2", false}),
    [](const ::testing::TestParamInfo<WareKeyCase> &info) { return "Key" + std::to_string(info.param.key); });

TEST_F(U3DWareFilterTest, AliasesBehaveAsTheirKeys)
{
    addCube();
    track().sca = 7.0f;
    filter.onButtonPress(31);
    const core::Similarityf viaAlias = track();
    // The scale is spoiled again so that key 2 has to do the fit itself. Without this the
    // comparison would pass even if the key did nothing.
    track().sca = 7.0f;
    filter.onButtonPress(2);
    EXPECT_EQ(track(), viaAlias);
    // Neither 13 nor 0 is in the key table, and both must leave the transform as it was.
    filter.onButtonPress(13);
    filter.onButtonPress(0);
    EXPECT_EQ(track(), viaAlias);
}

TEST_F(U3DWareFilterTest, ButtonTableMapsDeviceButtonsToKeys)
{
    addCube();
    EXPECT_EQ(filter.buttonKey(0), core::V3DK_MENU);
    EXPECT_EQ(filter.buttonKey(1), core::V3DK_FIT);
    // A button without an entry maps to no key.
    EXPECT_EQ(filter.buttonKey(40), core::V3DK_NONE);
    // Button 1 now gives the top view instead of the fit, so the log line further down shows that
    // presses go through the table and not through fixed numbers.
    filter.setButtonKey(1, core::V3DK_TOP);
    filter.setButtonKey(0, core::V3DK_NONE);
    EXPECT_EQ(filter.buttonKey(0), core::V3DK_NONE);

    EXPECT_TRUE(filter.handleEvent(wareButton(1, false)));  // a release acts on nothing
    // The transform is still the default one, although a press of this button would have rotated
    // it.
    EXPECT_EQ(track(), core::Similarityf());
    EXPECT_TRUE(capture.contains("Sb Button Release Event. buttonNumber: 1 "));
    EXPECT_TRUE(filter.handleEvent(wareButton(1, true)));
    EXPECT_TRUE(capture.contains("Sb Button Press Event. buttonNumber: 1 "));
    EXPECT_EQ(capture.count("V3DK_TOP"), 1);
    filter.handleEvent(wareButton(0, true));
    // A button mapped to no key must not fall back to its default, the menu.
    EXPECT_EQ(capture.count("V3DK_MENU"), 0);

    U3DRawEvent device;
    device.type = U3DRawEvent::Device;
    EXPECT_TRUE(filter.handleEvent(device));
    EXPECT_TRUE(capture.contains("SI_DEVICE_CHANGE_EVENT"));
}

// View, axis, angle in degrees.
struct WareViewCase
{
    const char *name;
    // A pointer to member, so one loop can call each view on the same filter.
    void (U3DWareFilter::*view)();
    core::Point3f axis;
    float degrees;
};

const WareViewCase kWareViews[] = {{"Top", &U3DWareFilter::viewTop, {1, 0, 0}, 90},
                                   {"Bottom", &U3DWareFilter::viewBottom, {1, 0, 0}, -90},
                                   {"Left", &U3DWareFilter::viewLeft, {0, 1, 0}, 90},
                                   {"Right", &U3DWareFilter::viewRight, {0, 1, 0}, -90},
                                   {"Back", &U3DWareFilter::viewBack, {0, 1, 0}, 180}};

TEST_F(U3DWareFilterTest, StandardViewsRotateAndFitTheBoxDiagonalToThreeUnits)
{
    addCube();
    // Taken once before the loop, as the box describes the scene and the views change only the
    // trackball.
    const core::Box3<float> box = viewer.getManipulatorBox();
    for (const WareViewCase &c : kWareViews) {
        // Scale and translation are spoiled before each view, so a view that forgot to set one of
        // them could not pass on the values left by the previous view.
        track().sca = 9.0f;
        track().tra = core::Point3f(5, 5, 5);
        const int renders = viewer.renders;
        (filter.*c.view)();
        const auto expected = core::Quaternion<float>::fromAxisAngle(float(c.degrees * M_PI / 180.0), c.axis);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(track().rot[i], expected[i], 1e-6f) << c.name;
        // The scale is 3 divided by the diagonal, so a diagonal of 6 would give 0.5. The
        // translation is the negated centre, which brings the middle of the box to the origin.
        EXPECT_NEAR(track().sca * box.diag(), 3.0f, 1e-5f) << c.name;
        EXPECT_EQ(track().tra, -box.center()) << c.name;
        EXPECT_GT(viewer.renders, renders) << c.name;
    }
}

// An empty scene has a null box, a single point a box of diagonal 0: the views keep unit scale.
TEST_F(U3DWareFilterTest, StandardViewsOnEmptyOrDegenerateScenesStayFinite)
{
    // The first pass uses the empty scene, the second a box whose corners coincide. Dividing 3 by
    // that diagonal of 0 would make the scale infinite.
    for (int degenerate = 0; degenerate < 2; ++degenerate) {
        if (degenerate)
            viewer.getDocument()->setManipulatorNode(core::Box3<float>(core::Point3f(1, 2, 3), core::Point3f(1, 2, 3)));
        for (const WareViewCase &c : kWareViews) {
            track().sca = 9.0f;
            (filter.*c.view)();
            EXPECT_TRUE(track().isFinite()) << c.name << " degenerate=" << degenerate;
            EXPECT_FLOAT_EQ(track().sca, 1.0f) << c.name << " degenerate=" << degenerate;
        }
    }
}

TEST_F(U3DWareFilterTest, ConnectionRoutesABatchToTheActiveViewerWithOneRepaint)
{
    ASSERT_TRUE(filter.isOpen());
    EXPECT_EQ(U3DWareConnection::instance().active(), &filter);
    const int renders = viewer.renders;
    feed->push({wareMotion(0, 0, 100, 0, 0, 0), wareMotion(0, 0, 100, 0, 0, 0), wareMotion(0, 0, 100, 0, 0, 0)});
    // Waits for the repaint as well as the empty queue, because the last event leaves the queue
    // before the view is drawn.
    ASSERT_TRUE(wareWaitFor([&] { return feed->queue.empty() && viewer.renders > renders; }));
    // Three motions arrive on one wake-up and are drawn together, so the render count rises by one
    // and not by three.
    EXPECT_EQ(viewer.renders, renders + 1);
    EXPECT_EQ(capture.count("SI_MOTION_EVENT"), 3);
}

TEST_F(U3DWareFilterTest, AnEventForNoViewerIsIgnoredWithALogLine)
{
    U3DWareConnection::instance().setActive(nullptr);
    const int renders = viewer.renders;
    feed->push({wareMotion(0, 0, 100, 0, 0, 0)});
    // Only the queue can be waited for, since no repaint is expected. The event must still be
    // taken from the source, or it would stay there and reach the next active viewer.
    ASSERT_TRUE(wareWaitFor([&] { return feed->queue.empty(); }));
    EXPECT_TRUE(capture.contains("U3DWareFilter: a 3D-mouse event for no viewer, ignored"));
    EXPECT_EQ(capture.count("SI_MOTION_EVENT"), 0);
    EXPECT_EQ(viewer.renders, renders);
}

TEST_F(U3DWareFilterTest, TheLastFilterClosesTheSharedConnection)
{
    {
        // Lives only in this block, so its destructor runs while the fixture's filter is still
        // open.
        U3DWareFilter second;
        second.setViewer(&viewer);
        ASSERT_TRUE(second.open());
        U3DWareConnection::instance().setActive(&second);
    }
    // The destroyed filter must not remain the active one. The active slot becomes empty and does
    // not pass to the filter still open, while the source stays open for that filter.
    EXPECT_EQ(U3DWareConnection::instance().active(), nullptr);
    EXPECT_TRUE(U3DWareConnection::instance().isConnected());
    EXPECT_EQ(feed->closes, 0);
}

// Without a daemon the filter stays closed and says why, as when the device's library is missing.
TEST(U3DWareDaemon, NoDaemonLeavesTheFilterClosed)
{
    QTemporaryDir dir;
    // qgetenv returns a null array for an unset variable and an empty one for an empty value.
    // Keeping the difference lets the end of the test restore the environment exactly.
    const QByteArray old = qgetenv("SPNAV_SOCKET");
    // Nothing ever creates this file, so connecting fails even on a machine with a real daemon
    // running.
    qputenv("SPNAV_SOCKET", dir.filePath("no-daemon.sock").toUtf8());
    zytest::MessageCapture capture;
    StubViewer viewer;
    U3DWareFilter filter;
    filter.setViewer(&viewer);
    EXPECT_FALSE(filter.open());
    EXPECT_FALSE(filter.isOpen());
    EXPECT_FALSE(U3DWareConnection::instance().isConnected());
    EXPECT_TRUE(capture.contains("Error: Could not load SiAppDll dll files"));
    EXPECT_TRUE(capture.contains("Error: SiOpen Failure!"));
    if (old.isNull())
        qunsetenv("SPNAV_SOCKET");
    else
        qputenv("SPNAV_SOCKET", old);
}

// A stand-in daemon on a socket of a temporary folder: it reads the client's protocol request and
// does not answer, so the client speaks protocol 0 and sends its sensitivity (4 bytes, dropped);
// then one motion and one button press go out as 8 x int32 packets, and the daemon hangs up.
TEST(U3DWareDaemon, AFakeDaemonsEventsReachTheViewer)
{
    QTemporaryDir dir;
    const QByteArray path = dir.filePath("spnav.sock").toUtf8();
    const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(server, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must be strictly shorter than the field, so that the zeroed address keeps its
    // terminating zero.
    ASSERT_LT(size_t(path.size()), sizeof address.sun_path);
    std::copy(path.begin(), path.end(), address.sun_path);
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    // Listening starts before the client connects, so the connection is accepted into the backlog
    // even if the daemon thread has not reached accept yet.
    ASSERT_EQ(::listen(server, 1), 0);

    int32_t request = 0;
    // Atomic because both threads use it while running. The request needs no such care, since the
    // test reads it only after the join.
    std::atomic<bool> hangUp{false};
    std::thread daemon([&] {
        const int client = ::accept(server, nullptr, nullptr);
        if (client < 0)
            return;
        // Each read gives up after ten seconds, so a client that sends less than expected cannot
        // hold the thread for good.
        timeval wait{10, 0};
        ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        ::recv(client, &request, sizeof request, MSG_WAITALL);
        int32_t sensitivity = 0;
        ::recv(client, &sensitivity, sizeof sensitivity, MSG_WAITALL);
        // The first number tells the kind: 0 is a motion with six axes and the period at the end,
        // 1 is a press followed by the button number.
        const int32_t packets[2][8] = {{0, 10, 20, 350, 0, 0, 0, 8}, {1, 1, 0, 0, 0, 0, 0, 0}};
        ::send(client, packets, sizeof packets, MSG_NOSIGNAL);
        // The socket stays open until the test has seen both events, because an early hang-up
        // would mix the disconnection into those checks.
        while (!hangUp)
            std::this_thread::yield();
        ::close(client);
    });

    const QByteArray old = qgetenv("SPNAV_SOCKET");
    qputenv("SPNAV_SOCKET", path);
    zytest::MessageCapture capture;
    {
        StubViewer viewer;
        viewer.getTrackball().setActionMask(15);
        viewer.getTrackball().setDefaultMapping();
        U3DWareFilter filter;
        filter.setViewer(&viewer);
        // Kept in a variable and checked with EXPECT, because a failing ASSERT would return with
        // the thread still joinable, and destroying such a thread ends the program.
        const bool opened = filter.open();
        EXPECT_TRUE(opened);
        if (opened) {
            EXPECT_TRUE(wareWaitFor([&] { return capture.contains("Sb Button Press Event. buttonNumber: 1 "); }));
            EXPECT_EQ(capture.count("SI_MOTION_EVENT"), 1);
            EXPECT_LT(viewer.getTrackball().track.sca, 1.0f);  // tz 350 zoomed
            hangUp = true;
            EXPECT_TRUE(wareWaitFor([&] { return !U3DWareConnection::instance().isConnected(); }));
            EXPECT_TRUE(capture.contains("U3DWareFilter: the 3D-mouse daemon has gone"));
        }
        // Set again outside the branch, so the daemon leaves its loop even when opening failed.
        hangUp = true;
    }
    ::shutdown(server, SHUT_RDWR);
    // The shutdown above wakes a thread still waiting in accept when no client came. Without it
    // this join could wait for ever.
    daemon.join();
    ::close(server);
    EXPECT_EQ(uint32_t(request), 0x7faa5501u);
    if (old.isNull())
        qunsetenv("SPNAV_SOCKET");
    else
        qputenv("SPNAV_SOCKET", old);
}

} // namespace
