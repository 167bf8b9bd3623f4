#pragma once

#include "core/observe/Observable.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace qd {

namespace platform {
class PowerSupplyWatcher;
}

// True for a machine without a battery.
bool isDesktopModel();

// Knows whether the machine runs on external power and tells observers when
// that changes; background work asks it whether to save power.
class PowerMonitor : public std::enable_shared_from_this<PowerMonitor> {
public:
    static std::shared_ptr<PowerMonitor> shared();
    ~PowerMonitor();

    std::shared_ptr<zkc::BaseObservable<>> observable() const { return _observable; }
    int64_t isOnExternalPower() const { return _onExternalPower.load(std::memory_order_relaxed); }
    // True when power saving applies: the setting "power_save_policy" is 0
    // and the machine runs on battery.
    static bool shouldSavePower();
    // The same predicate under the name the document models use.
    static bool powerSavingActive() { return shouldSavePower(); }
    // 1 without a battery or with a mains or USB supply online, else 0.
    static int64_t currentExternalPowerStatus();

    void init();
    // Reads the status again; observers hear of a change only.
    void powerSourceChanged();

    PowerMonitor() = default;

private:
    std::atomic<int64_t> _onExternalPower{0};
    std::shared_ptr<zkc::BaseObservable<>> _observable;
    std::unique_ptr<platform::PowerSupplyWatcher> _watcher;
};

} // namespace qd
