#pragma once
// Where a suite serves the panel of its simulated machines, shared by the suite and ZySimPanel.
// A Unix socket path holds at most 107 bytes, so the socket does not live below the program
// folder: it is a short name, keyed by the program folder, in the user's runtime folder
// ($XDG_RUNTIME_DIR), or in /tmp/zycnc-<uid> when that is unset or unfit. Either folder must be
// a directory of this user that no one else may open.
#include <QString>

namespace ZySim {

constexpr int kPanelSocketPathMax = 107;

struct PanelSocket
{
    QString folder;  // the program folder as the key was taken from it (canonical)
    QString path;    // the socket; empty when there is none
    QString problem; // why there is none
};

// runtimeFolder: $XDG_RUNTIME_DIR, empty when unset. With create, the /tmp folder is made when
// missing (the suite does so before it listens; the panel only looks).
PanelSocket panelSocket(const QString &programFolder, const QString &runtimeFolder, bool create);

} // namespace ZySim
