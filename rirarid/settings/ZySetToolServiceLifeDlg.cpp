/*
 * Lets the user edit two minute counts of one tool and borrows the shared on-screen keypad while
 * it is visible. The caller fills the boxes with setToolTime and reads them back with getToolTime;
 * the buttons only end the dialog with accept or reject. Showing the dialog moves the keypad into
 * a layout row under the buttons, and closing or hiding it hands the keypad back. The destructor
 * does the same for a keypad that is still a child, because Qt deletes a widget's children with
 * it.
 */
#include "settings/ZySetToolServiceLifeDlg.h"
#include "settings/ZyNumKeyboard.h"
#include "settings/ZySettingsText.h"
#include "settings/ZySkinButton.h"
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <limits>

namespace ZyCNC {

using settings::lang;

class ZySetToolServiceLifeDlg::Imple
{
public:
    QLabel *idLabel = nullptr;
    QSpinBox *currTime = nullptr;
    QSpinBox *lifeTime = nullptr;
    // Empty except while the keypad is lent to the dialog; it then holds the keypad between two
    // stretches.
    QHBoxLayout *keypadArea = nullptr;
};

namespace {
QSpinBox *minutesBox(QWidget *parent, int minimum)
{
    auto box = new QSpinBox(parent);
    box->setObjectName(QStringLiteral("spinForTouch"));
    // The upper bound is the largest int, so any int from the minimum up passes through the box
    // unchanged.
    box->setRange(minimum, std::numeric_limits<int>::max());
    return box;
}

QPushButton *dialogButton(QWidget *parent, const char *objectName, const QString &tip)
{
    auto button = settings::skinButton(parent, objectName, tip);
    // The focus, and with it the keypad's keys, stays in the spin box being edited.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}
} // namespace

ZySetToolServiceLifeDlg::ZySetToolServiceLifeDlg(QWidget *parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
    , d(std::make_shared<Imple>())
{
    setFixedWidth(240);
    auto grid = new QGridLayout(this);
    grid->addWidget(new QLabel(lang("ToolId", "RIRArid"), this), 0, 0, 1, 2);
    d->idLabel = new QLabel(this);
    grid->addWidget(d->idLabel, 0, 2, 1, 2);
    grid->addWidget(new QLabel(lang("toolCurrTime", "RIRArid"), this), 1, 0, 1, 2);
    d->currTime = minutesBox(this, 0);
    grid->addWidget(d->currTime, 1, 2, 1, 2);
    grid->addWidget(new QLabel(lang("toolLifeTime", "RIRArid"), this), 2, 0, 1, 2);
    // A life time is at least 1 minute, while the used time may be 0.
    d->lifeTime = minutesBox(this, 1);
    grid->addWidget(d->lifeTime, 2, 2, 1, 2);
    auto confirm = dialogButton(this, "btnConfirm", lang("ButtonOk", "Common"));
    auto cancel = dialogButton(this, "btnCancel", lang("ButtonCancel", "Common"));
    grid->addWidget(confirm, 3, 1);
    grid->addWidget(cancel, 3, 2);
    d->keypadArea = new QHBoxLayout;
    grid->addLayout(d->keypadArea, 4, 0, 1, 4);

    connect(confirm, &QPushButton::clicked, this, &ZySetToolServiceLifeDlg::slotYes);
    connect(cancel, &QPushButton::clicked, this, &ZySetToolServiceLifeDlg::slotCancel);
}

ZySetToolServiceLifeDlg::~ZySetToolServiceLifeDlg()
{
    // A dialog deleted while showing must not take the process's keypad along.
    if (auto keypad = findChild<ZyNumKeyboard *>(QString(), Qt::FindDirectChildrenOnly))
        keypad->restoreHost();
}

void ZySetToolServiceLifeDlg::setToolTime(int toolId, int currTime, int lifeTime)
{
    // The boxes clamp what they are given: a lifeTime of 0 shows as 1, and getToolTime then
    // returns 1.
    d->idLabel->setText(QString::number(toolId));
    d->currTime->setValue(currTime);
    d->lifeTime->setValue(lifeTime);
}

void ZySetToolServiceLifeDlg::getToolTime(int *currTime, int *lifeTime) const
{
    // Either pointer may be null when the caller wants just one of the values.
    if (currTime)
        *currTime = d->currTime->value();
    if (lifeTime)
        *lifeTime = d->lifeTime->value();
}

void ZySetToolServiceLifeDlg::slotYes()
{
    accept();
}

void ZySetToolServiceLifeDlg::slotCancel()
{
    reject();
}

void ZySetToolServiceLifeDlg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    takeKeypad();
}

void ZySetToolServiceLifeDlg::closeEvent(QCloseEvent *event)
{
    // Closing a visible dialog also hides it, so hideEvent calls this a second time; by then the
    // layout has neither keypad nor stretches left to remove.
    giveKeypadBack();
    QDialog::closeEvent(event);
}

void ZySetToolServiceLifeDlg::hideEvent(QHideEvent *event)
{
    giveKeypadBack();
    QDialog::hideEvent(event);
}

void ZySetToolServiceLifeDlg::takeKeypad()
{
    ZyNumKeyboard *keypad = ZyNumKeyboard::instance();
    if (!keypad->isEnabled())
        return;
    // The keypad's own close key is hidden while it is embedded; restoreHost shows it again.
    keypad->setCloseButtonVisible(false);
    d->keypadArea->addStretch();
    d->keypadArea->addWidget(keypad);
    d->keypadArea->addStretch();
    // A widget that gets a new parent becomes hidden, so it needs an explicit show.
    keypad->show();
}

void ZySetToolServiceLifeDlg::giveKeypadBack()
{
    ZyNumKeyboard *keypad = ZyNumKeyboard::instance();
    if (!keypad->isEnabled())
        return;
    // Takes the keypad out of the layout only; the dialog remains its parent until restoreHost.
    d->keypadArea->removeWidget(keypad);
    // The stretches must go too, or each showing would add another pair. Taking an item moves the
    // later ones down, hence the step back: with two stretches, index 0 is taken twice. takeAt
    // gives up ownership, so the item is deleted here.
    for (int i = 0; i < d->keypadArea->count(); ++i) {
        QLayoutItem *item = d->keypadArea->itemAt(i);
        if (item->spacerItem()) {
            delete d->keypadArea->takeAt(i);
            --i;
        }
    }
    keypad->restoreHost();
}

} // namespace ZyCNC
