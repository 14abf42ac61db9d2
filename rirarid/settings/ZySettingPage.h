#pragma once
#include "jobpage/ZyWorkInfo.h"
#include "machinestore/ZyMachineData.h"
#include <QWidget>
#include <memory>

namespace ZyCNCLib { class CTarn; }

namespace ZyCNC {

// The settings window of one machine: its pages edit the shared machine record and hand every
// request that needs the machine or a file back to the job page as a signal.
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
    void slotUpdateStatus(ZyWorkInfo info);

private:
    class Imple;
    std::shared_ptr<Imple> d;
};

} // namespace ZyCNC
