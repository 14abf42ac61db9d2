/*
 * Checks what a power keeper asks of login1 and the screen saver service by running it against two
 * fakes on a private dbus-daemon. The fixture starts the daemon and reads its address, and each
 * test opens named connections there. The fakes write each call down as one string joined with
 * "|", which the tests compare with the expected text. Calls and replies travel through the Qt
 * event loop, so the tests must keep it turning while they wait.
 */
#include "PowerKeeper.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace ZyCNCApp;

namespace {

// The class info sets the D-Bus interface name under which ExportAllSlots publishes the slot;
// callers address login1 by that name.
class FakeLogin1 : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    QStringList calls;
public slots:
    QDBusUnixFileDescriptor Inhibit(const QString &what, const QString &who, const QString &why, const QString &mode)
    {
        calls << QStringList{what, who, why, mode}.join('|');
        int fds[2];
        if (::pipe(fds) != 0)
            return QDBusUnixFileDescriptor();
        // QDBusUnixFileDescriptor duplicates the descriptor it is given, so both pipe ends can be
        // closed here while the returned lock stays open.
        QDBusUnixFileDescriptor lock(fds[1]);
        ::close(fds[0]);
        ::close(fds[1]);
        return lock;
    }
};

class FakeScreenSaver : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    QStringList calls;
public slots:
    uint Inhibit(const QString &application, const QString &reason)
    {
        calls << "Inhibit|" + application + "|" + reason;
        // An arbitrary but recognisable cookie: the test later expects "UnInhibit|42", which shows
        // that the keeper returns the value it was given.
        return 42;
    }
    void UnInhibit(uint cookie) { calls << "UnInhibit|" + QString::number(cookie); }
};

// A session bus of the test's own, ended with the test.
class PrivateBus : public ::testing::Test
{
protected:
    void SetUp() override
    {
        daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        ASSERT_TRUE(daemon.waitForStarted(5000)) << "dbus-daemon is not installed";
        // Waits at most 100 times 100 ms, about ten seconds, for the address line that
        // --print-address=1 sends to standard output.
        for (int i = 0; i < 100 && !daemon.canReadLine(); ++i)
            daemon.waitForReadyRead(100);
        address = QString::fromLatin1(daemon.readLine()).trimmed();
        ASSERT_FALSE(address.isEmpty());
        // The application name is process-wide, so it is kept for TearDown; the expected calls
        // carry "ZyCNC" as the caller.
        previousName = QCoreApplication::applicationName();
        QCoreApplication::setApplicationName("ZyCNC");
    }
    void TearDown() override
    {
        QCoreApplication::setApplicationName(previousName);
        for (const QString &name : names)
            QDBusConnection::disconnectFromBus(name);
        daemon.kill();
        daemon.waitForFinished(5000);
    }
    QDBusConnection connect(const QString &name)
    {
        // Qt keeps connections by name for the whole process; the list lets TearDown drop each
        // one.
        names << name;
        return QDBusConnection::connectToBus(address, name);
    }

    QProcess daemon;
    QString address;
    QString previousName;
    QStringList names;
};

} // namespace

TEST_F(PrivateBus, AsksLogindForASleepAndIdleBlockAndTheScreenSaverForAnInhibit)
{
    QDBusConnection service = connect("pk-service");
    ASSERT_TRUE(service.isConnected());
    FakeLogin1 login1;
    FakeScreenSaver screenSaver;
    // Objects are registered before their service names, so whoever sees a name can already call
    // it.
    ASSERT_TRUE(service.registerObject("/org/freedesktop/login1", &login1, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService("org.freedesktop.login1"));
    ASSERT_TRUE(service.registerObject("/org/freedesktop/ScreenSaver", &screenSaver, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService("org.freedesktop.ScreenSaver"));

    QDBusConnection client = connect("pk-client");
    {
        // One private bus serves as both connections the keeper takes.
        PowerKeeper keeper(client, client);
        QSignalSpy settled(&keeper, &PowerKeeper::settled);
        ASSERT_TRUE(settled.wait(5000));
        EXPECT_EQ(login1.calls, QStringList{"sleep:idle|ZyCNC|A machine job may be running|block"});
        EXPECT_EQ(screenSaver.calls, QStringList{"Inhibit|ZyCNC|A machine job may be running"});
        EXPECT_TRUE(keeper.holdsSleepInhibitor());
        EXPECT_TRUE(keeper.holdsScreenSaverCookie());
    }
    // The cookie goes back with the keeper.
    for (int i = 0; i < 100 && screenSaver.calls.size() < 2; ++i)
        QTest::qWait(50);
    ASSERT_EQ(screenSaver.calls.size(), 2);
    EXPECT_EQ(screenSaver.calls.last(), QString("UnInhibit|42"));
}

TEST_F(PrivateBus, ABusWithoutTheServicesIsAskedNothing)
{
    QDBusConnection client = connect("pk-empty");
    ASSERT_TRUE(client.isConnected());
    PowerKeeper keeper(client, client);
    // Read straight after construction, with no event loop turn between, so a call just started
    // would still count as pending.
    EXPECT_EQ(keeper.pendingCalls(), 0);
    EXPECT_FALSE(keeper.holdsSleepInhibitor());
    EXPECT_FALSE(keeper.holdsScreenSaverCookie());
}

TEST(PowerKeeperWithoutBus, DoesNothing)
{
    QDBusConnection none = QDBusConnection::connectToBus("unix:path=/nonexistent/zy-bus-socket", "pk-none");
    ASSERT_FALSE(none.isConnected());
    {
        PowerKeeper keeper(none, none);
        EXPECT_EQ(keeper.pendingCalls(), 0);
        EXPECT_FALSE(keeper.holdsSleepInhibitor());
        EXPECT_FALSE(keeper.holdsScreenSaverCookie());
    }
    QDBusConnection::disconnectFromBus("pk-none");
}

#include "PowerKeeperTest.moc"
