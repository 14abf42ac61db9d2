#pragma once

// Where a docked or appended widget sits relative to its anchor.
enum DockType {
    DockTopLeft = 0,
    DockTop = 1,
    DockTopRight = 2,
    DockLeft = 3,
    DockBottomLeft = 4,
    DockScreenOrigin = 5,
    DockRight = 6,
    DockBottomRight = 7,
    DockBottom = 8,
    DockFree = 9
};
