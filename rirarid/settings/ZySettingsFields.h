#pragma once
// Field builders shared by the settings pages: a scrollable grid between two stretches, and
// spin boxes the numeric keypad serves.
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

namespace ZyCNC {
namespace settings {

// A vertical box on the page: stretch, scroll area (its widget resizable), stretch; returns the
// grid of the scroll area's widget.
inline QGridLayout *scrollGrid(QWidget *page)
{
    auto column = new QVBoxLayout(page);
    auto scroll = new QScrollArea(page);
    scroll->setWidgetResizable(true);
    auto content = new QWidget(scroll);
    auto grid = new QGridLayout(content);
    scroll->setWidget(content);
    column->addStretch();
    column->addWidget(scroll);
    column->addStretch();
    return grid;
}

inline QDoubleSpinBox *spinBox(QWidget *parent, double minimum, double maximum, double step, int decimals)
{
    auto box = new QDoubleSpinBox(parent);
    box->setObjectName(QStringLiteral("spinForTouch"));
    box->setDecimals(decimals);
    box->setRange(minimum, maximum);
    box->setSingleStep(step);
    return box;
}

} // namespace settings
} // namespace ZyCNC
