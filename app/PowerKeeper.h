#pragma once
// Keeps the system and the display awake while the program runs: a logind "sleep:idle" inhibitor
// on the system bus and a ScreenSaver inhibit on the session bus. Without a bus (or without the
// service) it does nothing. Both end with the object (the inhibitor's descriptor is closed, the
// cookie given back), and with the process at the latest.
#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>

class QDBusPendingCallWatcher;

namespace ZyCNCApp {

class PowerKeeper : public QObject
{
    Q_OBJECT
public:
    // The system and session buses of the process.
    explicit PowerKeeper(QObject *parent = nullptr);
    // Given buses (tests: a private bus for both).
    PowerKeeper(const QDBusConnection &systemBus, const QDBusConnection &sessionBus, QObject *parent = nullptr);
    ~PowerKeeper() override;

    // Whether the inhibitor and the screen-saver cookie have come back.
    bool holdsSleepInhibitor() const { return m_sleepLock.isValid(); }
    bool holdsScreenSaverCookie() const { return m_cookie != 0; }
    // Calls sent and not yet answered.
    int pendingCalls() const { return m_pending; }

signals:
    void settled();

private:
    void request();
    void watch(QDBusPendingCallWatcher *watcher, bool sleep);

    QDBusConnection m_system;
    QDBusConnection m_session;
    QDBusUnixFileDescriptor m_sleepLock;
    uint m_cookie = 0;
    int m_pending = 0;
};

} // namespace ZyCNCApp
