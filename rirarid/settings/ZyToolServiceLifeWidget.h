#pragma once
#include "machinestore/ZyMachineData.h"
#include <QWidget>
#include <memory>

struct _CNCRuntimeCoefs;

namespace ZyCNC {

// The tool life list of a machine page: one row per tool with its minutes used against its
// life time. While the machine works it counts the minutes of the tool in the spindle into the
// shared machine record and saves the record once a minute; before a job it finds the worn
// tools and asks whether to change them.
class ZY_RIRARID_EXPORT ZyToolServiceLifeWidget : public QWidget
{
    Q_OBJECT
public:
    explicit ZyToolServiceLifeWidget(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~ZyToolServiceLifeWidget() override;

    void setMachineData(std::shared_ptr<ZyMachineData> record);
    // True when a tool has used 90 % or more of its life; remembers the worn ids.
    bool checkToolLife();
    // Asks about the worn tools; true: change the tool, do not start.
    bool showToolLifeMsg();
    // Opens, closes or switches the counting from one runtime report of the driver.
    void updateStatus(const _CNCRuntimeCoefs *report);

signals:
    void signalExit();
    void signalShowListRight();
    void signalShowWorkFinishedMsg();

public slots:
    void slotSaveToolTime(int toolId, int currTime, int lifeTime);
    void slotCalcTimeOut();
    void slotOutputTimeOut();

private:
    class Imple;
    std::shared_ptr<Imple> d;
};

} // namespace ZyCNC
