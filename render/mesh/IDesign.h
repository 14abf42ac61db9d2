#pragma once
#include "foundation/IPara.h"
#include "foundation/RenderExport.h"
#include <QEvent>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>

namespace core {

// A progress report: parameters "Pos" (percent; -3 cleared, -2 finished) and "Text".
class ZY_RENDER_EXPORT QUserEvent : public QEvent, public IPara
{
public:
    static QEvent::Type progressType();
    QUserEvent();
};

// The process-wide progress reporter. Reports are posted as events, so any thread may report.
class ZY_RENDER_EXPORT IDesign
{
public:
    static IDesign *instance();

    void setReceiver(QObject *receiver);
    QObject *receiver() const;
    void setEnabled(bool enabled);
    bool isEnabled() const;

    void pos(int percent, const QString &text);
    // With true, reports -3 first; always ends with -2.
    void clear(bool reset);

private:
    IDesign() = default;
    void post(int percent, const QString &text);

    mutable QMutex m_mutex;
    QPointer<QObject> m_receiver;
    bool m_enabled = true;
    int m_last = -1;
};

} // namespace core
