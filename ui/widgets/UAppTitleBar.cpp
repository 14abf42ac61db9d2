/*
 * Arranges the parts of a window title bar with almost no gaps: logo area, navigation row with the
 * function sheet, and a framed column of buttons, progress row and help row. The base class builds
 * the shared parts before InitWidget() nests them. The memory display is created here but
 * registered with the sheet, which getMemWidget() asks for it later. The slots pass on to the base
 * class.
 */
#include "UAppTitleBar.h"
#include "MemWidget.h"
#include "QFunctionFramework.h"
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// The row has no parent, so the caller must give it to a widget or another layout, which then owns
// it.
QHBoxLayout *tightRow()
{
    QHBoxLayout *row = new QHBoxLayout;
    row->setSpacing(0);
    row->setContentsMargins(0, 0, 0, 0);
    return row;
}
} // namespace

UAppTitleBar::UAppTitleBar(const QString &title, QWidget *parent, Qt::WindowFlags flags)
    : WindowTitleBarBase(parent, flags)
{
    InitWidget(title);
}

UAppTitleBar::~UAppTitleBar() = default;

void UAppTitleBar::InitWidget(const QString &title)
{
    buildParts(title);
    // This inherited layout does not come from tightRow(), so its gaps are removed by hand to
    // match the others.
    m_titleWidgets->setSpacing(0);
    m_titleWidgets->setContentsMargins(0, 0, 0, 0);

    QFrame *logoArea = new QFrame;
    logoArea->setObjectName(QStringLiteral("app_frame_logo"));
    QHBoxLayout *logoLayout = tightRow();
    logoArea->setLayout(logoLayout);
    QHBoxLayout *logoBox = tightRow();
    logoBox->addWidget(m_logo);
    logoBox->addWidget(m_title);
    logoBox->addStretch();
    logoLayout->addLayout(logoBox);
    logoLayout->addLayout(m_titleWidgets);

    m_navigateLayout = tightRow();
    QLabel *splitter = new QLabel;
    splitter->setObjectName(QStringLiteral("title_splitter"));
    m_navigateLayout->addWidget(splitter);
    // Only the sheet has a positive stretch factor here, so it takes the spare width before the
    // trailing stretch does.
    m_navigateLayout->addWidget(m_sheet, 132);
    m_navigateLayout->addStretch();

    MemWidget *mem = new MemWidget(nullptr);
    // The explicit hide() keeps it hidden when the bar is shown; without it Qt would show it along
    // with its parent. While hidden it takes no room in the row.
    mem->hide();
    m_sheet->setMemWidget(mem);
    QHBoxLayout *buttonRow = tightRow();
    buttonRow->addStretch(1);
    buttonRow->addWidget(mem, 0, Qt::AlignLeft);
    buttonRow->addSpacing(3);
    buttonRow->addWidget(m_sheet->getWebButton(), 0, Qt::AlignLeft);
    buttonRow->addSpacing(3);
    buttonRow->addWidget(m_sheet->getSkinButton(), 0, Qt::AlignLeft);
    buttonRow->addSpacing(3);
    buttonRow->addWidget(m_sheet->getFullScreenButton(), 0, Qt::AlignLeft);
    buttonRow->addWidget(m_minimise);
    buttonRow->addWidget(m_maximise);
    buttonRow->addWidget(m_close);

    QFrame *buttonFrame = new QFrame;
    buttonFrame->setObjectName(QStringLiteral("titlebar_frame_button"));
    QVBoxLayout *column = new QVBoxLayout;
    column->setSpacing(0);
    column->setContentsMargins(0, 2, 1, 0);
    buttonFrame->setLayout(column);
    column->addLayout(buttonRow);
    m_progressLayout = tightRow();
    // The stretch comes first, so widgets added later through getProgressBarLayout() line up at
    // the right edge.
    m_progressLayout->addStretch();
    column->addLayout(m_progressLayout);
    QHBoxLayout *helpRow = tightRow();
    // Adds to the column's own right margin of 1, so the help buttons end 1 + 1 = 2 pixels from
    // the frame's contents edge.
    helpRow->setContentsMargins(0, 0, 1, 0);
    helpRow->addStretch(1);
    helpRow->addWidget(m_sheet->getHelpButton(), 64);
    helpRow->addWidget(m_sheet->getCloseDesignButton(), 64);
    column->addLayout(helpRow);
    column->addStretch();

    QHBoxLayout *outer = tightRow();
    outer->addWidget(logoArea);
    outer->addLayout(m_navigateLayout);
    outer->addWidget(buttonFrame);
    // Installed last; this makes the bar the parent of the three areas and so the owner of
    // everything inside them.
    setLayout(outer);

    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

MemWidget *UAppTitleBar::getMemWidget() const
{
    return m_sheet->getMemWidget();
}

void UAppTitleBar::showSmall()
{
    minimiseWindow();
}

void UAppTitleBar::showMaxRestore()
{
    toggleMaxRestore();
}

void UAppTitleBar::showMenu()
{
    runMenu();
}
