/*
 * Reads and writes one machine record as an XML file. Full reads and writes go through the shared
 * field table, and a read then collects the tool places here. The two last-job saves load the
 * existing document instead, change a few attributes and save it again. The nested class works on
 * its owner's document, so that document must be loaded before any element is looked up.
 */
#include "machinestore/ZyMachineConfig.h"

#include "machinestore/ZyMachineFields.h"

#include <QFileInfo>

namespace ZyCNC {

// The back reference stays valid because the owner holds this object through d and cannot be
// copied.
class ZyMachineConfig::Imple
{
public:
    Imple(const QString &p, ZyMachineConfig &o) : path(p), owner(o) {}

    // Opens the file, or starts a new empty document when there is none yet; false when the
    // file exists but could not be read.
    bool openOrCreate()
    {
        if (QFileInfo(path).isFile())
            return owner.reread(path);
        return owner.newDocument(path, QString::fromLatin1(fields::kRoot)) && owner.save();
    }

    // Searches by name, while loadRecord takes the root's first child element whatever it is
    // called. A file with another name there can be read, but updateLastJob stops at the null
    // element.
    QDomElement machineElement() const
    {
        QDomElement machine;
        owner.firstChildElement(owner.root, QString::fromLatin1(fields::kMachine), machine);
        return machine;
    }

    void setValue(const QDomElement &machine, const char *name, const QString &value)
    {
        QDomElement e;
        if (owner.firstChildElement(machine, QString::fromLatin1(name), e))
            owner.setAttribute(e, QString::fromLatin1(fields::kValue), value);
    }

    // Sets the last-job values of the existing elements and saves; creates no element.
    bool updateLastJob(const ZyMachineData &record, bool withLineAndPressure)
    {
        if (!openOrCreate())
            return false;
        const QDomElement machine = machineElement();
        if (machine.isNull())
            return false;
        setValue(machine, "lastFile", record.lastFile);
        if (withLineAndPressure) {
            setValue(machine, "lastLine", QString::number(record.lastLine));
            // Uses the same "1" and "0" as valueText, so readFields reads the switch back through
            // readSwitch.
            setValue(machine, "disNePressureDectection",
                     record.disNePressureDectection ? QStringLiteral("1") : QStringLiteral("0"));
        }
        return owner.save();
    }

    // Must run after readFields, because it relies on record.ToolCount. The list is built aside
    // and moved in at the end, so an early return leaves record.tools as it was.
    void readTools(const QDomElement &machine, ZyMachineData &record)
    {
        QDomElement countElement;
        if (!owner.firstChildElement(machine, QString::fromLatin1(fields::kToolCount), countElement))
            return;
        QString text;
        // Tests the file's own text, since the record does not show a refusal: with 2000 in the
        // file and 16 in the record, ToolCount is still 16 and would pass the next check.
        if (owner.getAttribute(countElement, QString::fromLatin1(fields::kValue), text)
            && fields::readInteger(text) > fields::kMaxToolCount)
            return; // refused by readFields already
        // Catches a count of 0, which is also what unreadable text gives, and a negative one.
        if (record.ToolCount < 1 || record.ToolCount > fields::kMaxToolCount)
            return;
        std::vector<ZyToolRecord> list;
        // Stored places decide the list length, not ToolCount: three child elements give three
        // tools even when the count is 16. Element names are not checked, and an attribute that is
        // absent keeps the ZyToolRecord default, such as tId -1 or lifeTime 100.
        if (countElement.hasChildNodes()) {
            for (QDomNode n = countElement.firstChild(); !n.isNull(); n = n.nextSibling()) {
                const QDomElement e = n.toElement();
                // toElement gives a null element for nodes such as comments, which are skipped.
                if (e.isNull())
                    continue;
                ZyToolRecord tool;
                QString v;
                if (owner.getAttribute(e, QStringLiteral("tId"), v))
                    tool.tId = fields::readInteger(v);
                if (owner.getAttribute(e, QStringLiteral("currentTime"), v))
                    tool.currentTime = fields::readInteger(v);
                if (owner.getAttribute(e, QStringLiteral("lifeTime"), v))
                    tool.lifeTime = fields::readInteger(v);
                if (owner.getAttribute(e, QStringLiteral("x"), v))
                    tool.x = fields::readReal(v);
                if (owner.getAttribute(e, QStringLiteral("y"), v))
                    tool.y = fields::readReal(v);
                list.push_back(tool);
            }
        } else {
            // No places stored: numbers them 1 to ToolCount with default times and positions.
            list.resize(size_t(record.ToolCount));
            for (int i = 0; i < record.ToolCount; ++i)
                list[size_t(i)].tId = i + 1;
        }
        record.tools = std::move(list);
    }

    QString path;
    ZyMachineConfig &owner;
};

// The owner is still being constructed here, so Imple may only keep the reference and not call
// through it.
ZyMachineConfig::ZyMachineConfig(const QString &path) : d(std::make_shared<Imple>(path, *this)) {}

ZyMachineConfig::~ZyMachineConfig() = default;

bool ZyMachineConfig::getMachines(std::shared_ptr<ZyMachineData> record)
{
    QDomElement machine;
    // The null test has to come first, because the call dereferences record.
    if (!record
        || !fields::loadRecord(*this, d->path, *record, fields::kMachineFieldCount,
                               "ZyCNC::ZyMachineConfig::Imple::getMachines", machine))
        return false;
    // A root without child elements still counts as a successful read; the record then keeps all
    // its values.
    if (!machine.isNull())
        d->readTools(machine, *record);
    return true;
}

bool ZyMachineConfig::saveMachine(std::shared_ptr<ZyMachineData> record)
{
    return record && fields::storeRecord(*this, d->path, *record, fields::kMachineFieldCount, true);
}

bool ZyMachineConfig::saveLastFile(std::shared_ptr<ZyMachineData> record)
{
    return record && d->updateLastJob(*record, false);
}

bool ZyMachineConfig::saveLastJob(std::shared_ptr<ZyMachineData> record)
{
    return record && d->updateLastJob(*record, true);
}

} // namespace ZyCNC
