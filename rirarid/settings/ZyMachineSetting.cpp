/*
 * Builds the machine page from two tables and carries values between its fields and a shared
 * ZyMachineData record. setMachineData copies the record into the fields and saveData copies the
 * fields back; in between, edits live in the widgets alone. The constructor stores its record
 * without filling the fields, so setMachineData has to run before saveData, or the widgets'
 * starting values would overwrite the record. The tool number beside the two buttons is not part
 * of the record and only goes out with sinkTool.
 */
#include "settings/ZyMachineSetting.h"

#include "settings/ZySettingsFields.h"
#include "settings/ZySettingsText.h"

#include <QCheckBox>
#include <QDebug>
#include <QLabel>
#include <QPushButton>

namespace ZyCNC {

namespace {

// The values index the spins and checks arrays, and the Count entries size them, so these must
// stay last. The order of Spin is otherwise free, because each kSpins row names its own field.
enum Spin { ToolCount, ToolRadiu, JigStep, PinRadiu, FastSpeed, SlowSpeed, FastDown, BackToolId, MachineAxis,
            AdjustToolId, JigInvertStep, MachineType, SpinCount };
enum Check { HComp, UseJigAdjust, YComp, DisableDoor, DisableNePres, AdjustChecking, WorkFinishedMsg, CheckCount };

// The column is that of the label; addSpin puts the box in the next column, two columns wide. A
// row with column 0 thus fills columns 0 to 2, and one with column 3 fills 3 to 5, which leaves
// column 6 for the check boxes.
struct SpinSpec
{
    Spin spin;
    const char *key;
    double minimum, maximum, step;
    int decimals;
    int row, column;
};

// In creation order; jigInvertStep is made after the check boxes.
const SpinSpec kSpins[] = {
    {ToolRadiu, "toolRadiu", 0, 10, 0.1, 3, 2, 0},
    {JigStep, "jigStep", 0, 10, 1.0, 3, 4, 3},
    {ToolCount, "toolCount", 0, 16, 1, 0, 1, 0},
    {MachineType, "machineType", 0, 1000, 1, 0, 6, 0},
    {PinRadiu, "pinRadiu", 0, 16, 0.1, 3, 0, 3},
    {FastSpeed, "toolChangeFastSpeed", 0, 5000, 100, 3, 1, 3},
    {SlowSpeed, "toolChangeSlowSpeed", 0, 5000, 100, 3, 2, 3},
    {FastDown, "toolChangeFastDown", 0, 5000, 100, 3, 3, 3},
    {BackToolId, "backToolId", 0, 16, 1, 0, 3, 0},
    {MachineAxis, "machineAxis", 1, 100, 1, 0, 0, 0},
    {AdjustToolId, "adjustToolId", 0, 16, 1, 0, 4, 0},
};

struct CheckSpec
{
    const char *key;
    int row;
};

// Indexed by Check, so both must keep the same order. UseJigAdjust is 1 and takes the second
// entry, placed in row 4; swapping entries here alone would put the wrong label on a switch.
const CheckSpec kChecks[CheckCount] = {
    {"horizontalCompensate", 0}, {"useJigAdjust", 4},          {"enableYCompensate", 1},
    {"disableSafeDoorCheck", 2}, {"disableNePresChecking", 3}, {"enableAdjustChecking", 5},
    {"enableWorkFinishedMsg", 6},
};

} // namespace

class ZyMachineSetting::Imple
{
public:
    Imple(ZyMachineSetting &o, std::shared_ptr<ZyMachineData> r) : owner(o), record(std::move(r)) {}

    // The box must already be in spins[which]; only the label is created here.
    void addSpin(QGridLayout *grid, Spin which, const char *key, int row, int column)
    {
        grid->addWidget(new QLabel(settings::lang(key, "RIRArid"), grid->parentWidget()), row, column, 1, 1);
        grid->addWidget(spins[which], row, column + 1, 1, 2);
    }

    // Creates the fields first and places them afterwards. Qt's default Tab order follows
    // creation, so reordering kSpins changes how the operator tabs through the page, while the
    // rows and columns decide where things appear.
    void buildUi()
    {
        QGridLayout *grid = settings::scrollGrid(&owner);
        QWidget *content = grid->parentWidget();
        for (const SpinSpec &s : kSpins) {
            spins[s.spin] = settings::spinBox(content, s.minimum, s.maximum, s.step, s.decimals);
            if (s.spin == MachineAxis)
                spins[s.spin]->setValue(1);
        }
        for (int i = 0; i < CheckCount; ++i)
            checks[i] = new QCheckBox(settings::lang(kChecks[i].key, "RIRArid"), content);
        // Made by hand as the one field that accepts negative values. The 4.0 is set while Qt's
        // default range of 0 to 99.99 still holds, and it also lies within -10 to 10, so setRange
        // leaves it alone.
        auto invert = new QDoubleSpinBox(content);
        invert->setObjectName(QStringLiteral("spinForTouch"));
        invert->setDecimals(3);
        invert->setValue(4.0);
        invert->setSingleStep(1.0);
        invert->setRange(-10, 10);
        spins[JigInvertStep] = invert;
        toolNumber = settings::spinBox(content, 0, 16, 1, 0);
        toolNumber->setValue(1);
        auto clip = new QPushButton(settings::lang("clipTool", "RIRArid"), content);
        auto open = new QPushButton(settings::lang("openTool", "RIRArid"), content);
        // Without focus of their own, the buttons leave the keyboard focus in the field being
        // edited when they are clicked.
        clip->setFocusPolicy(Qt::NoFocus);
        open->setFocusPolicy(Qt::NoFocus);

        for (const SpinSpec &s : kSpins)
            addSpin(grid, s.spin, s.key, s.row, s.column);
        addSpin(grid, JigInvertStep, "jigInvertStep", 5, 0);
        for (int i = 0; i < CheckCount; ++i)
            grid->addWidget(checks[i], kChecks[i].row, 6, 1, i == WorkFinishedMsg ? 1 : 2);
        grid->addWidget(clip, 6, 3, 1, 1);
        grid->addWidget(toolNumber, 6, 4, 1, 1);
        grid->addWidget(open, 6, 5, 1, 1);
        QObject::connect(open, SIGNAL(clicked()), &owner, SLOT(slotOpen()));
        QObject::connect(clip, SIGNAL(clicked()), &owner, SLOT(slotClose()));
    }

    // Expects a non-null record. The boxes clamp and round what they are given, and saveData
    // writes back what they hold: a JigInvertStep of 12 shows as 10 and is saved as 10.
    void setMachineData(std::shared_ptr<ZyMachineData> r)
    {
        record = std::move(r);
        const ZyMachineData &m = *record;
        qDebug("tool count:[%i]", m.ToolCount);
        spins[ToolCount]->setValue(m.ToolCount);
        // Lowering the maximum also pulls the current value down: with a ToolCount of 6, a tool
        // number of 9 becomes 6. The limit follows the record, so editing the tool count field
        // does not move it until the next setMachineData.
        toolNumber->setMaximum(m.ToolCount);
        spins[ToolRadiu]->setValue(m.ToolRadiu);
        spins[JigStep]->setValue(m.JigStep);
        spins[PinRadiu]->setValue(m.PinRadiu);
        spins[FastSpeed]->setValue(m.FastToolChangeFeed);
        spins[SlowSpeed]->setValue(m.SlowToolChangeFeed);
        spins[FastDown]->setValue(m.ToolChangeFastDownLen);
        spins[BackToolId]->setValue(m.BackToolId);
        spins[MachineAxis]->setValue(m.Axis);
        spins[AdjustToolId]->setValue(m.AdjustToolId);
        spins[JigInvertStep]->setValue(m.JigInvertStep);
        checks[HComp]->setChecked(m.enableHComp);
        checks[UseJigAdjust]->setChecked(m.UseJigAdjust);
        checks[YComp]->setChecked(m.EnableYComp);
        checks[DisableDoor]->setChecked(m.DisableDoorProtect);
        checks[DisableNePres]->setChecked(m.disNePressureDectection);
        spins[MachineType]->setValue(m.machineType);
        checks[AdjustChecking]->setChecked(m.EnableAdjustChecking);
        checks[WorkFinishedMsg]->setChecked(m.EnableWorkFinishedMsg);
    }

    // The cast drops any fraction, which loses nothing here: the fields read this way have no
    // decimals in kSpins.
    int whole(Spin s) const { return int(spins[s]->value()); }
    float real(Spin s) const { return float(spins[s]->value()); }

    // Writes in place into the shared record, so other holders of it see the new values at once.
    // Storing the record is left to the caller.
    void saveData()
    {
        ZyMachineData &m = *record;
        m.ToolCount = whole(ToolCount);
        m.ToolRadiu = real(ToolRadiu);
        m.JigStep = real(JigStep);
        m.PinRadiu = real(PinRadiu);
        m.JigInvertStep = real(JigInvertStep);
        m.FastToolChangeFeed = real(FastSpeed);
        m.SlowToolChangeFeed = real(SlowSpeed);
        m.ToolChangeFastDownLen = real(FastDown);
        m.BackToolId = whole(BackToolId);
        m.Axis = whole(MachineAxis);
        m.AdjustToolId = whole(AdjustToolId);
        m.enableHComp = checks[HComp]->isChecked();
        m.UseJigAdjust = checks[UseJigAdjust]->isChecked();
        m.EnableYComp = checks[YComp]->isChecked();
        m.DisableDoorProtect = checks[DisableDoor]->isChecked();
        m.disNePressureDectection = checks[DisableNePres]->isChecked();
        m.machineType = whole(MachineType);
        m.EnableAdjustChecking = checks[AdjustChecking]->isChecked();
        m.EnableWorkFinishedMsg = checks[WorkFinishedMsg]->isChecked();
    }

    ZyMachineSetting &owner;
    QDoubleSpinBox *spins[SpinCount] = {};
    QCheckBox *checks[CheckCount] = {};
    QDoubleSpinBox *toolNumber = nullptr;
    std::shared_ptr<ZyMachineData> record;
};

ZyMachineSetting::ZyMachineSetting(std::shared_ptr<ZyMachineData> record, QWidget *parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), d(std::make_shared<Imple>(*this, std::move(record)))
{
    d->buildUi();
}

ZyMachineSetting::~ZyMachineSetting() = default;

void ZyMachineSetting::setMachineData(std::shared_ptr<ZyMachineData> record)
{
    // The inner method dereferences the record straight away, so an empty one has to be stopped
    // here.
    if (record)
        d->setMachineData(std::move(record));
}

void ZyMachineSetting::saveData()
{
    if (d->record)
        d->saveData();
}

// The flag tells the two buttons apart: true for open, false for clip.
void ZyMachineSetting::slotOpen() { emit sinkTool(int(d->toolNumber->value()), true); }

void ZyMachineSetting::slotClose() { emit sinkTool(int(d->toolNumber->value()), false); }

} // namespace ZyCNC
