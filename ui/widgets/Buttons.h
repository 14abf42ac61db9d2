#pragma once
#include "UIGlobal.h"
#include <QCommandLinkButton>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

class QTabWidget;

// The library's standard buttons in fixed sizes; the skins style them by class and object name.
// An icon is set only for a non-empty icon path.

class ZY3D_UI_EXPORT QBigButton : public QPushButton
{
    Q_OBJECT
public:
    QBigButton(const QString &text, const QString &iconPath);
};

class ZY3D_UI_EXPORT QBigToolButton : public QToolButton
{
    Q_OBJECT
public:
    explicit QBigToolButton(const QString &text = QString(), const QString &iconPath = QString());
};

class ZY3D_UI_EXPORT QMediumButton : public QCommandLinkButton
{
    Q_OBJECT
public:
    QMediumButton(const QString &text, const QString &iconPath);
};

class ZY3D_UI_EXPORT QMediumToolButton : public QToolButton
{
    Q_OBJECT
public:
    QMediumToolButton(const QString &text, const QString &iconPath);
};

class ZY3D_UI_EXPORT QSmallButton : public QPushButton
{
    Q_OBJECT
public:
    QSmallButton(const QString &text, const QString &iconPath);
    explicit QSmallButton(const QString &iconPath);
};

class ZY3D_UI_EXPORT QSmallToolButton : public QToolButton
{
    Q_OBJECT
public:
    QSmallToolButton(const QString &text, const QString &iconPath);
    explicit QSmallToolButton(const QString &iconPath);
};

// Reports the pointer hovering it with no mouse button held, and leaving it.
class ZY3D_UI_EXPORT QAutoToolButton : public QToolButton
{
    Q_OBJECT
public:
    QAutoToolButton(const QString &text, const QString &iconPath);
    QAutoToolButton();

signals:
    void signalHoverButton(bool hovered);

protected:
    virtual void mouseMoveEvent(QMouseEvent *event) override;
    virtual void leaveEvent(QEvent *event) override;
};

class ZY3D_UI_EXPORT QSheetButton : public QToolButton
{
    Q_OBJECT
public:
    explicit QSheetButton(QWidget *parent = nullptr);
};

// A document-mode tab bar heading a page.
class ZY3D_UI_EXPORT QPageHeader : public QFrame
{
    Q_OBJECT
public:
    QPageHeader();
    int addHeader(const QString &text, const QString &iconPath);
    QTabWidget *getHeaderContainer() const { return m_tabs; }

private:
    QTabWidget *m_tabs = nullptr;
};

class ZY3D_UI_EXPORT QSeparatorLine : public QFrame
{
    Q_OBJECT
public:
    // 37: vertical line, raised.
    explicit QSeparatorLine(int frameStyle = QFrame::VLine | QFrame::Raised);
};

// A thin vertical separator drawn by the style sheet only.
class ZY3D_UI_EXPORT QVLine : public QLabel
{
    Q_OBJECT
public:
    explicit QVLine(int width = 1);

protected:
    virtual void paintEvent(QPaintEvent *event) override;
};

enum LineType { HorizontalLine = 0, VerticalLine = 1 };

// A one-pixel line; any type other than horizontal is vertical.
class ZY3D_UI_EXPORT ULine : public QFrame
{
    Q_OBJECT
public:
    explicit ULine(LineType type = HorizontalLine, QWidget *parent = nullptr,
                   Qt::WindowFlags flags = Qt::WindowFlags());
};
