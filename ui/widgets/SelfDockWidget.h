/*
 * Declares a dock widget and the title bar that belongs to it; the two point at each other through
 * m_titleBar and m_owner. The bar takes the mouse events and has a helper that passes a type
 * number to its dock, while the dock handles custom, move and close events. A placement is made up
 * of an anchor widget, a DockType and two restrict values. The static position function takes
 * these as plain arguments, so a position can be worked out without a dock object.
 */
#pragma once
#include "DockType.h"
#include "MainWindow.h"
#include "UIGlobal.h"
#include <QDockWidget>
#include <QFrame>
#include <QPixmap>
#include <QPoint>
#include <QRect>

class DockTitleBar;
class QLabel;
class QToolButton;

// A dock without native title that shows its own title bar while floating, collapses to a narrow
// strip and keeps a place relative to an anchor widget.
class ZY3D_UI_EXPORT SelfDockWidget : public QDockWidget, public QAppendPosition
{
    Q_OBJECT
public:
    // Both ids lie between QEvent::User (1000) and QEvent::MaxUser (65535), the range Qt leaves to
    // applications, so they cannot collide with a built-in event type.
    enum EventType { CollapseEvent = 5101, FloatEvent = 5102 };

    explicit SelfDockWidget(const QString &title, QWidget *parent = nullptr, bool frameless = false,
                            Qt::WindowFlags flags = Qt::WindowFlags(), bool hasTitle = true, bool hTitle = true);
    explicit SelfDockWidget(QWidget *parent = nullptr, bool frameless = false,
                            Qt::WindowFlags flags = Qt::WindowFlags(), bool hasTitle = true, bool hTitle = true);
    virtual ~SelfDockWidget();

    void doCollapsed(bool collapse);
    void doFloating(bool floating);

    void updateFloatPosition();
    void resetPosition();
    void setRestrict(DockType type, int restrictX, int restrictY);
    // Returns a reference to the member, as restrictY() does: a caller that keeps it sees later
    // changes and must not use it once the dock is gone.
    const int &restrictX() const { return m_restrictX; }
    const int &restrictY() const { return m_restrictY; }
    DockType restrictType() const { return m_placement; }

    // Only stores the flag; nothing is moved or repainted by this call. The same holds for
    // setTitleFlags().
    void setFixed(bool fixed) { m_fixed = fixed; }
    bool isFixed() const { return m_fixed; }
    void setTitleFlags(bool hasTitle) { m_hasTitle = hasTitle; }
    bool hasTitle() const { return m_hasTitle; }
    bool isTitleHBox() const { return m_hTitle; }
    bool isFrameless() const { return m_frameless; }

    virtual void setAppendPos(QWidget *anchor, DockType position) override;
    void setWindowsTitle(const QString &title);

    DockTitleBar *ownTitleBar() const { return m_titleBar; }
    QWidget *blankTitle() const { return m_blankTitle; }
    QWidget *anchor() const { return m_anchor; }
    QRect savedGeometry() const { return m_saved; }

    // Where a placement puts a dock of size dock beside an anchor whose global top-left corner is
    // anchorCorner; current where the placement does not move it.
    static QPoint restrictedPosition(int placement, const QPoint &anchorCorner, const QSize &anchor,
                                     const QSize &dock, int restrictX, int restrictY, const QPoint &current);

signals:
    // A slot answers by writing to handled, so it has to be connected directly: a queued slot
    // would run after the emitter has already read the value.
    void collapsed_clicked(bool &handled);

protected:
    virtual void customEvent(QEvent *event) override;
    virtual void moveEvent(QMoveEvent *event) override;
    virtual void closeEvent(QCloseEvent *event) override;

    void InitWidget(const QString &title);
    void updateWithRestrict();

private:
    QPoint anchorCorner() const;

    QWidget *m_blankTitle = nullptr;
    DockTitleBar *m_titleBar = nullptr;
    // Has no default value, and neither have m_anchor, m_hasTitle and m_hTitle, so each
    // constructor must initialise all four.
    bool m_frameless;
    QRect m_saved;
    bool m_fixed = false;
    QWidget *m_anchor;
    bool m_hasTitle;
    bool m_hTitle;
    DockType m_placement = DockFree;
    int m_restrictX = 0;
    int m_restrictY = 0;
};

// The dock's own title bar: a title and a collapse button; dragging it moves the floating dock.
class ZY3D_UI_EXPORT DockTitleBar : public QFrame
{
    Q_OBJECT
public:
    DockTitleBar(const QString &title, SelfDockWidget *owner, bool horizontal);
    virtual ~DockTitleBar();

    void setDragEnabled(bool enabled) { m_dragEnabled = enabled; }
    bool isDragEnabled() const { return m_dragEnabled; }
    void setCollapseChecked(bool checked);
    QToolButton *collapseButton() const { return m_collapse; }
    QLabel *titleLabel() const { return m_title; }
    bool isHorizontal() const { return m_horizontal; }

public slots:
    void showfloat();
    void showCollapsed();

protected:
    virtual void mousePressEvent(QMouseEvent *event) override;
    virtual void mouseReleaseEvent(QMouseEvent *event) override;
    virtual void mouseMoveEvent(QMouseEvent *event) override;
    virtual void paintEvent(QPaintEvent *event) override;
    virtual void resizeEvent(QResizeEvent *event) override;

private:
    void sendToOwner(int type);

    SelfDockWidget *m_owner;
    QToolButton *m_collapse = nullptr;
    QLabel *m_title = nullptr;
    bool m_horizontal;
    bool m_dragEnabled = false;
    bool m_pressed = false;
    QPoint m_pressGlobal;
    QPoint m_pressPoint;
    QPixmap m_normalPixmap;
};
