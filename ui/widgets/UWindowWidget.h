#pragma once
#include "UIGlobal.h"
#include "UToolWindow.h"
#include <QString>
#include <memory>

class MemWidget;
class QSmallToolButton;
class QToolButton;
class ULabel;

namespace ZyUI {

// What the two window-button bars share: the buttons, the memory read-out, their wiring and the
// slots acting on the main window. The bars lay the buttons out.
class ZY3D_UI_EXPORT WindowButtonBar : public UToolWindow
{
    Q_OBJECT
public:
    WindowButtonBar(QWidget *parent, Qt::WindowFlags flags);
    virtual ~WindowButtonBar();

    void setMainWindow(QWidget *window) { m_mainWindow = window; }
    QWidget *mainWindow() const { return m_mainWindow; }
    MemWidget *getMemWidget() const { return m_mem; }
    QToolButton *getMin() const { return m_min; }
    QToolButton *getMax() const { return m_max; }
    QToolButton *getClose() const { return m_close; }
    QToolButton *getFullScreen() const { return m_fullScreen; }
    QSmallToolButton *getHelp() const { return m_help; }
    QToolButton *getSkin() const { return m_skin; }
    QToolButton *getWeb() const { return m_web; }

    // The main window's geometry after doMax: the available screen area's size at (0, 0).
    static QRect maximisedGeometry();

signals:
    void signalOpenHelp();
    void signalSkin();

public slots:
    virtual void doFullScreen();
    void doOpenHelp();
    void doWeb();
    virtual void doClose() override;
    void doMin();
    void doMax();

protected:
    QWidget *m_mainWindow = nullptr;
    QToolButton *m_min = nullptr;
    QToolButton *m_max = nullptr;
    QToolButton *m_close = nullptr;
    QToolButton *m_fullScreen = nullptr;
    QToolButton *m_skin = nullptr;
    QToolButton *m_web = nullptr;
    QSmallToolButton *m_help = nullptr;
    MemWidget *m_mem = nullptr;
};

} // namespace ZyUI

// A compact 300-pixel floating bar with the window buttons of a frameless main window.
class ZY3D_UI_EXPORT UWindowWidget : public ZyUI::WindowButtonBar
{
    Q_OBJECT
public:
    UWindowWidget(QWidget *mainWindow, QWidget *parent);
    virtual ~UWindowWidget();
};

// A full-width strip with the application logo and title and the window buttons.
class ZY3D_UI_EXPORT UTitleToolBar : public ZyUI::WindowButtonBar
{
    Q_OBJECT
public:
    explicit UTitleToolBar(QWidget *parent = nullptr);
    virtual ~UTitleToolBar();

    void setLogoTitle(const QString &title);
    void setTitle(const QString &title);
    ULabel *getAppLogo() const;
    ULabel *getAppTitle() const;
    ULabel *getLogoTitle() const;
    bool isFullScreen() const;

public slots:
    // Full screen, or back to the maximised geometry.
    virtual void doFullScreen() override;

private:
    struct PImpl;
    std::shared_ptr<PImpl> m_pimpl;
};
