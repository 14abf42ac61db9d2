// The error routine of the ANN library. libann calls annError through its PLT, so this
// definition, exported by Zy3D.Config (which loads before libann), replaces the library's own,
// which ends the process on every abort-level error.
#include "appconfig/ConfigExport.h"
#include <ANN/ANNx.h>
#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <atomic>

namespace {

std::atomic<bool> g_boxShown{false};

void showBox(const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Zy3D"), text, QMessageBox::Ok);
    box.exec();
}

} // namespace

// Logs every error; the box of an abort-level error is shown once per process, and only on
// the GUI thread: the searches run in OpenMP loops, from which a widget must not be made.
ZY3D_CONFIG_EXPORT void annError(const char *msg, ANNerr level)
{
    const QString message = QString::fromUtf8(msg ? msg : "");
    if (level != ANNabort) {
        qDebug("ANN: WARNING: %s", message.toUtf8().constData());
        return;
    }
    const QString text = QStringLiteral("ANN: Error-Exit: ") + message;
    qDebug("%s", text.toUtf8().constData());
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app || g_boxShown.exchange(true))
        return;
    if (QThread::currentThread() == app->thread())
        showBox(text);
    else
        QMetaObject::invokeMethod(app, [text] { showBox(text); }, Qt::QueuedConnection);
}
