// The settings lock as a freshly started program sees it. Arguments: the INI store folder and the
// lock clock's time in ms. Prints "failures=<n> wait=<ms>".
#include "foundation/UApplication.h"
#include "settings/ZyAccessCodes.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    RegFilter::setStoreFolder(QString::fromLocal8Bit(argv[1]));
    const qint64 now = QByteArray(argv[2]).toLongLong();
    ZyCNC::access::setClock([now] { return now; });
    std::printf("failures=%d wait=%lld\n", ZyCNC::access::failuresInARow(),
                static_cast<long long>(ZyCNC::access::remainingDelayMs()));
    return 0;
}
