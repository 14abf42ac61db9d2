#pragma once
#include "UIGlobal.h"
#include "WindowBar.h"
#include <QString>

class MemWidget;
class QHBoxLayout;

// Title bar of a frameless application window: logo and title, a menu button, a navigation area
// holding the function sheet and a column of window buttons with the memory read-out. It drags,
// maximises and restores its window (the parent).
class ZY3D_UI_EXPORT UAppTitleBar : public ZyUI::WindowTitleBarBase
{
    Q_OBJECT
public:
    UAppTitleBar(const QString &title, QWidget *parent, Qt::WindowFlags flags = Qt::WindowFlags());
    virtual ~UAppTitleBar();

    QLabel *getAppLogo() const { return m_logo; }
    QLabel *getAppTitle() const { return m_title; }
    MemWidget *getMemWidget() const;
    QHBoxLayout *getNavigateLayout() const { return m_navigateLayout; }
    QHBoxLayout *getProgressBarLayout() const { return m_progressLayout; }

public slots:
    void showSmall();
    void showMaxRestore();
    void showMenu();

private:
    void InitWidget(const QString &title);

    QHBoxLayout *m_navigateLayout = nullptr;
    QHBoxLayout *m_progressLayout = nullptr;
};
