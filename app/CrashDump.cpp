/*
 * Turns a fatal signal into a dump file, and a later start into a message about it.
 * installCrashHandler() does the work that needs the heap, the locale or Qt ahead of time and
 * leaves plain paths and a UTC offset in globals. crashHandler() builds its text from those with
 * the small append functions, writes the dump, then the note, and lets the signal end the process.
 * On a later start takeCrashNote() consumes the note and yields the dump's name, which
 * showCrashNotice() can present.
 */
#include "CrashDump.h"

#include "appconfig/LanguageLoader.h"
#include "foundation/ThreadSignalStack.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QRegularExpression>
#include <QUrl>

#include <atomic>
#include <csignal>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ZyCNCApp {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr std::size_t kPathSize = 4096;
// The frame array lives on the handler's stack, as do the path and line buffers. Together they
// take about 5 KB there, so larger sizes need a larger signal stack.
constexpr int kMaxFrames = 64;
constexpr const char kNoteName[] = "lastcrash.txt";

// Everything the handler needs is prepared at installation: it only reads these.
char g_folder[kPathSize];
char g_note[kPathSize];
long g_utcOffset = 0;  // seconds east of UTC when the handler was installed
// Set by the first entry into the handler and never cleared, since the process ends from there.
std::atomic<bool> g_handling{false};

// Appends at position at and returns the new end, so calls chain. Text that doesn't fit is cut,
// and one byte is kept for the terminator; at must be below cap on entry.
std::size_t append(char *out, std::size_t at, std::size_t cap, const char *text)
{
    while (*text && at + 1 < cap)
        out[at++] = *text++;
    out[at] = '\0';
    return at;
}

// Digits come out lowest first into a scratch array, are padded with zeros up to width, and are
// then copied in reverse: 7 with width 2 gives "07". Width is a minimum, so longer numbers are not
// cut to it.
std::size_t appendNumber(char *out, std::size_t at, std::size_t cap, unsigned long long value, int base,
                         int width)
{
    char digits[32];
    int n = 0;
    // A do loop, so that 0 still yields one digit.
    do {
        digits[n++] = "0123456789abcdef"[value % unsigned(base)];
        value /= unsigned(base);
    } while (value && n < 32);
    while (n < width && n < 32)
        digits[n++] = '0';
    while (n > 0 && at + 1 < cap)
        out[at++] = digits[--n];
    out[at] = '\0';
    return at;
}

void writeAll(int fd, const char *text, std::size_t length)
{
    // write() may take only part of the text, so the rest is offered again. An error ends the loop
    // silently, as the handler has nobody to report to.
    while (length > 0) {
        const ssize_t n = ::write(fd, text, length);
        if (n <= 0)
            return;
        text += n;
        length -= std::size_t(n);
    }
}

void writeText(int fd, const char *text) { writeAll(fd, text, std::strlen(text)); }

// Civil date from a day count since 1970-01-01 (proleptic Gregorian).
void civilFromDays(long long z, int &year, int &month, int &day)
{
    // Moves day 0 to 0000-03-01. With years starting in March the leap day comes last, so month
    // lengths follow one formula. Day 0 becomes 719468: era 4, year 1969 of that count, day 306 of
    // it, which is 1 January 1970.
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long y = (long long)yoe + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = int(doy - (153 * mp + 2) / 5 + 1);
    month = int(mp < 10 ? mp + 3 : mp - 9);
    // January and February belong to the March-based year before, hence the added one.
    year = int(y + (month <= 2 ? 1 : 0));
}

const char *signalName(int sig)
{
    switch (sig) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    }
    // Only for a number outside kSignals, which installation doesn't register.
    return "signal";
}

// Ends the process by the signal itself, so that its parent sees the true cause and the system can
// still write a core file.
void reraise(int sig)
{
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    // A signal is blocked while its own handler runs; without the unblocking, raise() would only
    // leave it pending.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(sig);
}

// Async-signal-safe only: write(2), open(2), mkdir(2), clock_gettime, backtrace_symbols_fd.
void crashHandler(int sig, siginfo_t *info, void *)
{
    // A second fault, such as one met while writing the dump, skips the dump and goes to the
    // default action instead of looping.
    if (g_handling.exchange(true)) {
        reraise(sig);
        return;
    }
    timespec now = {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const long long local = (long long)now.tv_sec + g_utcOffset;
    long long days = local / 86400;
    long long rest = local % 86400;
    // Division rounds towards zero, so a time before 1970 needs a step back: -1 gives day -1 and
    // second 86399, which is 23:59:59.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    int year = 0, month = 0, day = 0;
    civilFromDays(days, year, month, day);

    char name[64];
    formatCrashDumpName(name, sizeof name, year, month, day, int(rest / 3600), int(rest / 60 % 60),
                        int(rest % 60));
    ::mkdir(g_folder, 0775);
    char path[kPathSize + 64];
    std::size_t at = append(path, 0, sizeof path, g_folder);
    at = append(path, at, sizeof path, "/");
    append(path, at, sizeof path, name);

    // The mkdir() result isn't checked: an existing folder is the usual case, and a real failure
    // shows here.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
        char line[256];
        std::size_t n = append(line, 0, sizeof line, "ZyCNC crash dump\nsignal: ");
        n = appendNumber(line, n, sizeof line, unsigned(sig), 10, 1);
        n = append(line, n, sizeof line, " (");
        n = append(line, n, sizeof line, signalName(sig));
        n = append(line, n, sizeof line, ")\ncode: ");
        n = appendNumber(line, n, sizeof line, unsigned(info ? info->si_code : 0), 10, 1);
        n = append(line, n, sizeof line, "\naddress: 0x");
        n = appendNumber(line, n, sizeof line, (unsigned long long)(info ? info->si_addr : nullptr), 16, 1);
        n = append(line, n, sizeof line, "\nbacktrace:\n");
        writeAll(fd, line, n);
        void *frames[kMaxFrames];
        // Unlike backtrace_symbols(), the call below writes straight to the descriptor without
        // malloc(), whose heap may be damaged or locked at this point.
        const int count = ::backtrace(frames, kMaxFrames);
        ::backtrace_symbols_fd(frames, count, fd);
        ::close(fd);

        // Written only once the dump could be opened, so the note doesn't name a file that was
        // never made.
        const int note = ::open(g_note, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (note >= 0) {
            writeText(note, name);
            ::close(note);
        }
    }
    reraise(sig);
}

} // namespace

std::size_t formatCrashDumpName(char *out, std::size_t capacity, int year, int month, int day, int hour,
                                int minute, int second)
{
    // A four-digit year makes 22 characters, as in CNC20250131-090507.dmp, plus the terminator. On
    // refusal out is left untouched.
    if (!out || capacity < 24)
        return 0;
    std::size_t at = append(out, 0, capacity, "CNC");
    at = appendNumber(out, at, capacity, unsigned(year), 10, 4);
    at = appendNumber(out, at, capacity, unsigned(month), 10, 2);
    at = appendNumber(out, at, capacity, unsigned(day), 10, 2);
    at = append(out, at, capacity, "-");
    at = appendNumber(out, at, capacity, unsigned(hour), 10, 2);
    at = appendNumber(out, at, capacity, unsigned(minute), 10, 2);
    at = appendNumber(out, at, capacity, unsigned(second), 10, 2);
    return append(out, at, capacity, ".dmp");
}

QString crashNoteFileName() { return QString::fromLatin1(kNoteName); }

bool installCrashHandler(const QString &dmpFolder)
{
    const QByteArray folder = QFile::encodeName(QDir::cleanPath(QDir(dmpFolder).absolutePath()));
    const QByteArray note = QFile::encodeName(QDir(dmpFolder).absoluteFilePath(crashNoteFileName()));
    // The 64 spare bytes leave room for the slash and the dump name. A refusal here comes before
    // anything has been changed.
    if (folder.size() + 64 >= int(kPathSize) || note.size() >= int(kPathSize))
        return false;
    std::memcpy(g_folder, folder.constData(), std::size_t(folder.size()) + 1);
    std::memcpy(g_note, note.constData(), std::size_t(note.size()) + 1);

    ::tzset();
    // localtime_r() may take locks, so the handler adds this stored offset instead, 7200 for two
    // hours east.
    const std::time_t t = std::time(nullptr);
    std::tm tm = {};
    ::localtime_r(&t, &tm);
    g_utcOffset = tm.tm_gmtoff;

    // The first call loads the unwinder; inside the handler it must not need to.
    void *warm[2];
    ::backtrace(warm, 2);

    // The main thread's own; every other thread the suite starts takes one as it starts.
    if (!core::useOwnSignalStack())
        return false;
    struct sigaction sa = {};
    sa.sa_sigaction = crashHandler;
    // With SA_ONSTACK a stack overflow can be reported too: the handler then has a stack of its
    // own to run on.
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    bool ok = true;
    // sigaction() stands before ok in the condition, so one failure doesn't keep the remaining
    // signals from being tried.
    for (int sig : kSignals)
        ok = ::sigaction(sig, &sa, nullptr) == 0 && ok;
    return ok;
}

QString takeCrashNote(const QString &dmpFolder)
{
    const QDir dir(dmpFolder);
    QFile note(dir.filePath(crashNoteFileName()));
    if (!note.exists())
        return QString();
    QByteArray bytes;
    // A dump name takes 22 bytes; a larger file is no note of this program and isn't read.
    if (note.size() <= 64 && note.open(QIODevice::ReadOnly))
        bytes = note.read(64);
    note.close();
    // Removed before its content is judged, so that a damaged note doesn't come back at each
    // start.
    note.remove();
    const QString name = QString::fromLatin1(bytes).trimmed();
    // The pattern admits no slash, so the name can't lead out of the folder. The dump itself may
    // have been deleted since, hence the isFile() check.
    static const QRegularExpression pattern(QStringLiteral("^CNC\\d{8}-\\d{6}\\.dmp$"));
    if (!pattern.match(name).hasMatch() || !QFileInfo(dir.filePath(name)).isFile())
        return QString();
    return name;
}

void showCrashNotice(QWidget *parent, const QString &dmpFolder, const QString &dumpName)
{
    const auto lang = LanguageLoader::instance();
    const QString text = "DUMP File:" + dumpName + lang->lang("QConsole.CrashInfo", "Console", "NullValue");
    QMessageBox box(QMessageBox::Warning, lang->lang("TitleCrash", "App", "NullValue"), text,
                    QMessageBox::Ok | QMessageBox::Cancel, parent);
    // Cancel, or closing the box, leaves the dump where it is.
    if (box.exec() == QMessageBox::Ok)
        QDesktopServices::openUrl(QUrl::fromLocalFile(QDir(dmpFolder).absolutePath()));
}

} // namespace ZyCNCApp
