/*
 * Builds panels with a title strip and a content area, and stacks them in a bordered region.
 * createModeLayout makes the layouts for a mode; the panel installs the outer one on its client
 * frame and keeps the inner one as m_clientLayout, where additions without a layout of their own
 * go. The strip's advanced button folds the client frame, but only once showAdvancedButton(true)
 * has enabled it and enableAdvanceButtonSlot(true) has connected it.
 */
#include "QFunction.h"
#include "Buttons.h"
#include "WidgetSupport.h"
#include <QBoxLayout>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QToolButton>

// Returns the layout that content goes into and, through outer, the one to install on a widget.
// They differ only for LayoutIndentedVBox, whose returned inner box already has a parent layout
// and cannot be installed by itself.
QLayout *createModeLayout(LayoutMode mode, int spacing, int margin, QLayout **outer)
{
    QLayout *layout = nullptr;
    switch (mode) {
    case LayoutHBox:
        layout = new QHBoxLayout;
        break;
    case LayoutVBox:
        layout = new QVBoxLayout;
        break;
    case LayoutGrid:
        layout = new QGridLayout;
        break;
    case LayoutForm:
        layout = new QFormLayout;
        break;
    case LayoutIndentedVBox: {
        QHBoxLayout *indented = new QHBoxLayout;
        indented->setSpacing(spacing);
        indented->setContentsMargins(margin, margin, margin, margin);
        QLabel *indent = new QLabel;
        // With spacing 5 and margin 0 the content starts 65 pixels from the left: 60 for this
        // label and 5 for the gap. Only the outer box carries the margin, so it is not applied
        // twice.
        indent->setFixedWidth(60);
        indent->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        indented->addWidget(indent);
        QVBoxLayout *inner = new QVBoxLayout;
        inner->setSpacing(spacing);
        inner->setContentsMargins(0, 0, 0, 0);
        indented->addLayout(inner);
        if (outer)
            *outer = indented;
        return inner;
    }
    }
    if (!layout) // a value outside the enumeration: a vertical box
        layout = new QVBoxLayout;
    layout->setSpacing(spacing);
    layout->setContentsMargins(margin, margin, margin, margin);
    if (outer)
        *outer = layout;
    return layout;
}


QFunction::QFunction(TitleBarPosition position, LayoutMode mode, QString title, bool showTitle, bool addStretch)
    : m_position(position)
    , m_mode(mode)
{
    setObjectName(QStringLiteral("function"));

    QLayout *frameLayout = nullptr;
    m_clientLayout = createModeLayout(mode, 5, 0, &frameLayout);

    // A title on the left gives a row with an upright strip, any other position a column with a
    // flat one. The casts give both branches of the conditional one type.
    QBoxLayout *outer = position == TitleBarLeft ? static_cast<QBoxLayout *>(new QHBoxLayout)
                                                 : static_cast<QBoxLayout *>(new QVBoxLayout);
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);

    m_titleStrip = new QFrame;
    m_titleStrip->setMaximumHeight(24);
    QBoxLayout *stripLayout = position == TitleBarLeft ? static_cast<QBoxLayout *>(new QVBoxLayout)
                                                       : static_cast<QBoxLayout *>(new QHBoxLayout);
    stripLayout->setSpacing(0);
    stripLayout->setContentsMargins(0, 0, 0, 0);
    m_titleStrip->setLayout(stripLayout);

    m_titleLabel = new QLabel;
    if (showTitle)
        m_titleLabel->setObjectName(QStringLiteral("function_title_bar"));
    m_titleLabel->setText(title);
    m_titleLabel->setAlignment(Qt::AlignCenter);
    m_titleLabel->setFixedHeight(20);
    // Has to agree with the visible client frame and the qfunction_adv name set below, since
    // slotAdvancedExpand only flips it.
    m_expanded = true;

    m_advanced = new QToolButton;
    m_advanced->setObjectName(QStringLiteral("qfunction_adv"));
    m_advanced->setCheckable(false);
    m_advanced->setEnabled(false);
    m_advanced->setFixedSize(20, 20);

    stripLayout->addWidget(m_titleLabel, 1);
    stripLayout->addStretch();
    stripLayout->addWidget(m_advanced, 2);

    m_clientFrame = new QFrame;
    m_clientFrame->setObjectName(QStringLiteral("qfunction_client"));
    m_clientFrame->setLayout(frameLayout);

    QVBoxLayout *titleBox = new QVBoxLayout;
    titleBox->setSpacing(0);
    titleBox->setContentsMargins(0, 0, 0, 0);
    titleBox->addWidget(m_titleStrip);
    outer->addLayout(titleBox);
    outer->addWidget(m_clientFrame);
    if (addStretch)
        outer->addStretch();
    setLayout(outer);

    // The advanced button sits inside the strip, so it stays out of sight with it, whatever
    // showAdvancedButton sets.
    if (!showTitle)
        m_titleStrip->hide();

    m_titleLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

QFunction::~QFunction() = default;

// A null layout means the panel's own content layout. Adding to an installed layout also makes the
// button a child of that layout's widget, so callers get a pointer they do not own.
template <class Button> Button *QFunction::place(Button *button, QLayout *layout)
{
    (layout ? layout : m_clientLayout)->addWidget(button);
    return button;
}

QBigButton *QFunction::addBigButton(QLayout *layout, const QString &text, const QString &iconPath)
{
    return place(new QBigButton(text, iconPath), layout);
}

QBigToolButton *QFunction::addBigToolButton(QLayout *layout, const QString &text, const QString &iconPath)
{
    return place(new QBigToolButton(text, iconPath), layout);
}

QMediumButton *QFunction::addMediumButton(QLayout *layout, const QString &text, const QString &iconPath)
{
    return place(new QMediumButton(text, iconPath), layout);
}

QMediumToolButton *QFunction::addMediumToolButton(QLayout *layout, const QString &text, const QString &iconPath)
{
    return place(new QMediumToolButton(text, iconPath), layout);
}

QSmallButton *QFunction::addSmallButton(QLayout *layout, const QString &text, const QString &iconPath)
{
    return place(new QSmallButton(text, iconPath), layout);
}

QSmallToolButton *QFunction::addSmallToolButton(QLayout *layout, const QString &text, const QString &iconPath)
{
    return place(new QSmallToolButton(text, iconPath), layout);
}

QSmallButton *QFunction::addSmallButton(QLayout *layout, const QString &iconPath)
{
    return place(new QSmallButton(iconPath), layout);
}

QSmallToolButton *QFunction::addSmallToolButton(QLayout *layout, const QString &iconPath)
{
    return place(new QSmallToolButton(iconPath), layout);
}

// Takes no layout, so the button lands in the panel's content layout. Its width is capped at 86
// and the tooltip repeats the text.
QAutoToolButton *QFunction::addAutoToolButton(const QString &text, const QString &iconPath)
{
    QAutoToolButton *button = new QAutoToolButton(text, iconPath);
    button->setToolTip(text);
    button->setText(text);
    m_clientLayout->addWidget(button);
    button->setMaximumWidth(86);
    return button;
}

// Takes over child either way: a box parent adopts it, and for any other parent it is deleted and
// null is returned, so callers have to check the result. In a LayoutGrid panel
// addHBoxLayout(nullptr, 0) gives null, while LayoutIndentedVBox works because its content layout
// is the inner vertical box.
template <class Layout> Layout *QFunction::nest(Layout *child, QLayout *parent)
{
    QBoxLayout *box = qobject_cast<QBoxLayout *>(parent ? parent : m_clientLayout);
    if (!box) {
        delete child;
        return nullptr;
    }
    box->addLayout(child);
    return child;
}

QHBoxLayout *QFunction::addHBoxLayout(QLayout *parent, int margin)
{
    QHBoxLayout *layout = new QHBoxLayout;
    layout->setContentsMargins(margin, margin, margin, margin);
    return nest(layout, parent);
}

QVBoxLayout *QFunction::addVBoxLayout(QLayout *parent, int margin)
{
    QVBoxLayout *layout = new QVBoxLayout;
    layout->setContentsMargins(margin, margin, margin, margin);
    return nest(layout, parent);
}

QGridLayout *QFunction::addGridLayout(QLayout *parent, int horizontalSpacing, int verticalSpacing)
{
    QGridLayout *layout = new QGridLayout;
    layout->setHorizontalSpacing(horizontalSpacing);
    layout->setVerticalSpacing(verticalSpacing);
    return nest(layout, parent);
}

QFormLayout *QFunction::addFormLayout(QLayout *parent, int horizontalSpacing, int verticalSpacing)
{
    QFormLayout *layout = new QFormLayout;
    layout->setHorizontalSpacing(horizontalSpacing);
    layout->setVerticalSpacing(verticalSpacing);
    return nest(layout, parent);
}

// A given layout that is not a box is ignored, without falling back to the content layout.
void QFunction::addSpacing(int size, QLayout *layout)
{
    if (layout) {
        if (QBoxLayout *box = qobject_cast<QBoxLayout *>(layout))
            box->addSpacing(size);
        return;
    }
    // The static_cast is unchecked, so isBoxMode may hold only for modes whose content layout is a
    // QBoxLayout.
    if (isBoxMode())
        static_cast<QBoxLayout *>(m_clientLayout)->addSpacing(size);
}

void QFunction::addStretch(int factor)
{
    if (isBoxMode())
        static_cast<QBoxLayout *>(m_clientLayout)->addStretch(factor);
}

void QFunction::addWidget(QWidget *widget, QLayout *layout)
{
    if (widget)
        (layout ? layout : m_clientLayout)->addWidget(widget);
}

// The indented mode keeps the spacing it was created with, which its inner and outer boxes share.
void QFunction::setClientLayoutSpacing(int spacing)
{
    if (m_mode != LayoutIndentedVBox)
        m_clientLayout->setSpacing(spacing);
}

void QFunction::setTitle(QString title)
{
    m_title = title;
    m_titleLabel->setText(m_title);
}

// The constructor leaves the button disabled, so showing it has to enable it; hiding does not
// disable it again.
void QFunction::showAdvancedButton(bool show)
{
    m_advanced->setVisible(show);
    if (show)
        m_advanced->setEnabled(true);
}

// UniqueConnection keeps repeated enabling from connecting twice, which would flip m_expanded
// twice per click and cancel out. Disabling removes all receivers of clicked(), not just this
// slot.
void QFunction::enableAdvanceButtonSlot(bool enable)
{
    if (enable)
        connect(m_advanced, SIGNAL(clicked()), this, SLOT(slotAdvancedExpand()), Qt::UniqueConnection);
    else
        disconnect(m_advanced, SIGNAL(clicked()), nullptr, nullptr);
}

// Only the client frame folds; the strip stays, so the button can open it again. The first click
// turns m_expanded to false, names the button qfunction_adv_coll and hides the frame.
void QFunction::slotAdvancedExpand()
{
    m_expanded = !m_expanded;
    m_advanced->setObjectName(m_expanded ? QStringLiteral("qfunction_adv") : QStringLiteral("qfunction_adv_coll"));
    ZyUI::repolish(m_advanced);
    m_clientFrame->setVisible(m_expanded);
}

// ---------------------------------------------------------------------------------------------

QFunctionRegion::QFunctionRegion(QWidget *parent, BoxMode mode)
    : QFrame(parent)
    , m_boxMode(mode)
{
    setWindowFlags(Qt::FramelessWindowHint);
    QHBoxLayout *outer = new QHBoxLayout;
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);
    setLayout(outer);

    m_border = new QFrame;
    m_border->setObjectName(QStringLiteral("functionregion_border"));
    m_content = mode == BoxVertical ? static_cast<QBoxLayout *>(new QVBoxLayout)
                                    : static_cast<QBoxLayout *>(new QHBoxLayout);
    m_content->setSpacing(5);
    m_content->setContentsMargins(5, 5, 5, 5);
    m_border->setLayout(m_content);
    outer->addWidget(m_border);
}

QFunctionRegion::~QFunctionRegion() = default;

QFunction *QFunctionRegion::addFunction(LayoutMode mode)
{
    return addFunction(mode, QString(), false, true);
}

QFunction *QFunctionRegion::addFunction(LayoutMode mode, const QString &title, bool showTitle)
{
    return addFunction(mode, title, showTitle, true);
}

QFunction *QFunctionRegion::addFunction(LayoutMode mode, const QString &title, bool showTitle, bool addStretch)
{
    QFunction *function = new QFunction(TitleBarTop, mode, title, showTitle, addStretch);
    addFunction(function);
    return function;
}

void QFunctionRegion::addFunction(QFunction *function)
{
    m_content->addWidget(function);
    m_functions.append(function);
}

// The line runs across the stacking direction: horizontal between panels in a column, vertical
// between panels in a row.
void QFunctionRegion::addLine(int space)
{
    m_content->addSpacing(space);
    m_content->addWidget(new ULine(m_boxMode == BoxVertical ? HorizontalLine : VerticalLine));
    m_content->addSpacing(space);
}

void QFunctionRegion::addSpacing(int size)
{
    m_content->addSpacing(size);
}

void QFunctionRegion::addStretch(int factor)
{
    m_content->addStretch(factor);
}

void QFunctionRegion::clear()
{
    // A widget refuses a new layout while it still has one, so the old one has to be deleted
    // before setLayout.
    delete m_content;
    m_content = new QHBoxLayout;
    m_content->setSpacing(5);
    m_content->setContentsMargins(5, 5, 5, 5);
    m_border->setLayout(m_content);
}

void QFunctionRegion::adjustWidgetSize()
{
    adjustSize();
}
