/*
 * Shows a viewer's scene as rows of a tree view and runs menu commands on the selected row.
 * updateTree empties the model and has a NodeInfoVisitor refill it, with object addresses stored
 * under that visitor's roles. A command takes the address from the current row and searches the
 * live scene for it, so an outdated row yields null instead of a pointer to a destroyed object.
 * Commands that change the scene render the viewer again but leave the rows alone until the next
 * updateTree.
 */
#include "scene/NodeTreeUtil.h"
#include "mesh/CTriMesh.h"
#include "mesh/Mesh.h"
#include "mesh/MeshIO.h"
#include "renderers/DrawableRender.h"
#include "scene/Document.h"
#include "scene/Drawable.h"
#include "scene/Node.h"
#include "scene/NodeInfoVisitor.h"
#include "scene/NodeScene.h"
#include "viewer/DebugWidget.h"
#include "viewer/IViewer.h"
#include "viewer/ViewerUtil.h"
#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QTreeView>
#include <QVBoxLayout>

namespace core {

namespace {

// The folder of the last saved mesh, for the next save dialog.
QString gLastSaveFolder;

// Depth-first over the whole tree, hidden parts included; stops when visit returns true.
template <typename F>
bool walk(const std::shared_ptr<Node> &node, F visit)
{
    if (!node)
        return false;
    // A node is tested before its children, and a true result ends the loops of all its ancestors
    // too.
    if (visit(node))
        return true;
    for (int i = 0; i < node->childCount(); ++i)
        if (walk(node->getChildNode(i), visit))
            return true;
    return false;
}

QString askSaveName(QWidget *parent, const QString &filter)
{
    return QFileDialog::getSaveFileName(parent, NodeTreeUtil::tr("Save as..."), gLastSaveFolder, filter, nullptr,
                                        QFileDialog::DontUseNativeDialog);
}

} // namespace

NodeTreeUtil::NodeTreeUtil(IViewer *viewer, QWidget *parent) : QFrame(parent), m_viewer(viewer)
{
    setObjectName("NodeTreeUtil");
    setMinimumSize(700, 400);
    setWindowTitle("Node Tree");
    auto *layout = new QVBoxLayout(this);

    m_model = new QStandardItemModel(0, 4, this);
    m_treeView = new QTreeView(this);
    m_treeView->setObjectName("node_tree_view");
    m_treeView->setModel(m_model);
    m_treeView->setFrameShape(QFrame::NoFrame);
    m_treeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_treeView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_treeView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_treeView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_treeView->setColumnWidth(0, 300);
    m_treeView->setColumnWidth(1, 80);
    auto *headerModel = new QStandardItemModel(0, 4, this);
    headerModel->setHorizontalHeaderLabels({"Node/Drawable Name", "Visible", "Count", "Info"});
    m_treeView->header()->setModel(headerModel);
    m_treeView->header()->hide();
    layout->addWidget(m_treeView);

    struct Entry
    {
        const char *text;
        void (NodeTreeUtil::*slot)();
        bool visible;
    };
    const Entry entries[] = {{"Update NodeTree", &NodeTreeUtil::slotUpdate, true},
                             {"SaveAs...", &NodeTreeUtil::slotSaveAs, true},
                             {"Show/Hide Drawable or Node", &NodeTreeUtil::slotToggleVisible, true},
                             {"HideMesh-FreeRender", &NodeTreeUtil::slotHideFreeRender, false},
                             {"Node.ClearDrawable", &NodeTreeUtil::slotClearDrawable, false},
                             {"Show Drawable.Para", &NodeTreeUtil::slotShowPara, true},
                             {"Show Debug Dialog", &NodeTreeUtil::slotTest, true},
                             {"Export Scene", &NodeTreeUtil::slotExportScene, true},
                             {"Exit", &NodeTreeUtil::slotHide, true}};
    // The actions go to the tree view itself, because the ActionsContextMenu policy set below
    // builds the menu from the widget's own actions. Entries marked false are connected as well
    // but do not appear in the menu.
    for (const Entry &e : entries) {
        auto *action = new QAction(QString::fromLatin1(e.text), m_treeView);
        action->setVisible(e.visible);
        connect(action, &QAction::triggered, this, e.slot);
        m_treeView->addAction(action);
    }
    m_treeView->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(m_treeView, &QTreeView::doubleClicked, this, &NodeTreeUtil::slotDoubleClicked);
    connect(m_treeView, &QTreeView::clicked, this, &NodeTreeUtil::slotClicked);

    // It is given the viewer's widget, not this frame, so Qt does not delete it with the frame's
    // children; the destructor does that.
    m_debug = new DebugWidget(viewer ? viewer->asWidget() : nullptr);
    m_debug->setTreeView(m_treeView);
    m_debug->setViewer(viewer);
    m_debug->hide();
}

NodeTreeUtil::~NodeTreeUtil()
{
    if (m_debug) {
        m_debug->close();
        delete m_debug;
    }
}

void NodeTreeUtil::clear()
{
    // Only the rows go. QStandardItemModel::clear would also drop the four columns.
    m_model->removeRows(0, m_model->rowCount());
}

void NodeTreeUtil::updateTree(IViewer *viewer)
{
    // The rows go even when the viewer is null, which leaves an empty view. Another viewer than
    // m_viewer can be shown here, but the selection lookups search m_viewer's scene only.
    clear();
    if (!viewer)
        return;
    Document *doc = viewer->getDocument();
    const double fov = viewer->getSetting()->fov;
    const double scale = ViewerUtil(viewer).getScale();
    QString text;
    if (doc->manipulatorNodeType() == Document::MANIPULATOR_NODE) {
        // Node mode may have no node set, and the row then shows (none). A type other than node or
        // box leaves the text empty, but its row is still added.
        const auto node = doc->manipulatorNode();
        text = QString::asprintf("M.Node:%s, Fov=%.2f, Scale=%.2f, Box=%f",
                                 node ? node->getName().toLocal8Bit().constData() : "(none)", fov, scale,
                                 double(viewer->getManipulatorBox().diag()));
    } else if (doc->manipulatorNodeType() == Document::MANIPULATOR_BOX) {
        text = QString::asprintf("M.Box, Fov=%.2f, Scale=%.2f", fov, scale);
        const Box3<float> &b = doc->manipulatorBoundingBox();
        const Point3<float> c = b.center();
        qDebug("ManipulatorBox=[Min=%f, %f, %f, Max=%f, %f, %f, Center=%f, %f, %f]", double(b.min[0]),
               double(b.min[1]), double(b.min[2]), double(b.max[0]), double(b.max[1]), double(b.max[2]),
               double(c[0]), double(c[1]), double(c[2]));
    }
    m_model->appendRow(new QStandardItem(text));
    NodeInfoVisitor visitor(0);
    visitor.setModel(m_model);
    visitor.reset();
    doc->rootNode()->accept(visitor);
    m_treeView->expandAll();
}

// Gives the address for comparison only: the object may be gone, so it must not be dereferenced.
// The result is null without a current row, for a top-level row such as the summary line, and
// where nothing is stored under the role.
const void *NodeTreeUtil::selectedAddress(int role) const
{
    const QModelIndex index = m_treeView->currentIndex();
    if (!index.isValid() || !index.parent().isValid())
        return nullptr;
    // The address is read from column 0, whichever cell of the row is current.
    return m_model->index(index.row(), 0, index.parent()).data(role).value<void *>();
}

// Compares addresses along the walk and returns the scene's own shared pointer, which keeps the
// node alive while a slot works on it.
std::shared_ptr<Node> NodeTreeUtil::getNode() const
{
    const void *address = selectedAddress(NodeInfoVisitor::NodeRole);
    if (!address || !m_viewer)
        return nullptr;
    std::shared_ptr<Node> found;
    walk(m_viewer->getDocument()->rootNode(), [&](const std::shared_ptr<Node> &n) {
        if (n.get() == address)
            found = n;
        return bool(found);
    });
    return found;
}

std::shared_ptr<Drawable> NodeTreeUtil::getDrawable() const
{
    const void *address = selectedAddress(NodeInfoVisitor::DrawableRole);
    if (!address || !m_viewer)
        return nullptr;
    std::shared_ptr<Drawable> found;
    walk(m_viewer->getDocument()->rootNode(), [&](const std::shared_ptr<Node> &n) {
        for (int i = 0; i < n->drawableCount() && !found; ++i)
            if (auto d = n->getDrawable(i); d.get() == address)
                found = d;
        return bool(found);
    });
    return found;
}

void NodeTreeUtil::slotUpdate()
{
    updateTree(m_viewer);
}

// Tries the drawable first and the node second. With neither, the early return skips the render
// call; this also covers a null m_viewer, since both lookups then give null.
void NodeTreeUtil::slotToggleVisible()
{
    if (auto d = getDrawable())
        d->setVisible(!d->visible());
    else if (auto n = getNode())
        n->setVisible(!n->visible());
    else
        return;
    m_viewer->render();
}

void NodeTreeUtil::slotHideFreeRender()
{
    auto d = getDrawable();
    if (!d || !(d->isMesh() || d->isTriMesh()))
        return;
    // Hidden before free() is called on its render object; the viewer draws last, with both
    // changes in place.
    d->setVisible(false);
    if (d->render())
        d->render()->free();
    m_viewer->render();
}

void NodeTreeUtil::slotClearDrawable()
{
    if (auto n = getNode()) {
        // The rows of the removed drawables stay until the next update; selecting one finds
        // nothing unless another node still holds that drawable.
        n->clearDrawable();
        m_viewer->render();
    }
}

void NodeTreeUtil::slotDoubleClicked(const QModelIndex &)
{
    auto d = getDrawable();
    if (!d || !d->render())
        return;
    // Smooth turns into points and any other mode into smooth, so a drawable in a third mode needs
    // two double clicks to reach points.
    d->render()->setDrawMode(d->render()->mode().drawMode == DMSmooth ? DMPoints : DMSmooth);
    m_viewer->render();
}

void NodeTreeUtil::slotClicked(const QModelIndex &)
{
    // Plain pointers are passed, null for whatever the row does not stand for. The temporary
    // shared pointers end with each statement, so they do not prolong the objects' lives.
    m_debug->setDrawable(getDrawable().get());
    m_debug->setNode(getNode().get());
}

void NodeTreeUtil::slotTest()
{
    m_debug->setViewer(m_viewer);
    m_debug->setDrawable(getDrawable().get());
    m_debug->setModelIndex(m_treeView->currentIndex());
    m_debug->show();
}

void NodeTreeUtil::slotShowPara()
{
    auto d = getDrawable();
    if (!d)
        return;
    const IPara::ParaMap &list = d->getParaList();
    qDebug("Drawable=%s, ParaList.Count=%d", d->getName().toUtf8().constData(), int(list.size()));
    for (const auto &entry : list) {
        const bool hasValue = entry.second && entry.second->value.isValid();
        const QByteArray value = hasValue ? entry.second->value.toString().toUtf8() : QByteArray("None");
        qDebug("    ParaName=%s, Value=%s", entry.first.toUtf8().constData(), value.constData());
    }
}

// Picks the format by the drawable's kind: *.um for a mesh, tested first, and *.stl for a triangle
// mesh. Invalid data ends the slot before a dialog opens.
void NodeTreeUtil::slotSaveAs()
{
    auto d = getDrawable();
    if (!d)
        return;
    if (d->isMesh()) {
        auto mesh = d->asMesh();
        if (!mesh || !mesh->isValid())
            return;
        auto root = m_viewer->getDocument()->rootNode();
        // While no folder is remembered, the dialog starts where the root's first drawable came
        // from: a FileName of /data/jaw/upper.stl gives /data/jaw.
        if (gLastSaveFolder.isEmpty() && root->drawableCount() > 0) {
            const QString source = root->getDrawable(0)->value("FileName").toString();
            if (!source.isEmpty())
                gLastSaveFolder = QFileInfo(source).absolutePath();
        }
        const QString name = askSaveName(this, "*.um");
        if (name.isEmpty())
            return;
        // Remembered once a name is chosen, before the write. Both formats and all NodeTreeUtil
        // objects share the variable.
        gLastSaveFolder = QFileInfo(name).absolutePath();
        MeshIO::writeMeshd(*mesh, name.toUtf8().constData(), nullptr);
    } else if (d->isTriMesh()) {
        auto tri = d->asTriMesh();
        if (!tri || !tri->isValid())
            return;
        const QString name = askSaveName(this, "*.stl");
        if (name.isEmpty())
            return;
        gLastSaveFolder = QFileInfo(name).absolutePath();
        MeshIO::writeTriMesh(*tri, name, nullptr);
    }
}

void NodeTreeUtil::slotExportScene()
{
    QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // Without a known desktop folder, the snapshot goes below the home folder.
    if (desktop.isEmpty())
        desktop = QDir::homePath();
    NodeScene scene(m_viewer);
    scene.save(desktop);
}

void NodeTreeUtil::slotHide()
{
    hide();
}

} // namespace core
