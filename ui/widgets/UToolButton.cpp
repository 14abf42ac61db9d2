/*
 * Pairs a main button with a menu button and opens a panel or a QMenu at whichever of the two
 * serves as anchor. The create functions build the panel once and hand out the layout that callers
 * fill, while setMenu stores a menu and connects the click. Clicks lead to customPopup, which
 * emits prePopup, looks at the checked state, then sizes, places and shows the panel, or the menu
 * if there is no panel. The main button's toggled signal enables and disables the menu button.
 */
#include "UToolButton.h"
#include <QBoxLayout>
#include <QMenu>
#include <QScrollArea>
#include <QToolButton>

UToolButton::UToolButton(BoxMode mode, QWidget *parent, Qt::WindowFlags flags)
    : QFrame(parent, flags)
{
    m_main = new QToolButton;
    m_menuButton = new QToolButton;
    const bool horizontal = mode == BoxHorizontal;
    QBoxLayout *layout = horizontal ? static_cast<QBoxLayout *>(new QHBoxLayout(this))
                                    : static_cast<QBoxLayout *>(new QVBoxLayout(this));
    m_main->setObjectName(horizontal ? QStringLiteral("UToolButton_main_h") : QStringLiteral("UToolButton_main_v"));
    m_menuButton->setObjectName(horizontal ? QStringLiteral("UToolButton_menu_h")
                                           : QStringLiteral("UToolButton_menu_v"));
    setObjectName(horizontal ? QStringLiteral("UToolButton_h") : QStringLiteral("UToolButton_v"));
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    // Both buttons were made without a parent; adding them to a layout installed on this frame
    // makes the frame their owner.
    layout->addWidget(m_main);
    layout->addWidget(m_menuButton);
    m_menuButton->setEnabled(false);
    connect(m_main, SIGNAL(toggled(bool)), this, SLOT(slotProcessChecked(bool)));
}

UToolButton::~UToolButton() = default;

void UToolButton::preparePopup(PopupPosition position, bool &created)
{
    m_position = position;
    // The menu button's own menu is cleared so that a click reaches customPopup, which alone
    // decides what opens.
    m_menuButton->setPopupMode(QToolButton::DelayedPopup);
    m_menuButton->setMenu(nullptr);
    // An existing panel is kept, so a later create call changes its position but not its layout
    // mode or size. Call deletePopupFrame first to build a different one.
    created = !m_popup;
    if (created) {
        m_popup = new QFrame(this, Qt::Popup);
        m_popup->setObjectName(QStringLiteral("UToolButton_popup"));
    }
    // Once, however often a panel is asked for: each click opens one pop-up.
    connect(m_menuButton, SIGNAL(clicked()), this, SLOT(customPopup()), Qt::UniqueConnection);
}

QLayout *UToolButton::createPopupFrame(LayoutMode mode, PopupPosition position)
{
    bool created = false;
    preparePopup(position, created);
    if (created) {
        QLayout *outer = nullptr;
        // Two layouts come back: the outer one is installed on the panel, the returned one is kept
        // for callers to fill.
        m_popupLayout = createModeLayout(mode, 5, 5, &outer);
        m_popup->setLayout(outer);
        m_popup->adjustSize();
    }
    return m_popupLayout;
}

QLayout *UToolButton::createPopupFrameScroll(LayoutMode mode, PopupPosition position, int width, int height)
{
    bool created = false;
    preparePopup(position, created);
    if (created) {
        // The fixed size holds against the adjustSize calls made later, so long content scrolls
        // instead of growing the panel.
        m_popup->setFixedSize(width, height);
        QHBoxLayout *box = new QHBoxLayout(m_popup);
        box->setSpacing(0);
        box->setContentsMargins(0, 0, 0, 0);
        QScrollArea *scroll = new QScrollArea;
        scroll->setObjectName(QStringLiteral("qscrollarea_smart"));
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        scroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        scroll->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        scroll->setWidgetResizable(true);
        QFrame *inner = new QFrame;
        inner->setObjectName(QStringLiteral("utoolbutton_popup_frame"));
        inner->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        QLayout *outer = nullptr;
        m_popupLayout = createModeLayout(mode, 5, 5, &outer);
        inner->setLayout(outer);
        scroll->setWidget(inner);
        box->addWidget(scroll);
    }
    return m_popupLayout;
}

void UToolButton::deletePopupFrame()
{
    if (!m_popup)
        return;
    // This also destroys the panel's layouts and the widgets in them, so a layout handed out
    // earlier must not be used afterwards.
    delete m_popup;
    m_popup = nullptr;
    m_popupLayout = nullptr;
}

void UToolButton::closePopup()
{
    if (m_popup)
        m_popup->hide();
}

void UToolButton::adjustPopupFrameSize()
{
    if (m_popup)
        m_popup->adjustSize();
}

void UToolButton::setMenu(QMenu *menu)
{
    m_menu = menu;
    connect(m_menuButton, SIGNAL(clicked()), this, SLOT(customPopup()), Qt::UniqueConnection);
}

void UToolButton::setMainButtonMenu(bool on)
{
    m_mainButtonMenu = on;
    if (on) {
        // Hiding the menu button also makes customPopup anchor to the main button.
        m_menuButton->hide();
        connect(m_main, SIGNAL(clicked()), this, SLOT(customPopup()), Qt::UniqueConnection);
    }
}

void UToolButton::setCheckable(bool checkable)
{
    m_main->setCheckable(checkable);
    // A button that is not checkable sends no toggled signal, so the menu button is switched off
    // directly.
    if (!checkable)
        m_menuButton->setEnabled(false);
}

void UToolButton::setChecked(bool checked)
{
    // QAbstractButton ignores setChecked(true) while it is not checkable, so this has to come
    // first.
    m_main->setCheckable(true);
    m_main->setChecked(checked);
    // toggled is sent only on a change; setting the state here also covers a call that repeats the
    // current one.
    m_menuButton->setEnabled(checked);
}

bool UToolButton::isChecked() const
{
    return m_main->isChecked();
}

void UToolButton::setText(const QString &text)
{
    m_main->setText(text);
}

void UToolButton::setMainObjectName(const QString &name)
{
    m_main->setObjectName(name);
}

void UToolButton::setMenuObjectName(const QString &name)
{
    m_menuButton->setObjectName(name);
}

QPoint UToolButton::popupPosition(int position, bool menuVisible, const QPoint &p, const QSize &b, const QSize &f)
{
    switch (position) {
    case PopupLeft:
        return menuVisible ? p : QPoint(p.x() - f.width() - 3, p.y() + b.height() - f.height() + 3);
    case PopupTop:
        return menuVisible ? p : QPoint(p.x() + b.width() - f.width() + 3, p.y() - f.height());
    case PopupBottom:
        // Lines up the right edges, with the panel directly below: a 20x20 anchor at (300, 200)
        // and a 120x80 panel give (200, 220).
        return QPoint(p.x() + b.width() - f.width(), p.y() + b.height());
    default:
        return p;
    }
}

void UToolButton::customPopup()
{
    // Emitted before anything is tested or measured, so a handler can still create or fill the
    // panel for this click.
    emit prePopup();
    // The checked state changes before clicked is sent, so the click that unchecks the main button
    // opens no panel.
    if (m_popup && m_main->isCheckable() && !m_main->isChecked())
        return;
    if (m_popup)
        m_popup->adjustSize();
    // isVisibleTo: the menu button counts as shown while the button's window is not on screen.
    const bool menuVisible = m_menuButton->isVisibleTo(this);
    QToolButton *anchor = menuVisible ? m_menuButton : m_main;
    const QPoint corner = anchor->mapToGlobal(QPoint(0, 0));
    if (m_popup) {
        m_popup->setGeometry(QRect(popupPosition(m_position, menuVisible, corner, anchor->size(), m_popup->size()),
                                   m_popup->size()));
        m_popup->show();
    } else if (m_menu) {
        m_menu->popup(QPoint(corner.x(), corner.y() + anchor->height()));
    }
}

void UToolButton::slotProcessChecked(bool checked)
{
    m_menuButton->setEnabled(checked);
}
