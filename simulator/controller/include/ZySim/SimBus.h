#pragma once
// A simulated USB bus: the devices attached in plug order (the system device list), and the
// arrival and removal events a hot-plug listener receives.

#include "ZySim/SimController.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ZySim {

class Bus {
public:
    // arrived: true on plug, false on unplug. Called on the thread that plugged or unplugged.
    using Listener = std::function<void(bool arrived, const Identity& identity)>;

    Bus();
    ~Bus();
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    // The process's bus, used when the suite runs without a machine.
    static Bus& defaultBus();

    // Plugging a controller that is already attached (here or elsewhere) does nothing.
    void plug(const std::shared_ptr<Controller>& controller);
    bool unplug(const std::string& serial);
    bool unplug(const std::shared_ptr<Controller>& controller);
    std::vector<std::shared_ptr<Controller>> devices() const;
    std::shared_ptr<Controller> find(const std::string& serial) const;

    int addListener(Listener listener);
    // When it returns, the listener is not running and is never called again.
    void removeListener(int id);

private:
    std::shared_ptr<BusCore> core_;
};

}  // namespace ZySim

// The bus as the driver sees USB.
#include "ZySim/SimUsbBackend.h"
