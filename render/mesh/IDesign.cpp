/*
 * Funnels progress reports into one private method, which drops the unwanted ones under the mutex
 * and posts the others as events to the receiver. Without a receiver, reports are lost rather than
 * queued.
 */
#include "mesh/IDesign.h"
#include <QCoreApplication>

namespace core {

QEvent::Type QUserEvent::progressType()
{
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

QUserEvent::QUserEvent() : QEvent(progressType()) {}

IDesign *IDesign::instance()
{
    static IDesign design;
    return &design;
}

void IDesign::setReceiver(QObject *receiver)
{
    QMutexLocker lock(&m_mutex);
    m_receiver = receiver;
}

QObject *IDesign::receiver() const
{
    QMutexLocker lock(&m_mutex);
    return m_receiver.data();
}

void IDesign::setEnabled(bool enabled)
{
    QMutexLocker lock(&m_mutex);
    m_enabled = enabled;
}

bool IDesign::isEnabled() const
{
    QMutexLocker lock(&m_mutex);
    return m_enabled;
}

void IDesign::pos(int percent, const QString &text)
{
    post(percent, text);
}

void IDesign::clear(bool reset)
{
    if (reset)
        post(-3, QString());
    post(-2, QString());
}

void IDesign::post(int percent, const QString &text)
{
    QMutexLocker lock(&m_mutex);
    if (!m_receiver)
        return;
    // Disabling silences ordinary percentages only; the -3 and -2 markers still go out.
    if (!m_enabled && percent != -3 && percent != -2)
        return;
    // Repeats are dropped only above zero: 40, 40 posts once, while 0, 0 posts twice.
    if (percent > 0 && percent == m_last)
        return;
    m_last = percent;
    auto *event = new QUserEvent;
    event->addPara("Pos", percent);
    event->addPara("Text", text);
    // The event queue takes ownership, so the event must come from new.
    QCoreApplication::postEvent(m_receiver.data(), event);
}

} // namespace core
