#pragma once
#include "machinestore/ZyRIRAridGlobal.h"
#include <QDialog>
#include <memory>

namespace ZyCNC {

// The access lock in front of the settings window: a small modal dialog asking for an access code.
class ZY_RIRARID_EXPORT PasswordChecker : public QDialog
{
    Q_OBJECT
public:
    explicit PasswordChecker(QWidget *parent = nullptr);
    ~PasswordChecker() override;

    // True when the typed text is an access code; otherwise warns and returns false.
    bool check();

public slots:
    void apply_clicked();
    void cancel_clicked();

private:
    class Imple;
    std::shared_ptr<Imple> d;
};

} // namespace ZyCNC
