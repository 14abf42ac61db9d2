#pragma once
// The service tester's texts and controller lines, built from plain values so that the session,
// the dialog and the tests share one definition of every format.

#include "Tarn/CNCTypes.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>

namespace tester {

// Row of the 256-row error name table; codes outside it are shown as unknown.
QString errorRow(int code);
// "发生错误号:%d\n错误描述：%s"
QString errorBoxText(int code);
// The alarm box of an io report (0 door, 1 air, 2 vacuum); empty when nothing is shown.
QString ioAlarmText(int io, bool ok);

struct StatusNames {
    QString controllerState;
    QString workingState;
};
StatusNames stateNames(const _CNCRuntimeCoefs &runtime);

QString statusText(const _CNCRuntimeCoefs &runtime, const StatusNames &names, int nRate, int lineRate);
QString firmwareText(const _CNCRuntimeCoefs &runtime);
QString positionText(const _CNCPOS &work, const _CNCPOS &machine);
QString linkedText(const QString &id);
QString linkFailedText(int result, int lastError);
QString rememberedLinkText(int result, const QString &id);
extern const char *const kNoLink;        // "无连接"
extern const char *const kLinkClosed;    // "无连接（已关闭）"

// LineRate and nRate: lines per second over at least 1000 ms, changing at most once a second.
class RateMeter
{
public:
    // true when the rates were updated by this call.
    bool update(qint64 nowMs, int line, int n);
    int lineRate() const { return m_lineRate; }
    int nRate() const { return m_nRate; }

private:
    bool m_started = false;
    qint64 m_lastMs = 0;
    int m_lastLine = 0;
    int m_lastN = 0;
    int m_lineRate = 0;
    int m_nRate = 0;
};

// Motion and spindle lines. Empty when a value is not finite or out of its range (a jog needs a
// feed and a step above 0).
constexpr double kMaxJogFeed = 30000.0;   // mm/min
constexpr double kMaxJogStep = 1000.0;    // mm or degrees
constexpr double kMaxSpindleSpeed = 100000.0;
QByteArray jogLine(char axis, int direction, double feed, double step);
QByteArray spindleOnLine(double speed);
// A number as the jog and spindle edits are read: single precision, C locale, 0 when not a number.
float editNumber(const QString &text);
// The start line edit: a floating number truncated to a whole line, 0 when empty or not a number.
int startLineOf(const QString &text);

extern const char *const kWorkZeroLines[6];
extern const char *const kMachineZeroLines[3];
QByteArray toolChangeScript(int tool);

// A command line as sent: the text in UTF-8 with its line feed; empty when it does not fit the
// controller's 255-byte line (text, line feed and terminator).
constexpr int kCommandBufferSize = 255;
QByteArray commandLineBytes(const QString &text);

// Machine id: eight 32-bit words of the 32 bytes (each stored least significant byte first, as the
// driver keeps them), "%08x" each.
QString idHex(const std::uint8_t id[32]);
// Exactly 64 hexadecimal digits; false (id untouched) for anything else.
bool parseIdHex(const QString &text, std::uint8_t id[32]);

// Stall detection of the stepper drivers: register 109 (COOLCONF) written, 111 (DRV_STATUS) read.
struct StallConfig {
    int sgt = 0;    // -64..63
    int sedn = 0;   // 0..3
    int semax = 0;  // 0..15
    int seup = 0;   // 0..3
    int semin = 0;  // 0..15
    bool seimin = false;
    bool sfilt = false;
};
struct StallStatus {
    int sgResult = 0;
    int csActual = 0;
    bool s2vsa = false, s2vsb = false, stealth = false, fsactive = false;
    bool stallGuard = false, ot = false, otpw = false, s2ga = false, s2gb = false;
    bool ola = false, olb = false, stst = false;
};
constexpr int kCoolConfRegister = 109;
constexpr int kDrvStatusRegister = 111;
std::uint32_t encodeStallConfig(const StallConfig &config);
StallStatus decodeStallStatus(std::uint32_t value);
// S = udd1 + udd2 * 65536 of the runtime record, each truncated to a whole number.
std::uint32_t stallWord(double udd1, double udd2);
QList<QByteArray> stallConfigLines(const StallConfig &config);
QList<QByteArray> stallPollLines();

// The feed slider: position -90..90 is (p + 100) per cent.
constexpr int kSliderMin = -90;
constexpr int kSliderMax = 90;
double feedOverrideOf(int position);
QString feedLabelText(int position);

// The command history: 100 texts without their line feed, a write index and a browse cursor.
class CommandHistory
{
public:
    static constexpr int kSize = 100;
    void add(const QString &text);
    // Up (-1) or Down (+1); the entry to show, or a null string when nothing changes.
    QString browse(int step);
    int writeIndex() const { return m_write; }
    int cursor() const { return m_cursor; }
    QString entry(int index) const { return m_entries.at(index); }

private:
    std::array<QString, kSize> m_entries;
    int m_write = 0;
    int m_cursor = 0;
};

// One line of ProbeResult.txt, stamped with the given local time.
QByteArray probeResultLine(const CNCPrbResult &result, const QDateTime &when);

} // namespace tester
