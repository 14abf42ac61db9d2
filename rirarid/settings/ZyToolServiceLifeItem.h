#pragma once
#include "machinestore/ZyRIRAridGlobal.h"
#include <QWidget>
#include <memory>

namespace ZyCNC {

// One tool of the tool life list: its number, a bar of the minutes used against its life time
// (green, orange, red), and buttons to edit the times or reset the used time. Changes only its
// own copy of the times and reports each change with signalSaveToolTime.
class ZY_RIRARID_EXPORT ZyToolServiceLifeItem : public QWidget
{
    Q_OBJECT
public:
    explicit ZyToolServiceLifeItem(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~ZyToolServiceLifeItem() override;

    // A life time of 0 keeps the previous one.
    void setToolTime(int toolId, int currTime, int lifeTime);
    void updateCurrTime(int baseTime, int minutes);
    void setButtonsEnabled(bool enabled);

    int toolId() const;
    int currTime() const;
    int lifeTime() const;

    // The bar's colour for a percentage of the life used: "00C957", "f47920" or "e3170d".
    static QString colorFor(float percent);

signals:
    void signalSaveToolTime(int toolId, int currTime, int lifeTime);

public slots:
    void slotBtnSetStatusClicked();
    void slotBtnResetClicked();

private:
    void redraw();

    class Imple;
    std::shared_ptr<Imple> d;
};

} // namespace ZyCNC
