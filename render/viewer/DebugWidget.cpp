/*
 * A floating tool window whose buttons run debug actions on the selected drawable or node and on
 * the attached viewer. The constructor lays the buttons out from a table and connects each to a
 * slot. Selection is either a drawable or a node: setting one to a non-null value drops the other.
 * The slots check for themselves what they need and return quietly if it is absent, so the buttons
 * can be pressed in any state. Results appear in the scene, in the debug output or in a dialog.
 */
#include "viewer/DebugWidget.h"
#include "geometry/BoundingBoxDrawable.h"
#include "geometry/PointGeometry.h"
#include "mesh/CTriMesh.h"
#include "mesh/Mesh.h"
#include "mesh/MeshIO.h"
#include "mesh/TriMeshFilter.h"
#include "renderers/DrawableRender.h"
#include "scene/Document.h"
#include "scene/Drawable.h"
#include "scene/Node.h"
#include "viewer/IViewer.h"
#include <QAbstractItemModel>
#include <QFileDialog>
#include <QGridLayout>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QReadLocker>
#include <QTreeView>

namespace {

// The role of a tree row's first item that carries its node's address.
constexpr int kDebugNodeRole = Qt::UserRole + 11;
// Used both as the tree type of the kd-tree slot and as the second argument when debug geometry is
// added to a node.
constexpr int kDebugTreeType = 1;
constexpr int kDebugKdTree2Type = 6;

} // namespace

// The tool and stay-on-top flags keep the window above the viewer while it is being inspected.
// Layout and buttons are children of this widget, so Qt deletes them with it.
DebugWidget::DebugWidget(QWidget *parent) : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint)
{
    setObjectName("DebugWidget");
    setWindowTitle("Debug Drawable");
    auto *grid = new QGridLayout(this);
    struct Button
    {
        QString text;
        int row;
        int column;
        void (DebugWidget::*slot)();
    };
    // Entries are placed by their row and column, not by their order here. A new button needs a
    // free cell, such as row 6, column 1, as two widgets in one cell would overlap.
    const Button buttons[] = {
        {"Render - VBO", 0, 0, &DebugWidget::slotSetVBO},
        {"Render - DisplayList", 0, 1, &DebugWidget::slotSetDisplayList},
        {"Render - Generic", 0, 2, &DebugWidget::slotSetGeneric},
        {"Color - PerMesh", 1, 0, &DebugWidget::slotPerMesh},
        {"Color - PerVert", 1, 1, &DebugWidget::slotPerVert},
        {"CreateIntersection--KdTree", 2, 0, &DebugWidget::slotSetKdTree},
        {"KdTree2", 2, 1, &DebugWidget::slotKdTree2},
        {"Draw ManipNode", 3, 0, &DebugWidget::slotDrawManipNode},
        {"Drawable.DirtyBound", 3, 2, &DebugWidget::slotDirtyBound},
        {"Print EventHandler", 2, 2, &DebugWidget::slotPrintEventHandler},
        {"Enable Alpha", 4, 0, &DebugWidget::slotEnableAlpha},
        {"Disable Alpha", 4, 1, &DebugWidget::slotDisableAlpha},
        {"Set MainipNode", 3, 1, &DebugWidget::slotSetManipNode},
        {"PolygonOffset", 4, 2, &DebugWidget::slotPolygonOffset},
        {tr("TriMesh: 绘制删除但未渲染的点面"), 5, 0, &DebugWidget::slotDrawDeleteElement},
        {tr("TriMesh: 输出"), 5, 1, &DebugWidget::slotWriteTriMesh},
        {tr("DirtyNormalSplit"), 5, 2, &DebugWidget::slotDirtyNormalSplit},
        {tr("SetMeshColor"), 6, 0, &DebugWidget::slotSetMeshColor},
        {tr("绘制包围盒[D , N]"), 1, 2, &DebugWidget::slotDrawNodeSphere},
    };
    for (const Button &b : buttons) {
        auto *button = new QPushButton(b.text, this);
        grid->addWidget(button, b.row, b.column);
        connect(button, &QPushButton::clicked, this, b.slot);
    }
}

DebugWidget::~DebugWidget() = default;

// Null clears just the drawable and leaves the node and the title as they are. The title shows the
// address in hexadecimal and is reused as the caption of the input dialogs.
void DebugWidget::setDrawable(core::Drawable *drawable)
{
    m_drawable = drawable;
    if (!drawable)
        return;
    m_node = nullptr;
    setWindowTitle("Zy3D - Drawable: " + QString::number(reinterpret_cast<quintptr>(drawable), 16));
}

void DebugWidget::setNode(core::Node *node)
{
    m_node = node;
    if (!node)
        return;
    m_drawable = nullptr;
    setWindowTitle("Zy3D - Node: " + QString::number(reinterpret_cast<quintptr>(node), 16));
}

// Narrows the selection to the two mesh kinds. Slots that use it need one null test to cover both
// no selection and a drawable of another kind.
core::Drawable *DebugWidget::meshDrawable() const
{
    return m_drawable && (m_drawable->isMesh() || m_drawable->isTriMesh()) ? m_drawable : nullptr;
}

// Dialogs belong to the viewer's window when there is one, and otherwise to this widget.
QWidget *DebugWidget::promptParent()
{
    QWidget *w = m_viewer ? m_viewer->asWidget() : nullptr;
    return w ? w : this;
}

// Works on any drawable that has a render, whereas the colour mode is limited to meshes. The
// render is marked dirty after the switch, so the mark applies to the newly chosen method.
void DebugWidget::setRenderMethodOfSelection(int method)
{
    if (!m_drawable || !m_drawable->render())
        return;
    m_drawable->render()->setRenderMethod(core::RenderMethod(method));
    m_drawable->render()->dirtyRender();
}

void DebugWidget::setColorModeOfSelection(int mode)
{
    core::Drawable *d = meshDrawable();
    if (d && d->render())
        d->render()->setColorMode(core::ColorMode(mode));
}

void DebugWidget::slotSetVBO() { setRenderMethodOfSelection(core::RM_VBO); }
void DebugWidget::slotSetDisplayList() { setRenderMethodOfSelection(core::RM_DISPLAYLIST); }
void DebugWidget::slotSetGeneric() { setRenderMethodOfSelection(core::RM_GENERIC); }
void DebugWidget::slotPerMesh() { setColorModeOfSelection(core::CMPerMesh); }
void DebugWidget::slotPerVert() { setColorModeOfSelection(core::CMPerVert); }

void DebugWidget::slotSetKdTree()
{
    core::Drawable *d = meshDrawable();
    if (!d)
        return;
    bool ok = false;
    // The answer 1 is preset, so confirming straight away removes the tree. Cancelling or entering
    // another number skips the removal but not the steps after it.
    const int answer = QInputDialog::getInt(promptParent(), windowTitle(), "Remove KdTree?", 1, -2147483647,
                                            2147483647, 1, &ok);
    if (ok && answer == 1)
        d->removeTree(kDebugTreeType);
    // Rebuilt whether asked or not, so picking uses a fresh kd-tree.
    d->notifyDirtyTree();
    d->setIntersectionTreeType(kDebugTreeType);
    d->dirtyTree(false);
}

// Asks nothing, and leaves the drawable's chosen intersection tree type as it is.
void DebugWidget::slotKdTree2()
{
    core::Drawable *d = meshDrawable();
    if (!d)
        return;
    d->removeTree(kDebugKdTree2Type);
    d->dirtyTree(kDebugKdTree2Type, true);
}

// The box is built from the manipulator box as it is at the click, and a further click adds
// another one. The colour works out as opaque blue.
void DebugWidget::slotDrawManipNode()
{
    if (!m_viewer)
        return;
    auto box = std::make_shared<core::BoundingBoxDrawable>(m_viewer->getManipulatorBox());
    box->setColor(core::Color4<float>(0.0f, 0.0f, 255.0f / 255.0f, 255.0f / 255.0f));
    m_viewer->getDocument()->rootNode()->addDrawable(box, kDebugTreeType);
}

// The two halves are independent: the log line needs a viewer, the dirtying a drawable. The
// diagonal is printed first, so it shows the root box before this click dirties anything.
void DebugWidget::slotDirtyBound()
{
    if (m_viewer)
        qDebug("Root.Box=%f", double(m_viewer->getDocument()->rootNode()->getBoundingBox(false).diag()));
    if (m_drawable)
        m_drawable->dirtyBound(true);
}

void DebugWidget::slotPrintEventHandler()
{
    if (!m_viewer)
        return;
    // Held until the slot returns, because the list is read by reference and must not change
    // during the loop. Other readers are not held up.
    QReadLocker lock(&m_viewer->getEventHandlerListLock());
    const auto &handlers = m_viewer->getEventHandlerList();
    // Null entries are included in this count but skipped below, so fewer lines than the count may
    // follow.
    qDebug("EventHandler.count=%d", int(handlers.size()));
    for (const auto &h : handlers)
        if (h)
            qDebug("    Handler=%s, Valid=%d", h->getName().toUtf8().constData(), int(h->valid()));
}

void DebugWidget::slotEnableAlpha()
{
    core::Drawable *d = meshDrawable();
    if (!d)
        return;
    // Disabling alpha later turns off blending but does not restore this opacity.
    d->setOpacity(0.5f);
    if (d->render())
        d->render()->toggleBlend(true);
}

void DebugWidget::slotDisableAlpha()
{
    core::Drawable *d = meshDrawable();
    if (d && d->render())
        d->render()->toggleBlend(false);
}

void DebugWidget::slotSetManipNode()
{
    if (!m_viewer || !m_treeView || !m_treeView->model() || !m_index.isValid())
        return;
    QAbstractItemModel *model = m_treeView->model();
    // The node address sits in column 0, while the current index may be in another column of the
    // same row. For a top-level index the second top-level row is used, whichever one is selected.
    const QModelIndex row = m_index.parent().isValid() ? model->index(m_index.row(), 0, m_index.parent())
                                                       : model->index(1, 0);
    // The role must hold a pointer stored as core::Node, since a cast from void* checks nothing. A
    // row without the role gives null and ends the slot.
    auto *node = static_cast<core::Node *>(row.data(kDebugNodeRole).value<void *>());
    if (!node)
        return;
    qDebug("SetManIpNode=%s", node->getName().toLocal8Bit().constData());
    // Requires the node to be owned by a shared pointer already; shared_from_this throws
    // otherwise.
    m_viewer->setManipulatorNode(node->shared_from_this(), core::VIEW_FIT);
}

// A small command prompt: show logs the present values, remove drops the style, set asks for new
// numbers, and any other text does nothing.
void DebugWidget::slotPolygonOffset()
{
    core::Drawable *d = meshDrawable();
    if (!d)
        return;
    const int style = d->valueInt("PolygonOffset");
    // These stand in when the style is 0 or a parameter is absent, so show then logs -1 and 0.
    double factor = -1.0;
    double units = 0.0;
    if (style != 0) {
        if (d->exist("PolyOffsetFactor"))
            factor = d->value("PolyOffsetFactor").toDouble();
        if (d->exist("PolyOffsetUnits"))
            units = d->value("PolyOffsetUnits").toDouble();
    }
    bool ok = false;
    const QString command =
        QInputDialog::getText(promptParent(), windowTitle(), "command:", QLineEdit::Normal, "show", &ok);
    if (!ok)
        return;
    if (command == "show") {
        qDebug("Style=%d, Factory=%f, units=%f", style, factor, units);
    } else if (command == "remove") {
        // Factor and units stay stored, but the reading above looks at them only while the style
        // is not 0.
        d->removePara("PolygonOffset");
    } else if (command == "set") {
        d->addPara("PolygonOffset", 3);
        const double newFactor = QInputDialog::getDouble(promptParent(), windowTitle(), "factory:", 5, -1e9, 1e9,
                                                         3, &ok);
        if (!ok)
            return;
        // Both numbers are collected before either is stored, so cancelling here does not leave a
        // new factor beside old units.
        const double newUnits =
            QInputDialog::getDouble(promptParent(), windowTitle(), "units:", 1, -1e9, 1e9, 3, &ok);
        if (!ok)
            return;
        d->addPara("PolyOffsetFactor", newFactor);
        d->addPara("PolyOffsetUnits", newUnits);
    }
}

void DebugWidget::slotDrawDeleteElement()
{
    if (!m_drawable || !m_drawable->isTriMesh())
        return;
    std::shared_ptr<core::CTriMesh> tri = m_drawable->asTriMesh();
    if (!tri)
        return;
    int deletedFaces = 0;
    int deletedVertices = 0;
    std::vector<core::Point3<float>> points;
    // Deleted elements remain in the mesh with a status flag until they are collected. The flag
    // can be read only if the status property exists, hence the test.
    if (tri->has_face_status()) {
        // The ordinary face range skips deleted faces, so the full one is needed to find them.
        for (auto f : tri->all_faces()) {
            if (!tri->status(f).deleted())
                continue;
            ++deletedFaces;
            for (auto v : tri->fv_range(f)) {
                const auto &p = tri->point(v);
                // Corners are copied per face: two deleted faces sharing an edge give 6 points,
                // two of them repeated.
                points.emplace_back(p[0], p[1], p[2]);
            }
        }
        auto geometry = std::make_shared<core::PointGeometry>(points, core::Color4<float>(0.0f, 0.0f, 1.0f, 1.0f),
                                                              6.0f, false, 0.15f);
        // A mesh without a parent node has nowhere to show the points, but the counts are still
        // logged.
        if (auto parent = tri->parent())
            parent->addDrawable(geometry, kDebugTreeType);
    }
    // Deleted vertices are counted here but not drawn; the points shown are corners of deleted
    // faces.
    if (tri->has_vertex_status())
        for (auto v : tri->all_vertices())
            if (tri->status(v).deleted())
                ++deletedVertices;
    qDebug("  DV=%d, DF=%d", deletedVertices, deletedFaces);
}

void DebugWidget::slotWriteTriMesh()
{
    if (!m_drawable || !m_drawable->isTriMesh())
        return;
    std::shared_ptr<core::CTriMesh> tri = m_drawable->asTriMesh();
    if (!tri)
        return;
    core::TriMeshFilter(tri.get()).checkDelete(QString());
    std::shared_ptr<core::Mesh> mesh = tri->toMesh();
    // The conversion comes before the file dialog, so no name is asked for when there is nothing
    // to write.
    if (!mesh)
        return;
    const QString name = QFileDialog::getSaveFileName(promptParent(), tr("Save as..."), QString(), "*.um", nullptr,
                                                      QFileDialog::DontUseNativeDialog);
    // An empty name means the dialog was cancelled.
    if (name.isEmpty())
        return;
    if (!core::MeshIO::writeMesh(*mesh, name, nullptr)) {
        qWarning("DebugWidget: could not write %s", name.toUtf8().constData());
        QMessageBox::warning(promptParent(), tr("Save as..."), tr("Could not write %1").arg(name));
    }
}

// The normals are dirtied before the render, so that a rebuild of the render starts from normals
// already marked as stale.
void DebugWidget::slotDirtyNormalSplit()
{
    if (!m_drawable)
        return;
    if (m_drawable->isMesh())
        if (auto mesh = m_drawable->asMesh()) {
            mesh->dirtyNormalSplit();
            if (mesh->render())
                mesh->render()->dirtyRender();
        }
    if (m_drawable->isTriMesh())
        if (auto tri = m_drawable->asTriMesh()) {
            tri->dirtyNormalSplit();
            if (tri->render())
                tri->render()->dirtyRender();
        }
}

void DebugWidget::slotSetMeshColor()
{
    core::Drawable *d = meshDrawable();
    if (!d)
        return;
    bool ok = false;
    const QString text =
        QInputDialog::getText(promptParent(), windowTitle(), tr("颜色?"), QLineEdit::Normal, "0,0,0.8", &ok);
    if (!ok)
        return;
    const QStringList parts = text.split(',');
    if (parts.size() != 3 && parts.size() != 4)
        return;
    // Three parts mean opaque: the preset "0,0,0.8" gives alpha 1 and turns blending off, while
    // "0,0,0.8,0.5" turns it on. A part that is not a number becomes 0, and values are not clamped
    // here.
    const float alpha = parts.size() == 4 ? parts[3].toFloat() : 1.0f;
    const core::Color4<float> color(parts[0].toFloat(), parts[1].toFloat(), parts[2].toFloat(), alpha);
    d->toggleBlend(alpha < 1.0f);
    d->setColor(color);
    if (d->isMesh()) {
        if (auto mesh = d->asMesh())
            mesh->dirtyMesh(55);
    } else if (auto tri = d->asTriMesh()) {
        tri->dirtyMesh(63);
    }
    qDebug("SetColor.OK");
}

// Draws a bounding box. The drawable is preferred, and the node is used when no drawable is
// selected.
void DebugWidget::slotDrawNodeSphere()
{
    if (!m_viewer || (!m_drawable && !m_node))
        return;
    auto box = m_drawable ? std::make_shared<core::BoundingBoxDrawable>(m_drawable)
                          : std::make_shared<core::BoundingBoxDrawable>(m_node);
    // Wire mode leaves the object inside the box visible.
    if (box->render())
        box->render()->setDrawMode(core::DMWire);
    m_viewer->getDocument()->rootNode()->addDrawable(box, kDebugTreeType);
    // Redraws at once, so the box appears without waiting for the next view change.
    m_viewer->render();
}
