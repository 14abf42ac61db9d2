/*
 * Implements what the leaves of the scene tree have in common, built around two kinds of cached
 * data. The bounding box is computed on request and invalidated upwards through the parents.
 * Spatial trees are kept in a map by type, next to a single intersection tree that has its own
 * type setting and its own rebuild path. Colour, material and blend calls go to the renderer when
 * there is one.
 */
#include "scene/Drawable.h"
#include "geometry/Geometry.h"
#include "mesh/CTriMesh.h"
#include "mesh/Mesh.h"
#include "renderers/DrawableRender.h"
#include "scene/Node.h"
#include "spatial/ITree.h"
#include <QtDebug>
#include <limits>

namespace core {

namespace {
constexpr int kObbTreeType = 5;

// An inverted box, with min at the largest float and max at its negative, so the first merge
// replaces both ends: min(big, 1) is 1 and max(-big, 2) is 2.
Box3<float> initialBound()
{
    const float big = std::numeric_limits<float>::max();
    return Box3<float>(Point3<float>(big, big, big), Point3<float>(-big, -big, -big));
}
} // namespace

Drawable::Drawable() : m_initialBound(initialBound())
{
    addPara("ClassName", QString("Drawable"));
}

Drawable::Drawable(bool hasWrapper, bool enableDrawWrapper) : Drawable()
{
    m_hasWrapper = hasWrapper;
    m_enableDrawWrapper = enableDrawWrapper;
}

Drawable::~Drawable() = default;

// shared_from_this needs an object that a shared_ptr already owns, so this and the casts below
// cannot be used in a constructor. An object of another type gives null.
std::shared_ptr<Mesh> Drawable::asMesh()
{
    return std::dynamic_pointer_cast<Mesh>(shared_from_this());
}

std::shared_ptr<CTriMesh> Drawable::asTriMesh()
{
    return std::dynamic_pointer_cast<CTriMesh>(shared_from_this());
}

std::shared_ptr<Geometry> Drawable::asGeometry()
{
    return std::dynamic_pointer_cast<Geometry>(shared_from_this());
}

std::shared_ptr<LineGeometry> Drawable::asLineGeometry()
{
    return std::dynamic_pointer_cast<LineGeometry>(shared_from_this());
}

// These defaults do nothing; a subclass that supports the operation overrides them.
void Drawable::setOpacity(float) {}

void Drawable::accept(PrimitiveFunctor &) {}

void Drawable::setModified(bool) {}

void Drawable::setColor(const Color4<float> &c)
{
    // The colour is recorded as text even without a renderer, for example
    // "1.000000,0.500000,0.000000,1.000000", whereas getColor reads the renderer alone.
    addPara("_DirectColor_", QString::asprintf("%f,%f,%f,%f", double(c[0]), double(c[1]),
                                               double(c[2]), double(c[3])));
    if (m_render)
        m_render->setColor(c);
}

void Drawable::setVisible(bool visible)
{
    m_visible = visible;
    // The bounds are invalidated before the signal goes out, so a listener that asks for the box
    // gets a newly computed one.
    dirtyBound(false);
    auto para = std::make_shared<IPara>();
    para->addPara("Visible", visible);
    emit signalNotify(0, para);
}

void Drawable::setDocument(Document *document)
{
    // Null is ignored, so a document once set can be replaced but not cleared.
    if (document)
        m_document = document;
}

void Drawable::setMatrix(Matrix44<float> matrix)
{
    m_matrix = matrix;
    if (m_render)
        m_render->dirtyRender();
}

void Drawable::setRotation(Quaternion<float> rotation)
{
    // Replaces the whole local matrix, so a translation or scale set earlier is lost.
    setMatrix(rotation.toMatrix());
}

Matrix44<float> Drawable::getWorldMatrix() const
{
    if (auto p = parent())
        return p->getWorldMatrix() * m_matrix;
    return m_matrix;
}

const Box3<float> &Drawable::getBoundingBox()
{
    if (!m_boundValid) {
        m_bbox = m_initialBound;
        const Box3<float> box = computeBoundingBox();
        // A drawable with a null box keeps the inverted start box. It still counts as valid, so
        // computeBoundingBox is not asked again until dirtyBound.
        if (!box.isNull()) {
            for (int i = 0; i < 3; ++i) {
                m_bbox.min[i] = std::min(m_bbox.min[i], box.min[i]);
                m_bbox.max[i] = std::max(m_bbox.max[i], box.max[i]);
            }
        }
        m_boundValid = true;
    }
    return m_bbox;
}

void Drawable::setBoundingBox(Box3<float> box)
{
    m_bbox = box;
    // The given box holds until the next dirtyBound; after that the computed one takes its place.
    m_boundValid = true;
}

void Drawable::dirtyBound(bool force)
{
    // An invalid box normally means that the parents were told already, so the walk up ends here.
    // A new drawable starts invalid as well, and only force carries its call to the parent.
    if (!force && !m_boundValid)
        return;
    m_boundValid = false;
    if (auto p = parent())
        p->dirtyBound(force);
}

Color4<float> Drawable::getColor() const
{
    if (!m_render)
        return Color4<float>(1, 1, 1, 1);
    return m_render->material().getColor();
}

void Drawable::setMaterial(MaterialData material)
{
    if (m_render)
        m_render->setMaterial(material);
}

void Drawable::toggleBlend(bool blend)
{
    if (m_render)
        m_render->toggleBlend(blend);
}

void Drawable::togglePartiallyTransparent(bool partially)
{
    if (m_render)
        m_render->togglePartiallyTransparent(partially);
}

void Drawable::setName(const QString &name)
{
    ICommon::setName(name);
    const QString wrapperName = name + "_Wrapper";
    for (const auto &w : m_wrappers)
        if (w)
            w->setName(wrapperName);
}

bool Drawable::isInWrapperDrawableList(const std::shared_ptr<Drawable> &drawable) const
{
    if (!m_hasWrapper || !drawable)
        return false;
    for (const auto &w : m_wrappers)
        if (w == drawable)
            return true;
    return false;
}

std::shared_ptr<ITree> Drawable::createTree(int type)
{
    if (type == 0)
        return nullptr;
    auto it = m_trees.find(type);
    if (it != m_trees.end())
        return it->second;
    std::shared_ptr<ITree> made = ITree::createTree(type, this);
    // A null result is stored too, which keeps later calls from trying the factory again. The tree
    // is returned without a call to build(); dirtyTree makes that call.
    m_trees[type] = made;
    return made;
}

std::shared_ptr<ITree> Drawable::tree(int type) const
{
    auto it = m_trees.find(type);
    return it != m_trees.end() ? it->second : nullptr;
}

void Drawable::removeTree(int type)
{
    if (type == -1)
        m_intersectionTree.reset();
    else
        m_trees.erase(type);
}

void Drawable::dirtyTree(int type, bool force)
{
    auto it = m_trees.find(type);
    if (it == m_trees.end()) {
        // A tree that did not exist is built at once, whatever force says.
        if (auto made = createTree(type))
            made->build();
        return;
    }
    // This copy keeps the tree alive through build(), even if its map entry is erased meanwhile.
    const std::shared_ptr<ITree> t = it->second;
    if (!t)
        return;
    const bool rebuild = t->isDirty() || force;
    if (type == kObbTreeType && rebuild && valueBool("DebugDirtyObbTree")) {
        qDebug("DirtyObbTree****************************, Address=%p, Name=%s, IsForce=%d, "
               "IsDirty=%d, Hint=%s",
               static_cast<const void *>(this), getName().toUtf8().constData(), int(force),
               int(t->isDirty()), value("TargetName").toString().toUtf8().constData());
    }
    if (rebuild)
        t->build();
}

void Drawable::dirtyTree(bool force)
{
    if (m_intersectionTreeType == 0)
        return;
    // A tree of the right type is rebuilt in place without a look at its dirty flag. With force,
    // or after a change of type, it is replaced by a new one.
    if (!force && m_intersectionTree && m_intersectionTree->type() == m_intersectionTreeType) {
        m_intersectionTree->build();
        return;
    }
    m_intersectionTree.reset();
    m_intersectionTree = ITree::createTree(m_intersectionTreeType, this);
    if (m_intersectionTree)
        m_intersectionTree->build();
}

void Drawable::notifyDirtyTree(int type)
{
    // Only marks the tree; the rebuild waits for the next dirtyTree of that type.
    if (auto t = tree(type))
        t->setDirty(true);
}

void Drawable::notifyDirtyTree()
{
    for (auto &entry : m_trees)
        if (entry.second)
            entry.second->setDirty(true);
    addPara("DirtyDepthMap", true);
}

} // namespace core
