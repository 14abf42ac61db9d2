// ZyCamStation: pushes NC files to a machine's inbox the way the CAM station does.
//   ZyCamStation [--host H] [--port P] [--job FOLDER] [--piece BYTES] FILE...
// Every file goes as FOLDER/<file name> on one connection; each reply is checked.
#include "CamStationClient.h"

#include <QtCore/QCommandLineParser>
#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTextStream>

int main(int argc, char** argv)
{
    // The event loop is never entered, since the client blocks in its own waits; the application
    // object supplies the arguments to the parser.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ZyCamStation"));
    QTextStream out(stdout);
    QTextStream err(stderr);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Pushes NC files to the NC file inbox of a milling machine."));
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("host"), QStringLiteral("Machine PC to push to."), QStringLiteral("host"),
         QStringLiteral("127.0.0.1")},
        {QStringLiteral("port"), QStringLiteral("Inbox port."), QStringLiteral("port"), QStringLiteral("6636")},
        {QStringLiteral("job"), QStringLiteral("Job folder name (default: the first file's base name)."),
         QStringLiteral("folder")},
        {QStringLiteral("name"), QStringLiteral("Send the single file under this exact upload name."),
         QStringLiteral("name")},
        {QStringLiteral("piece"), QStringLiteral("Bytes per write."), QStringLiteral("bytes"),
         QStringLiteral("65536")},
        {QStringLiteral("timeout"), QStringLiteral("Milliseconds to wait for a connection or a reply."),
         QStringLiteral("ms"), QString::number(camstation::kDefaultTimeoutMs)},
    });
    parser.addPositionalArgument(QStringLiteral("files"), QStringLiteral("Files to push (.NC and .ncd)."),
                                 QStringLiteral("FILE..."));
    // Ends the program by itself for --help or an unknown option, so the code below sees only
    // options that parsed.
    parser.process(app);

    const QStringList files = parser.positionalArguments();
    bool portOk = false, pieceOk = false, timeoutOk = false;
    const uint port = parser.value(QStringLiteral("port")).toUInt(&portOk);
    const int piece = parser.value(QStringLiteral("piece")).toInt(&pieceOk);
    const int timeoutMs = parser.value(QStringLiteral("timeout")).toInt(&timeoutOk);
    // The port is parsed as a wider type so that its range can be checked before the cast to
    // quint16, where 65537 would turn into 1. One exact upload name cannot serve several files, so
    // --name demands a single one. Bad arguments exit with 2, later failures with 1.
    if (files.isEmpty() || !portOk || port > 65535 || !pieceOk || piece <= 0 || !timeoutOk || timeoutMs <= 0 ||
        (parser.isSet(QStringLiteral("name")) && files.size() != 1)) {
        err << parser.helpText();
        return 2;
    }
    // Only the last suffix is dropped: "crown.v2.NC" gives the folder "crown.v2". The other files
    // join the first one's folder, whatever their own names.
    const QString job = parser.isSet(QStringLiteral("job")) ? parser.value(QStringLiteral("job"))
                                                            : QFileInfo(files.first()).completeBaseName();

    camstation::Client client(timeoutMs);
    if (!client.connectTo(parser.value(QStringLiteral("host")), quint16(port))) {
        err << client.errorString() << '\n';
        return 1;
    }
    // Files go in the order given, and the first failure ends the run. Files already confirmed are
    // not withdrawn, so exit code 1 can leave part of a job at the inbox.
    for (const QString& path : files) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            err << path << ": " << file.errorString() << '\n';
            return 1;
        }
        const QByteArray content = file.readAll();
        // --name replaces the whole upload name, including the folder, so --job has no effect
        // beside it. Otherwise the local directory is stripped and only the file name follows the
        // job.
        const QString name = parser.isSet(QStringLiteral("name"))
                                 ? parser.value(QStringLiteral("name"))
                                 : job + QLatin1Char('/') + QFileInfo(path).fileName();
        if (!client.upload(name, content, piece)) {
            err << name << ": " << client.errorString() << '\n';
            return 1;
        }
        // Printed only after the reply matched, and flushed at once so that a reader sees progress
        // file by file.
        out << name << ": 200" << Qt::endl;
    }
    client.disconnectFrom();
    return 0;
}
