#include "app/core/platform/PowerSupply.h"

#include <dirent.h>
#include <linux/netlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

namespace qd::platform {

namespace {

std::mutex &rootMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::string &rootOverride()
{
    static std::string root;
    return root;
}

std::string firstLine(const std::string &path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) {
        line.pop_back();
    }
    return line;
}

} // namespace

void setPowerSupplyRoot(const std::string &root)
{
    std::lock_guard<std::mutex> lock(rootMutex());
    rootOverride() = root;
}

std::string powerSupplyRoot()
{
    std::lock_guard<std::mutex> lock(rootMutex());
    return rootOverride().empty() ? std::string("/sys/class/power_supply") : rootOverride();
}

PowerSupplyReading readPowerSupplies()
{
    PowerSupplyReading reading;
    std::string root = powerSupplyRoot();
    DIR *dir = opendir(root.c_str());
    if (!dir) {
        return reading;
    }
    while (struct dirent *entry = readdir(dir)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        std::string supply = root + "/" + entry->d_name;
        std::string type = firstLine(supply + "/type");
        if (type == "Battery") {
            // A battery that reports itself absent does not count.
            std::string present = firstLine(supply + "/present");
            if (present != "0") {
                reading.hasBattery = true;
            }
        } else if (type == "Mains" || type.rfind("USB", 0) == 0) {
            if (firstLine(supply + "/online") == "1") {
                reading.externalPowerOnline = true;
            }
        }
    }
    closedir(dir);
    return reading;
}

bool isPowerSupplyEvent(const char *message, size_t length)
{
    // "action@devpath" then NUL-separated KEY=value pairs.
    size_t i = 0;
    while (i < length) {
        const char *field = message + i;
        size_t n = strnlen(field, length - i);
        if (n == std::strlen("SUBSYSTEM=power_supply") && std::memcmp(field, "SUBSYSTEM=power_supply", n) == 0) {
            return true;
        }
        i += n + 1;
    }
    return false;
}

struct PowerSupplyWatcher::State {
    int socket = -1;
    int wake = -1;
    std::thread thread;
};

std::unique_ptr<PowerSupplyWatcher> PowerSupplyWatcher::start(std::function<void()> onChange)
{
    int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
    if (fd < 0) {
        return nullptr;
    }
    struct sockaddr_nl address;
    std::memset(&address, 0, sizeof address);
    address.nl_family = AF_NETLINK;
    address.nl_groups = 1; // the kernel's own events
    if (bind(fd, reinterpret_cast<struct sockaddr *>(&address), sizeof address) != 0) {
        close(fd);
        return nullptr;
    }
    int wake = eventfd(0, EFD_CLOEXEC);
    if (wake < 0) {
        close(fd);
        return nullptr;
    }
    std::unique_ptr<PowerSupplyWatcher> watcher(new PowerSupplyWatcher());
    watcher->_state = std::make_unique<State>();
    watcher->_state->socket = fd;
    watcher->_state->wake = wake;
    watcher->_state->thread = std::thread([fd, wake, onChange = std::move(onChange)] {
        char buffer[8192];
        for (;;) {
            struct pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) {
                continue;
            }
            if (fds[1].revents & POLLIN) {
                return;
            }
            if (fds[0].revents & POLLIN) {
                ssize_t n = recv(fd, buffer, sizeof buffer, 0);
                if (n > 0 && isPowerSupplyEvent(buffer, static_cast<size_t>(n))) {
                    onChange();
                }
            }
        }
    });
    return watcher;
}

PowerSupplyWatcher::~PowerSupplyWatcher()
{
    if (!_state) {
        return;
    }
    uint64_t one = 1;
    ssize_t written = write(_state->wake, &one, sizeof one);
    (void)written;
    if (_state->thread.joinable()) {
        _state->thread.join();
    }
    close(_state->socket);
    close(_state->wake);
}

} // namespace qd::platform
