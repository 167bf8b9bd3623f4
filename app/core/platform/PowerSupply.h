#pragma once

#include <functional>
#include <memory>
#include <string>

namespace qd::platform {

// What the kernel's power-supply class tells: whether the machine has a
// battery, and whether a mains or USB supply is online. Read from
// /sys/class/power_supply, or from the folder set for tests.
struct PowerSupplyReading {
    bool hasBattery = false;
    bool externalPowerOnline = false;
};

PowerSupplyReading readPowerSupplies();
// The folder the power supplies are read from; empty restores
// /sys/class/power_supply.
void setPowerSupplyRoot(const std::string &root);
std::string powerSupplyRoot();

// Listens for the kernel's power-supply change events and calls `onChange`
// (on its own thread) for each. Listening stops when the watcher is released.
class PowerSupplyWatcher {
public:
    // Empty when the kernel's event socket cannot be opened.
    static std::unique_ptr<PowerSupplyWatcher> start(std::function<void()> onChange);
    ~PowerSupplyWatcher();
    PowerSupplyWatcher(const PowerSupplyWatcher &) = delete;
    PowerSupplyWatcher &operator=(const PowerSupplyWatcher &) = delete;

private:
    PowerSupplyWatcher() = default;
    struct State;
    std::unique_ptr<State> _state;
};

// True when a kernel event message is about a power supply.
bool isPowerSupplyEvent(const char *message, size_t length);

} // namespace qd::platform
