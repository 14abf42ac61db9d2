/*
 * Turns jog buttons into G-code lines and emits them through sinkCommand. Direction buttons move
 * by the distance in the step box, relative to the current position, while zero buttons go to zero
 * in machine coordinates. The step box is the one source of the distance: preset buttons only set
 * its value, and its change signal checks the matching preset. Nothing is sent to a machine here;
 * the receiver of the signal has to do that.
 */
#include "settings/ZyStepRunPage.h"
#include "settings/ZySettingsText.h"

#include <QButtonGroup>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QPushButton>

namespace ZyCNC {

class ZyStepRunPage::Imple
{
public:
    explicit Imple(ZyStepRunPage &o) : owner(o) {}

    // Creates a button, places it in the grid and connects its click to a slot of the page. It
    // returns the button so that callers can add a tooltip or keep the pointer.
    QPushButton *button(QGridLayout *grid, const char *name, const char *text, int row, int column, int span,
                        const char *slot)
    {
        auto b = new QPushButton(QString::fromLatin1(text), &owner);
        b->setObjectName(QString::fromLatin1(name));
        // A click leaves the keyboard focus where it was, for example in the step box.
        b->setFocusPolicy(Qt::NoFocus);
        grid->addWidget(b, row, column, 1, span);
        QObject::connect(b, SIGNAL(clicked()), &owner, slot);
        return b;
    }

    void buildUi()
    {
        owner.setObjectName(QStringLiteral("stepPage"));
        auto grid = new QGridLayout(&owner);
        grid->setContentsMargins(0, 0, 0, 0);
        // The corner buttons show an arrow and X/Y a fixed text: the tooltips say which axes move.
        button(grid, "btnXYTopLeft", "", 1, 0, 2, SLOT(slotXYTopLeft()))
            ->setToolTip(settings::lang("btnXYTopLeft", "RIRArid"));
        // Rows 1 to 3 form the jog pad. The buttons there are two columns wide, which leaves room
        // for the single-column step buttons in row 4.
        button(grid, "YMinu", "Y-", 1, 2, 2, SLOT(slotYMinus()));
        button(grid, "btnXYTopRight", "", 1, 4, 2, SLOT(slotXYTopRight()))
            ->setToolTip(settings::lang("btnXYTopRight", "RIRArid"));
        button(grid, "ZPlus", "Z+", 1, 6, 2, SLOT(slotZPlus()));
        button(grid, "APlus", "A+", 1, 8, 2, SLOT(slotAPlus()));
        button(grid, "BPlus", "B+", 1, 10, 2, SLOT(slotBPlus()));
        button(grid, "XPlus", "X+", 2, 0, 2, SLOT(slotXPlus()));
        button(grid, "XYZero", "X/Y", 2, 2, 2, SLOT(slotXYZero()))
            ->setToolTip(settings::lang("XYZero", "RIRArid"));
        button(grid, "XMinu", "X-", 2, 4, 2, SLOT(slotXMinus()));
        // The Z0 button shares its object name with X/Y, so the skin dresses both alike.
        button(grid, "XYZero", "Z0", 2, 6, 2, SLOT(slotZZero()));
        button(grid, "AZero", "A0", 2, 8, 2, SLOT(slotAZero()));
        button(grid, "BZero", "B0", 2, 10, 2, SLOT(slotBZero()));
        button(grid, "btnXYBottomLeft", "", 3, 0, 2, SLOT(slotXYBottomLeft()))
            ->setToolTip(settings::lang("btnXYBottomLeft", "RIRArid"));
        button(grid, "YPlus", "Y+", 3, 2, 2, SLOT(slotYPlus()));
        button(grid, "btnXYBottomRight", "", 3, 4, 2, SLOT(slotXYBottomRight()))
            ->setToolTip(settings::lang("btnXYBottomRight", "RIRArid"));
        button(grid, "ZMinu", "Z-", 3, 6, 2, SLOT(slotZMinus()));
        button(grid, "AMinu", "A-", 3, 8, 2, SLOT(slotAMinus()));
        button(grid, "BMinu", "B-", 3, 10, 2, SLOT(slotBMinus()));

        // The order must match presets in slotValueChanged, with the free-value button last at
        // index 4.
        steps[0] = button(grid, "OneBt", "1", 4, 0, 1, SLOT(slotOne()));
        steps[1] = button(grid, "PointOne", "0.1", 4, 1, 1, SLOT(slotPointOne()));
        steps[2] = button(grid, "PointZeroOne", "0.01", 4, 2, 1, SLOT(slotPointZeroOne()));
        steps[3] = button(grid, "PointZeroZeroOne", "0.001", 4, 3, 1, SLOT(slotPointZeroZeroOne()));
        // Made by hand because it has no click slot: pressing it checks it and leaves the step
        // value as it is.
        steps[4] = new QPushButton(QStringLiteral("self"), &owner);
        steps[4]->setObjectName(QStringLiteral("selfDefBt"));
        // Its text is fixed in every language; the tooltip says what it is.
        steps[4]->setToolTip(settings::lang("selfDefBt", "RIRArid"));
        steps[4]->setFocusPolicy(Qt::NoFocus);
        grid->addWidget(steps[4], 4, 4, 1, 1);
        auto group = new QButtonGroup(&owner);
        group->setExclusive(true);
        for (QPushButton *b : steps) {
            b->setCheckable(true);
            group->addButton(b);
        }
        // Set by hand, since the box gets its starting value 1 before valueChanged is connected.
        steps[0]->setChecked(true);

        spin = new QDoubleSpinBox(&owner);
        spin->setObjectName(QStringLiteral("spinStepValue"));
        spin->setSingleStep(1);
        // Three decimals are needed for the smallest preset, 0.001; with two it would round to 0.
        spin->setDecimals(3);
        spin->setRange(0, 180);
        spin->setValue(1);
        grid->addWidget(spin, 4, 5, 1, 7);
        QObject::connect(spin, SIGNAL(valueChanged(double)), &owner, SLOT(slotValueChanged(double)));
    }

    // Sends one relative rapid move. The prefix ends in the sign, if there is one, and the middle
    // part adds a second axis with the same distance: "X-" and " Y-" with step 0.1 give "G91 G0
    // X-0.1 Y-0.1" and a newline.
    void move(const char *prefix, const char *middle = nullptr)
    {
        const QString s = stepText(spin->value());
        QString text = QLatin1String("G91 G0 ") + QLatin1String(prefix) + s;
        if (middle)
            text += QLatin1String(middle) + s;
        emit owner.sinkCommand(text + QLatin1Char('\n'));
    }

    // G90 makes the target absolute and G53 selects machine coordinates, so the step value and the
    // work offset play no part: "X0 Y0" gives "G90 G53 G0 X0 Y0" and a newline.
    void zero(const char *axes) { emit owner.sinkCommand(QLatin1String("G90 G53 G0 ") + QLatin1String(axes) + "\n"); }

    ZyStepRunPage &owner;
    QDoubleSpinBox *spin = nullptr;
    QPushButton *steps[5] = {};
};

ZyStepRunPage::ZyStepRunPage(QWidget *parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), d(std::make_shared<Imple>(*this))
{
    d->buildUi();
}

ZyStepRunPage::~ZyStepRunPage() = default;

// Six significant digits hide the float's rounding error, so 0.1 is written as "0.1", and still
// hold the box's longest values, such as 179.999. Its smallest nonzero step, 0.001, stays clear of
// exponent notation.
QString ZyStepRunPage::stepText(double step)
{
    // QString::number always writes the C locale's digits and point.
    return QString::number(double(float(step)), 'g', 6);
}

// The signs follow the pad's layout, where X+ is on the left and Y- at the top: the top left
// corner raises X and lowers Y.
void ZyStepRunPage::slotXYTopLeft() { d->move("X", " Y-"); }
void ZyStepRunPage::slotXYTopRight() { d->move("X-", " Y-"); }
void ZyStepRunPage::slotXYBottomLeft() { d->move("X", " Y"); }
void ZyStepRunPage::slotXYBottomRight() { d->move("X-", " Y"); }
void ZyStepRunPage::slotXPlus() { d->move("X"); }
void ZyStepRunPage::slotXYZero() { d->zero("X0 Y0"); }
void ZyStepRunPage::slotXMinus() { d->move("X-"); }
void ZyStepRunPage::slotYPlus() { d->move("Y"); }
void ZyStepRunPage::slotYZero() { d->zero("Y0"); }
void ZyStepRunPage::slotYMinus() { d->move("Y-"); }
void ZyStepRunPage::slotZPlus() { d->move("Z"); }
void ZyStepRunPage::slotZZero() { d->zero("Z0"); }
void ZyStepRunPage::slotZMinus() { d->move("Z-"); }
void ZyStepRunPage::slotAPlus() { d->move("A"); }
void ZyStepRunPage::slotAZero() { d->zero("A0"); }
void ZyStepRunPage::slotAMinus() { d->move("A-"); }
void ZyStepRunPage::slotBPlus() { d->move("B"); }
void ZyStepRunPage::slotBZero() { d->zero("B0"); }
void ZyStepRunPage::slotBMinus() { d->move("B-"); }
// If the box already holds this value, no change signal follows; the click itself has then checked
// the button.
void ZyStepRunPage::slotOne() { d->spin->setValue(double(1.0f)); }
void ZyStepRunPage::slotPointOne() { d->spin->setValue(double(0.1f)); }
void ZyStepRunPage::slotPointZeroOne() { d->spin->setValue(double(0.01f)); }
void ZyStepRunPage::slotPointZeroZeroOne() { d->spin->setValue(double(0.001f)); }

void ZyStepRunPage::slotValueChanged(double value)
{
    // Exact comparison works because the box rounds to 3 decimals first: the 0.1f set by
    // slotPointOne arrives here as 0.1.
    const double presets[4] = {1, 0.1, 0.01, 0.001};
    // Falls back to the free-value button: typing 0.5 checks steps[4], while typing 0.01 checks
    // steps[2].
    int index = 4;
    for (int i = 0; i < 4; ++i)
        if (value == presets[i])
            index = i;
    // setChecked does not emit clicked, so this cannot call the preset slots and set the box
    // again.
    d->steps[index]->setChecked(true);
}

} // namespace ZyCNC
