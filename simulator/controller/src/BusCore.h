#pragma once
#include "ZySim/SimBus.h"

#include <mutex>

namespace ZySim {

class BusCore : public std::enable_shared_from_this<BusCore> {
public:
    void plug(const std::shared_ptr<Controller>& controller);
    bool unplug(const std::shared_ptr<Controller>& controller);
    std::vector<std::shared_ptr<Controller>> devices() const;
    int addListener(Bus::Listener listener);
    void removeListener(int id);
    void detachAll();

private:
    void raise(bool arrived, const Identity& identity);

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Controller>> devices_;
    std::vector<std::pair<int, Bus::Listener>> listeners_;
    int nextListener_ = 1;
    // Held while listeners run, so that removeListener can wait for a running one.
    std::recursive_mutex dispatch_;
};

}  // namespace ZySim
