#pragma once
#include "geometry/UText2.h"
#include "viewer/IViewer.h"
#include "viewer/SnapshotSetting.h"
#include <QImage>
#include <array>
#include <memory>

namespace core {

// What the viewer keeps between frames for its background picture, its lights, its axis triad
// and its snapshots.
struct ViewerFrameState
{
    // The picture in GL byte order with the alpha applied; kept when a later path fails to load.
    QImage backImage;
    bool backImageLoaded = false;     // the picture of the current path is usable
    bool backImageAttempted = false;  // the current path has been tried
    IViewer::ImagePosition backImagePosition = IViewer::IP_STRETCH;
    // The picture's own texture name (0 before the first upload) and whether the picture in
    // memory still has to go to it.
    unsigned int backTexture = 0;
    bool backTextureStale = false;

    std::array<float, 4> lightColor{{1, 1, 1, 1}};
    std::array<float, 4> lightDirection{{0, 0, 1, 0}};
    std::array<float, 4> materialSpecular{{0.5f, 0.5f, 0.5f, 1}};
    float shininess = 128.0f;
    Matrix44<float> lightMatrix;  // identity

    std::array<std::shared_ptr<UText2>, 3> axisLetters;

    bool takingSnapTile = false;
    std::shared_ptr<SnapshotSetting> snapshotSetting;
    QImage snapshotImage;
    int tileColumn = 0;
    int tileRow = 0;
    int tileColumns = 1;
    int tileRows = 1;
    int layerIndex = 0;
};

} // namespace core
