/*
 * Small row controls assembled from stock Qt widgets, plus an action and a navigation sheet that
 * add little to their bases. The check box row and the menu row work alike: the outer widget
 * catches the mouse release and passes it to an inner button, so the result leaves through that
 * button's own signals. Child widgets are created without a parent and become owned by the row
 * when its layout takes them.
 */
#include "SimpleControls.h"
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>

UAction::UAction(QWidget *parent)
    : QAction(parent)
{
}

UAction::~UAction() = default;

// ---------------------------------------------------------------------------------------------

struct UCheckBox::PImpl
{
    UCheckBox *owner = nullptr;
    QLabel *label = nullptr;
    QCheckBox *check = nullptr;
    // In the row's own coordinates, the same as the release position it is compared with.
    QPoint pressPos;
    bool pressed = false;
};

UCheckBox::UCheckBox(const QString &text, QWidget *parent, Qt::WindowFlags flags)
    : QWidget(parent, flags)
    , m_pimpl(std::make_shared<PImpl>())
{
    PImpl &d = *m_pimpl;
    d.owner = this;
    QHBoxLayout *layout = new QHBoxLayout(this);
    d.label = new QLabel(text);
    d.check = new QCheckBox;
    d.check->setObjectName(QStringLiteral("UCheck_Box"));
    layout->addWidget(d.label);
    layout->addStretch();
    layout->addWidget(d.check);
    // Covers both mouse clicks and setChecked(). QCheckBox emits only on a real change, so setting
    // the current state again stays silent.
    connect(d.check, SIGNAL(stateChanged(int)), this, SIGNAL(stateChanged(int)));
}

UCheckBox::UCheckBox(QWidget *parent, Qt::WindowFlags flags)
    : UCheckBox(QString(), parent, flags)
{
}

UCheckBox::~UCheckBox() = default;

void UCheckBox::setText(const QString &text) { m_pimpl->label->setText(text); }
QString UCheckBox::text() const { return m_pimpl->label->text(); }
bool UCheckBox::isChecked() const { return m_pimpl->check->isChecked(); }
void UCheckBox::setChecked(bool checked) { m_pimpl->check->setChecked(checked); }
QCheckBox *UCheckBox::getCheckBox() const { return m_pimpl->check; }
QLabel *UCheckBox::getLabel() const { return m_pimpl->label; }

void UCheckBox::mousePressEvent(QMouseEvent *event)
{
    m_pimpl->pressPos = event->pos();
    m_pimpl->pressed = true;
    QWidget::mousePressEvent(event);
}

void UCheckBox::mouseReleaseEvent(QMouseEvent *event)
{
    PImpl &d = *m_pimpl;
    // Press and release must hit the same pixel: pressed at (10, 5) and released at (11, 5), the
    // state stays. A click handled by the inner box is accepted there and does not reach the row,
    // so it is not toggled twice.
    if (d.pressed && event->pos() == d.pressPos)
        d.check->setChecked(!d.check->isChecked());
    d.pressed = false;
    QWidget::mouseReleaseEvent(event);
}

// ---------------------------------------------------------------------------------------------

UMenuItem::UMenuItem(QWidget *parent)
    : QFrame(parent)
{
    QHBoxLayout *layout = new QHBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    m_button = new QToolButton;
    m_button->setFixedSize(24, 24);
    m_button->setObjectName(QStringLiteral("qmodeltree_button_order"));
    m_text = new QLabel;
    // The label takes the width the fixed parts leave. With the second button hidden these need 1
    // + 24 + 26 = 51 pixels, so a row 251 wide gives the text 200.
    m_text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_shortcut = new QLabel;
    m_shortcut->setFixedSize(26, 24);
    m_button2 = new QToolButton;
    m_button2->setFixedSize(24, 24);
    m_button2->setObjectName(QStringLiteral("qmodeltree_button_order"));
    m_button2->hide();
    layout->addSpacing(1);
    layout->addWidget(m_button);
    layout->addWidget(m_text);
    layout->addWidget(m_shortcut);
    layout->addWidget(m_button2);
    setFixedHeight(35);
}

UMenuItem::~UMenuItem() = default;

void UMenuItem::setText(const QString &text)
{
    m_text->setText(text);
}

void UMenuItem::click()
{
    // QAbstractButton::click() does nothing on a disabled button, so disabling the button also
    // switches off the row.
    m_button->click();
}

void UMenuItem::mouseReleaseEvent(QMouseEvent *event)
{
    // The base handler is not called, so the event stays accepted and does not travel on to the
    // parent widget, whichever button was released.
    if (event->button() == Qt::LeftButton)
        m_button->click();
}

// ---------------------------------------------------------------------------------------------

UNavigationWidget::UNavigationWidget(QWidget *parent)
    : QFunctionSheet(parent)
{
    setObjectName(QStringLiteral("UNavigationWidget"));
    setFixedWidth(280);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
}

UNavigationWidget::~UNavigationWidget() = default;
