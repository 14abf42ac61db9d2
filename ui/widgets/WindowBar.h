#pragma once
// What the frameless windows' title bars share: dragging, maximising and restoring the window
// and the window controls they build. Not part of the exported interface.
#include "UIGlobal.h"
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>
#include <memory>

class QFunctionSheetV1;
class QHBoxLayout;
class QLabel;
class QMenu;
class QToolButton;

namespace ZyUI {

class ZY3D_UI_EXPORT WindowBarControl
{
public:
    explicit WindowBarControl(QWidget *window)
        : m_window(window)
    {
    }

    QWidget *window() const { return m_window; }
    bool isMaximised() const { return m_maximised; }
    bool isPressed() const { return m_pressed; }

    // Restores the window from the whole screen, or covers the screen; the button shows the
    // picture of the state it leads back to.
    void toggleMaxRestore(QToolButton *maximiseButton);
    void minimise();
    // The press point is kept in the window's coordinates.
    void press(QWidget *bar, const QPoint &pos);
    void move(const QPoint &globalPos);
    void release() { m_pressed = false; }

    // The geometry a restore gives back: the saved one, made 800 x 780 at the same corner when it
    // is at least as high as the available screen area.
    static QRect restoredGeometry(const QRect &saved, int availableHeight);

private:
    QWidget *m_window;
    bool m_maximised = false;
    bool m_pressed = false;
    QRect m_saved;
    QPoint m_pressPoint;
};

// What both application title bars are made of and how they handle the pointer. The bars add the
// slots showSmall, showMaxRestore and showMenu, which the buttons built here are connected to, and
// lay the parts out.
class ZY3D_UI_EXPORT WindowTitleBarBase : public QWidget
{
public:
    WindowTitleBarBase(QWidget *window, Qt::WindowFlags flags);
    virtual ~WindowTitleBarBase();

    QFunctionSheetV1 *getFunctionSheet() const { return m_sheet; }
    bool isMaximize() const { return m_control->isMaximised(); }

    void AddNewMenu(QMenu *menu);
    // Both insert at the front: the last inserted widget is leftmost, the menu button stays last.
    QToolButton *AddTitleWidget(QString iconPath, QString text);
    void AddTitleWidget(QWidget *widget);
    void setWindowsTitle(const QString &title);

    QToolButton *minimizeButton() const { return m_minimise; }
    QToolButton *maximizeButton() const { return m_maximise; }
    QToolButton *closeButton() const { return m_close; }
    QToolButton *menuButton() const { return m_menuButton; }
    QLabel *titleLabel() const { return m_title; }
    QLabel *logoLabel() const { return m_logo; }
    QMenu *menu() const { return m_menu; }
    QHBoxLayout *titleWidgetLayout() const { return m_titleWidgets; }

protected:
    // Makes the parts every bar has and connects the buttons; the caller lays them out.
    void buildParts(const QString &title);
    void minimiseWindow();
    void toggleMaxRestore();
    void runMenu();

    virtual void mousePressEvent(QMouseEvent *event) override;
    virtual void mouseReleaseEvent(QMouseEvent *event) override;
    virtual void mouseDoubleClickEvent(QMouseEvent *event) override;
    virtual void mouseMoveEvent(QMouseEvent *event) override;
    virtual void paintEvent(QPaintEvent *event) override;
    virtual void resizeEvent(QResizeEvent *event) override;

    std::unique_ptr<WindowBarControl> m_control;
    QToolButton *m_minimise = nullptr;
    QToolButton *m_maximise = nullptr;
    QToolButton *m_close = nullptr;
    QToolButton *m_menuButton = nullptr;
    QMenu *m_menu = nullptr;
    QLabel *m_logo = nullptr;
    QLabel *m_title = nullptr;
    QFunctionSheetV1 *m_sheet = nullptr;
    QHBoxLayout *m_titleWidgets = nullptr;
};

} // namespace ZyUI
