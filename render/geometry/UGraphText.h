#pragma once
#include "foundation/RenderExport.h"
#include <QFrame>

class QLabel;

// A plain frame holding one label, for text over the view without GL.
class ZY_RENDER_EXPORT UGraphText : public QFrame
{
    Q_OBJECT
public:
    explicit UGraphText(QWidget *parent = nullptr);
    void setText(const QString &text);
    QLabel *label() const { return m_label; }

private:
    QLabel *m_label = nullptr;
};
