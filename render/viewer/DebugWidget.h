#pragma once
#include "foundation/RenderExport.h"
#include <QModelIndex>
#include <QWidget>

class QTreeView;

namespace core {
class Drawable;
class IViewer;
class Node;
} // namespace core

// The viewer's developer panel: buttons acting on what the scene inspector has selected, with
// results in the scene and the debug log.
class ZY_RENDER_EXPORT DebugWidget : public QWidget
{
    Q_OBJECT
public:
    explicit DebugWidget(QWidget *parent = nullptr);
    ~DebugWidget() override;

    void setTreeView(QTreeView *view) { m_treeView = view; }
    void setViewer(core::IViewer *viewer) { m_viewer = viewer; }
    // A drawable clears the node and titles the panel with its address; null only clears the
    // drawable. setNode the same way round.
    void setDrawable(core::Drawable *drawable);
    void setNode(core::Node *node);
    void setModelIndex(const QModelIndex &index) { m_index = index; }

    QTreeView *treeView() const { return m_treeView; }
    core::IViewer *viewer() const { return m_viewer; }
    core::Drawable *drawable() const { return m_drawable; }
    core::Node *node() const { return m_node; }
    QModelIndex modelIndex() const { return m_index; }

public slots:
    void slotSetVBO();
    void slotSetDisplayList();
    void slotSetGeneric();
    void slotPerMesh();
    void slotPerVert();
    void slotSetKdTree();
    void slotKdTree2();
    void slotDrawManipNode();
    void slotDirtyBound();
    void slotPrintEventHandler();
    void slotEnableAlpha();
    void slotDisableAlpha();
    void slotSetManipNode();
    void slotPolygonOffset();
    void slotDrawDeleteElement();
    void slotWriteTriMesh();
    void slotDirtyNormalSplit();
    void slotSetMeshColor();
    void slotDrawNodeSphere();

private:
    // The selected drawable when it is a mesh or a triangle mesh.
    core::Drawable *meshDrawable() const;
    // Where the prompts open: the viewer's widget, else this panel.
    QWidget *promptParent();
    void setRenderMethodOfSelection(int method);
    void setColorModeOfSelection(int mode);

    QTreeView *m_treeView = nullptr;
    core::IViewer *m_viewer = nullptr;
    core::Drawable *m_drawable = nullptr;
    core::Node *m_node = nullptr;
    QPersistentModelIndex m_index;
};
