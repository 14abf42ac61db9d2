/*
 * Builds titled property tabs and a table whose rows are separated by lines. A tab keeps a title
 * row and a content row, which both constructors create through build() and then place side by
 * side in an outer layout. The panel makes a button and a tab per call and records the pair
 * without placing either. The table turns its grid off and lets its own delegate draw a line under
 * each cell.
 */
#include "QPropertyPanel.h"
#include "Buttons.h"
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QTableView>

QPropertyTab::QPropertyTab(const QString &title, QWidget *parent, Qt::WindowFlags flags)
    : QFrame(parent, flags)
{
    // Must come first: it creates both rows, which the outer layout then takes over together with
    // the widgets in them.
    build(title);
    QHBoxLayout *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(m_titleRow);
    layout->addLayout(m_contentRow);
}

QPropertyTab::QPropertyTab(QWidget *parent, Qt::WindowFlags flags)
    : QFrame(parent, flags)
{
    build(QString());
    QPushButton *button = new QPushButton;
    button->setFixedHeight(16);
    m_contentRow->addWidget(button, 2);
    QHBoxLayout *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(m_contentRow);
    layout->addLayout(m_titleRow);
}

void QPropertyTab::build(const QString &title)
{
    m_titleRow = new QHBoxLayout;
    m_contentRow = new QHBoxLayout;
    m_title = new QLabel(title);
    m_title->setFixedHeight(32);
    m_title->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_titleRow->addWidget(m_title);
}

QPropertyTab::~QPropertyTab() = default;

void QPropertyTab::addWidget(QWidget *widget)
{
    m_contentRow->addWidget(widget, 0);
}

// ---------------------------------------------------------------------------------------------

QPropertyPanel::QPropertyPanel() = default;
QPropertyPanel::~QPropertyPanel() = default;

QPropertyTab *QPropertyPanel::addTab(const QString &title, QWidget *widget)
{
    QPropertyTab *tab = new QPropertyTab(title);
    tab->addWidget(widget);
    QBigButton *button = new QBigButton(title, QString());
    // The key is the button's address, not the title, so two tabs with one title stay separate and
    // the map is not in order of insertion.
    if (!m_tabs.contains(button))
        m_tabs.insert(button, tab);
    return tab;
}

// ---------------------------------------------------------------------------------------------

QLineDelegate::QLineDelegate(QTableView *view)
    : m_view(view)
{
    QStyleOptionViewItem option;
    QStyle *style = view ? view->style() : QApplication::style();
    const QColor colour = QColor::fromRgba(
        static_cast<QRgb>(style->styleHint(QStyle::SH_Table_GridLineColor, &option, view)));
    // Width 0 makes a cosmetic pen, one pixel wide at any scale. It is worked out once, so later
    // changes of the view's style do not reach it.
    m_pen = QPen(colour, 0, view ? view->gridStyle() : Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

QLineDelegate::~QLineDelegate() = default;

void QLineDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyledItemDelegate::paint(painter, option, index);
    const QPen previous = painter->pen();
    painter->setPen(m_pen);
    // QRect's bottom is the last row inside it: a cell with top 0 and height 30 gets its line at y
    // 29, over what the base class painted.
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    painter->setPen(previous);
}

// ---------------------------------------------------------------------------------------------

QLineTableWidget::QLineTableWidget(QWidget *parent)
    : QTableWidget(parent)
    , m_delegate(new QLineDelegate(this))
{
    setShowGrid(false);
    setItemDelegate(m_delegate);
}

QLineTableWidget::~QLineTableWidget()
{
    // The delegate has no parent: the table owns it.
    setItemDelegate(nullptr);
    delete m_delegate;
}
