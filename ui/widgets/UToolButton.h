#pragma once
#include "QFunction.h"
#include "UIGlobal.h"
#include <QFrame>
#include <QPoint>
#include <QSize>

class QLayout;
class QMenu;
class QToolButton;

// A main button with a small menu button beside or under it. The menu button opens a QMenu or a
// pop-up panel that callers fill through the layout handed out; it is enabled only while the main
// button is checked.
class ZY3D_UI_EXPORT UToolButton : public QFrame
{
    Q_OBJECT
public:
    enum PopupPosition { PopupLeft = 0, PopupTop = 1, PopupBottom = 4 };

    explicit UToolButton(BoxMode mode = BoxHorizontal, QWidget *parent = nullptr,
                         Qt::WindowFlags flags = Qt::WindowFlags());
    virtual ~UToolButton();

    QLayout *createPopupFrame(LayoutMode mode, PopupPosition position);
    QLayout *createPopupFrameScroll(LayoutMode mode, PopupPosition position, int width, int height);
    void deletePopupFrame();
    void closePopup();
    void adjustPopupFrameSize();
    QFrame *getPopupFrame() const { return m_popup; }

    void setMenu(QMenu *menu);
    QMenu *menu() const { return m_menu; }
    void setMainButtonMenu(bool on);
    void setCheckable(bool checkable);
    void setChecked(bool checked);
    bool isChecked() const;
    void setText(const QString &text);
    void setMainObjectName(const QString &name);
    void setMenuObjectName(const QString &name);
    QToolButton *getMainButton() const { return m_main; }
    QToolButton *getMenuButton() const { return m_menuButton; }

    // Where the panel (size panel) opens for an anchor button at global corner with size button;
    // menuVisible tells whether the anchor is the menu button.
    static QPoint popupPosition(int position, bool menuVisible, const QPoint &corner, const QSize &button,
                                const QSize &panel);

signals:
    void prePopup();

private slots:
    void customPopup();
    void slotProcessChecked(bool checked);

private:
    void preparePopup(PopupPosition position, bool &created);

    QMenu *m_menu = nullptr;
    QToolButton *m_main = nullptr;
    QToolButton *m_menuButton = nullptr;
    QFrame *m_popup = nullptr;
    QLayout *m_popupLayout = nullptr;
    bool m_mainButtonMenu = false;
    PopupPosition m_position = PopupBottom;
};
