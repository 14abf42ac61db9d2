/*
 * Ties the controller's named values to the driver's own variables and converts between them and
 * JSON text. The constructor builds the rows once; after that only the storage behind them and
 * their received flags change. An incoming report goes through storeLine, which splits it into
 * keys and values, storeAt, which picks the row, and storeLocked, which converts, stores and
 * raises the flag. In the other direction setLine and getLine build the text to send. A request
 * needs clearReceived before its line goes out and received polled afterwards, and the data lock
 * shared with the caller covers every store.
 */
#include "ParamTable.h"

#include "DriverLog.h"
#include "TextNumbers.h"

#include <cstring>

namespace ZyCNCLib {

// Rows keep raw pointers into the caller's structs, message buffer and id words, so all of these
// must outlive the table and stay where they are. The id array needs eight words and the message
// buffer 255 bytes, kTextMax characters plus the terminator.
ParamTable::ParamTable(_CNCRuntimeCoefs& r, char* messageBuffer, _CNCMachineParams& p, std::uint32_t* id,
                       std::mutex& dataLock)
    : message_(messageBuffer), dataLock_(dataLock)
{
    using T = ParamType;
    const char* axes[] = {"x", "y", "z", "a", "b"};
    double* mpo[] = {&r.mpo.x, &r.mpo.y, &r.mpo.z, &r.mpo.a, &r.mpo.b};
    double* pos[] = {&r.pos.x, &r.pos.y, &r.pos.z, &r.pos.a, &r.pos.b};
    // g54 is stored with the machine parameters, g55 with the runtime values; readSequence copies
    // g54 over to the runtime side once its reads are done.
    double* g54[] = {&p.g54.x, &p.g54.y, &p.g54.z, &p.g54.a, &p.g54.b};
    double* g55[] = {&r.g55.x, &r.g55.y, &r.g55.z, &r.g55.a, &r.g55.b};
    double* prb[] = {&r.prb.x, &r.prb.y, &r.prb.z, &r.prb.a, &r.prb.b};

    // Row order is also sending order: setGroup and getGroup walk the table from the top, so a
    // group's values go out as added here, even with other groups' rows in between.
    for (int i = 0; i < 5; ++i)
        add("mpo", axes[i], true, T::Double, mpo[i]);
    for (int i = 0; i < 5; ++i)
        add("pos", axes[i], true, T::Double, pos[i]);
    add("", "qr", false, T::Int, &r.qr);
    add("", "rx", false, T::Int, &r.rx);
    add("", "vel", false, T::Double, &r.vel);
    add("", "feed", false, T::Double, &r.feed);
    add("", "line", false, T::Int, &r.line);
    add("", "n", false, T::Int, &r.n);
    add("", "hold", false, T::Int, &r.hold);
    add("", "stat", false, T::Int, &r.stat);
    add("ss", "i1", true, T::Int, &r.i1);
    add("ss", "i2", true, T::Int, &r.i2);
    add("ss", "i3", true, T::Int, &r.i3);
    add("ss", "i4", true, T::Int, &r.i4);
    add("spd", "tp", true, T::Int, &r.spdTp);
    add("spd", "rs", true, T::Double, &r.spdRs);
    for (int i = 0; i < 5; ++i)
        add("g54", axes[i], true, T::Double, g54[i]);
    for (int i = 0; i < 5; ++i)
        add("g55", axes[i], true, T::Double, g55[i]);
    // Not joined, so the fullKey is "st" and not "erst"; a nested {"er":{"st":2}} still finds the
    // row by group and key.
    add("er", "st", false, T::Int, &r.erSt);
    add("er", "msg", false, T::Text, messageBuffer);
    add("prb", "e", true, T::Int, &r.prbE);
    for (int i = 0; i < 5; ++i)
        add("prb", axes[i], true, T::Double, prb[i]);
    for (int slot = 0; slot < 4; ++slot) {
        add("tl", formatText("t%dx", slot).c_str(), true, T::Double, &p.Cutter[slot].x);
        add("tl", formatText("t%dy", slot).c_str(), true, T::Double, &p.Cutter[slot].y);
    }
    double* rev1to9[] = {&p.SpindleDiameter,      &p.SpindleLength,        &p.CaliRingInnerDiameter,
                         &p.CaliRingOuterDiameter, &p.CaliRingHeight,       &p.CaliStickDiameter,
                         &p.CaliDiscStickDiameter, &p.CaliDiscInnerSideLen, &p.CaliDiscSideOffset};
    for (int i = 0; i < 9; ++i)
        add("rev", std::to_string(i + 1).c_str(), true, T::Double, rev1to9[i]);
    add("tl", "cax", true, T::Double, &p.CutterAlignerX);
    add("tl", "cay", true, T::Double, &p.CutterAlignerY);
    add("tl", "av1", true, T::Double, &p.FastProbeSpeed);
    add("tl", "av2", true, T::Double, &p.SlowProbeSpeed);
    add("rev", "10", true, T::Double, &p.TotalToolSum);
    add("tl", "cox", true, T::Double, &p.CaliRingX);
    add("tl", "coy", true, T::Double, &p.CaliRingY);
    add("tl", "csz", true, T::Double, &p.CaliRingZ);
    // The rev keys have gaps: 11 and 19 have no row, so a group read or write passes over them.
    add("rev", "12", true, T::Double, &p.CaliDiscCenterX);
    add("rev", "13", true, T::Double, &p.CaliDiscCenterY);
    add("rev", "14", true, T::Double, &p.CaliDiscCenterZ);
    add("rev", "15", true, T::Int, &p.CaliStickToolNumber);
    add("tl", "caz", true, T::Double, &p.CutterAlignerAbsZ);
    add("rev", "16", true, T::Int, &p.ReservedCutterNo);
    add("tl", "cv1", true, T::Double, &p.FastToolChangeFeed);
    add("tl", "cv2", true, T::Double, &p.SlowToolChangeFeed);
    add("rev", "17", true, T::Double, &p.FastToolChangeDown);
    add("rev", "18", true, T::Double, &p.LastCutterLength);
    add("tl", "lst", true, T::Int, &p.LastCutterNo);
    add("rev", "20", true, T::Double, &p.AngleComp);
    add("rev", "21", true, T::Int, &p.Axis);
    add("rev", "22", true, T::Int, &p.EnableAngleComp);
    add("", "fv", false, T::Double, &r.fv);
    for (int slot = 4; slot < 6; ++slot) {
        add("tl", formatText("t%dx", slot).c_str(), true, T::Double, &p.Cutter[slot].x);
        add("tl", formatText("t%dy", slot).c_str(), true, T::Double, &p.Cutter[slot].y);
    }
    // Continues the Cutter array after t0 to t5: "ut0x" is Cutter[6].x, "ut3x" is Cutter[9].x and
    // "ut9y" is Cutter[15].y.
    for (int i = 0; i < 10; ++i) {
        add("ut", formatText("%dx", i).c_str(), true, T::Double, &p.Cutter[6 + i].x);
        add("ut", formatText("%dy", i).c_str(), true, T::Double, &p.Cutter[6 + i].y);
    }
    // Keys count from 1 and words from 0: "mid1" is id[0], and the second loop ends with "mid8" at
    // id[7].
    for (int i = 0; i < 4; ++i)
        add("mid", std::to_string(i + 1).c_str(), true, T::Hex, &id[i]);
    add("rev", "23", true, T::Double, &p.YAxisOffset);
    add("rev", "24", true, T::Int, &p.EnableYComp);
    add("rev", "25", true, T::Double, &p.CutterBackoff);
    for (int i = 4; i < 8; ++i)
        add("mid", std::to_string(i + 1).c_str(), true, T::Hex, &id[i]);
    add("udd", "1", true, T::Double, &r.udd1);
    add("udd", "2", true, T::Double, &r.udd2);
    add("rev", "26", true, T::Int, &p.DisableDoorProtect);
    add("rev", "27", true, T::Int, &p.DisableVacuumCleaner);
    add("ss", "i5", true, T::Int, &r.i5);
    add("rev", "28", true, T::Double, &p.AngleCoef);
    add("rev", "29", true, T::Double, &p.MoxueOffset);
    add("upd", "1", true, T::Int, &p.MachineModelNo);
    add("upd", "2", true, T::Double, &p.AirPresureProtectTime);
    // Each axis letter is a group of its own, so getGroup("x") asks for xvm, xacc and xjd. The
    // sequences in ParamExchange do not name group "c".
    const char* limitGroups[] = {"x", "y", "z", "a", "b", "c"};
    for (int i = 0; i < 6; ++i)
        add(limitGroups[i], "vm", true, T::Double, &p.VelocityMax[i]);
    for (int i = 0; i < 6; ++i)
        add(limitGroups[i], "acc", true, T::Double, &p.AccelMax[i]);
    add("", "ja", true, T::Double, &p.JunctionAccel);
    add("x", "jd", true, T::Double, &p.JunctionDec);
    add("rev", "30", true, T::Double, &p.MinToolLength);
}

void ParamTable::add(const char* group, const char* key, bool join, ParamType type, void* storage)
{
    // A row holds an atomic and can be neither copied nor moved, so the vector keeps pointers and
    // can still grow.
    auto row = std::make_unique<ParamRow>();
    row->group = group;
    row->key = key;
    row->join = join;
    row->type = type;
    row->storage = storage;
    row->fullKey = join ? row->group + row->key : row->key;
    rows_.push_back(std::move(row));
}

// The first match wins, so a second row with the same fullKey would never be reached from here.
int ParamTable::findKey(const std::string& fullKey) const
{
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i]->fullKey == fullKey)
            return static_cast<int>(i);
    return -1;
}

int ParamTable::findGroupKey(const std::string& group, const std::string& key) const
{
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i]->group == group && rows_[i]->key == key)
            return static_cast<int>(i);
    return -1;
}

// Has to run before the request is sent: clearing afterwards could wipe out the flag of a reply
// that had already arrived, and waitReply would send again.
int ParamTable::clearReceived(const std::string& group, const std::string& key)
{
    const int i = findGroupKey(group, key);
    if (i >= 0) {
        std::lock_guard<std::mutex> lock(dataLock_);
        rows_[static_cast<std::size_t>(i)]->received = false;
    }
    return i;
}

// Takes no lock, since the flag is atomic and the rows do not change after construction; waitReply
// can poll it while a report is being stored.
bool ParamTable::received(int row) const
{
    return row >= 0 && static_cast<std::size_t>(row) < rows_.size() && rows_[static_cast<std::size_t>(row)]->received.load();
}

std::string ParamTable::setLine(int i) const
{
    // A row of -1 becomes a huge index, and at() throws std::out_of_range; setParam checks for it
    // first.
    const ParamRow& r = *rows_.at(static_cast<std::size_t>(i));
    const std::string name = r.group + r.key;  // the group is always written
    // The caller must not already hold the data lock, as a std::mutex cannot be taken twice by one
    // thread.
    std::lock_guard<std::mutex> lock(dataLock_);
    switch (r.type) {
    case ParamType::Double:
        return "{\"" + name + "\":" + fixedText(*static_cast<double*>(r.storage), 3) + "}\n";
    case ParamType::Int:
        return "{\"" + name + "\":" + std::to_string(*static_cast<int*>(r.storage)) + "}\n";
    case ParamType::Hex:
        // Hex words travel as quoted strings: 31 in the first id word gives {"mid1":"0x1f"}.
        return formatText("{\"%s\":\"0x%lx\"}\n", name.c_str(),
                          static_cast<unsigned long>(*static_cast<std::uint32_t*>(r.storage)));
    case ParamType::Text:
        break;
    }
    return std::string();
}

std::string ParamTable::getLine(int i) const
{
    const ParamRow& r = *rows_.at(static_cast<std::size_t>(i));
    return "{\"" + r.group + r.key + "\":n}\n";
}

void ParamTable::store(int i, const char* value)
{
    std::lock_guard<std::mutex> lock(dataLock_);
    storeLocked(i, value);
}

// Expects the data lock to be held. storeLine keeps it for a whole line, so its path must come
// here and not through store, which would lock again.
void ParamTable::storeLocked(int i, const char* value)
{
    ParamRow& r = *rows_.at(static_cast<std::size_t>(i));
    switch (r.type) {
    case ParamType::Double:
        *static_cast<double*>(r.storage) = textToDouble(value);
        break;
    case ParamType::Int:
        *static_cast<int*>(r.storage) = textToInt(value);
        break;
    case ParamType::Hex:
        *static_cast<std::uint32_t*>(r.storage) = textToHexWord(value);
        break;
    case ParamType::Text: {
        // Longer text is cut at 254 characters. Text coming through storeLine is already limited
        // to 99 by the value buffer.
        const std::size_t n = strnlen(value, kTextMax);
        std::memcpy(message_, value, n);
        message_[n] = '\0';
        break;
    }
    }
    // Raised only after the value is in place, so a waiter that sees the flag finds the new value.
    r.received = true;
}

void ParamTable::storeAt(int depth, const char (*keys)[kKeySlot], const char* value)
{
    // The word true is not taken as a value: the row keeps what it had and its flag stays down, so
    // a wait on it goes on.
    if (std::strcmp(value, "true") == 0)
        return;
    // At depth 1 {"posx":1.5} is looked up by fullKey. At depth 2 {"sr":{"posx":1.5}} drops the
    // wrapper and does the same, while {"pos":{"x":1.5}} goes by group and key. Depth 3 applies
    // this to the inner two keys and ignores the outermost. Deeper values match no row.
    int i = -1;
    if (depth == 1)
        i = findKey(keys[0]);
    else if (depth == 2)
        i = (std::strcmp(keys[0], "sr") == 0 || std::strcmp(keys[0], "r") == 0) ? findKey(keys[1])
                                                                                 : findGroupKey(keys[0], keys[1]);
    else if (depth == 3)
        i = std::strcmp(keys[1], "sr") == 0 ? findKey(keys[2]) : findGroupKey(keys[1], keys[2]);
    if (i >= 0)
        storeLocked(i, value);
}

// A small tokenizer, not a general JSON parser: quotes are dropped, the key at each depth and
// the last value are kept in bounded buffers, and a value is stored when its member ends.
void ParamTable::storeLine(const char* line)
{
    // One line's values go in together: a reader never sees a report half stored (a new line
    // number with the old block number).
    std::lock_guard<std::mutex> lock(dataLock_);
    constexpr int kSlots = 4;
    char keys[kSlots][kKeySlot] = {};
    char value[kValueSize] = {};
    char* out = nullptr;  // where the next character goes; null: dropped
    std::size_t outCap = 0;
    std::size_t outPos = 0;
    // n is the nesting depth and m the key slot for it, one less: inside the first brace n is 1
    // and m is 0.
    int n = 0;
    int m = -1;
    // Set by any ordinary character and cleared by a store. In {"r":{"n":5}} the first closing
    // brace stores n, and the second finds nothing pending and does not store again.
    bool pending = false;

    auto toSlot = [&](int slot) {
        // Braces nested deeper than the slots get a null target, so their keys are dropped and not
        // written past the array.
        out = (slot >= 0 && slot < kSlots) ? keys[slot] : nullptr;
        outCap = kKeySlot;
        outPos = 0;
    };
    auto toValue = [&] {
        out = value;
        outCap = kValueSize;
        outPos = 0;
    };
    for (const char* p = line; *p; ++p) {
        const char c = *p;
        switch (c) {
        case '"':
            break;
        case '{':
            ++n;
            ++m;
            toSlot(m);
            break;
        case ':':
            toValue();
            // Steps over the bracket so that an array's first element becomes the value:
            // {"f":[1,0]} stores "1" under "f". Later elements are collected as keys.
            if (p[1] == '[')
                ++p;
            break;
        case ',':
            // Only moves the write position; the old key stays in its buffer until the next
            // character, so storeAt below still reads it.
            toSlot(m);
            if (pending) {
                storeAt(n, keys, value);
                pending = false;
            }
            break;
        case '}':
            // Has to come before the depth is lowered, because the value belongs to the level
            // being closed.
            if (pending) {
                storeAt(n, keys, value);
                pending = false;
            }
            --n;
            --m;
            if (n > 0)
                toSlot(m);
            break;
        case '[':
            // Reached for a bracket that does not directly follow a colon; its contents are
            // skipped. Looking one character ahead keeps p from passing the terminator when the
            // bracket is never closed.
            while (p[1] && p[1] != ']')
                ++p;
            if (p[1])
                ++p;
            break;
        default:
            // Characters beyond a buffer are dropped: the text is cut.
            if (out && outPos + 1 < outCap) {
                out[outPos++] = c;
                out[outPos] = '\0';
            }
            pending = true;
            break;
        }
    }
}

}  // namespace ZyCNCLib
