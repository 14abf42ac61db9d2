/*
 * Keeps the attached controllers in plug order and tells listeners of arrivals and removals. The
 * Bus methods pass through to a shared BusCore. There, mutex_ guards the lists and dispatch_ is
 * held while listeners run. A change is made and the controller told under mutex_, and the
 * listeners are called after its release, so they may call back into the bus.
 */
#include "ZySim/SimBus.h"

#include "BusCore.h"

#include <algorithm>

namespace ZySim {

void BusCore::plug(const std::shared_ptr<Controller>& controller)
{
    if (!controller)
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (controller->isPlugged())
            return;
        devices_.push_back(controller);
        // Takes the controller's mutex while the bus mutex is held. This order is fixed:
        // controller code must release its own mutex before it calls the bus, or the two can
        // deadlock.
        controller->attached(shared_from_this());
    }
    raise(true, controller->identity());
}

bool BusCore::unplug(const std::shared_ptr<Controller>& controller)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = std::find(devices_.begin(), devices_.end(), controller);
        if (it == devices_.end())
            return false;
        devices_.erase(it);
        controller->detached();
    }
    raise(false, controller->identity());
    return true;
}

std::vector<std::shared_ptr<Controller>> BusCore::devices() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return devices_;
}

int BusCore::addListener(Bus::Listener listener)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const int id = nextListener_++;
    listeners_.emplace_back(id, std::move(listener));
    return id;
}

void BusCore::removeListener(int id)
{
    {
        // This lock must end before the wait on dispatch_: raise holds dispatch_ and then takes
        // mutex_, so waiting with mutex_ held would deadlock.
        std::lock_guard<std::mutex> lock(mutex_);
        listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(),
                                        [id](const auto& l) { return l.first == id; }),
                         listeners_.end());
    }
    // Wait for a dispatch running on another thread; one on this thread may go on.
    std::lock_guard<std::recursive_mutex> wait(dispatch_);
}

void BusCore::raise(bool arrived, const Identity& identity)
{
    // Recursive, so that a listener may itself plug or unplug and raise a nested event on the same
    // thread.
    std::lock_guard<std::recursive_mutex> dispatching(dispatch_);
    std::vector<std::pair<int, Bus::Listener>> listeners;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Works on a copy, so a listener added during this round does not get this event.
        listeners = listeners_;
    }
    for (const auto& [id, fn] : listeners) {
        {
            // Skip one removed by an earlier listener of this round.
            std::lock_guard<std::mutex> lock(mutex_);
            if (std::none_of(listeners_.begin(), listeners_.end(), [id = id](const auto& l) { return l.first == id; }))
                continue;
        }
        fn(arrived, identity);
    }
}

void BusCore::detachAll()
{
    // Raises no removal events; the listeners are simply dropped.
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& c : devices_)
        c->detached();
    devices_.clear();
    listeners_.clear();
}

// ---------------------------------------------------------------------------------------------
Bus::Bus() : core_(std::make_shared<BusCore>()) {}

Bus::~Bus() { core_->detachAll(); }

Bus& Bus::defaultBus()
{
    // Never destroyed: driver objects may still use it while statics are torn down.
    static Bus* bus = new Bus;
    return *bus;
}

void Bus::plug(const std::shared_ptr<Controller>& controller) { core_->plug(controller); }

bool Bus::unplug(const std::string& serial)
{
    auto c = find(serial);
    return c && core_->unplug(c);
}

bool Bus::unplug(const std::shared_ptr<Controller>& controller) { return core_->unplug(controller); }

std::vector<std::shared_ptr<Controller>> Bus::devices() const { return core_->devices(); }

std::shared_ptr<Controller> Bus::find(const std::string& serial) const
{
    for (const auto& c : core_->devices())
        if (c->identity().serial == serial)
            return c;
    return nullptr;
}

int Bus::addListener(Listener listener) { return core_->addListener(std::move(listener)); }

void Bus::removeListener(int id) { core_->removeListener(id); }

}  // namespace ZySim
