#pragma once
#include "foundation/RenderExport.h"
#include <QFrame>
#include <QModelIndex>
#include <memory>

class DebugWidget;
class QStandardItemModel;
class QTreeView;

namespace core {

class Drawable;
class IViewer;
class Node;

// The "Node Tree" inspector of a viewer's scene: one row per node and drawable, and a context
// menu to refresh, toggle visibility, save a mesh, print parameters and export the scene.
class ZY_RENDER_EXPORT NodeTreeUtil : public QFrame
{
    Q_OBJECT
public:
    NodeTreeUtil(IViewer *viewer, QWidget *parent);
    ~NodeTreeUtil() override;

    void updateTree(IViewer *viewer);
    void clear();
    QStandardItemModel *model() const { return m_model; }
    QTreeView *treeView() const { return m_treeView; }
    DebugWidget *debugWidget() const { return m_debug; }

protected slots:
    void slotDoubleClicked(const QModelIndex &index);
    void slotClicked(const QModelIndex &index);
    void slotSaveAs();
    void slotToggleVisible();
    void slotHideFreeRender();
    void slotClearDrawable();
    void slotShowPara();
    void slotExportScene();
    void slotUpdate();
    void slotHide();
    void slotTest();

private:
    // The node or drawable of the selected row, looked up in the live scene: a row whose object
    // has left the scene since the last refresh gives null.
    std::shared_ptr<Node> getNode() const;
    std::shared_ptr<Drawable> getDrawable() const;
    const void *selectedAddress(int role) const;

    QTreeView *m_treeView = nullptr;
    QStandardItemModel *m_model = nullptr;
    IViewer *m_viewer = nullptr;
    DebugWidget *m_debug = nullptr;
};

} // namespace core
