#pragma once
// Crash dumps: a signal handler on an alternate stack writes dmp/CNC<date>-<time>.dmp (signal,
// address, backtrace) and leaves a note, so that the next start tells the operator about it.
#include <QString>

#include <cstddef>

class QWidget;

namespace ZyCNCApp {

// Installs the handler for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT; dumps go into dmpFolder
// (made at the crash when missing). False when the handler could not be installed.
bool installCrashHandler(const QString &dmpFolder);

// "CNC%04d%02d%02d-%02d%02d%02d.dmp" into out (at least 24 bytes), without the C library's
// formatting, so the handler can use it. Returns the length, 0 when out is too small.
std::size_t formatCrashDumpName(char *out, std::size_t capacity, int year, int month, int day, int hour,
                                int minute, int second);

// The name of the file that holds the note of the last crash, inside the dump folder.
QString crashNoteFileName();

// The dump named by the note of an earlier crash, and the note removed; empty when there is none
// or the note does not name a dump in the folder.
QString takeCrashNote(const QString &dmpFolder);

// "DUMP File:<name><QConsole.CrashInfo>" under "TitleCrash" with OK and Cancel; OK opens the
// dump folder in the file browser.
void showCrashNotice(QWidget *parent, const QString &dmpFolder, const QString &dumpName);

} // namespace ZyCNCApp
