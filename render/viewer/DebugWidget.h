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

// The viewer's debug panel: what the scene inspector has selected.
class ZY_RENDER_EXPORT DebugWidget : public QWidget
{
    Q_OBJECT
public:
    explicit DebugWidget(QWidget *parent = nullptr);
    ~DebugWidget() override;

    void setTreeView(QTreeView *view) { m_treeView = view; }
    void setViewer(core::IViewer *viewer) { m_viewer = viewer; }
    // Also titles the panel with the drawable's address.
    void setDrawable(core::Drawable *drawable);
    void setNode(core::Node *node) { m_node = node; }
    void setModelIndex(const QModelIndex &index) { m_index = index; }

    QTreeView *treeView() const { return m_treeView; }
    core::IViewer *viewer() const { return m_viewer; }
    core::Drawable *drawable() const { return m_drawable; }
    core::Node *node() const { return m_node; }
    QModelIndex modelIndex() const { return m_index; }

private:
    QTreeView *m_treeView = nullptr;
    core::IViewer *m_viewer = nullptr;
    core::Drawable *m_drawable = nullptr;
    core::Node *m_node = nullptr;
    QPersistentModelIndex m_index;
};
