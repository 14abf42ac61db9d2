/*
 * Turns a walk over the scene tree into rows of a Qt item model or, for type 1, into a pass that
 * makes each node it reaches visible. apply builds a node's row, hangs it under the parent's item
 * found in m_nodeItems, adds the drawables and only then descends, so a parent's item is there
 * when its children look for it. level_ is shared by all visitors and tells the start node from
 * the rest, so two walks must not overlap. drawableInfo gathers the tool tip text and needs no
 * model.
 */
#include "scene/NodeInfoVisitor.h"
#include "mesh/CTriMesh.h"
#include "mesh/Mesh.h"
#include "renderers/DrawableRender.h"
#include "scene/Drawable.h"
#include "scene/MatrixTransform.h"
#include "spatial/ITree.h"
#include <QStandardItem>
#include <QStandardItemModel>
#include <cstdio>

namespace core {

int NodeInfoVisitor::level_ = 1;

namespace {
constexpr int kObbTreeType = 5;

using NameTable = std::map<int, QString>;

// A missing value names nothing (and is remembered as such).
QString nameIn(NameTable &table, std::initializer_list<const char *> names, int value)
{
    // The caller's static table is filled on first use and numbers the names by position from 0,
    // so the list order must match the enum values: render method 2 gives "RM_VBO".
    if (table.empty()) {
        int i = 0;
        for (const char *n : names)
            table[i++] = QString::fromLatin1(n);
    }
    return table[value];
}

QString renderMethodName(int v)
{
    static NameTable table;
    return nameIn(table, {"RM_GENERIC", "RM_DISPLAYLIST", "RM_VBO", "RM_VBO_DYNAMIC", "RM_ARRAY"}, v);
}

QString drawModeName(int v)
{
    static NameTable table;
    return nameIn(table, {"DMNone", "DMPoints", "DMWire", "DMHidden", "DMFlat", "DMSmooth", "DMFlatWire"}, v);
}

QString colorModeName(int v)
{
    static NameTable table;
    return nameIn(table, {"CMNone", "CMPerMesh", "CMPerFace", "CMPerVert"}, v);
}

QList<QStandardItem *> textRow(std::initializer_list<QString> texts)
{
    QList<QStandardItem *> row;
    for (const QString &t : texts)
        row << new QStandardItem(t);
    return row;
}

QVariant address(const void *p)
{
    // Only the bare pointer goes into the item. It does not keep the object alive, so a reader
    // must know that the object still exists.
    return QVariant::fromValue(const_cast<void *>(p));
}
} // namespace

NodeInfoVisitor::NodeInfoVisitor(Type type) : NodeVisitor(TRAVERSE_ALL_CHILDREN), m_type(type) {}

void NodeInfoVisitor::reset()
{
    level_ = 1;
}

void NodeInfoVisitor::apply(Node &node)
{
    if (m_type == 1) {
        node.setVisible(true);
        traverse(node);
        return;
    }
    if (!m_model) {
        traverse(node);
        return;
    }
    const QString prefix = QString::asprintf("[%d] ", level_);
    const bool isTransform = dynamic_cast<MatrixTransform *>(&node) != nullptr;
    const QList<QStandardItem *> row =
        textRow({prefix + (isTransform ? "MatrixTransform : " : "Node : ") + node.getName(),
                 node.visible() ? "true" : "false", QString::number(node.drawableCount())});
    QStandardItem *nameItem = row[0];
    nameItem->setData(address(&node), NodeRole);

    bool placed = false;
    // A level-1 node goes into the model only the first time it is met. If the same visitor starts
    // there again, the new row stays unplaced and is freed below, while the earlier one remains.
    if (m_nodeItems.find(&node) == m_nodeItems.end()) {
        if (level_ == 1) {
            m_model->appendRow(row);
            placed = true;
        }
        m_nodeItems[&node] = nameItem;
    }
    if (level_ != 1) {
        const std::shared_ptr<Node> parent = node.parent();
        auto it = parent ? m_nodeItems.find(parent.get()) : m_nodeItems.end();
        if (it != m_nodeItems.end())
            it->second->appendRow(row);
        else
            m_model->appendRow(row);  // a walk not started at the parent: keep the row visible
        placed = true;
    }
    // Added before the descent, so drawables come ahead of the child nodes' rows. In an unplaced
    // row they hang on nameItem and go when it is deleted.
    for (int i = 0; i < node.drawableCount(); ++i)
        applyDrawable(node.getDrawable(i).get(), nameItem);
    if (!placed)
        qDeleteAll(row);  // described before: nothing new to show

    // Raised only for the descent, so siblings get the same number and level_ has its old value
    // again when apply returns.
    ++level_;
    traverse(node);
    --level_;
}

void NodeInfoVisitor::applyDrawable(Drawable *drawable, QStandardItem *parent)
{
    if (!drawable)
        return;
    // Only the low 32 bits are shown: a pointer 0x100000abc appears as A:abc. The full pointer is
    // in the DrawableRole data.
    const quint32 low = quint32(quintptr(drawable) & 0xFFFFFFFFu);
    QList<QStandardItem *> row =
        textRow({drawable->value("ClassName").toString() + ":" + drawable->getName(),
                 drawable->visible() ? "true" : "false", QString::asprintf("A:%x", low), "Info"});
    row[0]->setData(address(drawable), DrawableRole);
    row[3]->setToolTip(drawableInfo(drawable));
    if (parent)
        parent->appendRow(row);
    else
        qDeleteAll(row);
}

QString NodeInfoVisitor::drawableInfo(Drawable *drawable)
{
    if (!drawable)
        return QString();
    const std::shared_ptr<DrawableRender> render = drawable->render();
    QString rm, dm, cm;
    // Stays -1 when there is no renderer or it has no "RenderMethod" parameter; the tool tip then
    // prints [-1].
    int renderMethodPara = -1;
    int blend = 0;
    if (render) {
        rm = renderMethodName(render->mode().renderMethod);
        dm = drawModeName(render->mode().drawMode);
        cm = colorModeName(render->mode().colorMode);
        if (render->exist("RenderMethod"))
            renderMethodPara = render->valueInt("RenderMethod");
        blend = render->mode().blend ? 1 : 0;
    }
    // The name of the method object a mesh renderer currently uses; the mesh renderers keep it.
    const QString methodObject;
    // A drawable that is neither a mesh nor a tri mesh keeps -1.0, printed as Value=-1.0.
    double opacity = -1.0;
    if (drawable->isMesh()) {
        if (auto mesh = drawable->asMesh())
            opacity = mesh->getOpacity();
    } else if (drawable->isTriMesh()) {
        if (auto tri = drawable->asTriMesh())
            opacity = tri->getOpacity();
    }
    const std::shared_ptr<ITree> tree = drawable->tree();
    const std::shared_ptr<ITree> obb = drawable->tree(kObbTreeType);
    // The formatter gets raw char pointers, so these texts need named byte arrays that live
    // through both print calls.
    const QByteArray className = drawable->value("ClassName").toString().toLocal8Bit();
    const QByteArray rmText = rm.toLocal8Bit(), methodText = methodObject.toLocal8Bit();
    const QByteArray dmText = dm.toLocal8Bit(), cmText = cm.toLocal8Bit();
    const QByteArray treeName = tree ? tree->getName().toLatin1() : QByteArray();
    const QByteArray obbName = obb ? obb->getName().toLatin1() : QByteArray();
    const char *format = "Drawable.Class=%s\n    RM=%s[%s][%d], DM=%s, CM=%s\n    Blend=%d(Value=%.1f)\n"
                         "    Tree=%s\n    ObbTree=%s, IsDirty=%d";
    // The C formatter, so the opacity rounds as printf rounds it.
    const auto print = [&](char *buffer, size_t size) {
        return std::snprintf(buffer, size, format, className.constData(), rmText.constData(),
                             methodText.constData(), renderMethodPara, dmText.constData(),
                             cmText.constData(), blend, opacity, treeName.constData(),
                             obbName.constData(), obb ? int(obb->isDirty()) : -1);
    };
    // The first pass writes nothing and returns the length without the terminator. The second
    // needs one byte more for the closing zero: a length of 40 takes 41 bytes, trimmed back to 40.
    const int length = print(nullptr, 0);
    if (length <= 0)
        return QString();
    QByteArray text(length + 1, '\0');
    print(text.data(), size_t(text.size()));
    text.resize(length);
    return QString::fromLocal8Bit(text);
}

} // namespace core
