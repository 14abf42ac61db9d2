#pragma once
#include "viewer/IViewer.h"
#include <QString>
#include <memory>

namespace readme {

// What the README's listing returns: the viewer it made and the face under the view's centre.
struct ShownMesh
{
    std::unique_ptr<core::IViewer> viewer;
    int face = -1;
};

ShownMesh showAndPick(const QString &file);

} // namespace readme
