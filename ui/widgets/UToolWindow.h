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

// A thin handle inside an edge of a reference widget; entering or clicking it shows its tool
// window (the agent) beside it.
class ZY3D_UI_EXPORT UAgentWindow : public QFrame
{
    Q_OBJECT
public:
    enum Position { TopLeft = 0, TopCenter = 1, TopRight = 2, LeftTop = 3, LeftCenter = 4, LeftBottom = 5,
                    RightTop = 6, RightCenter = 7, RightBottom = 8, BottomCenter = 9 };

    // Thickness of vertical and of horizontal handles, in pixels.
    static int gFixedHSize;
    static int gFixedVSize;

    explicit UAgentWindow(QWidget *parent = nullptr);
    virtual ~UAgentWindow();

    void setReference(QWidget *reference) { m_reference = reference; }
    QWidget *reference() const { return m_reference; }
    void setAgent(UToolWindow *agent) { m_agent = agent; }
    UToolWindow *agent() const { return m_agent; }
    void setValid(bool valid) { m_valid = valid; }
    bool isValid() const { return m_valid; }
    const int &restrictX() const { return m_restrictX; }
    const int &restrictY() const { return m_restrictY; }
    Position position() const { return m_position; }
    void storeToolWindowVisible(bool visible) { m_storedVisible = visible; }

    // Stores the place and sets the handle's thickness; does not move it.
    void setRestrict(Position position, int x, int y);
    void updatePosition();
    void updateAgentPosition();
    void showSelf(bool show);
    void toggleAgentVisible(bool raiseOnly);
    bool isToolWindowVisible() const;

    // Where a handle of size handle goes on a reference of size reference whose global top-left
    // corner is corner.
    static QPoint handlePosition(int position, const QPoint &corner, const QSize &reference, const QSize &handle,
                                 int restrictX, int restrictY);
    // Where the agent's top-left corner goes beside the handle; false where it does not move.
    static bool agentPosition(int position, const QRect &handle, const QSize &agent, QPoint &topLeft);

protected:
    virtual void mousePressEvent(QMouseEvent *event) override;
    virtual void enterEvent(QEvent *event) override;

private:
    void showAgent();

    QWidget *m_reference = nullptr;
    UToolWindow *m_agent = nullptr;
    Position m_position = TopLeft;
    int m_restrictX = 0;
    int m_restrictY = 0;
    bool m_storedVisible = false;
    bool m_valid = true;
};
