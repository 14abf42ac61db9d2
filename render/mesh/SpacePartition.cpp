/*
 * Keeps a process-wide table of space maps by mesh id, guarded by one mutex, and a separate atomic
 * pointer to the registered service.
 */
#include "mesh/SpacePartition.h"
#include "mesh/Mesh.h"
#include <QMutex>
#include <QMutexLocker>
#include <atomic>

namespace {
QMutex &tableMutex()
{
    // Created on first use, so it also works for calls made during static initialisation.
    static QMutex mutex;
    return mutex;
}

std::map<QString, std::shared_ptr<SpaceMap>> &table()
{
    static std::map<QString, std::shared_ptr<SpaceMap>> maps;
    return maps;
}

std::atomic<ISpacePartition *> g_instance{nullptr};
} // namespace

void SpacePartition::DirtySpaceMapRender(core::Mesh *, const QString &) {}

std::shared_ptr<SpaceMap> SpacePartition::FindSpaceMap(core::Mesh *mesh)
{
    if (!mesh || !mesh->exist("BridgeId"))
        return nullptr;
    const QString id = mesh->value("BridgeId").toString();
    QMutexLocker lock(&tableMutex());
    auto it = table().find(id);
    // The shared pointer is copied under the lock, so the map outlives a later removal; its
    // contents are not guarded.
    return it == table().end() ? nullptr : it->second;
}

void SpacePartition::SetSpaceMap(const QString &bridgeId, const std::shared_ptr<SpaceMap> &map)
{
    QMutexLocker lock(&tableMutex());
    if (map)
        table()[bridgeId] = map;
    else
        table().erase(bridgeId);
}

ISpacePartition *ISpacePartition::GetInstance()
{
    return g_instance.load();
}

void ISpacePartition::RegisterInstance(ISpacePartition *instance)
{
    // Stores the bare pointer; ownership stays with the caller.
    g_instance.store(instance);
}
