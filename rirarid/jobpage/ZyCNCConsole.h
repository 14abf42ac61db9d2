#pragma once
#include "machinestore/ZyRIRAridGlobal.h"
#include "MainWindow.h"
#include <QSize>
#include <QString>
#include <memory>
#include <vector>

struct CNCDeviceBroadcast;

namespace ZyCNC {

class ZyRIRArid;

// The suite's main window: title bar, port bar with one button per connected controller, and a
// stack of job pages made when the operator opens a machine. Follows controllers being plugged
// in and removed through the driver's hot-plug events, keeps the NC inbox on ZyCamNC beside the
// program, and closes every page's connection before it closes itself. GUI thread only.
class ZY_RIRARID_EXPORT ZyCNCConsole : public MainWindow
{
    Q_OBJECT
public:
    explicit ZyCNCConsole(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~ZyCNCConsole() override;

    // Registers for the driver's hot-plug events and enumerates the connected controllers.
    void initData();

    // The style sheet for a screen area: "default.qss" becomes "default_mini.qss" below
    // 1200 x 900.
    static QString styleSheetPath(const QString &skinFile, const QSize &available);

    // Numbers of the machines found since start-up, in the order found; the open page of one.
    std::vector<int> machineNumbers() const;
    ZyRIRArid *page(int id) const;

signals:
    void sinkInputOut(bool closeOpen, QString cmd);

protected:
    void customEvent(QEvent *event) override;
    // The window manager's close (Alt+F4, its close button) asks as the title bar's does.
    void closeEvent(QCloseEvent *event) override;

protected slots:
    void slotOpenPort(const int &id);
    void slotClosePort(const int &id);
    void slotRefreshPorts();
    void slotClose();
    void slotRestore();
    void refreshMachineNameSlot(int id);

private:
    class Imple;
    std::shared_ptr<Imple> d;
};

} // namespace ZyCNC
