/*
 * Gives frameless windows a title bar that drags, minimises, maximises and restores them.
 * WindowBarControl holds the window pointer and the drag and maximise state; WindowTitleBarBase
 * forwards its mouse events and button actions to it. Construction has two steps: the base
 * constructor makes the control, then the derived bar calls buildParts and lays the parts out.
 * Until buildParts has run, the part pointers are null.
 */
#include "WindowBar.h"
#include "Buttons.h"
#include "MainWindow.h"
#include "QFunctionFramework.h"
#include "WidgetSupport.h"
#include "appconfig/IconParser.h"
#include "appconfig/LangId.h"
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QCursor>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QToolButton>

namespace ZyUI {

// Only the height decides. With 1040 available, a saved 1200 x 1040 comes back as 800 x 780, while
// 1200 x 900 is returned unchanged.
QRect WindowBarControl::restoredGeometry(const QRect &saved, int availableHeight)
{
    QRect rect = saved;
    if (rect.height() >= availableHeight)
        rect.setSize(QSize(800, 780));
    return rect;
}

// The state and the icon flip even without a window or screen; only the geometry work is skipped
// then.
void WindowBarControl::toggleMaxRestore(QToolButton *maximiseButton)
{
    const UIAttribute *ui = UIAttribute::instance();
    QScreen *screen = QGuiApplication::primaryScreen();
    if (m_maximised) {
        if (m_window && screen)
            m_window->setGeometry(restoredGeometry(m_saved, screen->availableGeometry().height()));
        m_maximised = false;
        maximiseButton->setIcon(skinIcon(ui->restore));
    } else {
        if (m_window && screen) {
            // Must be read before the window is resized, or the restore would bring back the
            // full-screen rectangle.
            m_saved = m_window->geometry();
            m_window->setGeometry(screen->geometry());
        }
        m_maximised = true;
        maximiseButton->setIcon(skinIcon(ui->maximize));
    }
}

void WindowBarControl::minimise()
{
    if (m_window)
        m_window->showMinimized();
}

// With the bar at (0, 30) in the window, a press at (50, 5) is stored as (50, 35). Moving the
// pointer to global (400, 300) then puts the window at (350, 265), so the grabbed spot stays under
// the pointer.
void WindowBarControl::press(QWidget *bar, const QPoint &pos)
{
    // In the window's own coordinates, so that the window follows the pointer wherever the bar
    // sits inside it.
    if (m_window && m_window->isAncestorOf(bar))
        m_pressPoint = bar->mapTo(m_window, pos);
    else
        m_pressPoint = bar->mapToParent(pos);
    m_pressed = true;
}

// A maximised window cannot be dragged; it has to be restored first.
void WindowBarControl::move(const QPoint &globalPos)
{
    if (m_maximised || !m_window || !m_pressed)
        return;
    m_window->move(globalPos - m_pressPoint);
}

namespace {
QToolButton *windowButton(QWidget *bar, const QString &icon, const QString &tip)
{
    QToolButton *button = new QToolButton(bar);
    button->setIcon(skinIcon(icon));
    button->setToolTip(tip);
    button->setIconSize(QSize(20, 20));
    button->setAutoRaise(true);
    button->setMinimumHeight(20);
    return button;
}

// The full-screen, skin, web, help and close-design buttons, stored in the sheet.
void makeSheetControls(QFunctionSheetV1 *sheet)
{
    // These buttons have no parent; they are handed to the sheet through its setters.
    auto toolButton = [](const char *name, const QString &tip) {
        QToolButton *button = new QToolButton;
        button->setObjectName(QString::fromLatin1(name));
        button->setIconSize(QSize(20, 20));
        button->setToolTip(tip);
        return button;
    };
    sheet->setFullScreenButton(toolButton("show_screen", uiText(ZY_LANG_ID("ButtonFullScreen", "UI"))));
    QToolButton *skin = toolButton("toolbutton_skin", uiText(ZY_LANG_ID("ButtonSkin", "UI")));
    skin->setVisible(debugMarkerPresent());
    sheet->setSkinButton(skin);
    QToolButton *web = toolButton("toolbutton_web", uiText(ZY_LANG_ID("TipWeb", "UI")));
    web->setText(uiText(ZY_LANG_ID("ButtonWeb", "UI")));
    IconParser::loadIcon(web);
    sheet->setWebButton(web);

    QSmallToolButton *help = new QSmallToolButton(QString(), QString());
    help->setObjectName(QStringLiteral("help_bt"));
    help->setToolTip(uiText(ZY_LANG_ID("ButtonHelp", "UI")));
    sheet->setHelpButton(help);
    QSmallToolButton *closeDesign = new QSmallToolButton(QString(), QString());
    closeDesign->setObjectName(QStringLiteral("close_current_bt"));
    closeDesign->setToolTip(uiText(ZY_LANG_ID("ButtonCloseDesign", "UI")));
    // Stays hidden after being laid out, until something shows it explicitly.
    closeDesign->hide();
    sheet->setCloseDesignButton(closeDesign);
}

// The white title label "app_label_title", a child of the bar.
QLabel *makeTitleLabel(QWidget *bar, const QString &title)
{
    QLabel *label = new QLabel(bar);
    label->setObjectName(QStringLiteral("app_label_title"));
    QPalette palette = label->palette();
    const QBrush white(Qt::white, Qt::SolidPattern);
    // All three groups are set so that the title stays white when the window loses focus or is
    // disabled.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setBrush(group, label->backgroundRole(), white);
        palette.setBrush(group, label->foregroundRole(), white);
    }
    label->setPalette(palette);
    label->setText(title);
    return label;
}
} // namespace

WindowTitleBarBase::WindowTitleBarBase(QWidget *window, Qt::WindowFlags flags)
    : QWidget(window, flags)
    , m_control(new WindowBarControl(window))
{
}

WindowTitleBarBase::~WindowTitleBarBase()
{
    // The menu has no parent widget.
    delete m_menu;
}

// Call this once, from the derived class's constructor body or later. The connections look for
// showSmall, showMaxRestore and showMenu on the object's class at that moment; during this base's
// constructor those slots could not be found yet.
void WindowTitleBarBase::buildParts(const QString &title)
{
    setObjectName(QStringLiteral("main_title"));
    setAutoFillBackground(true);

    const UIAttribute *ui = UIAttribute::instance();
    m_minimise = windowButton(this, ui->minimize, uiText(ZY_LANG_ID("ButtonMin", "UI")));
    m_minimise->setObjectName(QStringLiteral("title_mini"));
    m_maximise = windowButton(this, ui->restore, uiText(ZY_LANG_ID("ButtonMax", "UI")));
    m_maximise->setObjectName(QStringLiteral("title_max"));
    m_close = windowButton(this, ui->close, uiText(ZY_LANG_ID("ButtonClose", "UI")));
    m_close->setObjectName(QStringLiteral("title_close"));

    m_logo = new QLabel(this);
    m_logo->setObjectName(QStringLiteral("main_logo"));
    m_title = makeTitleLabel(this, title);
    if (QWidget *window = m_control->window())
        window->setWindowTitle(title);

    // The sheet, the menu button and the title layout have no parent here, so the derived bar must
    // place them. Only the menu is deleted by this class.
    m_sheet = new QFunctionSheetV1;
    makeSheetControls(m_sheet);
    m_menu = new QMenu;
    m_menuButton = new QToolButton;
    m_menuButton->setObjectName(QStringLiteral("menu_collapse"));
    m_menuButton->setCheckable(true);
    m_titleWidgets = new QHBoxLayout;
    // Added widgets get stretch 1 against 2 here, so with two of them the menu button has half of
    // the total stretch.
    m_titleWidgets->addWidget(m_menuButton, 2);

    // Close goes straight to the window, so the connection needs one. The other buttons go through
    // the control, which tests for null itself.
    if (QWidget *window = m_control->window())
        connect(m_close, SIGNAL(clicked()), window, SLOT(close()));
    connect(m_minimise, SIGNAL(clicked()), this, SLOT(showSmall()));
    connect(m_maximise, SIGNAL(clicked()), this, SLOT(showMaxRestore()));
    connect(m_menuButton, SIGNAL(clicked()), this, SLOT(showMenu()));
}

// addMenu does not take ownership; the caller keeps the submenu alive and deletes it.
void WindowTitleBarBase::AddNewMenu(QMenu *menu)
{
    m_menu->addMenu(menu);
}

QToolButton *WindowTitleBarBase::AddTitleWidget(QString iconPath, QString text)
{
    QToolButton *button = new QToolButton;
    button->setIcon(QIcon(iconPath));
    button->setText(text);
    m_titleWidgets->insertWidget(0, button, 1);
    return button;
}

void WindowTitleBarBase::AddTitleWidget(QWidget *widget)
{
    m_titleWidgets->insertWidget(0, widget, 1);
}

// Changes the label only. The window's own title, as the task bar shows it, keeps the text given
// to buildParts.
void WindowTitleBarBase::setWindowsTitle(const QString &title)
{
    m_title->setText(title);
}

void WindowTitleBarBase::minimiseWindow()
{
    m_control->minimise();
}

void WindowTitleBarBase::toggleMaxRestore()
{
    m_control->toggleMaxRestore(m_maximise);
}

// Opens at the pointer and blocks in its own event loop until the menu closes.
void WindowTitleBarBase::runMenu()
{
    if (m_menu)
        m_menu->exec(QCursor::pos());
}

void WindowTitleBarBase::mousePressEvent(QMouseEvent *event)
{
    m_control->press(this, event->pos());
}

void WindowTitleBarBase::mouseReleaseEvent(QMouseEvent *)
{
    m_control->release();
}

// Without a window the toggle is skipped, so the icon does not change for nothing. The second
// press of a double click arrives here and not in mousePressEvent, so it starts no drag.
void WindowTitleBarBase::mouseDoubleClickEvent(QMouseEvent *)
{
    if (m_control->window())
        toggleMaxRestore();
}

// Global coordinates are needed because the bar moves along with the window during a drag.
void WindowTitleBarBase::mouseMoveEvent(QMouseEvent *event)
{
    m_control->move(event->globalPos());
}

void WindowTitleBarBase::paintEvent(QPaintEvent *)
{
    paintPlainBackground(this);
}

void WindowTitleBarBase::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
}

} // namespace ZyUI
