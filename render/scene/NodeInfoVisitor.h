#pragma once
#include "foundation/RenderExport.h"
#include "scene/NodeVisitor.h"
#include <QString>
#include <map>

class QStandardItem;
class QStandardItemModel;

namespace core {

class Drawable;

// What a NodeInfoVisitor does: 0 describes the scene into its model, 1 makes every node visible.
using Type = int;

// Writes the subtree it walks into a Qt item model, one row per node and per drawable, nested
// as in the scene. The row's first item carries the object's address at Qt::UserRole + 11 (node)
// or Qt::UserRole + 10 (drawable).
class ZY_RENDER_EXPORT NodeInfoVisitor : public NodeVisitor
{
public:
    static constexpr int NodeRole = 0x0100 + 11;      // Qt::UserRole + 11
    static constexpr int DrawableRole = 0x0100 + 10;  // Qt::UserRole + 10

    // The depth of the node being described, shared by all visitors; 1 for the start node.
    static int level_;

    explicit NodeInfoVisitor(Type type = 0);

    void setModel(QStandardItemModel *model) { m_model = model; }
    void reset() override;
    // The five-line tool tip of a drawable's row; empty for null.
    static QString drawableInfo(Drawable *drawable);

protected:
    void apply(Node &node) override;
    void applyDrawable(Drawable *drawable, QStandardItem *parent);

private:
    Type m_type;
    QStandardItemModel *m_model = nullptr;
    std::map<Node *, QStandardItem *> m_nodeItems;
};

} // namespace core
