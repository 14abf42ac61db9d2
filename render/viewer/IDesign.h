#pragma once
#include "foundation/RenderExport.h"
#include <QMetaObject>
#include <mutex>
#include <QObject>
#include <QString>
#include <atomic>

namespace core {

// The process-wide progress reporter. Each report becomes a QUserEvent (handler id -1, code -2,
// "Pos" and "Text") posted to the registered receiver, so any thread may report.
class ZY_RENDER_EXPORT IDesign
{
public:
    static IDesign *instance();
    IDesign &operator=(const IDesign &other);

    // Null unregisters. The receiver is not owned; its end unregisters it.
    void registerObject(QObject *receiver);
    void enable(bool enabled);
    bool isEnable() const;

    // Percent done (0..100); -2 ends the operation, -3 changes only the text.
    void pos(int position, const QString &text);
    void setText(const QString &text);
    // With true, reports -3 with an empty text first; always ends with -2.
    void clear(bool clearText);

private:
    IDesign() = default;
    ~IDesign();
    IDesign(const IDesign &) = delete;
    void dropReceiver(QObject *receiver);

    // Held over every post, and by the receiver's end while it unregisters it, so no post starts
    // on an object being destroyed. A std::mutex, so the thread checker sees its contended path.
    mutable std::mutex m_lock;
    std::atomic<QObject *> m_receiver{nullptr};
    QMetaObject::Connection m_watch;
    std::atomic<bool> m_enabled{true};
};

} // namespace core
