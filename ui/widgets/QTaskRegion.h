#pragma once
#include "UIGlobal.h"
#include <QFrame>
#include <QString>

class QHBoxLayout;
class QPageHeader;
class QSmallButton;
class QVLine;

// The 25-pixel strip above the client pages: control buttons, the page header, window buttons.
class ZY3D_UI_EXPORT QTaskRegion : public QFrame
{
    Q_OBJECT
public:
    // The parent is not used: the region gets one when a layout adopts it.
    explicit QTaskRegion(QWidget *parent = nullptr);
    virtual ~QTaskRegion();

    QSmallButton *addControlButton(QString iconPath);
    QVLine *addControlLine();
    QSmallButton *addWindowButton(QString iconPath);
    QVLine *addWindowLine();
    int addHeader(const QString &text, const QString &iconPath);

    QPageHeader *getPageHeader() const { return m_header; }
    QSmallButton *getMoreButton() const { return m_more; }
    QHBoxLayout *controlGroup() const { return m_controls; }
    QHBoxLayout *headerGroup() const { return m_headers; }
    QHBoxLayout *windowGroup() const { return m_windows; }

private:
    QHBoxLayout *m_controls = nullptr;
    QHBoxLayout *m_headers = nullptr;
    QHBoxLayout *m_windows = nullptr;
    QPageHeader *m_header = nullptr;
    QSmallButton *m_more = nullptr;
};

// A frameless, translucent 25-pixel strip of four button groups, the last at the right edge.
class ZY3D_UI_EXPORT QToolbarRegion : public QFrame
{
public:
    explicit QToolbarRegion(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    virtual ~QToolbarRegion();

    // Group 1.
    void addToolWidget(QWidget *widget);
    void insertToolWidget(int index, QWidget *widget);
    void addToolStretch();

    // Group 4, at the right edge. Clearing first leaves a stretch in front of the widget.
    void setRightWidget(QWidget *widget, bool clearFirst);
    void clearRightGroup();

    // The extra group is never made, so filling it does nothing.
    void setExtraWidget(QWidget *widget, bool removeWidgets);

    QHBoxLayout *group(int number) const;

protected:
    virtual void paintEvent(QPaintEvent *event) override;

private:
    QHBoxLayout *m_groups[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
};
