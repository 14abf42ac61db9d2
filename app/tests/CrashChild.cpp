// Installs the product's crash handler and run log in the folder given, then fails as asked:
// segv, abort, fpe or fatal (a qFatal through the run log).
#include "CrashDump.h"
#include "RunLog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>

#include <csignal>
#include <cstdio>
#include <cstring>

namespace {
volatile int g_zero = 0;
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!ZyCNCApp::installCrashHandler(folder.filePath("dmp")))
        return 3;
    const char *mode = argv[2];
    if (std::strcmp(mode, "segv") == 0) {
        volatile int *nowhere = nullptr;
        *nowhere = 1;
    } else if (std::strcmp(mode, "abort") == 0) {
        std::abort();
    } else if (std::strcmp(mode, "fpe") == 0) {
        std::raise(SIGFPE);
    } else if (std::strcmp(mode, "fatal") == 0) {
        folder.mkpath("Temp");
        if (!ZyCNCApp::openSessionLog(ZyCNCApp::sessionLogPath(folder.filePath("Temp"), QDateTime::currentDateTime())))
            return 4;
        qFatal("the end %d", 42);
    }
    return g_zero;
}
