#pragma once
#include "machinestore/ZyRIRAridGlobal.h"
#include <QWidget>
#include <memory>

namespace ZyCNC {

// The jog page: each click composes one G-code text, a relative rapid move by the chosen step
// or a move to machine zero, and emits it. It knows nothing of the machine.
class ZY_RIRARID_EXPORT ZyStepRunPage : public QWidget
{
    Q_OBJECT
public:
    explicit ZyStepRunPage(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~ZyStepRunPage() override;

    // The step as it goes into the texts: single precision, 'g' with 6 digits, C locale.
    static QString stepText(double step);

signals:
    void sinkCommand(QString cmd);

public slots:
    void slotXYTopLeft();
    void slotXYTopRight();
    void slotXYBottomLeft();
    void slotXYBottomRight();
    void slotXPlus();
    void slotXYZero();
    void slotXMinus();
    void slotYPlus();
    void slotYZero();
    void slotYMinus();
    void slotZPlus();
    void slotZZero();
    void slotZMinus();
    void slotAPlus();
    void slotAZero();
    void slotAMinus();
    void slotBPlus();
    void slotBZero();
    void slotBMinus();
    void slotOne();
    void slotPointOne();
    void slotPointZeroOne();
    void slotPointZeroZeroOne();
    void slotValueChanged(double value);

private:
    class Imple;
    std::shared_ptr<Imple> d;
};

} // namespace ZyCNC
