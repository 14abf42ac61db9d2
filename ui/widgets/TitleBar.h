#pragma once
#include "UIGlobal.h"
#include "WindowBar.h"
#include <QString>

class QHBoxLayout;

// Title bar of a frameless application window: logo, title, menu button, the function sheet and
// the window buttons. It drags, maximises, restores, minimises and closes its window (the parent).
class ZY3D_UI_EXPORT TitleBar : public ZyUI::WindowTitleBarBase
{
    Q_OBJECT
public:
    TitleBar(const QString &title, QWidget *parent, Qt::WindowFlags flags = Qt::WindowFlags());
    virtual ~TitleBar();

    QHBoxLayout *getProgressBarLayout() const { return m_progressLayout; }

public slots:
    void showSmall();
    void showMaxRestore();
    void showMenu();

private:
    void InitWidget(const QString &title);

    QHBoxLayout *m_progressLayout = nullptr;
};
