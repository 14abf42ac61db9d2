// Bk_TESTER: the service technician's program.
//   Bk_TESTER                      the service dialog
//   Bk_TESTER --set-access-code    (at installation) reads the four-digit service code from standard
//                                  input and stores its salted hash in tester.ini of the INI store
#include "dialog/TesterDialog.h"
#include "session/AccessCode.h"

#include "OperatorFolder.h"
#include "foundation/UApplication.h"
#include "ZySim/SimUsbBackend.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

#include <clocale>
#include <cstdio>
#include <cstring>

namespace {

int setAccessCode(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream in(stdin);
    const QString code = in.readLine().trimmed();
    if (!tester::isValidAccessCode(code)) {
        std::fprintf(stderr, "The service access code must be four digits; nothing was stored.\n");
        return 2;
    }
    const QString file = tester::accessCodeFile(RegFilter::storeFolder());
    if (!tester::storeAccessCodeHash(file, tester::hashAccessCode(code))) {
        std::fprintf(stderr, "Could not write %s\n", qPrintable(QDir::toNativeSeparators(file)));
        return 1;
    }
    std::printf("Service access code hash stored in %s\n", qPrintable(QDir::toNativeSeparators(file)));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--set-access-code") == 0)
        return setAccessCode(argc, argv);
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    // Installed, the probe results, parameter file, planner traces and the driver's logs and
    // prepared programs go to the operator's data folder, as the suite's do.
    const QString programFolder = ZyCNCApp::chooseOperatorProgramFolder();
    // Without a machine (ZYCNC_SIMULATOR) it drives the simulated controllers ZyCNC would plug.
    ZySim::installSimulatedBackendFromEnvironment();
    tester::TesterSession session(QDir(programFolder).filePath(QStringLiteral("ProbeResult.txt")));
    session.setDataFolder(tester::testerDataFolder(programFolder));
    tester::TesterDialog dialog(&session);
    dialog.show();
    app.exec();
    dialog.shutdown();
    return 0;
}
