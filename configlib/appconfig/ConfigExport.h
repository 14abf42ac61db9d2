#pragma once
// Symbols of Zy3D.Config that other deliverables use.
#define ZY3D_CONFIG_EXPORT __attribute__((visibility("default")))
