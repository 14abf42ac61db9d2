// Uses the numeric keypad the way the console does and exits. Arguments: the program folder and
// a mode: "look" (report the remembered state), "use" (switch on, type into a spin box, detach
// at the end), "attached" (the same, but the host still holds the keypad when main returns).
// Prints "enabled=<0|1> shown=<0|1> value=<spin box value>".
#include "foundation/ProgramFolder.h"
#include "settings/ZyNumKeyboard.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <QTest>
#include <clocale>
#include <cstdio>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    if (argc < 3)
        return 2;
    core::setProgramFolder(QString::fromLocal8Bit(argv[1]));
    const QByteArray mode = argv[2];

    QWidget host;
    auto layout = new QVBoxLayout(&host);
    auto spin = new QDoubleSpinBox;
    spin->setDecimals(3);
    spin->setRange(0, 1000);
    layout->addWidget(new QPushButton("other"));
    layout->addWidget(spin);

    ZyCNC::ZyNumKeyboard *keypad = ZyCNC::ZyNumKeyboard::instance();
    keypad->attach(&host);
    host.show();
    QApplication::setActiveWindow(&host);
    if (!QTest::qWaitForWindowActive(&host))
        return 3;
    if (mode != "look")
        keypad->setEnabled(true);
    spin->setFocus();
    QApplication::processEvents();
    const bool shown = keypad->isVisible();
    if (mode != "look") {
        spin->selectAll();
        for (QAbstractButton *key : keypad->findChildren<QAbstractButton *>("btnNumKey"))
            if (key->text() == "7")
                key->click();
    }
    std::printf("enabled=%d shown=%d value=%g\n", keypad->isEnabled() ? 1 : 0, shown ? 1 : 0, spin->value());
    std::fflush(stdout);
    if (mode == "use")
        keypad->detach();
    return 0;
}
