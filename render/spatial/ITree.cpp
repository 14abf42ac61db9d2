/*
 * Turns a type code and a drawable into a new spatial index, and casts an index back to one of its
 * concrete forms. createTree asks the installed maker if there is one and otherwise uses the
 * built-in table, which picks by drawable kind first and by code second. The installed maker is
 * shared by all callers and guarded by one mutex.
 */
#include "spatial/ITree.h"
#include "mesh/CTriMesh.h"
#include "mesh/Mesh.h"
#include "spatial/AABBFilter.h"
#include "spatial/OBBModel.h"
#include "spatial/ObbTree.h"
#include "spatial/ObbTreeSpace.h"
#include "spatial/QuickGridFilter.h"
#include "spatial/KdTree.h"
#include "spatial/KdTree2.h"
#include "spatial/KdTreeSpace.h"
#include "spatial/TriKdTree.h"
#include <mutex>

namespace {
std::mutex &factoryMutex()
{
    static std::mutex m;
    return m;
}

// A function-local static is constructed on its first call, so a maker installed during another
// file's static initialisation finds the slot ready.
ITree::Factory &factorySlot()
{
    static ITree::Factory f;
    return f;
}

// Forms of a plain mesh by type code.
std::shared_ptr<ITree> treeForMesh(int type, core::Drawable &drawable)
{
    core::Mesh *mesh = drawable.asMesh().get();
    switch (type) {
    case 1:
        if (drawable.valueBool("__UseKdTreeSpace__"))
            return std::make_shared<KdTreeSpace>(mesh);
        return std::make_shared<core::KdTree>(mesh);
    case 2:
        return std::make_shared<pv::ObbTree>(mesh);
    case 3:
        return std::make_shared<QuickGridFilter>(mesh);
    case 4:
        return std::make_shared<AABBFilter>(mesh);
    case 5:
        if (drawable.valueBool("__UseObbTreeSpace__"))
            return std::make_shared<ObbTreeSpace>(mesh);
        // Built from the drawable rather than the mesh, so this one class serves both tables.
        return std::make_shared<core::OBBModel>(&drawable);
    case 6:
        return std::make_shared<core::KdTree2>(mesh);
    default:
        return nullptr;
    }
}

// Forms of a triangle mesh by type code; the others have no triangle-mesh form.
std::shared_ptr<ITree> treeForTriMesh(int type, core::Drawable &drawable)
{
    core::CTriMesh *mesh = drawable.asTriMesh().get();
    switch (type) {
    case 1:
        if (drawable.valueBool("__UseKdTreeSpace__"))
            return std::make_shared<KdTreeSpace>(mesh);
        return std::make_shared<core::TriKdTree>(mesh);
    case 3:
        return std::make_shared<TriQuickGridFilter>(mesh);
    case 5:
        if (drawable.valueBool("__UseObbTreeSpace__"))
            return std::make_shared<ObbTreeSpace>(mesh);
        return std::make_shared<core::OBBModel>(&drawable);
    default:
        // Codes 2, 4 and 6 end here although a plain mesh has a form for each.
        return nullptr;
    }
}
} // namespace

ITree::ITree(int type) : m_type(type) {}

ITree::~ITree() = default;

std::shared_ptr<QuickGridFilter> ITree::asGrid()
{
    return std::dynamic_pointer_cast<QuickGridFilter>(shared_from_this());
}

std::shared_ptr<core::KdTree> ITree::asKdTree()
{
    return std::dynamic_pointer_cast<core::KdTree>(shared_from_this());
}

std::shared_ptr<core::OBBModel> ITree::asOBBTree()
{
    return std::dynamic_pointer_cast<core::OBBModel>(shared_from_this());
}

std::shared_ptr<ITree> ITree::createBuiltinTree(int type, core::Drawable *drawable)
{
    if (type == 0 || !drawable)
        return nullptr;
    if (drawable->isMesh())
        return treeForMesh(type, *drawable);
    if (drawable->isTriMesh())
        return treeForTriMesh(type, *drawable);
    return nullptr;
}

std::shared_ptr<ITree> ITree::createTree(int type, core::Drawable *drawable)
{
    Factory f;
    {
        // The maker is copied under the lock and run after its release. Run inside it, a maker
        // that called setFactory or createTree would lock the same non-recursive mutex twice.
        std::lock_guard<std::mutex> lock(factoryMutex());
        f = factorySlot();
    }
    if (!f)
        return createBuiltinTree(type, drawable);
    // An installed maker is spared a null drawable, but type 0 does reach it, unlike in the
    // built-in table.
    if (!drawable)
        return nullptr;
    return f(type, drawable);
}

ITree::Factory ITree::setFactory(Factory factory)
{
    std::lock_guard<std::mutex> lock(factoryMutex());
    Factory previous = std::move(factorySlot());
    factorySlot() = std::move(factory);
    return previous;
}
