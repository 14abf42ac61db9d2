#include "spatial/ITree.h"
#include <mutex>

namespace {
std::mutex &factoryMutex()
{
    static std::mutex m;
    return m;
}

ITree::Factory &factorySlot()
{
    static ITree::Factory f;
    return f;
}
} // namespace

ITree::ITree(int type) : m_type(type) {}

ITree::~ITree() = default;

std::shared_ptr<ITree> ITree::createTree(int type, core::Drawable *drawable)
{
    Factory f;
    {
        std::lock_guard<std::mutex> lock(factoryMutex());
        f = factorySlot();
    }
    // No index kinds are built in yet.
    if (!f || !drawable)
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
