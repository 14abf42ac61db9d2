#pragma once
#include "scene/Color4.h"

namespace core {

// The viewer's settings record, shared by everything that draws for a viewer.
// A plain record: copying copies every field.
struct ViewerSetting
{
    float colorA[4] = {0.12f, 0.12f, 0.12f, 1.0f};
    float colorB[4] = {0.8f, 0.8f, 0.8f, 1.0f};
    float colorC[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    Color4<unsigned char> bottomColor{0, 0, 0, 255};     // background gradient, skin "bottom"
    Color4<unsigned char> topColor{0, 0, 0, 255};        // background gradient, skin "top"
    Color4<unsigned char> panelColor{16, 16, 16, 128};   // panel background, skin "color"
    Color4<unsigned char> hintColor{255, 255, 0, 200};   // skin "hintcolor"
    Color4<unsigned char> hintColor2{255, 255, 0, 200};
    Color4<unsigned char> sysColor{255, 255, 255, 200};  // panel text, skin "syscolor"
    int textureMagLinear = 1;
    int textureMinMipmap = 1;
    bool pointAttenuation = true;
    bool pointSmooth = false;
    float pointSize = 1.0f;
    int projectionMode = 1;  // the viewer sets it when it is created
    int actionMask = 15;
    float fov = 1.0f;
    float farClipMargin = 5000.0f;
    float nearClipMargin = 50.0f;
    float nearPlane = 0.2f;
    float farPlane = 5.0f;
    float orthoFov = 1.0f;
    float perspectiveFov = 60.0f;
    float pickZoomFactor = 1.25f;
    bool lightModel = false;
    Color4<unsigned char> lightModelColor{205, 205, 102, 255};
    bool calcHideNodeBox = false;
    bool lighting = true;
    bool doubleSidedLighting = true;
    bool selectFaceRendering = false;
    bool selectVertRendering = false;
    bool axisVisible = false;
    bool panelVisible = false;        // first switch of IViewer::showPanel: the panel strip
    bool systemPanelVisible = false;  // second switch: the panel lines
};

} // namespace core
