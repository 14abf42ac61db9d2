// Bk_TESTER: the service technician's program.
#include "dialog/TesterDialog.h"

#include "foundation/ProgramFolder.h"

#include <QApplication>
#include <QDir>

#include <clocale>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    tester::TesterSession session(QDir(core::programFolder()).filePath(QStringLiteral("ProbeResult.txt")));
    tester::TesterDialog dialog(&session);
    dialog.show();
    app.exec();
    dialog.shutdown();
    return 0;
}
