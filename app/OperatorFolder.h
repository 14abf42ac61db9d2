#pragma once
// Where the suite keeps what it writes when it runs from an installed program folder, or the user
// running it may not write its program folder.
#include <QString>

namespace ZyCNCApp {

// The file an installation writes at the top of the program folder it installs; the build's own
// program folder has none.
constexpr char kInstalledMark[] = ".installed";

// The program folder to run in: the given one when it is not marked as installed and that user
// may write it (and its config/), else <dataHome>/ZyCNC laid out the same, brought up to date with
// the installed folder first; so root too runs in a data folder of its own.
// The settings files (everything below config/, and the *.ini and *.config files at the top and in
// the folders there, as Resource/Velmora.ini) are copied the first time and are the operator's own
// from then on; every other shipped entry (programs, libraries, languages, skins, samples) is a
// link to the installed one, so an upgrade reaches it. What runs wrote in the installed folder
// (Temp/, dmp/, ZyCamNC/) is never taken over. Falls back to the installed folder, with a warning,
// when the data folder cannot be made.
QString operatorProgramFolder(const QString &installed, const QString &dataHome);

// Brings `own` up to date with the installed folder as above; false when an entry could not be
// copied or linked (each named in a warning).
bool mirrorInstalledFolder(const QString &installed, const QString &own);

// For this run: operatorProgramFolder of the running program and the user's data folder
// ($XDG_DATA_HOME, else ~/.local/share), made the program folder of the toolkit and the driver.
QString chooseOperatorProgramFolder();

} // namespace ZyCNCApp
