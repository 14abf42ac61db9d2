/*
 * Builds the two bars that carry the window buttons, on one shared base. The base constructor
 * makes the buttons, hides the optional ones and connects them to slots that act on m_mainWindow;
 * it places nothing. The derived constructors put the same widgets into their own rows. The window
 * slots test m_mainWindow first, so a bar without a window ignores clicks. UWindowWidget gets its
 * window at construction, UTitleToolBar through setMainWindow.
 */
#include "UWindowWidget.h"
#include "Buttons.h"
#include "MemWidget.h"
#include "ULabel.h"
#include "WebLink.h"
#include "WidgetSupport.h"
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

namespace ZyUI {

// Minimise, maximise and close are children of the bar from the start. The other widgets have no
// parent until a derived constructor puts them in a row, so a new bar must lay out all of them or
// they are never deleted.
WindowButtonBar::WindowButtonBar(QWidget *parent, Qt::WindowFlags flags)
    : UToolWindow(parent, flags, false)
{
    auto childButton = [this](const char *name) {
        QToolButton *button = new QToolButton(this);
        button->setObjectName(QString::fromLatin1(name));
        button->setAutoRaise(true);
        return button;
    };
    auto looseButton = [](const char *name) {
        QToolButton *button = new QToolButton;
        button->setObjectName(QString::fromLatin1(name));
        return button;
    };
    m_min = childButton("uwindowwidget_min");
    m_max = childButton("uwindowwidget_max");
    m_close = childButton("uwindowwidget_close");
    m_fullScreen = looseButton("uwindowwidget_showfullscreen");
    m_skin = looseButton("uwindowwidget_skin");
    // An explicit hide survives being added to a layout. Without the marker file the skin button
    // therefore stays hidden when the bar is shown; the web button and the memory read-out below
    // rely on the same rule.
    m_skin->setVisible(debugMarkerPresent());
    m_web = looseButton("uwindowwidget_web");
    m_web->hide();
    m_help = new QSmallToolButton(QString(), QString());
    m_help->setObjectName(QStringLiteral("uwindowwidget_help"));
    m_mem = new MemWidget(nullptr);
    m_mem->hide();

    // These connections look the slots up by name at run time, so a renamed slot still compiles
    // but its button goes dead. doFullScreen is virtual, so the connection made here also reaches
    // the override in UTitleToolBar.
    connect(m_help, SIGNAL(clicked()), this, SLOT(doOpenHelp()));
    connect(m_skin, SIGNAL(clicked()), this, SIGNAL(signalSkin()));
    connect(m_web, SIGNAL(clicked()), this, SLOT(doWeb()));
    connect(m_min, SIGNAL(clicked()), this, SLOT(doMin()));
    connect(m_max, SIGNAL(clicked()), this, SLOT(doMax()));
    connect(m_fullScreen, SIGNAL(clicked()), this, SLOT(doFullScreen()));
    connect(m_close, SIGNAL(clicked()), this, SLOT(doClose()));
}

WindowButtonBar::~WindowButtonBar() = default;

// A 1920 x 1080 screen with a 40-pixel task bar gives (0, 0, 1920, 1040). Without a screen the
// size is invalid and the width is -1.
QRect WindowButtonBar::maximisedGeometry()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    return QRect(QPoint(0, 0), screen ? screen->availableGeometry().size() : QSize());
}

// One way only: a second click asks for full screen again. UTitleToolBar overrides this to switch
// back as well.
void WindowButtonBar::doFullScreen()
{
    if (m_mainWindow)
        m_mainWindow->showFullScreen();
}

void WindowButtonBar::doOpenHelp()
{
    emit signalOpenHelp();
}

void WindowButtonBar::doWeb()
{
    // Only a configured web page (http or https with a host) reaches the browser.
    openMakerWebPage(QString());
}

// Closes the main window, not the bar. The window's own closeEvent can still refuse.
void WindowButtonBar::doClose()
{
    if (m_mainWindow)
        m_mainWindow->close();
}

void WindowButtonBar::doMin()
{
    if (m_mainWindow)
        m_mainWindow->showMinimized();
}

// Sets the geometry instead of the maximised window state, so there is nothing to toggle and
// another click gives the same rectangle.
void WindowButtonBar::doMax()
{
    if (m_mainWindow)
        m_mainWindow->setGeometry(maximisedGeometry());
}

} // namespace ZyUI

// ---------------------------------------------------------------------------------------------

UWindowWidget::UWindowWidget(QWidget *mainWindow, QWidget *parent)
    : WindowButtonBar(parent, Qt::ToolTip | Qt::WindowStaysOnTopHint)
{
    // The bar does not own the window. The slots only test for null, so the window must outlive
    // the bar or be replaced through setMainWindow.
    m_mainWindow = mainWindow;
    setObjectName(QStringLiteral("UWindowWidget"));
    setFixedSize(300, 32);
    for (QToolButton *b : {m_min, m_max, m_close, m_fullScreen, m_skin, m_web})
        b->setIconSize(QSize(20, 20));
    for (QToolButton *b : {m_min, m_max, m_close})
        b->setMinimumHeight(20);

    QFrame *frame = new QFrame;
    frame->setObjectName(QStringLiteral("titlebar_frame_button"));
    QVBoxLayout *column = new QVBoxLayout(frame);
    column->setSpacing(0);
    column->setContentsMargins(0, 2, 1, 0);
    QHBoxLayout *row = new QHBoxLayout;
    row->addStretch(1);
    // The element type is spelled out because the list mixes different widget pointer types, from
    // which the loop could not deduce one.
    for (QWidget *w : std::initializer_list<QWidget *>{m_mem, m_skin, m_web, m_help, m_min, m_max, m_fullScreen,
                                                       m_close})
        row->addWidget(w);
    // The column already belongs to the frame, so adding the row makes the frame the parent of
    // every button, including the three created as children of the bar.
    column->addLayout(row);
    mainLayout()->addWidget(frame);
}

UWindowWidget::~UWindowWidget() = default;

// ---------------------------------------------------------------------------------------------

struct UTitleToolBar::PImpl
{
    // The layout and labels belong to the widget tree; these pointers only refer to them.
    QHBoxLayout *row = nullptr;
    ULabel *logo = nullptr;
    ULabel *logoTitle = nullptr;
    ULabel *title = nullptr;
    QString logoTitleText;
    QString titleText;
    UTitleToolBar *owner = nullptr;
    // The bar's own record of its last toggle, not a query of the window's state.
    bool fullScreen = false;
};

UTitleToolBar::UTitleToolBar(QWidget *parent)
    : WindowButtonBar(parent, Qt::ToolTip)
    , m_pimpl(std::make_shared<PImpl>())
{
    PImpl &d = *m_pimpl;
    d.owner = this;
    setObjectName(QStringLiteral("UTitleToolBar"));
    setWindowOpacity(1.0);
    setFixedHeight(20);
    // Taken once, from the primary screen at construction; a later change of resolution does not
    // alter it.
    setFixedWidth(maximisedGeometry().width());
    // A click on the bar then leaves the keyboard focus where it was.
    for (QToolButton *b : {m_min, m_max, m_close, m_fullScreen, m_skin, m_web})
        b->setFocusPolicy(Qt::NoFocus);
    m_max->hide();

    d.logo = new ULabel;
    d.logo->setObjectName(QStringLiteral("main_logo"));
    d.logoTitle = new ULabel;
    d.logoTitle->setObjectName(QStringLiteral("main_title"));
    // setLogoTitle changes the text but does not show the label; a caller that wants it seen must
    // show it through getLogoTitle.
    d.logoTitle->hide();
    d.title = new ULabel;
    d.title->setObjectName(QStringLiteral("app_title"));

    QFrame *border = new QFrame;
    border->setObjectName(QStringLiteral("logowidget_border"));
    d.row = new QHBoxLayout(border);
    d.row->setSpacing(0);
    d.row->setContentsMargins(0, 0, 0, 0);
    d.row->addSpacing(2);
    d.row->addWidget(d.logo);
    d.row->addWidget(d.logoTitle);
    // This stretch and the equal one after the title centre the title in the space left between
    // logo and buttons, not in the whole bar.
    d.row->addStretch();
    d.row->addWidget(d.title);
    d.row->addStretch();
    for (QWidget *w : std::initializer_list<QWidget *>{m_mem, m_skin, m_web, m_help, m_min, m_max, m_fullScreen,
                                                       m_close})
        d.row->addWidget(w);
    d.row->addSpacing(5);
    mainLayout()->addWidget(border);

    connect(d.logo, SIGNAL(clicked()), this, SLOT(doWeb()));
    connect(d.logoTitle, SIGNAL(clicked()), this, SLOT(doWeb()));
}

UTitleToolBar::~UTitleToolBar() = default;

void UTitleToolBar::setLogoTitle(const QString &title)
{
    m_pimpl->logoTitleText = title;
    m_pimpl->logoTitle->setText(title);
}

void UTitleToolBar::setTitle(const QString &title)
{
    m_pimpl->titleText = title;
    m_pimpl->title->setText(title);
}

ULabel *UTitleToolBar::getAppLogo() const { return m_pimpl->logo; }
ULabel *UTitleToolBar::getAppTitle() const { return m_pimpl->title; }
ULabel *UTitleToolBar::getLogoTitle() const { return m_pimpl->logoTitle; }
bool UTitleToolBar::isFullScreen() const { return m_pimpl->fullScreen; }

// The flag changes only when there is a window, so isFullScreen cannot become true for a bar
// without one.
void UTitleToolBar::doFullScreen()
{
    if (!m_mainWindow)
        return;
    if (!m_pimpl->fullScreen) {
        m_pimpl->fullScreen = true;
        m_mainWindow->showFullScreen();
    } else {
        m_pimpl->fullScreen = false;
        m_mainWindow->setGeometry(maximisedGeometry());
    }
}
