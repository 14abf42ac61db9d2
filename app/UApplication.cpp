/*
 * Wraps Qt's event delivery in a catch-all, so that an exception ends the handling of one event
 * and does not unwind through the event loop.
 */
#include "UApplication.h"

#include "RunLog.h"

#include <exception>

UApplication::UApplication(int &argc, char **argv) : QApplication(argc, argv) {}

UApplication::~UApplication() { ZyCNCApp::closeSessionLog(); }

bool UApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        qDebug("ZyCNC Exception thrown:%s", e.what());
    } catch (...) {
        qDebug("ZyCNC Exception thrown:");
    }
    return false;
}
