/*
 * Asks two desktop services over D-Bus not to let the machine sleep or blank. The constructor
 * sends the requests through request() without waiting for their answers; watch() counts each call
 * and stores what it brings back, a descriptor or a cookie. settled() is emitted when the last
 * open call is answered, granted or refused. It therefore needs a running event loop, and the
 * destructor gives back what was obtained.
 */
#include "PowerKeeper.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDebug>

namespace ZyCNCApp {

namespace {
const QString kLogin1Service = QStringLiteral("org.freedesktop.login1");
const QString kLogin1Path = QStringLiteral("/org/freedesktop/login1");
const QString kLogin1Interface = QStringLiteral("org.freedesktop.login1.Manager");
const QString kScreenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kScreenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kScreenSaverInterface = QStringLiteral("org.freedesktop.ScreenSaver");

QString appName()
{
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? QStringLiteral("ZyCNC") : name;
}
const char kReason[] = "A machine job may be running";

// A bus that is there and has the service on it; asking never starts a service.
bool serves(const QDBusConnection &bus, const QString &service)
{
    // interface() is null on a bus that isn't connected, so it must be checked before the query.
    if (!bus.isConnected() || !bus.interface())
        return false;
    // This query does wait for the bus. An error counts as the service being absent.
    const QDBusReply<bool> reply = bus.interface()->isServiceRegistered(service);
    return reply.isValid() && reply.value();
}
} // namespace

PowerKeeper::PowerKeeper(QObject *parent)
    : PowerKeeper(QDBusConnection::systemBus(), QDBusConnection::sessionBus(), parent)
{
}

PowerKeeper::PowerKeeper(const QDBusConnection &systemBus, const QDBusConnection &sessionBus, QObject *parent)
    : QObject(parent), m_system(systemBus), m_session(sessionBus)
{
    request();
}

PowerKeeper::~PowerKeeper()
{
    // 0 stands for no cookie: none was asked for, or none was granted.
    if (m_cookie != 0 && m_session.isConnected()) {
        QDBusMessage m = QDBusMessage::createMethodCall(kScreenSaverService, kScreenSaverPath,
                                                        kScreenSaverInterface, QStringLiteral("UnInhibit"));
        // The cookie must stay a uint, since its C++ type decides the D-Bus type of the argument.
        m << m_cookie;
        m_session.send(m);
    }
    // The sleep inhibitor ends when its descriptor closes, with m_sleepLock.
}

void PowerKeeper::request()
{
    // The two requests are independent; either may be skipped or refused while the other holds.
    if (serves(m_system, kLogin1Service)) {
        QDBusMessage m = QDBusMessage::createMethodCall(kLogin1Service, kLogin1Path, kLogin1Interface,
                                                        QStringLiteral("Inhibit"));
        // The arguments go by position: what to inhibit, who asks, why, and the mode. "block"
        // forbids sleep outright, where "delay" would only postpone it.
        m << QStringLiteral("sleep:idle") << appName() << QString::fromLatin1(kReason) << QStringLiteral("block");
        // As a child of this object, the watcher goes with it, and no late answer reaches a
        // destroyed keeper.
        watch(new QDBusPendingCallWatcher(m_system.asyncCall(m), this), true);
    }
    if (serves(m_session, kScreenSaverService)) {
        QDBusMessage m = QDBusMessage::createMethodCall(kScreenSaverService, kScreenSaverPath,
                                                        kScreenSaverInterface, QStringLiteral("Inhibit"));
        m << appName() << QString::fromLatin1(kReason);
        watch(new QDBusPendingCallWatcher(m_session.asyncCall(m), this), false);
    }
}

void PowerKeeper::watch(QDBusPendingCallWatcher *watcher, bool sleep)
{
    // Counted on sending. Answers are delivered by the event loop after request() has returned, so
    // with both calls out the count reaches 2 and settled() comes once. With neither service
    // present it isn't emitted at all.
    ++m_pending;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, sleep](QDBusPendingCallWatcher *w) {
        if (sleep) {
            // Keeping the descriptor open is what holds the inhibitor, so it must be stored and
            // not just checked.
            const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
            if (reply.isValid())
                m_sleepLock = reply.value();
            else
                qWarning("keep-awake: the sleep inhibitor was refused: %s", qPrintable(reply.error().message()));
        } else {
            const QDBusPendingReply<uint> reply = *w;
            if (reply.isValid())
                m_cookie = reply.value();
            else
                qWarning("keep-awake: the screen saver inhibit was refused: %s", qPrintable(reply.error().message()));
        }
        // The watcher is still emitting its signal here, so it can't be deleted directly.
        w->deleteLater();
        if (--m_pending == 0)
            emit settled();
    });
}

} // namespace ZyCNCApp
