// ZyMeshView: the render toolkit's example viewer. Opens the mesh files given on the command line,
// or asks for one in the toolkit's preview file dialog, and shows them in the toolkit's viewer.
#include "MeshViewWindow.h"
#include "OperatorFolder.h"
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <clocale>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Shows mesh files (STL, PLY, OBJ, OFF, ASC, UM) in the render toolkit's viewer.\n"
        "Right drag turns, the wheel zooms, a double click picks a point and centres it,\n"
        "O opens, S saves a snapshot, I shows or hides the information panel."));
    parser.addHelpOption();
    const QCommandLineOption noGuiErrors(
        QStringLiteral("no-gui-errors"),
        QStringLiteral("Report files that cannot be read on standard error only, and exit with status 1 "
                       "when none of the given files could be read."));
    const QCommandLineOption snapshots(QStringList{QStringLiteral("snapshot-dir")},
                                       QStringLiteral("Folder the snapshots go into (default: the current one)."),
                                       QStringLiteral("folder"));
    parser.addOption(noGuiErrors);
    parser.addOption(snapshots);
    parser.addPositionalArgument(QStringLiteral("files"), QStringLiteral("Mesh files to show."), QStringLiteral("[files...]"));
    {
        // Help and wrong options are answered before the window's application object, which
        // cannot be made without a screen.
        QCoreApplication commandLine(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("ZyMeshView"));
        parser.process(commandLine);
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        std::fputs("ZyMeshView needs a graphical session (DISPLAY or WAYLAND_DISPLAY); without a screen "
                   "start it in a virtual X server: xvfb-run -a build/bin/ZyMeshView FILE\n",
                   stderr);
        return 2;
    }

    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    // Installed, what the toolkit writes beside the program goes to the operator's data folder, as
    // the suite's does.
    ZyCNCApp::chooseOperatorProgramFolder();
    // Numbers in mesh files are read in the C locale, whatever the user's language.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName(QStringLiteral("ZyMeshView"));

    meshview::ViewOptions options;
    options.noGuiErrors = parser.isSet(noGuiErrors);
    options.snapshotFolder = QFileInfo(parser.isSet(snapshots) ? parser.value(snapshots) : QDir::currentPath())
                                 .absoluteFilePath();
    const QStringList files = parser.positionalArguments();

    meshview::MeshViewWindow window(options);
    window.show();
    int status = 0;
    // Once the event loop runs: the read pumps events, and the window is on screen meanwhile.
    QTimer::singleShot(0, &window, [&] {
        if (files.isEmpty()) {
            window.chooseFiles();
            return;
        }
        const bool all = window.openFiles(files, true);
        if (!all && options.noGuiErrors && !window.hasModel()) {
            status = 1;
            app.quit();
        }
    });
    const int loop = app.exec();
    return status != 0 ? status : loop;
}
