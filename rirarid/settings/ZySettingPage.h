#pragma once
#include "jobpage/ZyWorkInfo.h"
#include "machinestore/ZyMachineData.h"
#include <QWidget>
#include <memory>

namespace ZyCNCLib { class CTarn; }

namespace ZyCNC {

// The settings window of one machine: five tabs (jog, coordinates, tools, machine, configuration)
// edit the shared machine record; Apply writes the shown tab into it and asks the job page to
// save. Every request that needs the machine or a file goes back to the job page as a signal.
class ZY_RIRARID_EXPORT ZySettingPage : public QWidget
{
    Q_OBJECT
public:
    explicit ZySettingPage(std::shared_ptr<ZyMachineData> record, QWidget *parent = nullptr,
                           Qt::WindowFlags flags = Qt::WindowFlags());
    ~ZySettingPage() override;

    void setMachineData(std::shared_ptr<ZyMachineData> record);
    void setCNC(ZyCNCLib::CTarn *driver);
    void setFirmwareVersion(const QString &version);

signals:
    void sinkExit();
    void sinkCommand(QString cmd);
    void sinkAsRingCenter();
    void sinkSave();
    void sinkTool(int id, bool isOpen);
    void signalImportConfig();
    void signalExportConfig();

public slots:
    void slotBtnApplyClicked();
    void slotStepTab();
    void slotParamTab();
    void slotToolTab();
    void slotUpdateStatus(ZyWorkInfo info);
    void slotAsRingCenter();
    void slotMachineData();
    void slotConfigTab();
    void slotUpdate(std::shared_ptr<ZyMachineData> data);

private:
    class Imple;
    std::shared_ptr<Imple> d;
};

} // namespace ZyCNC
