#pragma once
#include "UIGlobal.h"
#include <QLabel>

// A label that reports every mouse release over it as a click.
class ZY3D_UI_EXPORT ULabel : public QLabel
{
    Q_OBJECT
public:
    explicit ULabel(QWidget *parent = nullptr);

signals:
    void clicked();

protected:
    virtual void mouseReleaseEvent(QMouseEvent *event) override;
};
