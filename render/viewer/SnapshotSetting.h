#pragma once
#include "foundation/RenderExport.h"
#include <QString>

namespace core {

// How the viewer's snapshots are taken and named. Made by the first snapshot of a viewer.
struct ZY_RENDER_EXPORT SnapshotSetting
{
    QString outputFolder = QStringLiteral(".");
    QString fileBaseName = QStringLiteral("snapshot");
    int fileCounter = 0;
    int tilesPerSide = 1;
    bool skipBackground = true;
    bool layerNaming = false;
    bool separateTiles = false;
    bool updateRaster = false;

    // "<folder>/<base><counter>_<column>-<row>.png", numbers of at least two digits: the tiles
    // of each snapshot are numbered as its assembled image would be.
    QString tileFileName(int column, int row) const;
    // "<folder>/<base><counter>.png", or "<folder>/<base><counter>_L<layer>.png" with layer naming.
    QString finalFileName(int layer) const;
    // One past the highest counter of the snapshots already in the folder, at least fileCounter,
    // so that a new viewer does not overwrite what an earlier one saved.
    int firstFreeCounter() const;
};

} // namespace core
