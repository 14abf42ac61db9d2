/*
 * Keeps a simulated controller's parameters as text in one table, answers one-member brace lines
 * from it and sends periodic reports from its own thread. Without a motion layer the line handler
 * feeds onLine directly. Once attachMotion has run, the line gate offers G-code to the machine,
 * and brace lines still end in onLine. The machine's status is copied into the table on clock
 * ticks and before reports, so answers and reports read the same values. Two locks order the work:
 * wireOrder is taken before mutex, and lines are sent with mutex released.
 */
#include "ZySim/SimProtocol.h"
#include "foundation/ThreadSignalStack.h"

#include "ZySim/SimBus.h"
#include "ZySimMotion/SimClock.h"
#include "ZySimMotion/SimMachine.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

namespace ZySim {

namespace {

std::string fixed3(double v)
{
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 3);
    return std::string(buf, r.ptr);
}

// The controller's parameters as it starts: the machine defaults the driver also knows, on a
// four-axis machine (rev21, Axis 4) as the samples are made for.
const std::pair<const char*, const char*> kDefaults[] = {
    {"mpox", "0.000"}, {"mpoy", "0.000"}, {"mpoz", "0.000"}, {"mpoa", "0.000"}, {"mpob", "0.000"},
    {"posx", "0.000"}, {"posy", "0.000"}, {"posz", "0.000"}, {"posa", "0.000"}, {"posb", "0.000"},
    {"qr", "32"}, {"rx", "16000"}, {"vel", "0.000"}, {"feed", "0.000"}, {"line", "0"}, {"n", "0"},
    {"hold", "0"}, {"stat", "1"}, {"erst", "0"}, {"ssi1", "1"}, {"ssi2", "1"}, {"ssi3", "0"}, {"ssi4", "1"}, {"ssi5", "1"},
    {"spdtp", "0"}, {"spdrs", "0.000"},
    {"g54x", "0.000"}, {"g54y", "0.000"}, {"g54z", "0.000"}, {"g54a", "0.000"}, {"g54b", "0.000"},
    {"g55x", "0.000"}, {"g55y", "0.000"}, {"g55z", "0.000"}, {"g55a", "0.000"}, {"g55b", "0.000"},
    {"prbe", "0"}, {"prbx", "0.000"}, {"prby", "0.000"}, {"prbz", "0.000"}, {"prba", "0.000"}, {"prbb", "0.000"},
    {"tlt0x", "6.500"}, {"tlt0y", "57.000"}, {"tlt1x", "6.500"}, {"tlt1y", "70.000"},
    {"tlt2x", "-6.500"}, {"tlt2y", "70.000"}, {"tlt3x", "-6.500"}, {"tlt3y", "57.000"},
    {"tlt4x", "0.000"}, {"tlt4y", "0.000"}, {"tlt5x", "0.000"}, {"tlt5y", "0.000"},
    {"rev1", "11.000"}, {"rev2", "22.000"}, {"rev3", "7.000"}, {"rev4", "15.000"}, {"rev5", "1.000"},
    {"rev6", "4.000"}, {"rev7", "6.000"}, {"rev8", "66.000"}, {"rev9", "86.000"}, {"rev10", "4.000"},
    {"rev12", "94.498"}, {"rev13", "28.150"}, {"rev14", "-81.175"}, {"rev15", "4"}, {"rev16", "4"},
    {"rev17", "28.000"}, {"rev18", "0.000"}, {"rev20", "0.000"}, {"rev21", "4"}, {"rev22", "1"},
    {"rev23", "0.000"}, {"rev24", "1"}, {"rev25", "3.000"}, {"rev26", "0"}, {"rev27", "0"},
    {"rev28", "0.500"}, {"rev29", "0.000"}, {"rev30", "0.000"},
    {"tlcax", "1.000"}, {"tlcay", "-25.000"}, {"tlav1", "300.000"}, {"tlav2", "50.000"},
    {"tlcox", "6.820"}, {"tlcoy", "45.616"}, {"tlcsz", "-56.132"}, {"tlcaz", "-53.965"},
    {"tlcv1", "300.000"}, {"tlcv2", "50.000"}, {"tllst", "0"}, {"fv", "1000.000"},
    {"ut0x", "0.000"}, {"ut0y", "0.000"}, {"ut1x", "0.000"}, {"ut1y", "0.000"}, {"ut2x", "0.000"},
    {"ut2y", "0.000"}, {"ut3x", "0.000"}, {"ut3y", "0.000"}, {"ut4x", "0.000"}, {"ut4y", "0.000"},
    {"ut5x", "0.000"}, {"ut5y", "0.000"}, {"ut6x", "0.000"}, {"ut6y", "0.000"}, {"ut7x", "0.000"},
    {"ut7y", "0.000"}, {"ut8x", "0.000"}, {"ut8y", "0.000"}, {"ut9x", "0.000"}, {"ut9y", "0.000"},
    {"mid1", "0x0"}, {"mid2", "0x0"}, {"mid3", "0x0"}, {"mid4", "0x0"},
    {"mid5", "0x0"}, {"mid6", "0x0"}, {"mid7", "0x1000000"}, {"mid8", "0x0"},
    {"udd1", "0.000"}, {"udd2", "0.000"}, {"upd1", "0"}, {"upd2", "6.000"},
    {"xvm", "3000.000"}, {"yvm", "3000.000"}, {"zvm", "3000.000"}, {"avm", "3000.000"}, {"bvm", "3000.000"},
    {"cvm", "3000.000"}, {"xacc", "1000.000"}, {"yacc", "1000.000"}, {"zacc", "1000.000"},
    {"aacc", "1000.000"}, {"bacc", "1000.000"}, {"cacc", "1000.000"}, {"ja", "100000.000"}, {"xjd", "0.030"},
};

// Keys the service tester sets: the HMS and EJ switches, and the stepper register select.
const std::pair<const char*, const char*> kTesterDefaults[] = {{"hms", "0"}, {"ej", "1"}, {"udd0", "0"}};

// The stepper drivers' registers behind udd0 (select), udd1 and udd2 (low and high 16 bits).
constexpr int kCoolConfRegister = 109;  // written
constexpr int kDrvStatusRegister = 111; // answered

// Members of a report in the order they are sent. Their values go out without quotes, so the table
// must hold plain numbers for them.
const char* const kReportKeys[] = {"line", "n",    "vel",  "feed", "stat", "mpox", "mpoy", "mpoz", "mpoa",
                                   "mpob", "ssi1", "ssi2", "ssi3", "ssi4", "ssi5", "rx",   "spdrs"};

// {"key":value} or {key:value} with one member; the value without its quotes.
bool oneMember(const std::string& line, std::string& key, std::string& value, bool& quoted)
{
    // Five characters is the shortest line that can pass: two braces, a one-letter key, a colon
    // and a one-letter value.
    if (line.size() < 5 || line.front() != '{' || line.back() != '}')
        return false;
    const std::string body = line.substr(1, line.size() - 2);
    // A comma means a second member, and braces or brackets a nested value. They are refused even
    // inside quotes, since the body is not tokenised.
    if (body.find_first_of("{},[]") != std::string::npos)
        return false;
    // The first colon splits the line, so a value may hold further colons but a key cannot.
    const auto colon = body.find(':');
    if (colon == std::string::npos)
        return false;
    // Takes off one pair of surrounding quotes; the size check keeps a lone quote from counting as
    // both ends. Spaces are not trimmed: {"vel": 5} yields the value " 5".
    auto unquote = [](std::string s, bool& q) {
        q = s.size() >= 2 && s.front() == '"' && s.back() == '"';
        return q ? s.substr(1, s.size() - 2) : s;
    };
    bool keyQuoted = false;
    key = unquote(body.substr(0, colon), keyQuoted);
    // The caller needs to know about the quotes: {"line":n} is a request, while {"line":"n"} is a
    // write of the text n.
    value = unquote(body.substr(colon + 1), quoted);
    return !key.empty() && !value.empty();
}

// Reads the leading number, so "12abc" gives 12, and text that does not start with a number gives
// 0. The plus sign is skipped by hand because from_chars does not accept one.
double numberOf(const char* text)
{
    if (*text == '+')
        ++text;
    double v = 0.0;
    std::from_chars(text, text + std::char_traits<char>::length(text), v);
    return v;
}

std::string jsonEscape(const std::string& text)
{
    std::string out;
    for (char c : text) {
        // Bytes of 0x80 and above would be negative where char is signed and would pass for
        // control characters below. As unsigned they are copied unchanged, which keeps UTF-8
        // intact.
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", u);
            out += buf;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

// State shared by the calling threads, the controller's line callbacks, the clock's ticks and the
// report thread. Methods marked "Under mutex" expect the caller to hold it, and since it is not
// recursive they must not be called from code that would lock it again.
struct Protocol::Impl {
    std::shared_ptr<Controller> controller;
    mutable std::mutex mutex;
    std::mutex wireOrder;  // taken before mutex, held until the lines made under it are sent
    std::condition_variable wake;
    bool stop = false;
    // Parameter values as the text that goes on the wire. Whether a key is present also decides
    // whether the controller answers it at all.
    std::map<std::string, std::string> store;
    bool reporting = false;
    int reports = 0;
    int replies = 0;
    int roomRefusals = 0;  // lines the receive buffer had no room for when they came
    // Counted in simulated time, like delay; scaled() turns both into real waiting time.
    std::chrono::milliseconds interval{100};
    // Real time per simulated time, the inverse of speed: a speed of 10 gives 0.1.
    double scale = 1.0;
    ReplyForm form = ReplyForm::InsideR;
    std::chrono::milliseconds delay{0};
    bool silent = false;
    // How many of the next replies are still to be swallowed.
    int drops = 0;
    bool refuseWrites = false;
    int stops = 0;
    int resets = 0;
    // Replies held back, each with the time it is due. They stand in the order they were made, so
    // run() looks at all of them to find the earliest.
    std::vector<std::pair<std::chrono::steady_clock::time_point, std::string>> delayed;
    std::thread thread;
    // Motion layer.
    std::unique_ptr<SimMachine> machine;
    // Declared after machine, so it is destroyed before the machine it was built on.
    std::unique_ptr<MachineClock> clock;
    double speed = 1.0;
    bool busyPending = false;      // a refused line is waiting to be offered again
    // The machine's flush count when the waiting line was first refused. A different count later
    // means a flush came in between.
    std::uint64_t busyGeneration = 0;
    // Stepper drivers.
    int stepperSelect = 0;
    std::map<int, std::uint32_t> stepperRegisters;

    // Under mutex: udd0 selects a register; a write of udd2 completes one of udd1 and udd2; a
    // request of udd1 or udd2 reads half of the selected register.
    static std::uint32_t halfWord(const std::string& text)
    {
        // A value outside 0 to 65535 becomes 0 and is not clamped: "65536" gives 0. A fraction is
        // cut off.
        const double v = numberOf(text.c_str());
        return v >= 0.0 && v <= 65535.0 ? static_cast<std::uint32_t>(v) : 0u;
    }

    // onLine calls this before it stores a written value and before it looks up the one to answer.
    // A write of udd2 must therefore take its half from the argument, while a request can put
    // fresh text into the table for the answer.
    void stepperAccess(const std::string& key, const std::string& value, bool request)
    {
        if (key == "udd0" && !request) {
            stepperSelect = static_cast<int>(halfWord(value));
        } else if (key == "udd2" && !request && stepperSelect == kCoolConfRegister) {
            // The low half is whatever udd1 held last, so udd1 has to be written before udd2. With
            // udd1 at 1 and udd2 written as 2 the register becomes 0x00020001.
            const std::uint32_t low = halfWord(store["udd1"]);
            const std::uint32_t high = halfWord(value);
            stepperRegisters[kCoolConfRegister] = low | high << 16;
        } else if ((key == "udd1" || key == "udd2") && request && stepperSelect == kDrvStatusRegister) {
            // A register that was never set reads as 0. For 0x00030010, udd1 answers 16 and udd2
            // answers 3.
            const std::uint32_t v = stepperRegisters[kDrvStatusRegister];
            store[key] = std::to_string(key == "udd1" ? (v & 0xFFFFu) : (v >> 16));
        }
    }

    // System commands ("$..."): the motor driver alarm query is answered, others ignored.
    void systemCommand(const std::string& line)
    {
        std::string out;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Made by reply(), so silence, dropped replies, the delay and the reply form apply to
            // this answer as well.
            if (line == "$drv3")
                out = reply("\"drv3\":0");
        }
        if (!out.empty())
            controller->sendLine(out);
    }

    // Restart into the boot loader.
    BootHandler bootHandler;
    int boots = 0;

    // Returns true when the line was the restart command and has been used up. Both the handler
    // and the gate ask here first, so the command reaches neither the parameter table nor the
    // machine.
    bool bootLine(std::uint8_t endpoint, const std::string& line)
    {
        if (endpoint != kEpProgram || line != "$boot=1")
            return false;
        // Copied under the lock and called after its release, so the handler may call back into
        // Protocol without a deadlock.
        BootHandler handler;
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++boots;
            handler = bootHandler;
        }
        // The controller is off the bus before the handler runs.
        controller->leaveBus();
        if (handler)
            handler();
        return true;
    }

    // Under mutex: the report keys and the values a request may ask for, from the machine.
    void syncFromMachine()
    {
        // Without a machine the table keeps what the setters and the host put there. With one, the
        // keys below are overwritten at every sync, so a value written to them by hand does not
        // last.
        if (!machine)
            return;
        const MachineStatus st = machine->status();
        store["stat"] = std::to_string(static_cast<int>(st.stat));
        store["line"] = std::to_string(st.line);
        store["n"] = std::to_string(st.n);
        store["vel"] = fixed3(st.vel);
        store["feed"] = fixed3(st.feed);
        store["hold"] = std::to_string(st.hold);
        static const char* const mpo[] = {"mpox", "mpoy", "mpoz", "mpoa", "mpob"};
        static const char* const pos[] = {"posx", "posy", "posz", "posa", "posb"};
        static const char* const prb[] = {"prbx", "prby", "prbz", "prba", "prbb"};
        // The name tables hold five axes in the order x, y, z, a, b; kAxes must not exceed that,
        // and the machine's arrays must use the same order.
        for (int a = 0; a < kAxes; ++a) {
            store[mpo[a]] = fixed3(st.mpo[a]);
            store[pos[a]] = fixed3(st.pos[a]);
            store[prb[a]] = fixed3(st.probe.position[a]);
        }
        store["prbe"] = std::to_string(st.probe.contact);
        for (int i = 0; i < 5; ++i)
            store["ssi" + std::to_string(i + 1)] = std::to_string(st.inputs[i]);
        store["rx"] = std::to_string(st.rx);
        store["qr"] = std::to_string(st.qr);
        store["spdrs"] = fixed3(st.spindleSpeed);
        store["spdtp"] = std::to_string(st.spindleState);
        store["fv"] = fixed3(st.firmwareVersion);
    }

    // Under mutex: what a set of a parameter means to the machine.
    void applyToMachine(const std::string& key, const std::string& value)
    {
        if (!machine)
            return;
        const double v = numberOf(value.c_str());
        // A result above zero names the tool whose length this key holds; other keys fall through
        // to the checks below.
        const int h = SimMachine::toolOffsetForKey(key);
        if (h > 0) {
            machine->setToolLength(h, v);
            return;
        }
        // The machine takes a work offset as a whole, so a write of one axis gathers the others
        // from the table. For "g54x" the base is "g54" and the loop reads g54x to g54b; an axis
        // missing from the table counts as 0.
        if (key.size() == 4 && (key.rfind("g54", 0) == 0 || key.rfind("g55", 0) == 0)) {
            const int g = key[2] == '4' ? 54 : 55;
            AxisValues offset{};
            const std::string base = key.substr(0, 3);
            const char* axes = "xyzab";
            for (int a = 0; a < kAxes; ++a) {
                auto it = store.find(base + axes[a]);
                offset[a] = it == store.end() ? 0.0 : numberOf(it->second.c_str());
            }
            machine->setWorkOffset(g, offset);
            return;
        }
        // Matches xvm, yvm, zvm, avm and bvm. The table also holds cvm, but it matches no axis
        // letter here and changes nothing in the machine.
        if (key.size() == 3 && key.compare(1, 2, "vm") == 0) {
            const char* axes = "xyzab";
            for (int a = 0; a < kAxes; ++a)
                if (key[0] == axes[a])
                    machine->setAxisMaxVelocity(a, v);
        }
    }

    // The machine's events as the controller reports them.
    std::vector<std::string> eventLines()
    {
        // The caller must hold mutex, because erst is written here. The lines are returned, not
        // sent, so that the caller can release the lock first.
        std::vector<std::string> out;
        if (!machine)
            return out;
        for (const MachineEvent& e : machine->takeEvents()) {
            if (e.kind == MachineEvent::Kind::Error) {
                // With several errors in one batch, erst ends up with the code of the last one,
                // while each error still gets a line of its own.
                store["erst"] = std::to_string(e.error.code);
                // A refused numbered line is named: the line in the report is the one running.
                const std::string refused =
                    e.error.refusedLine >= 0 ? ",\"ln\":" + std::to_string(e.error.refusedLine) : std::string();
                out.push_back("{\"er\":{\"st\":" + std::to_string(e.error.code) + ",\"msg\":\"" +
                              jsonEscape(e.error.message) + "\"" + refused + "}}");
            } else {
                std::string line = "{\"prb\":{\"e\":" + std::to_string(e.probe.contact);
                const char* axes = "xyzab";
                for (int a = 0; a < kAxes; ++a)
                    line += std::string(",\"") + axes[a] + "\":" + fixed3(e.probe.position[a]);
                out.push_back(line + "}}");
            }
        }
        return out;
    }

    // A G-code line for the machine; false: no room now, offer it again later.
    bool gate(const std::string& line)
    {
        if (!line.empty() && line.front() == '$') {
            systemCommand(line);
            return true;
        }
        // Filled under the lock and sent after it.
        std::vector<std::string> out;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (!machine || (!line.empty() && line.front() == '{')) {
                // Parameters and set-up lines: the protocol's own.
            } else {
                // Read before the line is offered, so that a refusal is remembered with the flush
                // count that stood at that moment.
                const std::uint64_t generation = machine->status().flushGeneration;
                // Example: a line refused at count 3 and offered again at count 4 was overtaken by
                // a flush. Returning true makes the caller treat it as taken, so it does not run
                // after the flush.
                if (busyPending && generation != busyGeneration) {
                    // The machine flushed while this line waited: it is dropped like the rest.
                    busyPending = false;
                    return true;
                }
                const LineOutcome r = machine->receiveLine(line);
                if (r == LineOutcome::Busy) {
                    // The same line can be offered many times before there is room. Only its first
                    // refusal is counted, and the flush count of that first refusal is kept.
                    if (!busyPending) {
                        busyPending = true;
                        busyGeneration = generation;
                        ++roomRefusals;
                    }
                    return false;
                }
                busyPending = false;
                // The store follows the machine on every clock beat; a sync per line would make
                // the intake of a fast stream slower than the machine runs it at a high time scale.
                out = eventLines();
                // An event line is about to go out, so the table is brought up to date now and not
                // left until the next clock beat.
                if (!out.empty())
                    syncFromMachine();
            }
        }
        for (const auto& l : out)
            controller->sendLine(l);
        // Called with mutex released: onLine takes wireOrder and then mutex, so calling it from
        // inside the block above would deadlock.
        if (!machine || (!line.empty() && line.front() == '{'))
            onLine(kEpProgram, line);
        return true;
    }

    // Runs on each clock beat. It sends errors and probe results that arise while no line is
    // coming in, which gate() alone would leave waiting.
    void onTick()
    {
        std::vector<std::string> out;
        {
            std::lock_guard<std::mutex> lock(mutex);
            out = eventLines();
            syncFromMachine();
        }
        for (const auto& l : out)
            controller->sendLine(l);
    }

    // 100 ms at a scale of 0.1 is a real wait of 10 ms; a scale of 0 makes everything due at once.
    std::chrono::steady_clock::duration scaled(std::chrono::milliseconds d) const
    {
        return std::chrono::duration_cast<std::chrono::steady_clock::duration>(d * scale);
    }

    std::string valueText(const std::string& key, const std::string& v) const
    {
        // Plain numbers go out bare and other text in quotes: 94.498 stays as it is, 0x0 becomes
        // "0x0". An exponent also leads to quotes, since e is not among the accepted characters.
        const bool quote = v.rfind("0x", 0) == 0 || v.find_first_not_of("+-.0123456789") != std::string::npos;
        return "\"" + key + "\":" + (quote ? "\"" + v + "\"" : v);
    }

    // Under mutex. Returns the line to send now (empty: nothing now).
    std::string reply(const std::string& member)
    {
        // Tested before drops, so replies lost to silence do not use up the count of replies to
        // drop. Neither kind is counted as sent.
        if (silent)
            return std::string();
        if (drops > 0) {
            --drops;
            return std::string();
        }
        const std::string line =
            form == ReplyForm::InsideR ? "{\"r\":{" + member + "},\"f\":[1,0,8]}" : "{" + member + "}";
        // Counted when the reply is made, so a delayed one is included before it has left.
        ++replies;
        if (delay.count() > 0) {
            delayed.emplace_back(std::chrono::steady_clock::now() + scaled(delay), line);
            // The report thread may be waiting for a later time; waking it lets it take this
            // reply's due time into account.
            wake.notify_all();
            return std::string();
        }
        return line;
    }

    // Immediate commands act on the machine at once.
    void onImmediate(const std::string& line)
    {
        bool flushed = false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (line == "!%")
                ++stops;
            else if (line == "\x18") {
                ++resets;
                // Sets the state by hand for a protocol without a machine. With one, the sync
                // below replaces stat by the machine's own, while erst keeps this 0.
                store["stat"] = "1";
                store["erst"] = "0";
            }
            if (machine) {
                // Whether the command flushed is found by comparing the count before and after it,
                // so no list of flushing commands is needed here.
                const std::uint64_t before = machine->status().flushGeneration;
                machine->receiveLine(line);
                syncFromMachine();
                flushed = machine->status().flushGeneration != before;
                // The refused line went with the flush, so the next refusal counts as that of a
                // new line.
                if (flushed)
                    busyPending = false;
            }
        }
        // What the host had begun of a line went with the flush (no write of it is running: the
        // host writes one endpoint at a time).
        if (flushed)
            controller->dropPartial(kEpProgram);
    }

    // Sorts a line by endpoint and first character: immediate commands, "$" commands, the request
    // to start reports, then one-member parameter lines. It must be called with neither lock held.
    void onLine(std::uint8_t endpoint, const std::string& line)
    {
        if (endpoint == kEpImmediate) {
            onImmediate(line);
            return;
        }
        if (!line.empty() && line.front() == '$') {
            systemCommand(line);
            return;
        }
        // An answer leaves before any report made after the request: the report thread could
        // otherwise send one between turning reports on and this answer.
        std::lock_guard<std::mutex> order(wireOrder);
        std::string out;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Accepts the key with or without quotes and does not look at the value.
            if (line.rfind("{sr:", 0) == 0 || line.rfind("{\"sr\":", 0) == 0) {
                reporting = true;
                out = reply("\"sr\":true");
                wake.notify_all();
            } else {
                std::string key, value;
                bool quoted = false;
                if (!oneMember(line, key, value, quoted))
                    return;  // G-code and anything else: kept in the transcript only
                const bool request = value == "n" && !quoted;
                // A refused write changes nothing and gets no answer; requests are still answered.
                if (!request && refuseWrites)
                    return;
                stepperAccess(key, value, request);
                auto it = store.find(key);
                // Stored before applyToMachine runs, because that reads the work offsets back from
                // the table and would otherwise pass on the old value of this axis.
                if (!request && it != store.end())
                    it->second = value;
                // Also runs for a key the table lacks, so such a write can reach the machine
                // although it gets no answer.
                if (!request)
                    applyToMachine(key, value);
                if (it == store.end())
                    return;  // unknown key: no answer
                out = reply(valueText(key, it->second));
            }
        }
        if (!out.empty())
            controller->sendLine(out);
    }

    // Under mutex. A key that was removed from the table is reported as 0, so the set of members
    // stays the same.
    std::string report() const
    {
        std::string s = "{\"sr\":{";
        bool first = true;
        for (const char* k : kReportKeys) {
            auto it = store.find(k);
            if (!first)
                s += ",";
            first = false;
            s += "\"" + std::string(k) + "\":" + (it == store.end() ? std::string("0") : it->second);
        }
        // qr is present here because run() syncs from the machine just before it makes a report,
        // and the sync writes that key.
        if (machine)
            s += ",\"qr\":" + store.at("qr");
        return s + "}}";
    }

    void run()
    {
        std::unique_lock<std::mutex> lock(mutex);
        auto lastReport = std::chrono::steady_clock::now();
        while (!stop) {
            // Due one interval after the last report, as the interval and the scale stand now: a
            // change made after construction (a faster motion clock) counts from the start.
            const auto nextReport = lastReport + scaled(interval);
            auto due = nextReport;
            // Sleeps until the report or the earliest held reply, whichever comes first.
            for (const auto& d : delayed)
                due = std::min(due, d.first);
            // May return early, through a notify or for no reason. That does no harm: the times
            // are checked again below, and nothing is sent unless it is due.
            wake.wait_until(lock, due);
            if (stop)
                break;
            // Lines are made and sent under the wire order (taken before the state lock), so an
            // answer and a report leave in the order they were made.
            lock.unlock();
            std::unique_lock<std::mutex> order(wireOrder);
            lock.lock();
            // stop may have been set while neither lock was held.
            if (stop)
                break;
            const auto now = std::chrono::steady_clock::now();
            std::vector<std::string> send;
            for (auto it = delayed.begin(); it != delayed.end();) {
                if (it->first <= now) {
                    send.push_back(it->second);
                    it = delayed.erase(it);
                } else {
                    ++it;
                }
            }
            // The interval as it stands now: none of an interval replaced while this thread waited.
            if (now >= lastReport + scaled(interval)) {
                // Counted from now and not from the planned time, so intervals missed while the
                // thread was held up are not made up in a burst.
                lastReport = now;
                syncFromMachine();
                // Seen only when a report is due. After it the host has to send the sr request
                // again to get reports.
                if (!controller->isPlugged())
                    reporting = false;  // a controller that lost power starts afresh
                else if (reporting) {
                    send.push_back(report());
                    ++reports;
                }
            }
            lock.unlock();
            for (const auto& line : send)
                controller->sendLine(line);
            // Released before the next wait; otherwise onLine and setReportInterval would block
            // for the whole sleep.
            order.unlock();
            lock.lock();
        }
    }
};

Protocol::Protocol(std::shared_ptr<Controller> controller) : impl_(std::make_shared<Impl>())
{
    impl_->controller = std::move(controller);
    // The table is filled before the handler is set and the thread starts, as both use it from
    // then on.
    for (const auto& [k, v] : kDefaults)
        impl_->store[k] = v;
    for (const auto& [k, v] : kTesterDefaults)
        impl_->store[k] = v;
    // The controller keeps the handler and Impl keeps the controller. A shared pointer in the
    // handler would close that circle and neither would be freed.
    std::weak_ptr<Impl> weak = impl_;
    impl_->controller->setLineHandler([weak](std::uint8_t ep, const std::string& line) {
        if (auto impl = weak.lock())
            if (!impl->bootLine(ep, line))
                impl->onLine(ep, line);
    });
    // A plain pointer is enough, since the destructor joins the thread before it lets go of impl_.
    impl_->thread = std::thread([impl = impl_.get()] { core::useOwnSignalStack(); impl->run(); });
}

Protocol::~Protocol()
{
    // Callbacks are detached first and the clock stopped next, so no new work arrives while the
    // thread is ending. The mutex is not held yet, because a tick under way needs it to finish.
    impl_->controller->setLineGate(nullptr);
    impl_->controller->setLineHandler(nullptr);
    if (impl_->clock)
        impl_->clock->stop();
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        // Set under the mutex, so the thread cannot miss the wake-up between testing stop and
        // starting to wait.
        impl_->stop = true;
        impl_->wake.notify_all();
    }
    impl_->thread.join();
}

const std::shared_ptr<Controller>& Protocol::controller() const { return impl_->controller; }

// Adds the key if it is new, after which the controller answers it. The machine is not told: only
// writes that come in as lines go through applyToMachine.
void Protocol::setValue(const std::string& key, const std::string& text)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->store[key] = text;
}

void Protocol::setNumber(const std::string& key, double value) { setValue(key, fixed3(value)); }

std::optional<std::string> Protocol::value(const std::string& key) const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    auto it = impl_->store.find(key);
    if (it == impl_->store.end())
        return std::nullopt;
    return it->second;
}

// Requests for the key are unanswered from now on. With a machine attached, a key that the sync
// writes comes back at the next one.
void Protocol::removeValue(const std::string& key)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->store.erase(key);
}

// Ignored once a machine is attached, because stat then follows the machine.
void Protocol::setState(int stat)
{
    if (!impl_->machine)
        setValue("stat", std::to_string(stat));
}

void Protocol::setInput(int index, int value)
{
    // Inputs are numbered from 1 to 5, as in ssi1 to ssi5; other numbers are ignored.
    if (index < 1 || index > 5)
        return;
    if (impl_->machine)
        impl_->machine->setInput(index, value);
    setValue("ssi" + std::to_string(index), std::to_string(value));
}

void Protocol::setFirmwareVersion(double fv)
{
    if (impl_->machine)
        impl_->machine->setFirmwareVersion(fv);
    setNumber("fv", fv);
}

// Works once: a second call leaves the first machine and its speed in place. A speed of zero or
// less is taken as 1.
void Protocol::attachMotion(const MachineConfig& config, double speed)
{
    if (impl_->machine)
        return;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->machine = std::make_unique<SimMachine>(config);
        // The controller keeps the number of the tool in its clamp, as the driver last wrote it.
        impl_->store["tllst"] = std::to_string(config.spindleTool.id);
        impl_->speed = speed > 0 ? speed : 1.0;
        impl_->scale = 1.0 / impl_->speed;
        impl_->syncFromMachine();
        impl_->wake.notify_all();  // the reports follow the machine's clock from now on
    }
    impl_->clock = std::make_unique<MachineClock>(*impl_->machine, impl_->speed);
    Impl* impl = impl_.get();
    // Set before start(), so the first tick already finds it. The plain pointer holds because the
    // destructor stops the clock before Impl goes.
    impl_->clock->setOnTick([impl](std::int64_t) { impl->onTick(); });
    impl_->clock->start();
    std::weak_ptr<Impl> weak = impl_;
    impl_->controller->setLineGate([weak](std::uint8_t, const std::string& line) {
        auto i = weak.lock();
        // If the protocol is gone the line counts as taken, so the caller is not left offering it
        // again.
        return i ? i->bootLine(kEpProgram, line) || i->gate(line) : true;
    });
}

// Null until attachMotion; the protocol keeps ownership.
SimMachine* Protocol::motion() const { return impl_->machine.get(); }

// Changes the clock and the protocol's waits together, so the reports keep their spacing in
// simulated time. It has no effect without a motion layer or for a speed of zero or less.
void Protocol::setMotionSpeed(double speed)
{
    if (!impl_->clock || speed <= 0)
        return;
    impl_->clock->setScale(speed);
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->speed = speed;
    impl_->scale = 1.0 / speed;
    impl_->wake.notify_all();
}

// Meant for use without a motion layer; with one, the next sync puts the machine's own position
// back.
void Protocol::setMachinePosition(double x, double y, double z, double a, double b)
{
    setNumber("mpox", x);
    setNumber("mpoy", y);
    setNumber("mpoz", z);
    setNumber("mpoa", a);
    setNumber("mpob", b);
}

void Protocol::setFreeSpace(int rx, int qr)
{
    setValue("rx", std::to_string(rx));
    setValue("qr", std::to_string(qr));
}

void Protocol::setProgramLine(int line, int n)
{
    // Together, as one report carries them.
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->store["line"] = std::to_string(line);
    impl_->store["n"] = std::to_string(n);
}

void Protocol::setMachineId(const std::uint8_t id[32])
{
    for (int w = 0; w < 8; ++w) {
        // Each word is built from four bytes, lowest first: 0, 0, 0, 1 gives 0x1000000. Leading
        // zeros are not written, and a word of zeros reads "0x0".
        const std::uint32_t v = std::uint32_t(id[4 * w]) | std::uint32_t(id[4 * w + 1]) << 8 |
                                std::uint32_t(id[4 * w + 2]) << 16 | std::uint32_t(id[4 * w + 3]) << 24;
        char text[16];
        std::snprintf(text, sizeof text, "0x%x", v);
        setValue("mid" + std::to_string(w + 1), text);
    }
}

void Protocol::raiseError(int code, const std::string& message)
{
    if (impl_->machine) {
        // Goes out through eventLines at the next tick or accepted G-code line, not from this
        // call.
        impl_->machine->injectError(code, message);  // reported with the machine's events
        return;
    }
    setValue("erst", std::to_string(code));
    impl_->controller->sendLine("{\"er\":{\"st\":" + std::to_string(code) + ",\"msg\":\"" + message + "\"}}");
}

void Protocol::setReportInterval(std::chrono::milliseconds interval)
{
    // A report made under the old interval is sent before this returns; none is made after.
    std::lock_guard<std::mutex> order(impl_->wireOrder);
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->interval = interval;
    impl_->wake.notify_all();
}

// Changes only the protocol's own waits, not the machine's clock, and a later setMotionSpeed
// replaces it. Zero or less makes delays and intervals expire at once.
void Protocol::setTimeScale(double scale)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->scale = scale > 0 ? scale : 0.0;
    impl_->wake.notify_all();
}

// Stays true for a while after an unplug, until the next report falls due and the report thread
// notices.
bool Protocol::isReporting() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->reporting;
}

int Protocol::reportsSent() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->reports;
}

int Protocol::roomRefusals() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->roomRefusals;
}

void Protocol::setReplyForm(ReplyForm form)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->form = form;
}

// Applies to replies made from now on; those already held back keep their due time.
void Protocol::setReplyDelay(std::chrono::milliseconds delay)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->delay = delay;
}

// Stops replies only: writes still take effect, and reports and machine events still go out.
void Protocol::setSilent(bool silent)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->silent = silent;
}

void Protocol::dropReplies(int count)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Adds to what is left of an earlier call.
    impl_->drops += count;
}

void Protocol::setRefuseWrites(bool refuse)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->refuseWrites = refuse;
}

int Protocol::repliesSent() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->replies;
}

int Protocol::stopsReceived() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->stops;
}

int Protocol::resetsReceived() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->resets;
}

// Looks the register up without creating it, and gives 0 for one that was never set.
std::uint32_t Protocol::stepperRegister(int reg) const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    auto it = impl_->stepperRegisters.find(reg);
    return it == impl_->stepperRegisters.end() ? 0u : it->second;
}

void Protocol::setStepperRegister(int reg, std::uint32_t value)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->stepperRegisters[reg] = value;
}

// An empty handler is allowed; the restart command then only takes the controller off the bus and
// is counted.
void Protocol::setBootHandler(BootHandler handler)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->bootHandler = std::move(handler);
}

int Protocol::bootRequests() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->boots;
}

// The protocol shares ownership of the controller, so both pointers in the result refer to the
// same one.
std::unique_ptr<Machine> makeMachine(const std::string& serial)
{
    auto m = std::make_unique<Machine>();
    m->controller = Controller::make(serial);
    m->protocol = std::make_unique<Protocol>(m->controller);
    return m;
}

std::unique_ptr<Machine> makeStandardMachine(const std::string& serial, double speed)
{
    auto m = makeMachine(serial);
    m->controller->setKeepRecords(false);
    // A machine that has milled before: the tool of the first holder is in the clamp, so a program
    // without a tool change of its own runs with it and counts against its life.
    MachineConfig config = MachineConfig::standard();
    // Copied into the clamp before the holder is emptied, so the tool is in one place only. The
    // rack must have at least one holder.
    config.spindleTool = config.rack.front().tool;
    config.rack.front().tool = Tool();
    m->protocol->attachMotion(config, speed);
    // The interval is in simulated milliseconds and is divided by the speed. At 10 it is 100, a
    // report every 10 ms of real time; at 1000 it is 1000, a report every 1 ms. Growing with the
    // speed, it keeps real reports about a millisecond apart or more.
    m->protocol->setReportInterval(std::chrono::milliseconds(std::max<long long>(100, std::llround(speed))));
    return m;
}

}  // namespace ZySim
