/*
 * Turns progress calls into events posted to one registered QObject. setText and clear go through
 * pos with negative codes, and pos filters reports before posting. The mutex orders posting,
 * registration and the receiver's end, while the atomics allow early exits without it.
 */
#include "viewer/IDesign.h"
#include "viewer/EventQueue.h"
#include <QCoreApplication>

namespace core {

namespace {
// Shared by all callers of all threads; 0 at start.
std::atomic<int> gLastPos{0};
} // namespace

IDesign *IDesign::instance()
{
    static IDesign design;
    return &design;
}

IDesign::~IDesign()
{
    // A receiver that outlives the reporter would otherwise call the lambda with a dangling this.
    QObject::disconnect(m_watch);
}

IDesign &IDesign::operator=(const IDesign &other)
{
    if (this != &other) {
        registerObject(other.m_receiver.load());
        enable(other.isEnable());
    }
    return *this;
}

void IDesign::registerObject(QObject *receiver)
{
    std::lock_guard<std::mutex> lock(m_lock);
    QObject::disconnect(m_watch);
    m_watch = {};
    m_receiver.store(receiver);
    if (receiver)
        m_watch = QObject::connect(receiver, &QObject::destroyed, [this, receiver] { dropReceiver(receiver); });
}

void IDesign::dropReceiver(QObject *receiver)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // A replaced receiver may end while its successor is registering; the comparison keeps it from
    // clearing the successor.
    if (m_receiver.load() == receiver)
        m_receiver.store(nullptr);
}

void IDesign::enable(bool enabled)
{
    m_enabled.store(enabled);
}

bool IDesign::isEnable() const
{
    return m_enabled.load();
}

void IDesign::setText(const QString &text)
{
    pos(-3, text);
}

void IDesign::clear(bool clearText)
{
    if (clearText)
        pos(-3, QString());
    pos(-2, QString());
}

void IDesign::pos(int position, const QString &text)
{
    // Cheap when nobody listens: no lock without a receiver.
    if (!m_receiver.load(std::memory_order_acquire))
        return;
    if (!m_enabled.load() && position != -2 && position != -3)
        return;
    std::lock_guard<std::mutex> lock(m_lock);
    // Read again under the lock, as the receiver may have gone since the first check.
    QObject *receiver = m_receiver.load();
    if (!receiver)
        return;
    // A second 40 in a row is dropped even with a new text; 0 and the negative codes always pass.
    if (position > 0 && position == gLastPos.load())
        return;
    gLastPos.store(position);
    auto *event = new QUserEvent(-1, -2);
    event->addPara("Pos", position);
    event->addPara("Text", text);
    QCoreApplication::postEvent(receiver, event);
}

} // namespace core
