/*
 * Emits clicked before the base class handles the press itself.
 */
#include "viewer/QColorLineEdit.h"
#include <QMouseEvent>

void QColorLineEdit::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit clicked();
    QLineEdit::mousePressEvent(event);
}
