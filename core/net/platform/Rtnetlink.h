#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <thread>
#include <vector>

namespace zkc {

// One route of the kernel's routing tables, as far as reachability needs it.
struct RouteEntry {
    int family = 0;                      // AF_INET or AF_INET6
    unsigned char destinationLength = 0; // 0: a default route
    unsigned int table = 0;
    unsigned char type = 0;            // RTN_UNICAST for an ordinary route
    std::vector<int> outputInterfaces; // one, or each hop of a multipath route
};

// Interface index to its flags (IFF_UP, IFF_RUNNING, IFF_LOOPBACK...).
using LinkFlags = std::map<int, unsigned int>;

// True when some ordinary default route (outside the local table) leaves
// through an interface that is up and running and not the loopback.
bool hasDefaultRouteThroughLiveInterface(const std::vector<RouteEntry> &routes, const LinkFlags &links);

// Reads the routes and links of the kernel through rtnetlink; false when the
// kernel cannot be asked.
bool readRoutingTables(std::vector<RouteEntry> &routes, LinkFlags &links);

// Listens to the kernel's announcements of changed links, addresses and
// routes, and calls `changed` on a thread of its own after each batch.
class RtnetlinkMonitor {
public:
    RtnetlinkMonitor() = default;
    ~RtnetlinkMonitor();
    RtnetlinkMonitor(const RtnetlinkMonitor &) = delete;
    RtnetlinkMonitor &operator=(const RtnetlinkMonitor &) = delete;

    // False (with errno set) when the socket cannot be opened.
    bool start(std::function<void()> changed);
    void stop();

private:
    void run();

    int socketDescriptor = -1;
    int wakeDescriptor = -1;
    std::function<void()> callback;
    std::thread thread;
};

} // namespace zkc
