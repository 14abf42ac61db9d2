/*
 * Turns releases into clicked() without calling QLabel's own handler.
 */
#include "ULabel.h"

ULabel::ULabel(QWidget *parent)
    : QLabel(parent)
{
}

void ULabel::mouseReleaseEvent(QMouseEvent *)
{
    emit clicked();
}
