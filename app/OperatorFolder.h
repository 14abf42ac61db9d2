#pragma once
// Where the suite keeps what it writes when the user running it may not write its program folder
// (an installed suite started by an operator who is not root).
#include <QString>

namespace ZyCNCApp {

// The program folder to run in: the installed one when that user may write it (and its config/),
// else <dataHome>/ZyCNC laid out the same, brought up to date with the installed folder first.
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
