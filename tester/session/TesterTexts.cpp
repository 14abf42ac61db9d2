/*
 * Builds the strings a CNC service tool shows and the lines it sends to the controller, and turns
 * edit fields, ids and register words back into values. The free functions keep no state;
 * RateMeter and CommandHistory carry theirs from call to call. The jog, spindle and command line
 * builders answer unusable input with an empty QByteArray, so a caller has to test for that before
 * sending. Stepper settings pass through encodeStallConfig into stallConfigLines, and status words
 * come from stallWord into decodeStallStatus.
 */
#include "TesterTexts.h"

#include "Tarn/CTarn.h"

#include <QLocale>

#include <cmath>
#include <cstring>

namespace tester {

const char *const kNoLink = "无连接";
const char *const kLinkClosed = "无连接（已关闭）";

// Z goes to machine zero first and to work zero last, so the X, Y, A and B moves in between run
// with Z at machine zero. The order of the entries is part of their meaning.
const char *const kWorkZeroLines[6] = {"G90 G53 G0 Z0\n",   "G90 G53 G0 X0Y0\n", "G90 G53 G0 A0B0\n",
                                       "G90 G54 G0 A0B0\n", "G90 G54 G0 X0Y0\n", "G90 G54 G0 Z0\n"};
const char *const kMachineZeroLines[3] = {"G90 G53 G0 Z0\n", "G90 G53 G0 X0Y0\n", "G90 G53 G0 A0B0\n"};

namespace {

// The names array has six slots and count tells how many are filled. The rest are null pointers,
// so an index must be tested against count first.
struct NamedRange {
    int first;
    const char *names[6];
    int count;
};

const NamedRange kNamedRows[] = {
    {0, {"CNC_SYS_ERR_NOERR", "CNC_SYS_ERR_TIME_OUT", "CNC_SYS_ERR_TC_FAILURE", "CNC_SYS_ERR_PORT",
         "CNC_SYS_ERR_COEF", "CNC_SYS_ERR_EMG"}, 6},
    {6, {"CNC_SYS_ERR_READ_COEF", "CNC_SYS_ERR_WRITE_COEF"}, 2},
    {180, {"CNC_SYS_ERR_Limit_Hit_X_MIN", "CNC_SYS_ERR_Limit_Hit_Y_MIN", "CNC_SYS_ERR_Limit_Hit_Z_MIN",
           "CNC_SYS_ERR_Limit_Hit_A_MIN", "CNC_SYS_ERR_Limit_Hit_B_MIN", "CNC_SYS_ERR_Limit_Hit_C_MIN"}, 6},
    {186, {"CNC_SYS_ERR_Limit_Hit_X_MAX", "CNC_SYS_ERR_Limit_Hit_Y_MAX", "CNC_SYS_ERR_Limit_Hit_Z_MAX",
           "CNC_SYS_ERR_Limit_Hit_A_MAX", "CNC_SYS_ERR_Limit_Hit_B_MAX", "CNC_SYS_ERR_Limit_Hit_C_MAX"}, 6},
    {203, {"CNC_SYS_ERR_ALREADY_ALARM"}, 1},
    {213, {"CNC_SYS_ERR_SPINDLE"}, 1},
    {221, {"CNC_SYS_ERR_Soft_limit_X_min", "CNC_SYS_ERR_Soft_limit_Y_min", "CNC_SYS_ERR_Soft_limit_Z_min",
           "CNC_SYS_ERR_Soft_limit_A_min", "CNC_SYS_ERR_Soft_limit_B_min", "CNC_SYS_ERR_Soft_limit_C_min"}, 6},
    {227, {"CNC_SYS_ERR_Soft_limit_X_max", "CNC_SYS_ERR_Soft_limit_Y_max", "CNC_SYS_ERR_Soft_limit_Z_max",
           "CNC_SYS_ERR_Soft_limit_A_max", "CNC_SYS_ERR_Soft_limit_B_max", "CNC_SYS_ERR_Soft_limit_C_max"}, 6},
    {233, {"CNC_SYS_ERR_HOMING_FAILED_X", "CNC_SYS_ERR_HOMING_FAILED_Y", "CNC_SYS_ERR_HOMING_FAILED_Z",
           "CNC_SYS_ERR_HOMING_FAILED_A", "CNC_SYS_ERR_HOMING_FAILED_B", "CNC_SYS_ERR_HOMING_FAILED_C"}, 6},
};

// Both bounds are allowed, so a caller that needs a value above zero has to test for that as well.
bool inRange(double v, double low, double high) { return std::isfinite(v) && v >= low && v <= high; }

QByteArray utf8(const QString &s) { return s.toUtf8(); }

} // namespace

QString errorRow(int code)
{
    if (code < 0 || code > 255)
        return QStringLiteral("未知错误码");
    // Code 235 lies in the row starting at 233 and takes names[2], the Z homing failure. A code in
    // a gap, such as 8, falls out of the loop and is shown as its number padded to three
    // characters.
    for (const NamedRange &r : kNamedRows)
        if (code >= r.first && code < r.first + r.count)
            return QString::fromLatin1(r.names[code - r.first]);
    return QString::asprintf("%3d", code);
}

QString errorBoxText(int code)
{
    return QString::asprintf("发生错误号:%d\n错误描述：%s", code, errorRow(code).toUtf8().constData());
}

QString ioAlarmText(int io, bool ok)
{
    if (ok)
        return QString();
    switch (io) {
    case 0: return QStringLiteral("安全门被打开");
    case 1: return QStringLiteral("气压不足");
    case 2: return QStringLiteral("吸尘器没打开");
    default: return QString();
    }
}

StatusNames stateNames(const _CNCRuntimeCoefs &runtime)
{
    char cm[30] = {};
    char ws[30] = {};
    ZyCNCLib::getCMStateString(static_cast<cmCombinedState>(runtime.stat), cm);
    ZyCNCLib::getCNCWorkingStateString(static_cast<WorkingStatus>(runtime.workingStatus), ws);
    // Ending both buffers by hand makes fromUtf8 stop inside them even if a name took up all 30
    // bytes.
    cm[sizeof cm - 1] = '\0';
    ws[sizeof ws - 1] = '\0';
    return {QString::fromUtf8(cm), QString::fromUtf8(ws)};
}

QString statusText(const _CNCRuntimeCoefs &r, const StatusNames &names, int nRate, int lineRate)
{
    // The utf8() temporaries live until the end of this full expression, which keeps their
    // constData() pointers valid while asprintf reads them. Pointers taken in an earlier statement
    // would dangle.
    return QString::asprintf("速率：%04.0f，进给率：%04.0f，接收：%7d，运行：%7d\r\nrx:%05d，planer:%03d，stat:%2d---%s, "
                             "nRate:%4d\r\nCNC_State:%2d---%s，LineRate:%4d L/Sec",
                             r.vel, r.feed, r.n, r.line, r.rx, r.qr, r.stat, utf8(names.controllerState).constData(),
                             nRate, r.workingStatus, utf8(names.workingState).constData(), lineRate);
}

QString firmwareText(const _CNCRuntimeCoefs &r)
{
    // An estimate of 90000 is shown as 1.50 minutes.
    return QString::asprintf("固件版本：%.2f 时间估计：%.2f分钟", r.fv, r.runTimeEstimate / 1000.0 / 60.0);
}

QString positionText(const _CNCPOS &w, const _CNCPOS &m)
{
    return QString::asprintf("\tX            Y             Z              A               B\n"
                             "工作   %-8.3f   %-8.3f   %-8.3f   %-8.3f   %-8.3f\n"
                             "机器   %-8.3f   %-8.3f   %-8.3f   %-8.3f   %-8.3f",
                             w.x, w.y, w.z, w.a, w.b, m.x, m.y, m.z, m.a, m.b);
}

QString linkedText(const QString &id) { return QStringLiteral("LINK CNCID = \"") + id + QLatin1Char('"'); }

QString linkFailedText(int result, int lastError)
{
    return QString::asprintf("LINK CNC FAILED ERR = %d\n last err = %d", result, lastError);
}

QString rememberedLinkText(int result, const QString &id)
{
    return QString::asprintf("COM%d  %s", result, id.toUtf8().constData());
}

bool RateMeter::update(qint64 nowMs, int line, int n)
{
    // The first call has nothing to compare with, so it only stores the baseline.
    if (!m_started) {
        m_started = true;
        m_lastMs = nowMs;
        m_lastLine = line;
        m_lastN = n;
        return false;
    }
    const qint64 elapsed = nowMs - m_lastMs;
    // The baseline stays untouched here so that the interval can grow to a second. Moving it on
    // each call would keep a frequent caller from getting a rate at all.
    if (elapsed < 1000)
        return false;
    const float seconds = float(elapsed) / 1000.0f;
    auto rate = [seconds](qint64 delta) {
        const float r = float(delta) / seconds;
        // Converting a float beyond the range of int is undefined, so large rates are capped
        // before the cast.
        return r > 2e9f ? 2000000000 : r < -2e9f ? -2000000000 : int(r);
    };
    // Widening to qint64 before subtracting keeps the difference from overflowing int. 500 lines
    // in 2000 ms give 250.
    m_lineRate = rate(qint64(line) - m_lastLine);
    m_nRate = rate(qint64(n) - m_lastN);
    m_lastMs = nowMs;
    m_lastLine = line;
    m_lastN = n;
    return true;
}

QByteArray jogLine(char axis, int direction, double feed, double step)
{
    // strchr also finds the terminating zero of the string, so a zero axis needs its own test.
    if (!std::strchr("XYZAB", axis) || axis == '\0' || (direction != 1 && direction != -1))
        return QByteArray();
    if (!inRange(feed, 0.0, kMaxJogFeed) || feed <= 0.0 || !inRange(step, 0.0, kMaxJogStep) || step <= 0.0)
        return QByteArray();
    // Axis X, direction -1, feed 1200 and step 0.5 give "G91 G1 X-0.500F1200.0". The sign comes
    // from direction alone, which is why step has to be positive.
    return QString::asprintf("G91 G1 %c%.3fF%.1f\n", axis, direction * step, feed).toLatin1();
}

QByteArray spindleOnLine(double speed)
{
    // Unlike a jog feed, a speed of 0 is accepted and gives "M03S0.0".
    if (!inRange(speed, 0.0, kMaxSpindleSpeed))
        return QByteArray();
    return QString::asprintf("M03S%.1f\n", speed).toLatin1();
}

float editNumber(const QString &text)
{
    bool ok = false;
    const float v = QLocale::c().toFloat(text.trimmed(), &ok);
    return ok ? v : 0.0f;
}

int startLineOf(const QString &text)
{
    bool ok = false;
    const double v = QLocale::c().toDouble(text.trimmed(), &ok);
    // The range test must come before the cast, since converting a double that int cannot hold is
    // undefined. "12.9" gives 12 and "-1" gives 0.
    if (!ok || !std::isfinite(v) || v < 0.0 || v > 2147483647.0)
        return 0;
    return int(v);
}

QByteArray toolChangeScript(int tool) { return QByteArray("T") + QByteArray::number(tool) + " M6\n"; }

QByteArray commandLineBytes(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    bytes += '\n';
    // The limit counts UTF-8 bytes, not characters: 253 bytes of text and the line feed make 254,
    // which leaves one for the terminator.
    if (bytes.size() > kCommandBufferSize - 1)
        return QByteArray();
    return bytes;
}

QString idHex(const std::uint8_t id[32])
{
    QString out;
    for (int w = 0; w < 8; ++w) {
        const std::uint8_t *b = id + 4 * w;
        // Bytes 78 56 34 12 (hex) become the word 12345678. Shifting them together gives the same
        // text whatever the byte order of the host.
        const std::uint32_t word = std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
                                   std::uint32_t(b[3]) << 24;
        out += QString::asprintf("%08x", word);
    }
    return out;
}

bool parseIdHex(const QString &text, std::uint8_t id[32])
{
    if (text.size() != 64)
        return false;
    // Digits are gathered in a local array and copied out after the last one has passed, so a bad
    // digit near the end still leaves id as it was.
    std::uint8_t bytes[32];
    for (int w = 0; w < 8; ++w) {
        std::uint32_t word = 0;
        for (int i = 0; i < 8; ++i) {
            // A character outside Latin-1 becomes 0 here, matches none of the digit ranges and is
            // refused.
            const char c = text.at(8 * w + i).toLatin1();
            int d = -1;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            if (d < 0)
                return false;
            word = word << 4 | std::uint32_t(d);
        }
        for (int i = 0; i < 4; ++i)
            bytes[4 * w + i] = std::uint8_t(word >> (8 * i));
    }
    std::memcpy(id, bytes, sizeof bytes);
    return true;
}

// Each mask cuts a value to its field, so one that is too large loses its high bits instead of
// spilling into its neighbour. A negative sgt is stored as seven-bit two's complement: -1 becomes
// 0x7F.
std::uint32_t encodeStallConfig(const StallConfig &c)
{
    return std::uint32_t(c.semin & 0xF) | std::uint32_t(c.seup & 0x3) << 5 | std::uint32_t(c.semax & 0xF) << 8 |
           std::uint32_t(c.sedn & 0x3) << 13 | std::uint32_t(c.seimin ? 1 : 0) << 15 |
           (std::uint32_t(c.sgt) & 0x7F) << 16 | std::uint32_t(c.sfilt ? 1 : 0) << 24;
}

StallStatus decodeStallStatus(std::uint32_t v)
{
    auto bit = [v](int n) { return ((v >> n) & 1u) != 0; };
    StallStatus s;
    s.sgResult = int(v & 0x3FF);
    s.s2vsa = bit(12);
    s.s2vsb = bit(13);
    s.stealth = bit(14);
    s.fsactive = bit(15);
    s.csActual = int((v >> 16) & 0x1F);
    s.stallGuard = bit(24);
    s.ot = bit(25);
    s.otpw = bit(26);
    s.s2ga = bit(27);
    s.s2gb = bit(28);
    s.ola = bit(29);
    s.olb = bit(30);
    s.stst = bit(31);
    return s;
}

std::uint32_t stallWord(double udd1, double udd2)
{
    auto whole = [](double v) -> std::int64_t {
        // A half that is not finite or is too large counts as 0, which also keeps the cast and the
        // multiplication below within 64 bits.
        if (!std::isfinite(v) || std::fabs(v) > 4294967295.0)
            return 0;
        return std::int64_t(v);
    };
    // The sum is reduced to its low 32 bits. Halves 1 and 2 give 1 + 131072 = 131073.
    return std::uint32_t(whole(udd1) + whole(udd2) * 65536);
}

QList<QByteArray> stallConfigLines(const StallConfig &config)
{
    const std::uint32_t v = encodeStallConfig(config);
    // The register number goes first, then the low and high halves. With sgt 10, semax 2 and semin
    // 5 the word is 0xA0205, sent as 517 and 10.
    return {QByteArray("{\"udd0\":") + QByteArray::number(kCoolConfRegister) + "}\n",
            QByteArray("{\"udd1\":") + QByteArray::number(v & 0xFFFF) + "}\n",
            QByteArray("{\"udd2\":") + QByteArray::number(v >> 16) + "}\n"};
}

QList<QByteArray> stallPollLines()
{
    return {QByteArray("{\"udd0\":") + QByteArray::number(kDrvStatusRegister) + "}\n", "{\"udd1\":n}\n",
            "{\"udd2\":n}\n"};
}

// The clamp keeps the factor between 0.1 and 1.9, so it cannot reach zero.
double feedOverrideOf(int position) { return (qBound(kSliderMin, position, kSliderMax) + 100) / 100.0; }

QString feedLabelText(int position)
{
    return QString::asprintf("速率调节:%.0f%%", double(qBound(kSliderMin, position, kSliderMax) + 100));
}

void CommandHistory::add(const QString &text)
{
    m_entries[m_write] = text;
    // The index wraps from 99 to 0, after which new texts replace the oldest. After the first two
    // adds the cursor is 2, and browse(-1) returns entry 1.
    m_write = (m_write + 1) % kSize;
    m_cursor = m_write;
}

QString CommandHistory::browse(int step)
{
    const int next = qBound(0, m_cursor + (step < 0 ? -1 : 1), kSize - 1);
    // An empty slot leaves the cursor where it was, so stepping into the unfilled part of the
    // history does not lose the place.
    if (m_entries[next].isEmpty())
        return QString();
    m_cursor = next;
    return m_entries[next];
}

QByteArray probeResultLine(const CNCPrbResult &r, const QDateTime &when)
{
    const QDate d = when.date();
    const QTime t = when.time();
    // A zero axis is printed as a space, because %c would otherwise put a zero byte into the line.
    return QString::asprintf("%d_%02d_%02d_%02d_%02d_%02d :  axis = %c, state = %d, feed = %.1f,result = %.4f\n",
                             d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(),
                             r.axis ? r.axis : ' ', r.flag, r.feed, r.result)
        .toUtf8();
}

} // namespace tester
