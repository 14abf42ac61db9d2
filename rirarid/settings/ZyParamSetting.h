#pragma once
#include "machinestore/ZyMachineData.h"
#include <QWidget>
#include <memory>

namespace ZyCNC {

// The coordinate parameter page: the machine name, the alg point, the ring centre, the jig
// position and angles, the compensations and the clamp offset. Writes into the record only on
// saveData, which also derives the work offset (G54).
class ZY_RIRARID_EXPORT ZyParamSetting : public QWidget
{
    Q_OBJECT
public:
    explicit ZyParamSetting(std::shared_ptr<ZyMachineData> record, QWidget *parent = nullptr,
                            Qt::WindowFlags flags = Qt::WindowFlags());
    ~ZyParamSetting() override;

    // A non-empty record replaces the one held; the fields are reloaded from the record held.
    void setMachineData(std::shared_ptr<ZyMachineData> record);
    void saveData();

    // The longest machine name kept; it is shown text only (the MID names the files).
    static constexpr int kMaxNameLength = 64;
    // The name without control characters, cut to kMaxNameLength.
    static QString cleanName(const QString &name);
    // G54 from the jig, ring and (machine type 41) jig X offset, in single precision.
    static void deriveWorkOffset(ZyMachineData &record);

private:
    class Imple;
    std::shared_ptr<Imple> d;
};

} // namespace ZyCNC
