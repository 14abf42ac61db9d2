// ZySetAccessCodes: sets the two access codes of the settings lock at installation.
//   ZySetAccessCodes                  reads the first and the second code, one a line, from standard
//                                     input and stores their hashes in the INI store folder
//   ZySetAccessCodes --defaults FILE  writes them into FILE instead (the installation defaults)
// The codes are never echoed or logged.
#include "foundation/UApplication.h"
#include "settings/ZyAccessCodes.h"

#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <QTextStream>
#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QString file = ZyCNC::access::codesFile();
    if (argc == 3 && std::strcmp(argv[1], "--defaults") == 0) {
        file = QString::fromLocal8Bit(argv[2]);
    } else if (argc != 1) {
        std::fprintf(stderr, "usage: ZySetAccessCodes [--defaults FILE] < codes (two lines)\n");
        return 2;
    }
    QTextStream in(stdin);
    in.setCodec("UTF-8");
    const QString first = in.readLine();
    const QString second = in.readLine();
    if (!ZyCNC::access::isAcceptableCode(first) || !ZyCNC::access::isAcceptableCode(second)) {
        std::fprintf(stderr, "Each code must be 1 to %d characters without control characters; nothing was stored.\n",
                     ZyCNC::access::kMaxCodeLength);
        return 1;
    }
    if (!ZyCNC::access::storeCodes(file, first, second)) {
        std::fprintf(stderr, "Could not write %s; nothing was stored.\n", qPrintable(QDir::toNativeSeparators(file)));
        return 1;
    }
    std::printf("Settings access code hashes stored in %s\n", qPrintable(QDir::toNativeSeparators(file)));
    return 0;
}
