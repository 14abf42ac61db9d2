#pragma once
#include "jobpage/ZyWorkInfo.h"
#include "machinestore/ZyMachineData.h"
#include "panels/ZyCommandPanels.h"
#include <Tarn/CTarn.h>
#include <QWidget>
#include <memory>

class CncJobEndEvent;

namespace ZyCNC {

// The job page of one machine: owns its driver object and callback, shows the machine's
// panels and carries a job from file choice to its end. Lives on the GUI thread only.
class ZY_RIRARID_EXPORT ZyRIRArid : public QWidget, public ZyImportPage
{
    Q_OBJECT
public:
    explicit ZyRIRArid(std::shared_ptr<ZyMachineData> machine, QWidget *parent = nullptr,
                       Qt::WindowFlags flags = Qt::WindowFlags());
    ~ZyRIRArid() override;

    QString getMachineName();
    QString getLastPath() override;
    void setLastPath(QString path) override;
    int getAxisNum();
    void startRunningGif(QString text) override;
    void exitConnection();
    // The machine runs a job or a script of this page, is being stopped, or a start is on its way.
    bool jobInProgress() const;

    // A controller arrived or left (the console forwards the driver's hot-plug events here, on
    // the GUI thread); the page's own driver decides whether it was its machine.
    void onDeviceChange(unsigned long long event, const CNCDeviceBroadcast &header);

signals:
    void sinkStatu(int);
    void sinkUpdating(ZyWorkInfo info);
    void sinkProbResult(CNCPrbResult *rlt);
    void sinkErrorMessage(int e);
    void sinkToolChange(int number);
    void sinkLedStateChange(bool enable, int machineStatus, int alarmColor);
    void sinkRefreshMachineName(int id);
    void sinkRunningGifStop();

public slots:
    void slotOpenFile(QString selectedFile);
    void slotStart();
    void slotStop();
    void slotAutoAlign();
    void slotReset();
    void slotHome();
    void slotMaterial();
    void slotOpenClip();
    void slotSettingExit();
    void slotSetting();
    void slotSave();
    void slotCommand(QString cmd);
    void slotAlignComand(QString cmd);
    void slotInputOut(bool closeOpen, QString cmd);
    void slotAsRingCenter();
    void slotSaveMachineData();
    void slotTool(int id, bool isOpen);
    void slotAutoClean();
    void slotCleanChiefAxis();
    void slotAddAdjustPlate();
    void slotErrorInfo(int e);
    void slotBtnShowToolClicked();
    void slotExitToolWgt();
    void slotShowListRight();
    void slotSetFeedRate(float rate);
    void slotImportConfig();
    void slotExportConfig();
    void slotProbeEvent(CNCPrbResult *rlt);
    void cycleParseFinished(QString file, bool result, QString headerInfo, QString message);
    void finishSlot();
    void slotTimeOut();

protected:
    void customEvent(QEvent *event) override;

private:
    void onStrEvent(const QString &text);
    void onRuntimeEvent(const _CNCRuntimeCoefs *report);
    void onErrorEvent(CNCError code);
    void onDoorEvent(bool state);
    void onAirPressureEvent(bool state);
    void onVacuumEvent(bool state);
    void onMaxEvent(bool state);
    void onJobEndEvent(const CncJobEndEvent &event);
    void stopOnError();
    void openCalibrateWizard();

public:
    class Imple;
    // The page's state, for the library's own tests and helpers.
    Imple *implementation() const { return d.get(); }

private:
    std::shared_ptr<Imple> d;
    friend class Imple;
};

} // namespace ZyCNC
