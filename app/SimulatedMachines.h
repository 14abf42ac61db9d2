#pragma once
// Without a machine (ZYCNC_SIMULATOR set) the driver talks to simulated controllers. Plugged in
// here before the driver's first use, they carry the motion layer at the chosen speed and, when
// asked, write what they receive into a transcript file in Temp/.
#include <QString>

namespace ZyCNCApp {

// Speed of the simulated machines' time against real time unless ZYCNC_SIM_SPEED says otherwise.
constexpr double kDefaultSimulatorSpeed = 10.0;

struct SimulatorSettings
{
    int machines = 0;       // 0: real controllers
    double speed = kDefaultSimulatorSpeed;
    QString transcript;     // file name in Temp/; empty: none
};

// ZYCNC_SIMULATOR (count, 1 to 16; anything else set means 1), ZYCNC_SIM_SPEED (factor above 0),
// ZYCNC_SIM_TRANSCRIPT (a plain file name).
SimulatorSettings simulatorSettingsFromEnvironment();

// The NC file of the end-to-end test hook (ZYCNC_TEST_JOB), which answers every message box with
// Yes and presses start by itself: honoured only with simulated machines, so that it can never
// start a real one. Empty otherwise.
QString testJobFromEnvironment(const SimulatorSettings &settings);

// The transcript file of machine n: the name itself for machine 1, "<base>-<n>.<suffix>" after it.
QString simulatorTranscriptPath(const QString &tempFolder, const QString &name, int machine);

// Plugs the machines into the process's simulated bus and installs that bus as the driver's USB
// (with machines > 0); returns how many it plugged. With the firmware packaging key set, each
// restarts into a simulated boot loader on "$boot=1".
int plugSimulatedMachines(const SimulatorSettings &settings, const QString &tempFolder);

// The panel of the simulated machines: ZySimPanel opens and closes their doors and switches their
// air pressure and vacuum cleaner while the suite runs, over a local socket that only this user may
// open, in the user's runtime folder and named for the program folder above Temp/ (PanelSocket.h;
// empty when there is no fit folder). One request line, one answer line:
//   "<machine> door open|closed", "<machine> air ok|low", "<machine> vacuum on|off", "<machine> status"
//   -> "ok machine 1: door closed, air ok, vacuum on" or "error: <why>"
QString simulatorPanelPath(const QString &tempFolder);
constexpr int kSimulatorPanelLineMax = 256;
QByteArray simulatorPanelAnswer(const QByteArray &request);
// Listens on simulatorPanelPath (once per process; needs the application object). False, with a
// warning that says why, when the socket cannot be made or another suite on the same program
// folder already serves it.
bool startSimulatorPanel(const QString &tempFolder);

} // namespace ZyCNCApp
