#pragma once
#include "UIGlobal.h"
#include <QFrame>
#include <QMap>
#include <QPen>
#include <QStyledItemDelegate>
#include <QTableWidget>

class QBigButton;
class QHBoxLayout;
class QLabel;
class QTableView;

// A property tab: a title row and a content row.
class ZY3D_UI_EXPORT QPropertyTab : public QFrame
{
public:
    QPropertyTab(const QString &title, QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    // Without a title: a 16-pixel button in the content row, placed before the empty title row.
    explicit QPropertyTab(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    virtual ~QPropertyTab();

    void addWidget(QWidget *widget);
    QLabel *titleLabel() const { return m_title; }
    QHBoxLayout *titleRow() const { return m_titleRow; }
    QHBoxLayout *contentRow() const { return m_contentRow; }

private:
    void build(const QString &title);

    QHBoxLayout *m_titleRow = nullptr;
    QHBoxLayout *m_contentRow = nullptr;
    QLabel *m_title = nullptr;
};

// Big buttons paired with property tabs; the caller places both.
class ZY3D_UI_EXPORT QPropertyPanel : public QFrame
{
public:
    QPropertyPanel();
    virtual ~QPropertyPanel();

    QPropertyTab *addTab(const QString &title, QWidget *widget);
    const QMap<QBigButton *, QPropertyTab *> &tabs() const { return m_tabs; }

private:
    QMap<QBigButton *, QPropertyTab *> m_tabs;
};

// Paints a cell as usual and a thin line along its bottom edge in the grid colour and style.
class ZY3D_UI_EXPORT QLineDelegate : public QStyledItemDelegate
{
public:
    explicit QLineDelegate(QTableView *view);
    virtual ~QLineDelegate();

    virtual void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    const QPen &linePen() const { return m_pen; }

private:
    QPen m_pen;
    QTableView *m_view;
};

// A table whose rows are separated by thin lines instead of a grid.
class ZY3D_UI_EXPORT QLineTableWidget : public QTableWidget
{
public:
    explicit QLineTableWidget(QWidget *parent = nullptr);
    virtual ~QLineTableWidget();

private:
    QLineDelegate *m_delegate;
};
