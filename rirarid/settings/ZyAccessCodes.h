#pragma once
// The two access codes of the settings lock. Each is kept only as a salted PBKDF2 hash of its
// case-folded text, in settings-access.ini of the suite's INI store folder (owner read/write only).
// At first use that file is made from the installation defaults, config/settings-access.ini
// in the program folder; a damaged one is never replaced by them. Wrong codes in a row make the
// next try wait longer each time.
#include "machinestore/ZyRIRAridGlobal.h"
#include <QByteArray>
#include <QString>
#include <functional>

namespace ZyCNC {
namespace access {

constexpr int kMaxCodeLength = 64;
constexpr int kDefaultIterations = 100000;

// <INI store folder>/settings-access.ini
ZY_RIRARID_EXPORT QString codesFile();
// <program folder>/config/settings-access.ini
ZY_RIRARID_EXPORT QString defaultsFile();
// Makes the defaults file readable by its owner only: its hashes are of short codes, which a
// search over every value finds. Run at each start, since a build or a copy gives it wider rights.
ZY_RIRARID_EXPORT void protectDefaults();

// Non-empty, at most kMaxCodeLength characters, no control characters.
ZY_RIRARID_EXPORT bool isAcceptableCode(const QString &code);

// Writes both hashes into the file at once, readable by its owner only.
ZY_RIRARID_EXPORT bool storeCodes(const QString &file, const QString &first, const QString &second,
                                  int iterations = kDefaultIterations);

enum class CodeCheck
{
    Match,
    NoMatch, // a wrong code, or no codes set at all
    Damaged, // the codes file is there but cannot be read: nothing unlocks until it is set again
};

// Whether the typed text is one of the two codes, ignoring case. Both codes are always compared.
// Takes the codes file, making it from the defaults only when there is none.
ZY_RIRARID_EXPORT CodeCheck checkCode(const QString &typed);

// The wait before the next try may be compared: 0 while no failure is pending. It doubles with
// every failure in a row, from kFirstDelayMs up to kMaxDelayMs. The count and the time of the
// last failure are kept in the codes file, so the wait goes on across restarts.
constexpr qint64 kFirstDelayMs = 1000;
constexpr qint64 kMaxDelayMs = 60000;
ZY_RIRARID_EXPORT qint64 remainingDelayMs();
ZY_RIRARID_EXPORT int failuresInARow();
ZY_RIRARID_EXPORT void noteFailure();
ZY_RIRARID_EXPORT void noteSuccess();

// The lock's clock, wall-clock milliseconds since the epoch (a wait must outlive a reboot); an
// empty clock restores the system clock.
using Clock = std::function<qint64()>;
ZY_RIRARID_EXPORT void setClock(Clock clock);

} // namespace access
} // namespace ZyCNC
