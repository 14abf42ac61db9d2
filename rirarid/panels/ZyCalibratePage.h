#pragma once
#include "machinestore/ZyRIRAridGlobal.h"
#include <QDialog>
#include <memory>

namespace ZyCNC {

// The preparations before an automatic calibration, step by step: clean the machine (or have it
// cleaned), clean the chief axis, mount the plate, insert the tool, choose the calibration.
// It moves nothing itself: it signals where the machine must act and returns the chosen mode.
class ZY_RIRARID_EXPORT ZyCalibratePage : public QDialog
{
    Q_OBJECT
public:
    explicit ZyCalibratePage(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~ZyCalibratePage() override;

    void setAdjustToolId(const int &id);
    // 0: accepted with Next at the last step, 1: fast ring, 2: fast disc.
    int selectedMode() const;
    // The step shown, 0 to 4.
    int step() const;

    // The folders searched, in order, for a step's animation.
    static QStringList animationFolders();

signals:
    void sinkClean();
    void sinkCleanChiefAxis();
    void sinkAddAdjustPlate();

public slots:
    void slotAutoClean();
    void slotCleanChief();
    void slotCanel();
    void slotNext();
    void slotCleanFinished();
    void slotBtnFastRingClicked();
    void slotBtnFastDiscClicked();

private:
    class Imple;
    std::shared_ptr<Imple> d;
};

} // namespace ZyCNC
