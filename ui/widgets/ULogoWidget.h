#pragma once
#include "UIGlobal.h"
#include "UToolWindow.h"
#include <QString>

class QHBoxLayout;
class QMenu;
class QToolButton;
class ULabel;

// Floating panel with the program's logo, caller-supplied tool buttons and a menu button.
// Clicking the logo or the title opens the maker's web page.
class ZY3D_UI_EXPORT ULogoWidget : public UToolWindow
{
    Q_OBJECT
public:
    ULogoWidget(const QString &title, QWidget *parent);
    virtual ~ULogoWidget();

    // Added widgets go in front of earlier ones; the menu button stays rightmost.
    QToolButton *addButton(const QString &iconPath, const QString &text);
    void addWidget(QWidget *widget);
    void addMenu(QMenu *menu);

    ULabel *getAppLogo() const { return m_logo; }
    ULabel *getAppTitle() const { return m_titleLabel; }
    QMenu *menu() const { return m_menu; }
    QToolButton *collapseButton() const { return m_collapse; }
    QHBoxLayout *buttonLayout() const { return m_buttons; }

public slots:
    void showMenu();
    void slotWeb();

private:
    void initWidget();

    ULabel *m_logo = nullptr;
    ULabel *m_titleLabel = nullptr;
    QString m_title;
    QMenu *m_menu = nullptr;
    QHBoxLayout *m_buttons = nullptr;
    QToolButton *m_collapse = nullptr;
};
