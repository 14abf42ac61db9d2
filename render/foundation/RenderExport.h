#pragma once
// Symbols of Zy3D.Render that other deliverables use.
#define ZY_RENDER_EXPORT __attribute__((visibility("default")))
