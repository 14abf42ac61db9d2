#pragma once
#include "machinestore/ZyRIRAridGlobal.h"
#include <QFrame>
#include <QLabel>
#include <memory>

class QMouseEvent;

// A lamp of the port bar: blinks between transparent and its colour, or shows it steadily.
class ZY_RIRARID_EXPORT ZyLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ZyLabel(QWidget *parent = nullptr);
    ~ZyLabel() override;

    // mode 0 steady, 1 blinking every interval milliseconds.
    void setBlink(int mode, int interval);
    // 0 red, 1 yellow, 2 blue, anything else green.
    void setColor(int code);
    void start();
    void stop(int code);

    static QString colorName(int code);

public slots:
    void timeoutSlot();
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    class Imple;
    std::shared_ptr<Imple> d;
};

namespace ZyCNC {

class ZyWarningWidget;

// The lamps of one machine under its port button: air pressure, vacuum, safety door, tool.
class ZY_RIRARID_EXPORT ZyMachineStatusPanel : public QWidget
{
    Q_OBJECT
public:
    explicit ZyMachineStatusPanel(QWidget *parent = nullptr);
    ~ZyMachineStatusPanel() override;

    void setTitleWidget(QWidget *widget);
    void addIndicator(int key, QWidget *widget);

public slots:
    void machineStatusChangeSlot(bool enable, int machineStatus, int alarmColor);
    void toolNumChangeSlot(int number);

private:
    class Imple;
    std::shared_ptr<Imple> d;
};

// The console's strip of connected controllers: one port button with its lamps per machine,
// a refresh button and the selected machine's warning indicator.
class ZY_RIRARID_EXPORT ZySerialPanel : public QFrame
{
    Q_OBJECT
public:
    explicit ZySerialPanel(QWidget *parent = nullptr);
    ~ZySerialPanel() override;

    void addPortButton(int id, QString name);
    ZyWarningWidget *warningWidget(int id);
    ZyMachineStatusPanel *statusPanel(int id);

signals:
    void sinkOpenPort(int id);
    void sinkClosePort(int id);
    void sinkRefreshPorts();

public slots:
    void slotPortClicked();
    void slotClosePort(int id);
    void slotInsertPort(int id);
    void slotExtractPort(int id);
    void addNewButton();

private:
    class Imple;
    std::shared_ptr<Imple> d;
};

} // namespace ZyCNC
