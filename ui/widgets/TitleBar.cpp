/*
 * Arranges the parts of a window title bar in three columns: the logo area, the function sheet,
 * and a stack of rows with the window and help buttons. InitWidget() runs once from the
 * constructor; it has the base class build the parts and then only sets sizes and nests layouts.
 * The slots pass straight on to the base class, which holds the window actions.
 */
#include "TitleBar.h"
#include "QFunctionFramework.h"
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

TitleBar::TitleBar(const QString &title, QWidget *parent, Qt::WindowFlags flags)
    : WindowTitleBarBase(parent, flags)
{
    InitWidget(title);
}

TitleBar::~TitleBar() = default;

void TitleBar::InitWidget(const QString &title)
{
    // Has to stay first: the inherited members used below are not set anywhere in this class.
    buildParts(title);
    m_close->setFixedWidth(40);
    m_title->setFont(QFont(QString::fromUtf8("新宋体"), 13, 75));
    m_menu->setFont(QFont(QString::fromUtf8("宋体"), 10));

    QFrame *logoArea = new QFrame;
    logoArea->setObjectName(QStringLiteral("app_frame_logo"));
    logoArea->setFixedWidth(280);
    QHBoxLayout *logoLayout = new QHBoxLayout(logoArea);
    QHBoxLayout *logoBox = new QHBoxLayout;
    logoBox->addWidget(m_logo);
    logoBox->addWidget(m_title);
    logoBox->addStretch();
    logoLayout->addLayout(logoBox);
    m_menuButton->setFixedWidth(10);
    logoLayout->addLayout(m_titleWidgets);

    QHBoxLayout *middle = new QHBoxLayout;
    QLabel *splitter = new QLabel;
    splitter->setObjectName(QStringLiteral("title_splitter"));
    splitter->setFixedWidth(10);
    middle->addWidget(splitter);
    // The splitter has a fixed width and no stretch factor, so the sheet receives the spare width
    // of this column.
    middle->addWidget(m_sheet, 132);

    QHBoxLayout *buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    // The sheet hands out these buttons, but they are shown in this row; the layout makes the
    // title bar their parent.
    buttonRow->addWidget(m_sheet->getWebButton(), 0, Qt::AlignLeft);
    buttonRow->addSpacing(3);
    buttonRow->addWidget(m_sheet->getSkinButton(), 0, Qt::AlignLeft);
    buttonRow->addSpacing(3);
    buttonRow->addWidget(m_sheet->getFullScreenButton(), 0, Qt::AlignLeft);
    buttonRow->addWidget(m_minimise);
    buttonRow->addWidget(m_maximise);
    buttonRow->addWidget(m_close);

    QSmallToolButton *help = m_sheet->getHelpButton();
    // Caps the button at 26 pixels wide, so its large stretch factor in the help row cannot widen
    // it beyond that.
    help->setMaximumSize(26, 16);
    QSmallToolButton *closeDesign = m_sheet->getCloseDesignButton();
    closeDesign->setMaximumSize(26, 16);

    QVBoxLayout *right = new QVBoxLayout;
    right->setSpacing(0);
    right->addLayout(buttonRow);
    QHBoxLayout *secondRow = new QHBoxLayout;
    secondRow->addStretch(2);
    QLabel *secondTitle = new QLabel;
    secondTitle->setObjectName(QStringLiteral("app_label_title"));
    secondRow->addWidget(secondTitle, 0, Qt::AlignLeft);
    right->addLayout(secondRow);
    QHBoxLayout *helpRow = new QHBoxLayout;
    helpRow->addStretch(1);
    // Left empty here and handed out by getProgressBarLayout(). It sits in front of the help
    // button, so whatever is added appears to the left of it.
    m_progressLayout = new QHBoxLayout;
    m_progressLayout->setSpacing(0);
    m_progressLayout->setContentsMargins(0, 0, 0, 0);
    helpRow->addLayout(m_progressLayout);
    helpRow->addWidget(help, 64);
    helpRow->addWidget(closeDesign, 64);
    right->addLayout(helpRow);
    right->addStretch();

    // Installing this layout on the bar gives the nested layouts an owner and makes the bar the
    // parent of the widgets placed directly in them, which until then have none.
    QHBoxLayout *outer = new QHBoxLayout(this);
    outer->setContentsMargins(2, 2, 2, 2);
    QHBoxLayout *box = new QHBoxLayout;
    box->addWidget(logoArea);
    box->addLayout(middle);
    box->addLayout(right);
    outer->addLayout(box);

    // The bar grows in width but keeps the height its layout asks for.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TitleBar::showSmall()
{
    minimiseWindow();
}

void TitleBar::showMaxRestore()
{
    toggleMaxRestore();
}

void TitleBar::showMenu()
{
    runMenu();
}
