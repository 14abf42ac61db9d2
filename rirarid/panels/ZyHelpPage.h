#pragma once
#include "machinestore/ZyRIRAridGlobal.h"
#include <QDialog>
#include <memory>

// The program's version and the choice of the user interface's language. A choice is stored in
// app.config at once (the language's identifier) and takes effect at the next start.
class ZY_RIRARID_EXPORT ZyHelpPage : public QDialog
{
    Q_OBJECT
public:
    explicit ZyHelpPage(QWidget *parent = nullptr);
    ~ZyHelpPage() override;

public slots:
    void slotCurrentIndexChanged(int index);
    void apply_clicked();
    void cancel_clicked();

private:
    class Imple;
    std::shared_ptr<Imple> d;
};
