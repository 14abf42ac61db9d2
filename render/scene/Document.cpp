/*
 * Keeps a scene as a tree of nodes under one root and passes searches, removals and traversals on
 * to that tree. The box of the meshes is cached: loading a mesh file clears it, and the next
 * request walks the tree with one functor that merges boxes, while another functor looks for
 * edited meshes. Raster layers live outside the tree in a list, and the current one is chosen by
 * its id.
 */
#include "scene/Document.h"
#include "mesh/Mesh.h"
#include "mesh/MeshIO.h"
#include "scene/Drawable.h"
#include "scene/Node.h"
#include "scene/RasterModel.h"
#include <QFileInfo>

namespace core {

namespace {
bool isPointBox(const Box3<float> &b)
{
    return b.min == b.max;
}

// Does the work of hasBeenModified: the first mesh whose mask has the modified flag set turns
// result to true and clears m_continue, as one edited mesh settles the answer.
class MyNodeFunctor : public NodeFunctor
{
public:
    bool operator()(std::shared_ptr<Node> node) override
    {
        const Node::DrawableList drawables = node->drawableList();
        for (const auto &d : drawables) {
            if (!d || !d->isMesh())
                continue;
            auto mesh = d->asMesh();
            if (mesh && mesh->mask().modified) {
                result = true;
                m_continue = false;
                break;
            }
        }
        return true;
    }
    bool result = false;
};

class MyDrawableFunctor : public DrawableFunctor
{
public:
    explicit MyDrawableFunctor(Box3<float> &box) : m_box(box) {}
    bool operator()(std::shared_ptr<Drawable> d) override
    {
        if (d->isMesh() || d->isTriMesh())
            m_box.add(d->getBoundingBox());
        return true;
    }

private:
    // Refers to the box the caller passed in, so updateBoundingBox finds the sum in its member
    // when the walk ends. The box must outlive the functor.
    Box3<float> &m_box;
};
} // namespace

Document::Document() : m_root(std::make_shared<Node>())
{
    m_root->setBaseName("Root");
    m_root->setDocument(this);
    m_manipulatorNode = m_root;
}

Document::~Document()
{
    m_root->clearChild();
    m_root->clearDrawable();
}

std::shared_ptr<Document> Document::CreateDocument(const QString &name)
{
    auto doc = std::make_shared<Document>();
    doc->setBaseName(name);
    return doc;
}

void Document::addChild(const std::shared_ptr<Node> &node)
{
    if (!node)
        return;
    node->setDocument(this);
    m_root->addChild(node);
}

std::shared_ptr<Mesh> Document::addMeshNode(const QString &fileName)
{
    m_busy = true;
    auto mesh = std::make_shared<Mesh>();
    // Normals, bounding box, topology and renderer are refreshed after reading.
    if (!MeshIO::readMesh(fileName, *mesh, 39, nullptr, true)) {
        m_busy = false;
        return nullptr;
    }
    // The node is made only once the read has succeeded, so a failed read leaves the tree as it
    // was.
    auto node = std::make_shared<Node>();
    node->addDrawable(mesh, 1);
    m_root->addChild(node);
    // The new mesh need not report an edit, so the cached box is cleared here to make the next
    // getBoundingBox count it.
    m_boundingBox.setNull();
    m_busy = false;
    return mesh;
}

void Document::clearAll()
{
    m_root->clearChild();
    m_root->clearDrawable();
}

std::shared_ptr<Drawable> Document::findDrawable(const QString &name) const
{
    return m_root->findDrawable(name);
}

// Tests just the one drawable that findDrawable returns: if that is something other than a mesh,
// the answer is null.
std::shared_ptr<Drawable> Document::findMesh(const QString &name) const
{
    auto d = findDrawable(name);
    return d && (d->isMesh() || d->isTriMesh()) ? d : nullptr;
}

std::shared_ptr<Node> Document::findNode(const QString &name) const
{
    return m_root->findNode(name);
}

bool Document::removeDrawable(const QString &name)
{
    auto d = findDrawable(name);
    return d ? removeDrawable(d) : false;
}

bool Document::removeDrawable(const std::shared_ptr<Drawable> &drawable)
{
    return Node::deleteDrawable(drawable);
}

bool Document::removeNode(const QString &name)
{
    auto n = findNode(name);
    return n ? removeNode(n) : false;
}

bool Document::removeNode(const std::shared_ptr<Node> &node)
{
    if (!node)
        return false;
    // Removal goes through the parent, so a node that has none stays where it is and gives false.
    auto p = node->parent();
    return p ? p->removeChild(node) : false;
}

void Document::traverseDrawable(DrawableFunctor &functor)
{
    m_root->traverseDrawable(functor);
}

void Document::traverseNode(NodeFunctor &functor)
{
    m_root->traverseNode(functor);
}

bool Document::hasBeenModified() const
{
    MyNodeFunctor f;
    m_root->traverseNode(f);
    return f.result;
}

// As long as a mesh's mask reports an edit, each call recomputes. The reference is to the cached
// member, so its contents change with a later update.
const Box3<float> &Document::getBoundingBox()
{
    if (!m_boundingBox.isNull() && !isPointBox(m_boundingBox) && !hasBeenModified())
        return m_boundingBox;
    updateBoundingBox();
    return m_boundingBox;
}

void Document::updateBoundingBox()
{
    // Merging can only widen a box, so it has to start from null. With no mesh in the tree it
    // stays null, and the next getBoundingBox walks again.
    m_boundingBox.setNull();
    MyDrawableFunctor f(m_boundingBox);
    m_root->traverseDrawable(f);
}

void Document::setManipulatorNode(const std::shared_ptr<Node> &node)
{
    m_manipulatorType = MANIPULATOR_NODE;
    m_manipulatorNode = node;
}

void Document::setManipulatorNode(const Box3<float> &box)
{
    m_manipulatorType = MANIPULATOR_BOX;
    m_manipulatorBox = box;
    // With a box as target there is no node, so manipulatorNode() gives null from here on.
    m_manipulatorNode.reset();
}

std::shared_ptr<RasterModel> Document::addNewRaster(const QString &filePath)
{
    auto raster = std::make_shared<RasterModel>(this, QFileInfo(filePath).fileName());
    // The raster must be in the list before it is made current, because setCurrentRaster looks the
    // id up there and ignores one it can't find.
    m_rasters.append(raster);
    setCurrentRaster(raster->id());
    return raster;
}

std::shared_ptr<RasterModel> Document::getRaster(int id) const
{
    for (const auto &r : m_rasters)
        if (r && r->id() == id)
            return r;
    return nullptr;
}

void Document::setCurrentRaster(int id)
{
    if (id < 0) {
        m_currentRaster.reset();
        return;
    }
    if (auto r = getRaster(id))
        m_currentRaster = r;
}

void Document::setCurrent(const std::shared_ptr<RasterModel> &raster)
{
    if (raster)
        setCurrentRaster(raster->id());
}

bool Document::delRaster(const std::shared_ptr<RasterModel> &raster)
{
    // Removing first means that first() below is a raster that remains: with ids 0, 1, 2 and 1
    // current, deleting 1 makes 0 current. Deleting another raster keeps the current one.
    m_rasters.removeAll(raster);
    if (raster && raster == m_currentRaster) {
        if (m_rasters.isEmpty())
            m_currentRaster.reset();
        else
            setCurrentRaster(m_rasters.first()->id());
    }
    return true;
}

} // namespace core
