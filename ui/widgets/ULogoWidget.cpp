/*
 * Builds a panel of fixed size: a border frame around an inner frame, and in that one row with
 * logo, title and buttons. Callers extend it by putting widgets in front of the menu button or
 * submenus into m_menu. Clicks on the logo or title end in slotWeb(), clicks on the menu button in
 * showMenu().
 */
#include "ULogoWidget.h"
#include "ULabel.h"
#include "WebLink.h"
#include <QCursor>
#include <QHBoxLayout>
#include <QIcon>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

ULogoWidget::ULogoWidget(const QString &title, QWidget *parent)
    : UToolWindow(parent, Qt::ToolTip, false)
    , m_title(title)
{
    // Needs m_title, which the initialiser list has already set, and the main layout of the base
    // class.
    initWidget();
    setFixedSize(280, 80);
}

ULogoWidget::~ULogoWidget()
{
    // The menu has no parent widget.
    delete m_menu;
}

void ULogoWidget::initWidget()
{
    setObjectName(QStringLiteral("ULogoWidget"));

    QFrame *border = new QFrame;
    border->setObjectName(QStringLiteral("logowidget_border"));
    QHBoxLayout *borderLayout = new QHBoxLayout(border);
    borderLayout->setSpacing(0);
    borderLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout()->addWidget(border);

    m_logo = new ULabel(this);
    m_logo->setObjectName(QStringLiteral("main_logo"));
    m_titleLabel = new ULabel(this);
    m_titleLabel->setObjectName(QStringLiteral("main_title"));
    m_titleLabel->setText(m_title);
    // Stays hidden until a caller shows it through getAppTitle().
    m_titleLabel->hide();

    m_menu = new QMenu;

    QFrame *inner = new QFrame;
    inner->setObjectName(QStringLiteral("app_frame_logo"));
    QHBoxLayout *innerLayout = new QHBoxLayout(inner);
    innerLayout->setSpacing(0);
    innerLayout->setContentsMargins(0, 0, 0, 0);
    borderLayout->addWidget(inner);

    m_buttons = new QHBoxLayout;
    innerLayout->addSpacing(10);
    innerLayout->addWidget(m_logo);
    innerLayout->addWidget(m_titleLabel);
    // With the 10 pixels in front, 160 of the 280 pixels of width are gaps, which leaves at most
    // 120 for logo, title and buttons.
    innerLayout->addSpacing(150);
    innerLayout->addLayout(m_buttons);

    m_collapse = new QToolButton;
    m_collapse->setObjectName(QStringLiteral("menu_collapse"));
    m_collapse->setCheckable(true);
    m_buttons->addWidget(m_collapse, 2);

    connect(m_collapse, SIGNAL(clicked()), this, SLOT(showMenu()));
    connect(m_logo, SIGNAL(clicked()), this, SLOT(slotWeb()));
    connect(m_titleLabel, SIGNAL(clicked()), this, SLOT(slotWeb()));
}

QToolButton *ULogoWidget::addButton(const QString &iconPath, const QString &text)
{
    QToolButton *button = new QToolButton;
    button->setIcon(QIcon(iconPath));
    button->setText(text);
    // Index 0 pushes earlier widgets to the right: adding A and then B gives B, A, menu button.
    // The panel becomes the button's parent, and the caller gets the pointer to connect it.
    m_buttons->insertWidget(0, button, 1);
    return button;
}

void ULogoWidget::addWidget(QWidget *widget)
{
    m_buttons->insertWidget(0, widget, 1);
}

void ULogoWidget::addMenu(QMenu *menu)
{
    // QMenu does not take ownership of a menu added this way, so the caller still has to see to
    // its deletion.
    m_menu->addMenu(menu);
}

void ULogoWidget::showMenu()
{
    // exec() runs its own event loop and returns only after the menu has closed.
    m_menu->exec(QCursor::pos());
}

void ULogoWidget::slotWeb()
{
    ZyUI::openMakerWebPage(QStringLiteral("127.0.0.1"));
}
