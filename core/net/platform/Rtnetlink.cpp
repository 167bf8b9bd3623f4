#include "core/net/platform/Rtnetlink.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zkc {

bool hasDefaultRouteThroughLiveInterface(const std::vector<RouteEntry> &routes, const LinkFlags &links)
{
    for (const auto &route : routes) {
        if (route.destinationLength != 0 || route.type != RTN_UNICAST || route.table == RT_TABLE_LOCAL)
            continue;
        if (route.family != AF_INET && route.family != AF_INET6)
            continue;
        for (int index : route.outputInterfaces) {
            auto link = links.find(index);
            if (link == links.end())
                continue;
            unsigned int flags = link->second;
            if ((flags & IFF_UP) && (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK))
                return true;
        }
    }
    return false;
}

namespace {

// Sends one dump request and hands every answer message to `message`; false on
// any failure of the socket or an error answer.
bool dump(int descriptor, uint16_t type, unsigned char family, uint32_t sequence,
          const std::function<void(const nlmsghdr *)> &message)
{
    struct {
        nlmsghdr header;
        rtgenmsg body;
    } request;
    std::memset(&request, 0, sizeof request);
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtgenmsg));
    request.header.nlmsg_type = type;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = sequence;
    request.body.rtgen_family = family;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (sendto(descriptor, &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr *>(&kernel),
               sizeof kernel) < 0)
        return false;

    std::vector<char> buffer(32768);
    for (;;) {
        ssize_t count = recv(descriptor, buffer.data(), buffer.size(), 0);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (count == 0)
            return false;
        int remaining = static_cast<int>(count);
        // NLMSG_OK, spelt out: the macro compares the header's unsigned
        // length with the signed count left.
        auto fits = [&](const nlmsghdr *header) {
            return remaining >= static_cast<int>(sizeof(nlmsghdr)) && header->nlmsg_len >= sizeof(nlmsghdr) &&
                   header->nlmsg_len <= static_cast<unsigned>(remaining);
        };
        for (auto *header = reinterpret_cast<const nlmsghdr *>(buffer.data()); fits(header);
             header = NLMSG_NEXT(header, remaining)) {
            if (header->nlmsg_seq != sequence)
                continue;
            if (header->nlmsg_type == NLMSG_DONE)
                return true;
            if (header->nlmsg_type == NLMSG_ERROR)
                return false;
            message(header);
        }
    }
}

void readRoute(const nlmsghdr *header, std::vector<RouteEntry> &routes)
{
    if (header->nlmsg_type != RTM_NEWROUTE)
        return;
    auto *route = static_cast<const rtmsg *>(NLMSG_DATA(header));
    RouteEntry entry;
    entry.family = route->rtm_family;
    entry.destinationLength = route->rtm_dst_len;
    entry.table = route->rtm_table;
    entry.type = route->rtm_type;
    int length = static_cast<int>(RTM_PAYLOAD(header));
    for (auto *attribute = RTM_RTA(route); RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length)) {
        if (attribute->rta_type == RTA_TABLE && RTA_PAYLOAD(attribute) >= sizeof(uint32_t)) {
            entry.table = *static_cast<const uint32_t *>(RTA_DATA(attribute));
        } else if (attribute->rta_type == RTA_OIF && RTA_PAYLOAD(attribute) >= sizeof(int)) {
            entry.outputInterfaces.push_back(*static_cast<const int *>(RTA_DATA(attribute)));
        } else if (attribute->rta_type == RTA_MULTIPATH) {
            int hopsLength = static_cast<int>(RTA_PAYLOAD(attribute));
            auto *hop = static_cast<const rtnexthop *>(RTA_DATA(attribute));
            while (hopsLength >= static_cast<int>(sizeof(rtnexthop)) && hop->rtnh_len >= sizeof(rtnexthop) &&
                   hop->rtnh_len <= hopsLength) {
                entry.outputInterfaces.push_back(hop->rtnh_ifindex);
                hopsLength -= RTNH_ALIGN(hop->rtnh_len);
                hop = reinterpret_cast<const rtnexthop *>(reinterpret_cast<const char *>(hop) +
                                                          RTNH_ALIGN(hop->rtnh_len));
            }
        }
    }
    routes.push_back(std::move(entry));
}

} // namespace

bool readRoutingTables(std::vector<RouteEntry> &routes, LinkFlags &links)
{
    routes.clear();
    links.clear();
    int descriptor = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (descriptor < 0)
        return false;
    bool ok = dump(descriptor, RTM_GETLINK, AF_UNSPEC, 1, [&](const nlmsghdr *header) {
        if (header->nlmsg_type != RTM_NEWLINK)
            return;
        auto *link = static_cast<const ifinfomsg *>(NLMSG_DATA(header));
        links[link->ifi_index] = link->ifi_flags;
    });
    ok = ok && dump(descriptor, RTM_GETROUTE, AF_INET, 2, [&](const nlmsghdr *header) { readRoute(header, routes); });
    ok = ok && dump(descriptor, RTM_GETROUTE, AF_INET6, 3, [&](const nlmsghdr *header) { readRoute(header, routes); });
    close(descriptor);
    return ok;
}

RtnetlinkMonitor::~RtnetlinkMonitor()
{
    stop();
}

bool RtnetlinkMonitor::start(std::function<void()> changed)
{
    stop();
    socketDescriptor = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (socketDescriptor < 0)
        return false;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
    wakeDescriptor = eventfd(0, EFD_CLOEXEC);
    if (bind(socketDescriptor, reinterpret_cast<sockaddr *>(&address), sizeof address) < 0 || wakeDescriptor < 0) {
        int saved = errno;
        stop();
        errno = saved;
        return false;
    }
    callback = std::move(changed);
    thread = std::thread([this] { run(); });
    return true;
}

void RtnetlinkMonitor::stop()
{
    if (thread.joinable()) {
        uint64_t one = 1;
        ssize_t written = write(wakeDescriptor, &one, sizeof one);
        (void)written;
        thread.join();
    }
    if (socketDescriptor >= 0)
        close(socketDescriptor);
    if (wakeDescriptor >= 0)
        close(wakeDescriptor);
    socketDescriptor = wakeDescriptor = -1;
}

void RtnetlinkMonitor::run()
{
    std::vector<char> buffer(32768);
    for (;;) {
        pollfd descriptors[2] = {{socketDescriptor, POLLIN, 0}, {wakeDescriptor, POLLIN, 0}};
        if (poll(descriptors, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (descriptors[1].revents)
            return;
        // Drain what has come, then report the batch once.
        bool any = false;
        while (recv(socketDescriptor, buffer.data(), buffer.size(), MSG_DONTWAIT) > 0)
            any = true;
        // ENOBUFS: announcements were lost; the tables must be read again.
        if (any || errno == ENOBUFS)
            callback();
    }
}

} // namespace zkc
