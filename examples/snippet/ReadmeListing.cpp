// The code listing of the README's section on the 3D toolkit, between the two marker lines: the
// README shows exactly those lines (a test compares them), and this file keeps them compiling.
#include "ReadmeListing.h"
#include <QWidget>

// [readme listing]
#include "mesh/Mesh.h"
#include "mesh/MeshIO.h"
#include "scene/Document.h"
#include "scene/Node.h"
#include "viewer/IViewer.h"

// Shows a mesh file in a new viewer and picks the face under the middle of the view.
readme::ShownMesh readme::showAndPick(const QString &file)
{
    ShownMesh shown;
    shown.viewer.reset(core::IViewer::CreateViewer(core::IViewer::VT_GL_WIDGET, 15));
    core::IViewer *viewer = shown.viewer.get();
    viewer->asWidget()->resize(400, 300);
    viewer->asWidget()->show();

    // Read on a worker thread; events go on meanwhile. Empty when the file cannot be read.
    std::shared_ptr<core::Mesh> mesh =
        core::MeshIO::openMesh(file, core::MeshIO::ReadControl::renderControl(), true);
    if (!mesh || !mesh->isValid())
        return shown;
    viewer->getDocument()->rootNode()->addDrawable(mesh, 1);  // 1: a kd-tree for picking
    viewer->setViewDirection(core::VIEW_FRONT);               // fitted to the scene

    // Every hit along the ray under a widget point (y down), nearest first.
    core::LineSegmentIntersector::Intersections hits;
    if (viewer->computeIntersections(200.0f, 150.0f, hits))
        shown.face = int(hits.begin()->primitiveIndex);
    return shown;
}
// [/readme listing]
