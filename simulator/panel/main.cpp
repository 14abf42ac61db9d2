// ZySimPanel: switches the door, the air pressure and the vacuum cleaner of a simulated machine of
// a running ZyCNC (started with ZYCNC_SIMULATOR), as an operator meets them on a real machine, and
// makes its controller fall silent while plugged, as a hung one.
//   ZySimPanel [--folder PROGRAM_FOLDER] [--machine N] door open|closed
//   ZySimPanel ... air ok|low | vacuum on|off | silent on|off | status
// It talks to the suite of its own program folder unless --folder names another.
#include <QtCore/QCommandLineParser>
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTextStream>
#include <QtNetwork/QLocalSocket>

#include "PanelSocket.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ZySimPanel"));
    QTextStream out(stdout);
    QTextStream err(stderr);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Opens and closes the door and switches the air pressure and the vacuum cleaner of a simulated "
        "machine of a running ZyCNC, or silences its controller.\nSwitches: door open|closed, air ok|low, "
        "vacuum on|off, silent on|off, status."));
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("folder"), QStringLiteral("Program folder of the running ZyCNC (default: this program's)."),
         QStringLiteral("folder"), QCoreApplication::applicationDirPath()},
        {QStringLiteral("machine"), QStringLiteral("Simulated machine number."), QStringLiteral("n"),
         QStringLiteral("1")},
        {QStringLiteral("timeout"), QStringLiteral("Milliseconds to wait for the suite."), QStringLiteral("ms"),
         QStringLiteral("5000")},
    });
    parser.addPositionalArgument(QStringLiteral("switch"), QStringLiteral("door, air, vacuum, silent or status"));
    parser.addPositionalArgument(QStringLiteral("state"), QStringLiteral("open|closed, ok|low, on|off, on|off"));
    parser.process(app);

    const QStringList words = parser.positionalArguments();
    bool machineOk = false, timeoutOk = false;
    const int machine = parser.value(QStringLiteral("machine")).toInt(&machineOk);
    const int timeoutMs = parser.value(QStringLiteral("timeout")).toInt(&timeoutOk);
    if (words.isEmpty() || words.size() > 2 || !machineOk || machine < 1 || !timeoutOk || timeoutMs <= 0) {
        err << parser.helpText();
        return 2;
    }
    const ZySim::PanelSocket where =
        ZySim::panelSocket(parser.value(QStringLiteral("folder")), qEnvironmentVariable("XDG_RUNTIME_DIR"), false);
    const QString folder = QDir::toNativeSeparators(where.folder);
    if (where.path.isEmpty()) {
        err << "No suite serves folder " << folder << ": " << where.problem << "\n";
        return 1;
    }
    QLocalSocket socket;
    socket.connectToServer(where.path);
    if (!socket.waitForConnected(timeoutMs)) {
        // Qt names a missing socket "Invalid name"; no socket, or one left by a suite that ended,
        // means that nothing serves the folder.
        const auto error = socket.error();
        if (error == QLocalSocket::ServerNotFoundError || error == QLocalSocket::ConnectionRefusedError)
            err << "No suite serves folder " << folder << " (its panel would be "
                << QDir::toNativeSeparators(where.path) << "): is ZyCNC running there with ZYCNC_SIMULATOR set?\n";
        else
            err << "The suite of folder " << folder << " does not answer at " << QDir::toNativeSeparators(where.path)
                << ": " << socket.errorString() << "\n";
        return 1;
    }
    socket.write(QByteArray::number(machine) + ' ' + words.join(QLatin1Char(' ')).toUtf8() + '\n');
    QByteArray answer;
    QElapsedTimer clock;
    clock.start();
    while (!answer.contains('\n') && answer.size() < 1024 && clock.elapsed() < timeoutMs) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(int(timeoutMs - clock.elapsed())))
            break;
        answer += socket.readAll();
    }
    const QString line = QString::fromUtf8(answer.left(answer.indexOf('\n'))).trimmed();
    if (line.isEmpty()) {
        err << "The suite did not answer.\n";
        return 1;
    }
    (line.startsWith(QStringLiteral("ok")) ? out : err) << line << '\n';
    return line.startsWith(QStringLiteral("ok")) ? 0 : 1;
}
