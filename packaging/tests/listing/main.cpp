// A program of its own on the installed toolkit: the README's listing on the examples' test bar,
// run from any folder. It prints the face it picked and where the toolkit found its shared files.
#include "ExampleMeshes.h"
#include "ReadmeListing.h"
#include "foundation/ProgramFolder.h"

#include <QApplication>
#include <QTemporaryDir>
#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString bar = dir.filePath(QStringLiteral("bar.stl"));
    if (!dir.isValid() || !exampletest::writeBarStl(bar)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(bar));
        return 2;
    }
    const readme::ShownMesh shown = readme::showAndPick(bar);
    std::printf("face %d\n", shown.face);
    std::printf("skins %s\n", qPrintable(core::sharedFilePath(QStringLiteral("Resource/skins/default"))));
    return shown.viewer ? 0 : 1;
}
