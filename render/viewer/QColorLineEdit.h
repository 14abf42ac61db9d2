#pragma once
#include "foundation/RenderExport.h"
#include <QLineEdit>

// A line edit that reports left-button presses, for fields that open a colour chooser.
class ZY_RENDER_EXPORT QColorLineEdit : public QLineEdit
{
    Q_OBJECT
public:
    QColorLineEdit() = default;

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
};
