#pragma once
#include "UIGlobal.h"
#include <QFrame>
#include <QLabel>
#include <QPoint>

class QHBoxLayout;
class QToolButton;
class QVBoxLayout;
class UToolWindow;

// Title of a tool window; dragging it moves the window.
class ZY3D_UI_EXPORT UTitleLabel : public QLabel
{
    Q_OBJECT
public:
    UTitleLabel(UToolWindow *owner, const QString &text, QWidget *parent = nullptr);

protected:
    virtual void enterEvent(QEvent *event) override;
    virtual void leaveEvent(QEvent *event) override;
    virtual void mouseMoveEvent(QMouseEvent *event) override;

private:
    UToolWindow *m_owner;
};

// Corner handle of a tool window; dragging it resizes the window from its top-right corner.
class ZY3D_UI_EXPORT UDragLabel : public QLabel
{
    Q_OBJECT
public:
    explicit UDragLabel(UToolWindow *owner, QWidget *parent = nullptr);

protected:
    virtual void enterEvent(QEvent *event) override;
    virtual void leaveEvent(QEvent *event) override;

private:
    UToolWindow *m_owner;
};

// A small, semi-transparent, frameless floating panel with an optional title row.
class ZY3D_UI_EXPORT UToolWindow : public QFrame
{
    Q_OBJECT
public:
    explicit UToolWindow(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::ToolTip, bool withTitle = true);
    virtual ~UToolWindow();

    void setTitle(const QString &title);
    QToolButton *addToolButton();
    QHBoxLayout *getCustomLayout() const { return m_customLayout; }
    void enableDragTitle(bool enabled) { m_dragEnabled = enabled; }
    void showDragSizeLabel(bool show);

    // 8 everywhere but the top-right corner zone, which is 6 (the top-right side).
    int getSideType(const QPoint &point) const;
    bool setCursorShape(int side);
    void changeRectSize(int side, const QPoint &point);

public slots:
    void doAdjustSize();

protected slots:
    virtual void doClose();

protected:
    virtual void mousePressEvent(QMouseEvent *event) override;
    virtual void mouseReleaseEvent(QMouseEvent *event) override;
    virtual void mouseMoveEvent(QMouseEvent *event) override;
    virtual void closeEvent(QCloseEvent *event) override;

    QVBoxLayout *mainLayout() const { return m_mainLayout; }

private:
    friend class UTitleLabel;
    friend class UDragLabel;

    QPoint m_dragOffset;
    bool m_titleHovered = false;
    bool m_resizeHovered = false;
    int m_minWidth = 200;
    int m_minHeight = 50;
    UTitleLabel *m_title = nullptr;
    UDragLabel *m_resizeHandle = nullptr;
    QToolButton *m_closeButton = nullptr;
    QVBoxLayout *m_mainLayout = nullptr;
    QHBoxLayout *m_titleRow = nullptr;
    QHBoxLayout *m_customLayout = nullptr;
    bool m_dragEnabled = true;
};
