/*
 * Routes the process-wide Qt message handler into the innermost live capture. Each constructor
 * saves the current capture and handler and each destructor puts them back, so nested captures
 * must be destroyed in reverse order of construction. One global mutex guards that chain; each
 * capture's own mutex guards its list, and the query methods work on a copy of it.
 */
#include "zytest/MessageCapture.h"
#include <QMutexLocker>
#include <atomic>

namespace zytest {

namespace {
std::atomic<MessageCapture *> g_current{nullptr};
QMutex g_installMutex;
} // namespace

MessageCapture::MessageCapture(bool passThrough) : m_passThrough(passThrough)
{
    QMutexLocker lock(&g_installMutex);
    m_previousCapture = g_current.load();
    g_current = this;
    m_previousHandler = qInstallMessageHandler(&MessageCapture::handler);
}

MessageCapture::~MessageCapture()
{
    QMutexLocker lock(&g_installMutex);
    qInstallMessageHandler(m_previousHandler);
    g_current = m_previousCapture;
}

void MessageCapture::handler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    // The destructor needs this lock too, so self cannot go away while its message is being
    // stored.
    QMutexLocker lock(&g_installMutex);
    MessageCapture *self = g_current.load();
    if (!self)
        return;
    {
        QMutexLocker own(&self->m_mutex);
        self->m_messages.push_back({type, text, QByteArray(context.category ? context.category : "")});
    }
    if (self->m_passThrough && self->m_previousHandler)
        self->m_previousHandler(type, context, text);
}

QVector<MessageCapture::Message> MessageCapture::messages() const
{
    QMutexLocker lock(&m_mutex);
    return m_messages;
}

QStringList MessageCapture::lines() const
{
    QStringList out;
    for (const Message &m : messages())
        out << m.text;
    return out;
}

QStringList MessageCapture::lines(QtMsgType type) const
{
    QStringList out;
    for (const Message &m : messages())
        if (m.type == type)
            out << m.text;
    return out;
}

int MessageCapture::count(const QString &text) const
{
    // Whole texts are compared, case-sensitively: after "ab" and "abc", count("ab") is 1 while
    // contains("ab") matches both.
    return lines().count(text);
}

bool MessageCapture::contains(const QString &fragment) const
{
    for (const QString &line : lines())
        if (line.contains(fragment))
            return true;
    return false;
}

void MessageCapture::clear()
{
    QMutexLocker lock(&m_mutex);
    m_messages.clear();
}

} // namespace zytest
