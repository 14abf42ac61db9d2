#pragma once
#include "machinestore/ZyMachineData.h"
#include <QWidget>
#include <memory>

namespace ZyCNC {

// The machine setting page: axes, tool slots, radii, tool-change feeds, tool numbers, jig steps,
// machine type and the switches. Writes into the record only on saveData. Its two buttons ask
// for a tool to be clamped or put back.
class ZY_RIRARID_EXPORT ZyMachineSetting : public QWidget
{
    Q_OBJECT
public:
    explicit ZyMachineSetting(std::shared_ptr<ZyMachineData> record, QWidget *parent = nullptr,
                              Qt::WindowFlags flags = Qt::WindowFlags());
    ~ZyMachineSetting() override;

    // An empty record is ignored; a non-empty one replaces the one held and fills the fields.
    void setMachineData(std::shared_ptr<ZyMachineData> record);
    void saveData();

signals:
    void sinkTool(int id, bool isOpen);

public slots:
    void slotOpen();
    void slotClose();

private:
    class Imple;
    std::shared_ptr<Imple> d;
};

} // namespace ZyCNC
