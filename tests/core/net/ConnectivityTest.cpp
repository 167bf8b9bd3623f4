#include "core/net/Connectivity.h"
#include "core/net/platform/Rtnetlink.h"

#include <gtest/gtest.h>

#include "tests/support/MissingOracle.h"

#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace zkc {
namespace {

RouteEntry route(int family, unsigned char length, std::vector<int> interfaces, unsigned int table = RT_TABLE_MAIN,
                 unsigned char type = RTN_UNICAST)
{
    RouteEntry entry;
    entry.family = family;
    entry.destinationLength = length;
    entry.table = table;
    entry.type = type;
    entry.outputInterfaces = std::move(interfaces);
    return entry;
}

TEST(Reachability, DefaultRouteTable)
{
    const unsigned live = IFF_UP | IFF_RUNNING;
    const LinkFlags links = {{1, live | IFF_LOOPBACK}, {2, live}, {3, IFF_UP}, {4, 0}, {5, live}};
    struct Case {
        const char *name;
        std::vector<RouteEntry> routes;
        bool expected;
    } cases[] = {
        {"no routes", {}, false},
        {"IPv4 default through a live interface", {route(AF_INET, 0, {2})}, true},
        {"IPv6 default through a live interface", {route(AF_INET6, 0, {5})}, true},
        {"only a subnet route", {route(AF_INET, 24, {2})}, false},
        {"default through the loopback", {route(AF_INET, 0, {1})}, false},
        {"default through an interface without carrier", {route(AF_INET, 0, {3})}, false},
        {"default through a down interface", {route(AF_INET, 0, {4})}, false},
        {"default through an unknown interface", {route(AF_INET, 0, {9})}, false},
        {"default without interface", {route(AF_INET, 0, {})}, false},
        {"unreachable default", {route(AF_INET, 0, {2}, RT_TABLE_MAIN, RTN_UNREACHABLE)}, false},
        {"default in the local table", {route(AF_INET, 0, {2}, RT_TABLE_LOCAL)}, false},
        {"default in a policy table", {route(AF_INET, 0, {2}, 100)}, true},
        {"multipath with one live hop", {route(AF_INET, 0, {4, 3, 2})}, true},
        {"dead default beside a live one", {route(AF_INET, 0, {4}), route(AF_INET6, 0, {2})}, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(hasDefaultRouteThroughLiveInterface(c.routes, links), c.expected) << c.name;
}

std::string runCommand(const std::string &command)
{
    std::string output;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return output;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    pclose(pipe);
    return output;
}

bool haveIp()
{
    return std::system("command -v ip >/dev/null 2>&1") == 0;
}

// iproute2's view: a default route whose device is UP with LOWER_UP and not
// the loopback.
bool reachableByIp()
{
    for (const char *family : {"-4", "-6"}) {
        std::istringstream routes(runCommand(std::string("ip ") + family + " -o route show default"));
        std::string line;
        while (std::getline(routes, line)) {
            std::istringstream words(line);
            std::string word, device;
            bool unicast = line.rfind("default", 0) == 0;
            while (words >> word)
                if (word == "dev")
                    words >> device;
            if (!unicast || device.empty())
                continue;
            std::string link = runCommand("ip -o link show dev '" + device + "'");
            auto flagsEnd = link.find('>');
            std::string flags = link.substr(0, flagsEnd);
            if (flags.find(",UP") != std::string::npos || flags.find("<UP") != std::string::npos)
                if (flags.find("LOWER_UP") != std::string::npos && flags.find("LOOPBACK") == std::string::npos)
                    return true;
        }
    }
    return false;
}

TEST(Reachability, AgreesWithIproute)
{
    if (!haveIp())
        ZK_MISSING_ORACLE() << "iproute2 is not installed";
    std::vector<RouteEntry> routes;
    LinkFlags links;
    ASSERT_TRUE(readRoutingTables(routes, links));
    EXPECT_FALSE(links.empty());
    EXPECT_EQ(hasDefaultRouteThroughLiveInterface(routes, links), reachableByIp());

    auto provider = std::make_shared<Connectivity>();
    provider->init();
    provider->start();
    EXPECT_EQ(provider->connectivity(), reachableByIp() ? kWiFi : kOffline);
}

bool writeText(const char *path, const std::string &text)
{
    std::ofstream file(path);
    file << text;
    return static_cast<bool>(file.flush());
}

// In a network namespace of its own (empty: offline), a child process brings
// up a veth pair with a default route, watches the monitor announce it, and
// takes the link down again. Exit status: 0 success, 77 namespaces not
// permitted here, anything else the step that failed.
int namespaceScenario()
{
    uid_t uid = getuid();
    gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
        return 77;
    writeText("/proc/self/setgroups", "deny");
    if (!writeText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !writeText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
        return 77;
    auto reachable = [] {
        std::vector<RouteEntry> routes;
        LinkFlags links;
        return readRoutingTables(routes, links) && hasDefaultRouteThroughLiveInterface(routes, links);
    };
    if (reachable())
        return 1;
    std::atomic<int> announcements{0};
    RtnetlinkMonitor monitor;
    if (!monitor.start([&] { ++announcements; }))
        return 2;
    if (std::system("ip link add v0 type veth peer name v1 >/dev/null 2>&1") != 0)
        return 77;
    if (std::system("ip link set v0 up && ip link set v1 up && ip addr add 10.9.0.1/24 dev v0 && "
                    "ip route add default via 10.9.0.2 dev v0") != 0)
        return 3;
    auto waitFor = [](const std::function<bool()> &done) {
        for (int i = 0; i < 200 && !done(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return done();
    };
    if (!waitFor([&] { return announcements.load() > 0; }))
        return 4;
    if (!waitFor(reachable))
        return 5;
    int before = announcements.load();
    if (std::system("ip link set v0 down") != 0)
        return 6;
    if (!waitFor([&] { return announcements.load() > before; }))
        return 7;
    if (!waitFor([&] { return !reachable(); }))
        return 8;
    monitor.stop();
    return 0;
}

TEST(Reachability, FollowsRouteChangesInOwnNamespace)
{
    if (!haveIp())
        ZK_MISSING_ORACLE() << "iproute2 is not installed";
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(namespaceScenario());
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "network namespaces are not permitted here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "failed at step " << WEXITSTATUS(status);
}

TEST(ConnectivityProviderChoice, ProxyForForeignServer)
{
    const std::vector<String> domains = {"example.org", "example.net", "example.com"};
    // A local server: a proxy that reports a connection from the start.
    auto proxy = makeConnectivityProvider(true, "http://127.0.0.1:8080/api", domains);
    ASSERT_TRUE(proxy);
    EXPECT_EQ(proxy->connectivity(), kWiFi);
    EXPECT_TRUE(dynamic_cast<ConnectivityProxy *>(proxy.get()));
    // The maker's own server, or no checking at all: the system's view.
    for (auto provider : {makeConnectivityProvider(true, "https://api.example.net/v1", domains),
                          makeConnectivityProvider(false, "http://127.0.0.1:8080/api", domains)}) {
        ASSERT_TRUE(provider);
        EXPECT_TRUE(dynamic_cast<Connectivity *>(provider.get()));
    }
}

TEST(ConnectivityProviderChoice, SharedProviderIsMadeOnce)
{
    auto first = sharedConnectivityProvider();
    ASSERT_TRUE(first);
    std::shared_ptr<ConnectivityProvider> fromThread;
    std::thread([&] { fromThread = sharedConnectivityProvider(); }).join();
    EXPECT_EQ(first, fromThread);
    EXPECT_TRUE(first->statusObservable());
    int value = first->connectivity();
    EXPECT_TRUE(value == kOffline || value == kWiFi);
}

TEST(ConnectivityProxy, CreateAndNotify)
{
    std::shared_ptr<BaseError<>> failure;
    auto proxy = ConnectivityProxy::create(failure);
    ASSERT_TRUE(proxy);
    EXPECT_FALSE(failure);
    EXPECT_EQ(proxy->connectivity(), kOffline);
    int notified = 0;
    auto token = proxy->statusObservable()->addObserverBlock([&] { ++notified; });
    proxy->setConnectivity(kWiFi);
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(proxy->connectivity(), kWiFi);
}

} // namespace
} // namespace zkc
