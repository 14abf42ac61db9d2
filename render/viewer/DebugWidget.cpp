#include "viewer/DebugWidget.h"

DebugWidget::DebugWidget(QWidget *parent) : QWidget(parent, Qt::Tool)
{
    setObjectName("DebugWidget");
    setWindowTitle("Debug Drawable");
}

DebugWidget::~DebugWidget() = default;

void DebugWidget::setDrawable(core::Drawable *drawable)
{
    m_drawable = drawable;
    setWindowTitle("Debug Drawable 0x" + QString::number(reinterpret_cast<quintptr>(drawable), 16));
}
