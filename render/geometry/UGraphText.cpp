/*
 * Fills a frame with one label in a vertical layout; setText hands its string to that label.
 */
#include "geometry/UGraphText.h"
#include <QLabel>
#include <QVBoxLayout>

UGraphText::UGraphText(QWidget *parent) : QFrame(parent, Qt::WindowFlags())
{
    auto *layout = new QVBoxLayout();
    setLayout(layout);
    m_label = new QLabel();
    layout->addWidget(m_label);
}

void UGraphText::setText(const QString &text)
{
    m_label->setText(text);
}
