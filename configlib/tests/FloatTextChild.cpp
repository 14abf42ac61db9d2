// Shows the floating help panel (or only makes it) and quits. Exits with 0 when the panel was
// deleted while the application object still existed, 4 when it was not.
#include "dental/FloatTextWidget.h"
#include <QApplication>
#include <QTest>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    bool deletedInTime = false;
    {
        QApplication app(argc, argv);
        const bool show = argc < 2 || QByteArray(argv[1]) == "shown";
        FloatTextWidget *panel = FloatTextWidget::Instance();
        QObject::connect(panel, &QObject::destroyed, [&deletedInTime] {
            deletedInTime = QCoreApplication::instance() != nullptr;
        });
        panel->addDirectText("k", "Drag to rotate");
        panel->addDirectText("j", "Wheel to zoom");
        if (show) {
            panel->show();
            if (!QTest::qWaitForWindowExposed(panel))
                return 3;
        }
        QApplication::processEvents();
    }
    return deletedInTime ? 0 : 4;
}
