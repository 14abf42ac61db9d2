#pragma once
#include <QApplication>

// The main program's application object: an exception escaping an event handler is logged and
// the event counts as not handled; the run log closes with the object.
class UApplication : public QApplication
{
    Q_OBJECT
public:
    UApplication(int &argc, char **argv);
    ~UApplication() override;

    bool notify(QObject *receiver, QEvent *event) override;
};
