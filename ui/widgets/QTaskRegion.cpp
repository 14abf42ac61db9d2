/*
 * Arranges two 25-pixel strips out of nested horizontal layouts with no gaps between the groups.
 * In both, the constructor fixes the order of the groups from left to right, and later calls work
 * inside a single group. The task strip also makes its page header and a first window button. The
 * toolbar strip's right group can be emptied and filled again.
 */
#include "QTaskRegion.h"
#include "Buttons.h"
#include "WidgetSupport.h"
#include <QHBoxLayout>
#include <QLayoutItem>

namespace {
QHBoxLayout *tightRow()
{
    QHBoxLayout *row = new QHBoxLayout;
    row->setSpacing(0);
    row->setContentsMargins(0, 0, 0, 0);
    return row;
}

// Removes every item, last to first; the widgets stay children of their parent.
void takeAll(QHBoxLayout *layout, bool deleteWidgets)
{
    // Going backwards keeps the remaining indexes valid, since takeAt() closes the gap. It also
    // hands the item over, so each one is deleted here.
    for (int i = layout->count() - 1; i >= 0; --i) {
        QLayoutItem *item = layout->takeAt(i);
        // A layout item does not own its widget, so the widget needs its own delete; a stretch has
        // none.
        if (deleteWidgets && item->widget())
            delete item->widget();
        delete item;
    }
}
} // namespace

QTaskRegion::QTaskRegion(QWidget *)
{
    setFixedHeight(25);
    QHBoxLayout *outer = tightRow();
    m_controls = new QHBoxLayout;
    m_headers = new QHBoxLayout;
    m_windows = new QHBoxLayout;
    outer->addLayout(m_controls);
    outer->addLayout(m_headers);
    outer->addLayout(m_windows);
    setLineWidth(1);
    setLayout(outer);

    m_header = new QPageHeader;
    m_headers->addWidget(m_header);

    // Appended before the button, so the line stands to its left; window buttons added later land
    // to the right of it.
    addWindowLine();
    m_more = addWindowButton(QStringLiteral(">"));
    adjustSize();
}

QTaskRegion::~QTaskRegion() = default;

QSmallButton *QTaskRegion::addControlButton(QString iconPath)
{
    QSmallButton *button = new QSmallButton(iconPath);
    m_controls->addWidget(button);
    return button;
}

QVLine *QTaskRegion::addControlLine()
{
    QVLine *line = new QVLine(1);
    m_controls->addWidget(line);
    return line;
}

QSmallButton *QTaskRegion::addWindowButton(QString iconPath)
{
    QSmallButton *button = new QSmallButton(iconPath);
    m_windows->addWidget(button);
    return button;
}

QVLine *QTaskRegion::addWindowLine()
{
    QVLine *line = new QVLine(1);
    m_windows->addWidget(line);
    return line;
}

int QTaskRegion::addHeader(const QString &text, const QString &iconPath)
{
    return m_header->addHeader(text, iconPath);
}

// ---------------------------------------------------------------------------------------------

QToolbarRegion::QToolbarRegion(QWidget *parent, Qt::WindowFlags flags)
    : QFrame(parent, flags)
{
    setObjectName(QStringLiteral("ToolbarRegion"));
    setFixedHeight(25);
    for (int i = 0; i < 4; ++i)
        m_groups[i] = new QHBoxLayout;
    QHBoxLayout *outer = tightRow();
    outer->addLayout(m_groups[0]);
    outer->addLayout(m_groups[1]);
    outer->addLayout(m_groups[2]);
    // This stretch lies outside group 4, so emptying that group does not lose it and the group
    // stays at the right.
    QHBoxLayout *right = new QHBoxLayout;
    right->addStretch(1);
    right->addLayout(m_groups[3]);
    outer->addLayout(right);
    setLayout(outer);
    adjustSize();
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
}

QToolbarRegion::~QToolbarRegion() = default;

void QToolbarRegion::addToolWidget(QWidget *widget)
{
    m_groups[0]->addWidget(widget, 0);
}

void QToolbarRegion::insertToolWidget(int index, QWidget *widget)
{
    m_groups[0]->insertWidget(index, widget, 0);
}

void QToolbarRegion::addToolStretch()
{
    m_groups[0]->addStretch(0);
}

void QToolbarRegion::setRightWidget(QWidget *widget, bool clearFirst)
{
    if (clearFirst) {
        takeAll(m_groups[3], false);
        m_groups[3]->addStretch(0);
    }
    // Factor 2 against the stretch's 0 gives the spare width to the widget, up to its maximum
    // size.
    m_groups[3]->addWidget(widget, 2);
}

void QToolbarRegion::clearRightGroup()
{
    takeAll(m_groups[3], false);
}

void QToolbarRegion::setExtraWidget(QWidget *widget, bool removeWidgets)
{
    QHBoxLayout *extra = m_groups[4];
    if (!extra)
        return;
    if (removeWidgets)
        takeAll(extra, true);
    extra->addWidget(widget);
}

QHBoxLayout *QToolbarRegion::group(int number) const
{
    // Numbers start at 1: 4 gives m_groups[3], 0 and 6 give null, and so does 5, whose slot the
    // constructor leaves empty.
    return number >= 1 && number <= 5 ? m_groups[number - 1] : nullptr;
}

void QToolbarRegion::paintEvent(QPaintEvent *)
{
    ZyUI::paintPlainBackground(this);
}
