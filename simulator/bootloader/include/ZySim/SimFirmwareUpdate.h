#pragma once
// A simulated controller that restarts into its boot loader on "$boot=1": it leaves the bus, a
// boot loader appears on a pty, and once that has committed an image the boot loader goes away
// and the controller comes back onto the bus with its new firmware version.

#include "ZySim/SimBootLoader.h"
#include "ZySim/SimBus.h"
#include "ZySim/SimProtocol.h"

#include <atomic>
#include <memory>

namespace ZySim {

class FirmwareUpdate {
public:
    FirmwareUpdate(Bus& bus, Machine& machine, std::string key, BootLoaderKnobs knobs = {});
    ~FirmwareUpdate();
    FirmwareUpdate(const FirmwareUpdate&) = delete;
    FirmwareUpdate& operator=(const FirmwareUpdate&) = delete;

    // The version the controller reports after the next commit (default: the old one + 1).
    void setNewFirmwareVersion(double fv);
    void setKnobs(const BootLoaderKnobs& knobs);

    // The boot loader of the last restart; null before the first.
    std::shared_ptr<BootLoader> bootLoader() const;
    int commits() const { return commits_.load(); }

private:
    void onBoot();

    Bus& bus_;
    Machine& machine_;
    std::string key_;
    mutable std::mutex mutex_;
    BootLoaderKnobs knobs_;
    double newFv_ = -1.0;
    std::shared_ptr<BootLoader> loader_;
    std::atomic<int> commits_{0};
};

}  // namespace ZySim
