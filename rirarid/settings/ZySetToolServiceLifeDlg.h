#pragma once
#include "machinestore/ZyRIRAridGlobal.h"
#include <QDialog>
#include <memory>

namespace ZyCNC {

// Edits the used time and the life time (minutes) of one tool. While it shows, the numeric
// keypad (when switched on) sits under its buttons.
class ZY_RIRARID_EXPORT ZySetToolServiceLifeDlg : public QDialog
{
    Q_OBJECT
public:
    explicit ZySetToolServiceLifeDlg(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~ZySetToolServiceLifeDlg() override;

    void setToolTime(int toolId, int currTime, int lifeTime);
    void getToolTime(int *currTime, int *lifeTime) const;

public slots:
    void slotYes();
    void slotCancel();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void takeKeypad();
    void giveKeypadBack();

    class Imple;
    std::shared_ptr<Imple> d;
};

} // namespace ZyCNC
