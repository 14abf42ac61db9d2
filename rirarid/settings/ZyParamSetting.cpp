/*
 * Shows the machine name and fifteen numeric settings as a form and copies them to and from a
 * shared ZyMachineData record. One table describes the spin boxes, and one enum indexes the table,
 * the boxes and the list of loaded values alike. The constructor only builds the widgets, so
 * setMachineData has to run before the form shows what the record holds. Edits stay in the widgets
 * until saveData writes them all and then derives G54 from the fresh values.
 */
#include "settings/ZyParamSetting.h"

#include "settings/ZySettingsFields.h"
#include "settings/ZySettingsText.h"

#include <QDebug>
#include <QLabel>
#include <QLineEdit>

namespace ZyCNC {

namespace {

// The order must match kFields and the values array in loadData, because the position alone ties a
// box to its record member there. FieldCount stays last, since it sizes the arrays.
enum Field { AlgX, AlgY, AlgZ, RingZ, RingX, RingY, JigX, JigY, JigZ, JigA, JigB, HOffset, YComp, ClipOffset,
             JigOffX, FieldCount };

struct FieldSpec
{
    // Also the language id of the label, so a changed key looks up another text.
    const char *key;
    double minimum, maximum, step;
    // On the left the fields start at row 1, because the name line fills columns 0 to 3 of row 0;
    // the right half starts at row 0.
    int row;
    bool right;
};

// In creation order; every field has 3 decimals.
const FieldSpec kFields[FieldCount] = {
    {"algx", -100, 200, 0.1, 1, false},         {"algy", -100, 200, 0.1, 2, false},
    {"algz", -150, 100, 0.1, 3, false},         {"ringZ", -150, 100, 0.1, 6, false},
    {"ringX", -150, 100, 0.1, 4, false},        {"ringY", -150, 100, 0.1, 5, false},
    {"jigx", -150, 200, 0.1, 0, true},          {"jigy", -150, 200, 0.1, 1, true},
    {"jigz", -150, 100, 0.1, 2, true},          {"jiga", -180, 180, 0.1, 3, true},
    {"jigb", -180, 180, 0.1, 4, true},          {"HorizontalOffset", -10, 10, 0.1, 5, true},
    {"yCompensate", -10, 10, 0.1, 6, true},     {"clipOffset", -10, 30, 0.1, 7, false},
    {"jigOffX", -100, 100, 1.0, 7, true},
};

constexpr int kMachineType41 = 41;

} // namespace

class ZyParamSetting::Imple
{
public:
    Imple(ZyParamSetting &o, std::shared_ptr<ZyMachineData> r) : owner(o), record(std::move(r)) {}

    void buildUi()
    {
        QGridLayout *grid = settings::scrollGrid(&owner);
        QWidget *content = grid->parentWidget();
        auto nameLabel = new QLabel(settings::lang("MachineName", "RIRArid"), content);
        name = new QLineEdit(content);
        name->setMaxLength(kMaxNameLength);
        grid->addWidget(nameLabel, 0, 0, 1, 1);
        grid->addWidget(name, 0, 1, 1, 3);
        for (int i = 0; i < FieldCount; ++i) {
            const FieldSpec &f = kFields[i];
            auto label = new QLabel(settings::lang(f.key, "RIRArid"), content);
            QDoubleSpinBox *box = settings::spinBox(content, f.minimum, f.maximum, f.step, 3);
            if (i == JigOffX) {
                box->setValue(4.0);
                jigOffXLabel = label;
            }
            // Each half is a label and a box three columns wide: a right-hand field has its label
            // in column 4 and its box in columns 5 to 7.
            const int column = f.right ? 4 : 0;
            grid->addWidget(label, f.row, column, 1, 1);
            grid->addWidget(box, f.row, column + 1, 1, 3);
            fields[i] = box;
        }
    }

    void loadData()
    {
        const ZyMachineData &r = *record;
        name->setText(r.Name);
        const float values[FieldCount] = {r.algx, r.algy,  r.algz, r.RingZ, r.RingX, r.RingY,      r.JigX,       r.JigY,
                                          r.JigZ, r.JigA, r.JigB, r.HRot,  r.YOffset, r.ClipOffset, r.MoxueOffset};
        // The box rounds to 3 decimals and clamps to the range in kFields, so an algx of 250 shows
        // as 200 and the next save stores 200.
        for (int i = 0; i < FieldCount; ++i)
            fields[i]->setValue(double(values[i]));
        // Hiding the box does not clear it: saveData stores its value for other machine types too,
        // and only deriveWorkOffset looks at the type.
        const bool type41 = r.machineType == kMachineType41;
        fields[JigOffX]->setVisible(type41);
        jigOffXLabel->setVisible(type41);
    }

    float value(Field f) const { return float(fields[f]->value()); }

    void saveData()
    {
        ZyMachineData &r = *record;
        r.Name = cleanName(name->text());
        r.algx = value(AlgX);
        r.algy = value(AlgY);
        r.algz = value(AlgZ);
        r.RingZ = value(RingZ);
        r.RingX = value(RingX);
        r.RingY = value(RingY);
        qDebug("%s: 1, jigx %.3f, jigy %.3f", "ZyCNC::ZyParamSetting::Imple::saveData", r.JigX, r.JigY);
        r.JigX = value(JigX);
        r.JigY = value(JigY);
        qDebug("%s: 2, jigx %.3f, jigy %.3f", "ZyCNC::ZyParamSetting::Imple::saveData", r.JigX, r.JigY);
        r.JigZ = value(JigZ);
        r.JigA = value(JigA);
        r.JigB = value(JigB);
        r.HRot = value(HOffset);
        r.ClipOffset = value(ClipOffset);
        r.YOffset = value(YComp);
        r.MoxueOffset = value(JigOffX);
        // Has to follow the assignments above, since it reads the jig, ring and offset values back
        // from the record.
        deriveWorkOffset(r);
        qDebug("current save g54 z value:[%f]", r.G54Z);
    }

    ZyParamSetting &owner;
    QLineEdit *name = nullptr;
    QDoubleSpinBox *fields[FieldCount] = {};
    QLabel *jigOffXLabel = nullptr;
    std::shared_ptr<ZyMachineData> record;
};

ZyParamSetting::ZyParamSetting(std::shared_ptr<ZyMachineData> record, QWidget *parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), d(std::make_shared<Imple>(*this, std::move(record)))
{
    d->buildUi();
}

ZyParamSetting::~ZyParamSetting() = default;

void ZyParamSetting::setMachineData(std::shared_ptr<ZyMachineData> record)
{
    // A null argument keeps the held record and just reloads the fields, which drops edits not yet
    // saved.
    if (record)
        d->record = std::move(record);
    if (d->record)
        d->loadData();
}

void ZyParamSetting::saveData()
{
    qDebug("ZyParamSetting save");
    if (d->record)
        d->saveData();
}

QString ZyParamSetting::cleanName(const QString &name)
{
    QString clean;
    clean.reserve(name.size());
    for (const QChar c : name)
        if (c.category() != QChar::Other_Control)
            clean += c;
    // Cutting after the filter keeps dropped characters from using up the limit: 64 letters with
    // two tabs among them keep all 64 letters.
    clean.truncate(kMaxNameLength);
    // Never half a surrogate pair at the cut.
    if (!clean.isEmpty() && clean.at(clean.size() - 1).isHighSurrogate())
        clean.chop(1);
    return clean;
}

void ZyParamSetting::deriveWorkOffset(ZyMachineData &r)
{
    // With JigX 10, RingX 2.5 and MoxueOffset 4, G54X is 12.5, or 16.5 for machine type 41. Z, A
    // and B come from the jig alone.
    r.G54X = r.JigX + r.RingX;
    if (r.machineType == kMachineType41)
        r.G54X = (r.JigX + r.RingX) + r.MoxueOffset;
    r.G54Y = r.JigY + r.RingY;
    r.G54Z = r.JigZ;
    r.G54A = r.JigA;
    r.G54B = r.JigB;
}

} // namespace ZyCNC
