#include "app/core/PowerMonitor.h"
#include "app/core/Settings.h"
#include "app/core/platform/PowerSupply.h"

#include "app/AppTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace qd {
namespace {

using qd::testing::ScratchFolder;
using qd::testing::writeFile;

// A power-supply folder laid out as the kernel's.
class PowerSupplyFolder {
public:
    PowerSupplyFolder() { platform::setPowerSupplyRoot(folder.path()); }
    ~PowerSupplyFolder() { platform::setPowerSupplyRoot(""); }

    void supply(const std::string &name, const std::string &type, const std::string &onlineOrPresent)
    {
        std::filesystem::create_directories(folder.path() + "/" + name);
        writeFile(folder.path() + "/" + name + "/type", type + "\n");
        writeFile(folder.path() + "/" + name + (type == "Battery" ? "/present" : "/online"), onlineOrPresent + "\n");
    }

    ScratchFolder folder;
};

TEST(PowerMonitorTest, ExternalPowerFromTheSupplies)
{
    struct Case {
        const char *name;
        std::vector<std::tuple<std::string, std::string, std::string>> supplies;
        int64_t external;
        bool desktop;
    };
    const std::vector<Case> cases = {
        {"no supplies at all", {}, 1, true},
        {"mains only", {{"AC", "Mains", "0"}}, 1, true},
        {"battery, adapter out", {{"BAT0", "Battery", "1"}, {"AC", "Mains", "0"}}, 0, false},
        {"battery, adapter in", {{"BAT0", "Battery", "1"}, {"AC", "Mains", "1"}}, 1, false},
        {"battery, USB-C supply", {{"BAT0", "Battery", "1"}, {"ucsi", "USB_C", "1"}}, 1, false},
        {"battery slot empty", {{"BAT0", "Battery", "0"}}, 1, true},
        {"peripheral battery only", {{"BAT0", "Battery", "1"}}, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PowerSupplyFolder folder;
        for (const auto &[name, type, value] : c.supplies) {
            folder.supply(name, type, value);
        }
        EXPECT_EQ(PowerMonitor::currentExternalPowerStatus(), c.external);
        EXPECT_EQ(isDesktopModel(), c.desktop);
    }
}

TEST(PowerMonitorTest, ObserversHearOfChangesOnly)
{
    PowerSupplyFolder folder;
    folder.supply("BAT0", "Battery", "1");
    folder.supply("AC", "Mains", "0");
    auto monitor = PowerMonitor::shared();
    monitor->powerSourceChanged();
    EXPECT_EQ(monitor->isOnExternalPower(), 0);
    int notified = 0;
    auto token = monitor->observable()->addObserverBlock([&] { ++notified; });

    Settings::shared().setPowerSavePolicy(0);
    EXPECT_TRUE(PowerMonitor::shouldSavePower());
    Settings::shared().setPowerSavePolicy(1);
    EXPECT_FALSE(PowerMonitor::shouldSavePower());
    Settings::shared().setPowerSavePolicy(0);

    folder.supply("AC", "Mains", "1");
    monitor->powerSourceChanged();
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(monitor->isOnExternalPower(), 1);
    EXPECT_FALSE(PowerMonitor::shouldSavePower());
    monitor->powerSourceChanged();
    EXPECT_EQ(notified, 1);
}

TEST(PowerMonitorTest, KernelEventsAboutPowerSupplies)
{
    const std::string power("change@/devices/LNXSYSTM:00/ACPI0003:00/power_supply/AC\0ACTION=change\0"
                            "SUBSYSTEM=power_supply\0POWER_SUPPLY_ONLINE=1\0",
                            115);
    const std::string other("add@/devices/usb1\0ACTION=add\0SUBSYSTEM=usb\0", 43);
    EXPECT_TRUE(platform::isPowerSupplyEvent(power.data(), power.size()));
    EXPECT_FALSE(platform::isPowerSupplyEvent(other.data(), other.size()));
    EXPECT_FALSE(platform::isPowerSupplyEvent("", 0));
}

} // namespace
} // namespace qd
