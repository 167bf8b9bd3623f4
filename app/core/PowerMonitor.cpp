#include "app/core/PowerMonitor.h"

#include "app/core/Settings.h"
#include "app/core/platform/PowerSupply.h"
#include "core/observe/SafeShared.h"
#include "core/queue/Queue.h"

#include <mutex>

namespace qd {

bool isDesktopModel()
{
    return !platform::readPowerSupplies().hasBattery;
}

std::shared_ptr<PowerMonitor> PowerMonitor::shared()
{
    static std::once_flag once;
    static std::shared_ptr<PowerMonitor> monitor;
    std::call_once(once, [] {
        monitor = std::make_shared<PowerMonitor>();
        monitor->init();
    });
    return monitor;
}

PowerMonitor::~PowerMonitor()
{
    _watcher.reset();
}

bool PowerMonitor::shouldSavePower()
{
    if (Settings::shared().powerSavePolicy() != 0) {
        return false;
    }
    return shared()->isOnExternalPower() == 0;
}

int64_t PowerMonitor::currentExternalPowerStatus()
{
    platform::PowerSupplyReading reading = platform::readPowerSupplies();
    if (!reading.hasBattery) {
        return 1;
    }
    return reading.externalPowerOnline ? 1 : 0;
}

void PowerMonitor::init()
{
    _observable = zkc::makeSafeShared<zkc::BaseObservable<>>();
    _onExternalPower = 0;
    if (currentExternalPowerStatus() == 1) {
        _onExternalPower = 1;
        _observable->notifyObservers();
    }
    // Changes arrive on the watcher's thread and are handled on the main
    // queue.
    std::weak_ptr<PowerMonitor> weak = weak_from_this();
    _watcher = platform::PowerSupplyWatcher::start([weak] {
        zkc::Queue::mainQueue()->async([weak] {
            if (auto monitor = weak.lock()) {
                monitor->powerSourceChanged();
            }
        });
    });
}

void PowerMonitor::powerSourceChanged()
{
    int64_t status = currentExternalPowerStatus();
    if (status == _onExternalPower.load()) {
        return;
    }
    _onExternalPower = status;
    _observable->notifyObservers();
}

} // namespace qd
