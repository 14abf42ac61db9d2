#pragma once
#include "machinestore/ZyRIRAridGlobal.h"
#include <QWidget>
#include <memory>

namespace ZyCNC {

// The console's top strip: logo, machine name, help, numeric keypad switch, on-screen
// keyboard, restore and close. The on-screen keyboard is a program the title bar starts and
// ends itself; a keyboard started by anyone else is left alone.
class ZY_RIRARID_EXPORT ZyTitleBar : public QWidget
{
    Q_OBJECT
public:
    explicit ZyTitleBar(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~ZyTitleBar() override;

    void setTitle(const QString &title);

    // The on-screen keyboard program, looked up on the PATH unless it holds a slash; empty
    // restores "onboard".
    static void setSoftKeyboardProgram(const QString &program);
    static QString softKeyboardProgram();
    // How long an ended keyboard may take to quit before it is killed; <= 0 restores 3000 ms.
    static void setSoftKeyboardGraceMs(int ms);
    static int softKeyboardGraceMs();

    // Whether the keyboard this title bar started still runs.
    bool softKeyboardRunning() const;

signals:
    void sinkClosed();
    void sinkRestore();
    void sinkShowSoftKeyboard(bool bShow);

public slots:
    void slotClose();
    void slotRestore();
    void slotHelp();
    void slotBtnNumKeyboardClicked();
    void slotShowHideSoftKeyboard();

private:
    class Imple;
    std::shared_ptr<Imple> d;
};

} // namespace ZyCNC
