/*
 * Runs a firmware update on a simulated machine. When the protocol signals a boot, a new
 * BootLoader is built from the stored key and knobs, takes the place of the previous one and is
 * started. Its commit handler then sets the new version in the protocol and plugs the controller
 * back into the bus. mutex_ guards the loader, the knobs and the chosen version.
 */
#include "ZySim/SimFirmwareUpdate.h"

namespace ZySim {

FirmwareUpdate::FirmwareUpdate(Bus& bus, Machine& machine, std::string key, BootLoaderKnobs knobs)
    : bus_(bus), machine_(machine), key_(std::move(key)), knobs_(std::move(knobs))
{
    machine_.protocol->setBootHandler([this] { onBoot(); });
}

FirmwareUpdate::~FirmwareUpdate()
{
    machine_.protocol->setBootHandler(nullptr);
    std::shared_ptr<BootLoader> loader;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        loader = std::move(loader_);
    }
    if (loader)
        loader->stop();
}

void FirmwareUpdate::setNewFirmwareVersion(double fv)
{
    std::lock_guard<std::mutex> lock(mutex_);
    newFv_ = fv;
}

void FirmwareUpdate::setKnobs(const BootLoaderKnobs& knobs)
{
    std::lock_guard<std::mutex> lock(mutex_);
    knobs_ = knobs;
}

std::shared_ptr<BootLoader> FirmwareUpdate::bootLoader() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return loader_;
}

void FirmwareUpdate::onBoot()
{
    std::shared_ptr<BootLoader> old;
    auto loader = std::make_shared<BootLoader>(key_, [this] {
        std::lock_guard<std::mutex> lock(mutex_);
        return knobs_;
    }());
    {
        std::lock_guard<std::mutex> lock(mutex_);
        old = std::move(loader_);
        loader_ = loader;
    }
    // Stopped with mutex_ released, because the commit handler locks it on the loader's thread; a
    // stop that waited for that thread while holding it would deadlock.
    if (old)
        old->stop();
    // The boot loader's thread runs this once the image is committed: the controller restarts
    // with the new firmware and comes back onto the bus.
    loader->setCommitHandler([this](const std::vector<std::uint8_t>&) {
        double fv;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            fv = newFv_;
        }
        // A negative version means none was chosen, so the current one is raised by one: "17"
        // gives 18, and a missing value gives 1.
        if (fv < 0) {
            const auto text = machine_.protocol->value("fv");
            fv = (text ? std::strtod(text->c_str(), nullptr) : 0.0) + 1.0;
        }
        machine_.protocol->setFirmwareVersion(fv);
        ++commits_;
        bus_.plug(machine_.controller);
    });
    loader->start();
}

}  // namespace ZySim
