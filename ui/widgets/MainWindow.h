#pragma once
#include "DockType.h"
#include "UIGlobal.h"
#include <QMainWindow>
#include <QPixmap>
#include <QString>

class QPaintEvent;

// The values of UI.config, one record per process. The frame-skin reader fills it when it is
// made; every user asks the reader for the skin folder first, so the values are there.
class ZY3D_UI_EXPORT UIAttribute
{
public:
    virtual ~UIAttribute();
    static UIAttribute *instance();

    QString path;
    QString topLeft;
    QString top;
    QString topRight;
    QString left;
    QString bottomLeft;
    QString bottom;
    QString bottomRight;
    QString right;
    QString background;
    QString minimize;
    QString maximize;
    QString restore;
    QString help;
    QString close;
    QString title;

private:
    UIAttribute() = default;
};

// A widget that can be attached next to another one.
class ZY3D_UI_EXPORT QAppendPosition
{
public:
    virtual void setAppendPos(QWidget *anchor, DockType position) = 0;
};

// Frameless top-level window of the skinned programs. It holds the skin's nine frame pictures;
// the look itself comes from the child widgets and the style sheet.
class ZY3D_UI_EXPORT MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    virtual ~MainWindow();

    // The frame pictures as loaded; empty when missing.
    const QPixmap &topLeftPicture() const { return m_topLeft; }
    const QPixmap &topRightPicture() const { return m_topRight; }
    const QPixmap &topPicture() const { return m_top; }
    const QPixmap &leftPicture() const { return m_left; }
    const QPixmap &bottomLeftPicture() const { return m_bottomLeft; }
    const QPixmap &bottomRightPicture() const { return m_bottomRight; }
    const QPixmap &bottomPicture() const { return m_bottom; }
    const QPixmap &rightPicture() const { return m_right; }
    const QPixmap &backgroundPicture() const { return m_background; }

protected:
    virtual void paintEvent(QPaintEvent *event) override;

private:
    void Init();
    void showUI();

    QPixmap m_topLeft;
    QPixmap m_topRight;
    QPixmap m_top;
    QPixmap m_left;
    QPixmap m_bottomLeft;
    QPixmap m_bottomRight;
    QPixmap m_bottom;
    QPixmap m_right;
    QPixmap m_background;
};
